#include "classes/restored_keys.hpp"

#include <span>

namespace vko_classes {

void record_restored_key(StoreFrame& frame, bool directed, std::uint64_t key, std::size_t pair_key_count, double p) {
  // Literal signals are referenced, not copied: each side names its own.
  vko_runtime::EvidenceTerm evidence[] = {
      count_evidence_term("edge_key", key, -2.0), count_evidence_term("edge_attr_count", pair_key_count, -2.0),
      directed ? flag_evidence("source_autocreated", false, -1.25) : flag_evidence("left_autocreated", false, -1.25),
      directed ? flag_evidence("target_autocreated", false, -1.25) : flag_evidence("right_autocreated", false, -1.25)};
  frame.record_decision_terms(kAddEdgeOp, false, std::span(evidence), p);
}

}  // namespace vko_classes
