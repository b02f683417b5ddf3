// SlotTable: filing, unfiling and growth of PositionMap's slots.
#include "classes/position_map.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "classes/mapped_block.hpp"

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

SlotTable::Slot* SlotTable::allocate(std::size_t count, bool mapped) {
  if (count > std::size_t{1} << 40) throw std::bad_alloc();
  if (mapped) return static_cast<Slot*>(map_block(count * sizeof(Slot)));
  Slot* const slots = static_cast<Slot*>(::operator new(count * sizeof(Slot)));
  std::memset(slots, 0, count * sizeof(Slot));
  return slots;
}

void SlotTable::release(Slot* slots, std::size_t count, bool mapped) noexcept {
  if (slots == nullptr) return;
  if (mapped)
    unmap_block(slots, count * sizeof(Slot));
  else
    ::operator delete(slots, count * sizeof(Slot));
}

SlotTable::SlotTable(const SlotTable& other) : limit_(other.limit_) {
  if (other.count_ == 0) return;
  // Every slot is written by the copy below: no clearing first.
  slots_ = static_cast<Slot*>(::operator new(other.count_ * sizeof(Slot)));
  block_ = count_ = other.count_;
  std::memcpy(slots_, other.slots_, count_ * sizeof(Slot));
}

SlotTable& SlotTable::operator=(const SlotTable& other) {
  if (this != &other) *this = SlotTable(other);
  return *this;
}

void SlotTable::grow(std::size_t entries) {
  if (entries > kMaxEntries) throw std::length_error("map is full");
  // A table that runs full entry by entry doubles (amortised O(1) a filing);
  // one reserved for a batch gets what the batch needs. A large table grown
  // entry by entry is a mapping of its own: its pages cost memory as the
  // refiling below writes them, and its release hands them all back. It grows
  // by half (still amortised O(1), and between two thirds and three quarters
  // full before it grows again). A batch's table comes from the heap.
  const std::size_t fit = slots_for(entries);
  const std::size_t most = slots_for(kMaxEntries);
  const std::size_t half = std::min((count_ + count_ / 2 + 7) & ~std::size_t{7}, most);
  const bool mapped = fit <= half && can_map_blocks() && worth_mapping(half * sizeof(Slot));
  const std::size_t count = std::max(fit, mapped ? half : std::min(2 * count_, most));
  Slot* const old = slots_;
  const std::size_t old_count = count_;
  const std::size_t old_block = block_;
  const bool old_mapped = mapped_;
  slots_ = allocate(count, mapped);
  block_ = count;
  mapped_ = mapped;
  sized(count);
  // The old table is walked in slot order, stretch by stretch; a large one
  // hands each stretch back once its slots are filed anew, so the growth
  // peaks at little more than the new table.
  const bool hand_back = worth_handing_back(old_block * sizeof(Slot));
  constexpr std::size_t kStretch = std::size_t{64} << 10;
  for (std::size_t from = 0; from < old_count; from += kStretch) {
    const std::size_t to = std::min(old_count, from + kStretch);
    for (std::size_t i = from; i < to; ++i) {
      const Slot slot = old[i];
      if (slot.held == 0) continue;
      std::size_t s = home(slot.hash);
      while (slots_[s].held != 0) s = next(s);
      slots_[s] = slot;
    }
    if (hand_back) discard_pages(old + from, (to - from) * sizeof(Slot));
  }
  release(old, old_block, old_mapped);
}

void SlotTable::sized(std::size_t count) noexcept {
  count_ = count;
  limit_ = count_ - count_ / 4;
}

void SlotTable::place(std::uint64_t h, std::uint32_t pos) noexcept {
  std::size_t s = home(static_cast<std::uint32_t>(h));
  while (slots_[s].held != 0) s = next(s);
  slots_[s] = Slot{pos + 1, static_cast<std::uint32_t>(h)};
}

std::size_t SlotTable::slot_of(std::uint64_t h, std::uint32_t pos) const noexcept {
  std::size_t s = home(static_cast<std::uint32_t>(h));
  while (slots_[s].held != pos + 1) s = next(s);
  return s;
}

void SlotTable::erase(std::uint64_t h, std::uint32_t pos) noexcept {
  // Backward shift: a later slot of the run moves into the hole unless its
  // first slot lies cyclically within (hole, its place], where a probe from
  // there would no longer reach it.
  std::size_t hole = slot_of(h, pos);
  for (std::size_t j = next(hole);; j = next(j)) {
    const Slot slot = slots_[j];
    if (slot.held == 0) break;
    if (ahead(home(slot.hash), j, count_) >= ahead(hole, j, count_)) {
      slots_[hole] = slot;
      hole = j;
    }
  }
  slots_[hole] = Slot{0, 0};
}

void SlotTable::repoint(std::uint64_t h, std::uint32_t from, std::uint32_t to) noexcept {
  slots_[slot_of(h, from)].held = to + 1;
}

void SlotTable::reset(std::size_t entries, bool release_room) noexcept {
  // Twice the smallest table that fits: fewer slots to clear and scatter
  // into, and still a short probe for a missing key.
  const std::size_t room = 2 * slots_for(entries);
  if (room < count_) {
    Slot* fitted = nullptr;
    if (release_room) {
      try {
        fitted = allocate(room, false);
      } catch (...) {  // keeps the room it has
      }
    }
    if (fitted != nullptr) {
      release(slots_, block_, mapped_);
      slots_ = fitted;
      block_ = room;
      mapped_ = false;
      sized(room);
      return;
    }
    sized(room);
  }
  if (count_ != 0) std::memset(slots_, 0, count_ * sizeof(Slot));
}

}  // namespace vko_classes
