// What the two multigraph stores share when they take back the keyed edges
// of a saved graph: the saved edge by node positions, the answer of a restore
// of a leading run, and the add_edge record filed for each edge restored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "classes/store_common.hpp"
#include "runtime/attr_value.hpp"

namespace vko_classes {

// One saved keyed edge between nodes known by position: its endpoints as the
// saved edge lists them (an arc's source and target), the key it names and
// its attributes.
struct RestoredKey {
  std::size_t source_at = 0;
  std::size_t target_at = 0;
  std::uint64_t key = 0;
  vko_runtime::AttrMap attrs;
};

// How many leading items a restore took, and whether it also put the rows in
// the saved orders it was given.
struct RestoredRun {
  std::size_t taken = 0;
  bool ordered = false;
};

// The probability add_edge weighs for a saved edge among `node_count` nodes;
// none when a position names no node or the policy refuses the edge (the
// named path files that refusal).
std::optional<double> admitted_restored_key(const StoreFrame& frame, const RestoredKey& item,
                                            std::size_t node_count);

// What a restored edge records, kept until its run stands: the key it got,
// the pair's key count with it, the probability weighed.
struct RestoredRecord {
  std::uint64_t key = 0;
  std::size_t pair_key_count = 0;
  double p = 0.0;
};

// The record of add_edge for an edge of a saved graph between two present
// nodes (neither endpoint created). `directed` names the endpoints source
// and target, else left and right.
void record_restored_key(StoreFrame& frame, bool directed, const RestoredRecord& r);

// The records of a restored run, one per edge in order, as
// record_restored_key files each. File them with
// RuntimePolicy::record_decision_run(kAddEdgeOp, ...).
class RestoredRecords final : public vko_runtime::DecisionRun {
 public:
  RestoredRecords(std::span<const RestoredRecord> records, bool directed) noexcept
      : records_(records), directed_(directed) {}
  std::size_t size() const noexcept override { return records_.size(); }
  double probability(std::size_t i) const noexcept override { return records_[i].p; }
  std::size_t evidence_count(std::size_t) const noexcept override { return 4; }
  void evidence(std::size_t i, vko_runtime::EvidenceList& out) const override;

 private:
  std::span<const RestoredRecord> records_;
  bool directed_;
};

}  // namespace vko_classes
