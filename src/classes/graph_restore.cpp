// Graph: recorded insertion of an edge between nodes known by index, for
// owners that replay a saved graph whose endpoints they resolved already.
#include "classes/graph.hpp"

namespace vko_classes {

using vko_runtime::AttrMap;
using vko_runtime::EvidenceTerm;

bool Graph::add_new_index_edge_with_attrs(std::size_t left, std::size_t right, AttrMap& attrs) {
  settle_for_write();
  const std::size_t n = nodes_.size();
  if (left >= n || right >= n) return false;
  // Names are unique, so equal indices are exactly equal names.
  const bool self_loop = left == right;
  const bool incompatible = has_incompatible_attr(attrs);
  const double p = edge_probability(incompatible, self_loop);
  // A refusal is left to the named path, which records it.
  if (incompatible || !frame_.allows(p)) return false;
  const NodeIndex l = static_cast<NodeIndex>(left);
  const NodeIndex r = static_cast<NodeIndex>(right);
  // An existing edge is found, not changed (at most room is made).
  auto [pos, inserted] = emplace_edge(l, r, &attrs);
  if (!inserted) return false;
  frame_.advance_revision(1);
  const std::size_t attr_count = attrs.size();
  edge_attrs_.assign(pos, std::move(attrs));
  EvidenceTerm evidence[] = {flag_evidence("self_loop", self_loop, -0.5),
                             count_evidence_term("edge_attr_count", attr_count, -2.0),
                             flag_evidence("left_autocreated", false, -1.25),
                             flag_evidence("right_autocreated", false, -1.25)};
  frame_.record_decision_terms(kAddEdgeOp, false, std::span(evidence), p);
  return true;
}

}  // namespace vko_classes
