// SlotTable: filing, unfiling and growth of PositionMap's slots.
#include "classes/position_map.hpp"

#include <algorithm>

namespace vko_classes {

namespace {

// Slots for `entries` entries at most three quarters full (a power of two).
std::size_t slots_for(std::size_t entries) {
  std::size_t count = 8;
  while (count - count / 4 < entries) count *= 2;
  return count;
}

}  // namespace

void SlotTable::grow(std::size_t entries) {
  if (entries > kMaxEntries) throw std::length_error("map is full");
  const std::size_t count = std::max(slots_for(entries), slots_.size() * 2);
  std::vector<Slot> fresh(count, Slot{kNone, 0});
  const std::size_t mask = count - 1;
  for (const Slot& slot : slots_) {
    if (slot.pos == kNone) continue;
    std::size_t s = slot.hash & mask;
    while (fresh[s].pos != kNone) s = (s + 1) & mask;
    fresh[s] = slot;
  }
  slots_ = std::move(fresh);
  sized();
}

void SlotTable::sized() noexcept {
  const std::size_t count = slots_.size();
  mask_ = count == 0 ? 0 : count - 1;
  limit_ = count - count / 4;
}

void SlotTable::place(std::uint64_t h, std::uint32_t pos) noexcept {
  std::size_t s = h & mask_;
  while (slots_[s].pos != kNone) s = (s + 1) & mask_;
  slots_[s] = Slot{pos, static_cast<std::uint32_t>(h)};
}

std::size_t SlotTable::slot_of(std::uint64_t h, std::uint32_t pos) const noexcept {
  std::size_t s = h & mask_;
  while (slots_[s].pos != pos) s = (s + 1) & mask_;
  return s;
}

void SlotTable::erase(std::uint64_t h, std::uint32_t pos) noexcept {
  // Backward shift: a later slot of the run moves into the hole unless its
  // first slot lies cyclically within (hole, its place], where a probe from
  // there would no longer reach it.
  const std::size_t mask = mask_;
  std::size_t hole = slot_of(h, pos);
  for (std::size_t j = (hole + 1) & mask;; j = (j + 1) & mask) {
    const Slot slot = slots_[j];
    if (slot.pos == kNone) break;
    const std::size_t home = slot.hash & mask;
    if (((j - home) & mask) >= ((j - hole) & mask)) {
      slots_[hole] = slot;
      hole = j;
    }
  }
  slots_[hole] = Slot{kNone, 0};
}

void SlotTable::repoint(std::uint64_t h, std::uint32_t from, std::uint32_t to) noexcept {
  slots_[slot_of(h, from)].pos = to;
}

void SlotTable::reset(std::size_t entries) noexcept {
  // Twice the smallest table that fits: fewer slots to clear and scatter
  // into, and still a short probe for a missing key.
  const std::size_t room = 2 * slots_for(entries);
  if (room < slots_.size()) {
    slots_.resize(room);
    sized();
  }
  std::fill(slots_.begin(), slots_.end(), Slot{kNone, 0});
}

}  // namespace vko_classes
