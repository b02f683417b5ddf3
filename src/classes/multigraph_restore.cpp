// MultiGraph: recorded insertion of one keyed edge between nodes known by
// position, for owners that replay a saved graph whose endpoints they resolved
// already.
#include "classes/multigraph.hpp"

#include <vector>

#include "classes/graph.hpp"  // IndexRowOrder
#include "classes/multigraph_row_order.hpp"

namespace vko_classes {

using multigraph_storage::CompactBucket;
using vko_runtime::AttrMap;

std::optional<EdgeKey> MultiGraph::add_restored_edge_at(std::size_t left, std::size_t right, EdgeKey taken,
                                                        AttrMap& attrs) {
  const auto a = storage_.slot_at(left);
  const auto b = storage_.slot_at(right);
  if (!a || !b) return std::nullopt;
  const bool incompatible = has_incompatible_attr(attrs);
  // Names are unique, so equal positions are exactly equal names.
  const bool self_loop = left == right;
  const double p = edge_probability(incompatible, self_loop);
  // A refusal is left to the named path, which records it.
  if (incompatible || !frame_.allows(p)) return std::nullopt;
  const CompactBucket* before = storage_.bucket(*a, *b);
  if (before && before->find(taken)) return std::nullopt;

  // The key is a free one, so the edge is new: the pair gains one key and
  // the revision steps.
  const std::size_t pair_keys = (before ? before->size() : 0) + 1;
  const std::uint64_t r0 = frame_.revision();
  const EdgeKey k = storage_.add_auto_key_edge_live(static_cast<multigraph_storage::SlotIndex>(*a),
                                                    static_cast<multigraph_storage::SlotIndex>(*b), std::move(attrs));
  frame_.advance_revision();
  IntAdjChange change;
  change.kind = IntAdjChange::Kind::addition;
  change.pair_new = before == nullptr;
  change.left = *storage_.name_at(left);
  change.right = *storage_.name_at(right);
  advance_int_adj_memo(r0, change);

  record_restored_key(frame_, false, RestoredRecord{k, pair_keys, p});
  return k;
}

RestoredRun MultiGraph::restore_fresh_keys_at(std::span<RestoredKey> items) {
  RestoredRun out;
  // Item by item, a held integer adjacency would be kept in step: the run
  // leaves that case to them.
  if (storage_.edge_count() != 0 || !storage_.buckets().empty() || int_adj_cache_.has_entry()) return out;
  drop_walk_rows();
  const std::size_t n = storage_.node_count();
  // What each taken item records, filed once every edge stands.
  std::vector<RestoredRecord> taken;
  taken.reserve(items.size());
  const RevisionOnUnwind unwind(frame_);
  try {
    for (RestoredKey& item : items) {
      const std::optional<double> p = admitted_restored_key(frame_, item, n);
      if (!p) break;
      const auto a = static_cast<multigraph_storage::SlotIndex>(*storage_.slot_at(item.source_at));
      const auto b = static_cast<multigraph_storage::SlotIndex>(*storage_.slot_at(item.target_at));
      const std::size_t pair_keys = storage_.place_next_key_live(a, b, item.key, std::move(item.attrs));
      if (pair_keys == 0) break;
      frame_.advance_revision();
      taken.push_back(RestoredRecord{item.key, pair_keys, *p});
    }
  } catch (...) {
    // Nothing of the call stays: the store held no edge before it.
    storage_.clear_edges();
    throw;
  }
  frame_.runtime_policy_mut().record_decision_run(kAddEdgeOp, RestoredRecords(taken, false));
  out.taken = taken.size();
  return out;
}

}  // namespace vko_classes

namespace vko_classes::multigraph_storage {

void MgSlabStorage::apply_row_orders_at(std::span<const IndexRowOrder> orders) {
  const auto& slots = nodes().values_container();
  const std::size_t n = slots.size();
  std::vector<std::uint32_t> mark;
  Row scratch;
  FlatRows& rows = own_rows();
  for (const IndexRowOrder& request : orders) {
    if (request.node >= n) continue;
    const std::span<SlotIndex> row = rows.row_mut(slots[request.node].second);
    if (row.empty()) continue;
    if (mark.empty()) mark.assign(slot_names_->size(), 0);
    reorder_row_by_marks(
        row,
        [&](auto take) {
          for (const std::size_t j : request.order)
            if (j < n) take(slots[j].second);
        },
        mark, scratch);
  }
}

}  // namespace vko_classes::multigraph_storage

namespace vko_classes {

void MultiGraph::apply_row_orders_at(std::span<const IndexRowOrder> orders) {
  storage_.apply_row_orders_at(orders);
  drop_int_adj_cache();
}

}  // namespace vko_classes
