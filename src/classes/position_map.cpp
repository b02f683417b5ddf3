// SlotTable: filing, unfiling and growth of PositionMap's slots.
#include "classes/position_map.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>

#include "classes/mapped_block.hpp"
#include "runtime/huge_pages.hpp"

namespace vko_classes {

namespace {

// The fewest slots (a multiple of 8, at least 8) that hold `entries` entries
// at most three quarters full.
std::size_t slots_for(std::size_t entries) {
  std::size_t count = std::max<std::size_t>(8, (entries + entries / 3 + 7) & ~std::size_t{7});
  while (count - count / 4 < entries) count += 8;
  return count;
}

}  // namespace

SlotTable::Slot* SlotTable::allocate(std::size_t count, bool mapped) {
  if (count > std::size_t{1} << 40) throw std::bad_alloc();
  if (mapped) return static_cast<Slot*>(map_block(count * sizeof(Slot)));
  Slot* const slots = static_cast<Slot*>(::operator new(count * sizeof(Slot)));
  vko_runtime::advise_huge_pages(slots, count * sizeof(Slot));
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

SlotTable::SlotTable(const SlotTable& other) : limit_(other.limit_), fields_(other.fields_) {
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
  // caller's refiling writes them, and its release hands them all back. It
  // grows by half (still amortised O(1), and between two thirds and three
  // quarters full before it grows again). A batch's table comes from the
  // heap. The entries are filed anew from their hashes, not from the old
  // slots, so the old table goes before the new one is written: the growth
  // peaks at the new table alone.
  const std::size_t fit = slots_for(entries);
  const std::size_t most = slots_for(kMaxEntries);
  const std::size_t half = std::min((count_ + count_ / 2 + 7) & ~std::size_t{7}, most);
  const bool mapped = fit <= half && can_map_blocks() && worth_mapping(half * sizeof(Slot));
  const std::size_t count = std::max(fit, mapped ? half : std::min(2 * count_, most));
  Slot* const fresh = allocate(count, mapped);
  // An outgrown heap table hands its pages back before the heap takes it.
  if (!mapped_ && worth_handing_back(block_ * sizeof(Slot))) discard_pages(slots_, block_ * sizeof(Slot));
  release(slots_, block_, mapped_);
  slots_ = fresh;
  block_ = count;
  mapped_ = mapped;
  sized(count);
}

void SlotTable::sized(std::size_t count) noexcept {
  count_ = count;
  limit_ = count_ - count_ / 4;
  // Positions + 1 up to the limit; the distance takes up to 4 of the bits
  // left while 8 stay for the hash, the hash the rest. A distance of one bit
  // would tell nothing (1 already stands for 1 or more): none then.
  const auto held = static_cast<std::uint32_t>(std::bit_width(limit_));
  const std::uint32_t left = held < 32 ? 32 - held : 0;
  const std::uint32_t spare = left > 8 ? left - 8 : 0;
  const std::uint32_t dist = spare < 2 ? 0 : spare > 4 ? 4 : spare;
  fields_.shift = held;
  fields_.held = static_cast<std::uint32_t>((std::uint64_t{1} << held) - 1);
  fields_.far = (std::uint32_t{1} << dist) - 1;
  fields_.tag = ~static_cast<std::uint32_t>((std::uint64_t{1} << (held + dist)) - 1);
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
