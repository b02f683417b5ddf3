// SlotTable: filing, unfiling and growth of PositionMap's slots.
#include "classes/position_map.hpp"

#include <algorithm>

namespace vko_classes {

namespace {

// The fewest slots (a multiple of 8, at least 8) that hold `entries` entries
// at most three quarters full.
std::size_t slots_for(std::size_t entries) {
  std::size_t count = std::max<std::size_t>(8, (entries + entries / 3 + 7) & ~std::size_t{7});
  while (count - count / 4 < entries) count += 8;
  return count;
}

// Steps from slot `from` forward to slot `to` in a table of `count` slots.
std::size_t ahead(std::size_t from, std::size_t to, std::size_t count) noexcept {
  return to >= from ? to - from : to + count - from;
}

}  // namespace

void SlotTable::grow(std::size_t entries) {
  if (entries > kMaxEntries) throw std::length_error("map is full");
  // A table that runs full entry by entry doubles (amortised O(1) a filing);
  // one reserved for a batch gets what the batch needs.
  const std::size_t count = std::max(slots_for(entries), std::min(slots_.size() * 2, slots_for(kMaxEntries)));
  std::vector<Slot> fresh(count, Slot{kNone, 0});
  slots_.swap(fresh);
  sized();
  for (const Slot& slot : fresh) {
    if (slot.pos == kNone) continue;
    std::size_t s = home(slot.hash);
    while (slots_[s].pos != kNone) s = next(s);
    slots_[s] = slot;
  }
}

void SlotTable::sized() noexcept {
  count_ = slots_.size();
  limit_ = count_ - count_ / 4;
}

void SlotTable::place(std::uint64_t h, std::uint32_t pos) noexcept {
  std::size_t s = home(static_cast<std::uint32_t>(h));
  while (slots_[s].pos != kNone) s = next(s);
  slots_[s] = Slot{pos, static_cast<std::uint32_t>(h)};
}

std::size_t SlotTable::slot_of(std::uint64_t h, std::uint32_t pos) const noexcept {
  std::size_t s = home(static_cast<std::uint32_t>(h));
  while (slots_[s].pos != pos) s = next(s);
  return s;
}

void SlotTable::erase(std::uint64_t h, std::uint32_t pos) noexcept {
  // Backward shift: a later slot of the run moves into the hole unless its
  // first slot lies cyclically within (hole, its place], where a probe from
  // there would no longer reach it.
  std::size_t hole = slot_of(h, pos);
  for (std::size_t j = next(hole);; j = next(j)) {
    const Slot slot = slots_[j];
    if (slot.pos == kNone) break;
    if (ahead(home(slot.hash), j, count_) >= ahead(hole, j, count_)) {
      slots_[hole] = slot;
      hole = j;
    }
  }
  slots_[hole] = Slot{kNone, 0};
}

void SlotTable::repoint(std::uint64_t h, std::uint32_t from, std::uint32_t to) noexcept {
  slots_[slot_of(h, from)].pos = to;
}

void SlotTable::reset(std::size_t entries, bool release) noexcept {
  // Twice the smallest table that fits: fewer slots to clear and scatter
  // into, and still a short probe for a missing key.
  const std::size_t room = 2 * slots_for(entries);
  if (room < slots_.size()) {
    slots_.resize(room);
    if (release) {
      try {
        slots_.shrink_to_fit();
      } catch (...) {  // keeps the room it has
      }
    }
    sized();
  }
  std::fill(slots_.begin(), slots_.end(), Slot{kNone, 0});
}

}  // namespace vko_classes
