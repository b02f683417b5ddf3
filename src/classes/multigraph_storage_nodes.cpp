// MgSlabStorage: nodes added in bulk without attributes (kept apart from
// the edge placing code, whose inlining it would otherwise crowd).
#include <algorithm>
#include <span>
#include <string_view>

#include "classes/multigraph_storage.hpp"

namespace vko_classes::multigraph_storage {

std::size_t MgSlabStorage::add_bare_nodes(std::span<const std::string_view> names) {
  // A batch that could pass the slot range is refused before any room is
  // made (freed slots are taken first).
  check_slot_room(names.size() - std::min(names.size(), free_slots_.size()));
  reserve_nodes(names.size());
  std::size_t added = 0;
  // reserve_nodes has closed the node map up; freed slots are filled by the
  // one-by-one path.
  if (!free_slots_.empty()) {
    for (const std::string_view name : names) {
      if (!set_node_attrs(name, AttrMap()).existed) ++added;
    }
    return added;
  }
  NodeSlotMap& node_slots = node_slots_.own();
  auto& slot_names = slot_names_.own();
  auto& slot_attrs = slot_attrs_.own();
  const bool in_order = rows_in_bucket_order_ || buckets_->empty();
  FlatRows& rows = own_rows();
  rows_in_bucket_order_ = in_order;  // new slots' rows are empty
  auto& slot_degrees = slot_degrees_.own();
  // reserve_nodes sizes the per-slot arrays only when the map had to grow:
  // they get their room here too, so that nothing after a filing can fail.
  const std::size_t want = slot_names.size() + names.size();
  slot_names.reserve(want);
  slot_attrs.reserve(want);
  rows.reserve_rows(want);
  slot_degrees.reserve(want);
  for (const std::string_view name : names) {
    // The name is written where it is kept, then filed by one insert-or-find;
    // a name already filed takes it back. The per-slot arrays have room, so
    // nothing after the filing can fail.
    const auto s = static_cast<SlotIndex>(slot_names.size());
    slot_names.emplace_back(std::in_place, name);
    bool filed = false;
    try {
      filed = node_slots.try_emplace(*slot_names.back(), s).second;
    } catch (...) {
      slot_names.pop_back();
      throw;
    }
    if (!filed) {
      slot_names.pop_back();
      continue;
    }
    append_slot_parts(slot_attrs, rows, slot_degrees);
    ++added;
  }
  return added;
}

}  // namespace vko_classes::multigraph_storage
