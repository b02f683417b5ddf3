#include "classes/restored_keys.hpp"

#include <array>
#include <iterator>
#include <span>

namespace vko_classes {

std::optional<double> admitted_restored_key(const StoreFrame& frame, const RestoredKey& item,
                                            std::size_t node_count) {
  if (item.source_at >= node_count || item.target_at >= node_count) return std::nullopt;
  const bool incompatible = has_incompatible_attr(item.attrs);
  // Names are unique, so equal positions are exactly equal names.
  const double p = edge_probability(incompatible, item.source_at == item.target_at);
  if (incompatible || !frame.allows(p)) return std::nullopt;
  return p;
}

namespace {

// The evidence of a restored edge's add_edge record.
std::array<vko_runtime::EvidenceTerm, 4> restored_key_evidence(bool directed, const RestoredRecord& r) {
  // Literal signals are referenced, not copied: each side names its own.
  return {count_evidence_term("edge_key", r.key, -2.0), count_evidence_term("edge_attr_count", r.pair_key_count, -2.0),
          directed ? flag_evidence("source_autocreated", false, -1.25) : flag_evidence("left_autocreated", false, -1.25),
          directed ? flag_evidence("target_autocreated", false, -1.25) : flag_evidence("right_autocreated", false, -1.25)};
}

}  // namespace

void record_restored_key(StoreFrame& frame, bool directed, const RestoredRecord& r) {
  auto evidence = restored_key_evidence(directed, r);
  frame.record_decision_terms(kAddEdgeOp, false, std::span(evidence), r.p);
}

void RestoredRecords::evidence(std::size_t i, vko_runtime::EvidenceList& out) const {
  auto terms = restored_key_evidence(directed_, records_[i]);
  out.assign(std::make_move_iterator(terms.begin()), std::make_move_iterator(terms.end()));
}

}  // namespace vko_classes
