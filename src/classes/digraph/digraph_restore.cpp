// DiGraph: recorded insertion of an edge between nodes known by index, for
// owners that replay a saved graph whose endpoints they resolved already.
#include "classes/digraph/digraph.hpp"

#include "classes/digraph/digraph_detail.hpp"
#include "classes/graph_detail.hpp"

namespace vko_classes::digraph {

using vko_runtime::EvidenceTerm;

bool DiGraph::add_index_edge_with_attrs(std::size_t source, std::size_t target, AttrMap& attrs) {
  settle_for_write();
  const std::size_t n = nodes_->size();
  if (source >= n || target >= n) return false;
  const bool incompatible = has_incompatible_attr(attrs);
  const bool self_loop = source == target;
  const double p = edge_probability(incompatible, self_loop);
  // A refusal is left to the named path, which records it.
  if (incompatible || !frame_.allows(p)) return false;

  const detail::RevisionOnUnwind unwind(frame_);
  own_edge_parts();
  const NodeIndex s = static_cast<NodeIndex>(source);
  const NodeIndex t = static_cast<NodeIndex>(target);
  std::size_t attr_count = 0;
  const auto [added, changed] = place_edge(s, t, std::move(attrs), true, &attr_count);
  frame_.advance_revision((added || changed) ? 1 : 0);

  auto evidence = add_edge_evidence(self_loop, attr_count, false, false, true);
  frame_.record_decision_terms(kAddEdgeOp, false, std::span(evidence), p);
  return true;
}

}  // namespace vko_classes::digraph
