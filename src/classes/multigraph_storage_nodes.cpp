// MgSlabStorage: nodes added in bulk without attributes (kept apart from
// the edge placing code, whose inlining it would otherwise crowd).
#include <limits>
#include <new>
#include <span>
#include <string_view>

#include "classes/multigraph_storage.hpp"

namespace vko_classes::multigraph_storage {

std::size_t MgSlabStorage::add_bare_nodes(std::span<const std::string_view> names) {
  reserve_nodes(names.size());
  std::size_t added = 0;
  if (filed_.gone != 0 || !free_slots_.empty()) {
    // Removed nodes leave marks and free slots: the one-by-one path settles them.
    for (const std::string_view name : names) {
      if (!set_node_attrs(name, AttrMap()).existed) ++added;
    }
    return added;
  }
  NodeSlotMap& node_slots = node_slots_.own();
  auto& slot_names = slot_names_.own();
  auto& slot_attrs = slot_attrs_.own();
  FlatRows& rows = rows_.own();
  auto& slot_degrees = slot_degrees_.own();
  // Slots are 32-bit inside; running out of them is reported like running
  // out of memory.
  if (names.size() > std::numeric_limits<SlotIndex>::max() - slot_names.size()) throw std::bad_alloc();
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
    slot_attrs.emplace_back();
    rows.push_row();
    slot_degrees.push_back(0);
    ++added;
  }
  return added;
}

}  // namespace vko_classes::multigraph_storage
