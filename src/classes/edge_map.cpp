// EdgeMap: insertion, removal and the slot table.
#include "classes/edge_map.hpp"

#include <algorithm>
#include <stdexcept>

namespace vko_classes {

namespace {

// Slots for `entries` entries at most three quarters full (a power of two).
std::size_t slots_for(std::size_t entries) {
  std::size_t count = 8;
  while (count - count / 4 < entries) count *= 2;
  return count;
}

}  // namespace

std::pair<EdgeMap::iterator, bool> EdgeMap::place(const IndexPair& key, EdgeAttrs&& value) {
  if (const std::uint32_t at = locate(key); at != kNone) return {nth(at), false};
  const size_type n = entries_.size();
  if (n >= kMaxEntries) throw std::length_error("edge map is full");
  if (n + 1 > slots_.size() - slots_.size() / 4) rehash(std::max(slots_for(n + 1), slots_.size() * 2));
  entries_.emplace_back(key, std::move(value));
  const std::uint64_t h = hash_of(key);
  size_type s = h & mask();
  while (slots_[s].pos != kNone) s = (s + 1) & mask();
  slots_[s] = Slot{static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(h)};
  return {nth(n), true};
}

EdgeMap::size_type EdgeMap::slot_of(const IndexPair& key, std::uint32_t pos) const noexcept {
  size_type s = hash_of(key) & mask();
  while (slots_[s].pos != pos) s = (s + 1) & mask();
  return s;
}

void EdgeMap::free_slot(size_type s) noexcept {
  // Backward shift: a later slot of the run moves into the hole unless its
  // home lies cyclically within (hole, slot], where it would be unreachable.
  size_type hole = s;
  for (size_type j = (s + 1) & mask();; j = (j + 1) & mask()) {
    const Slot slot = slots_[j];
    if (slot.pos == kNone) break;
    const size_type home = home_of(slot);
    const size_type from_home = (j - home) & mask();
    const size_type from_hole = (j - hole) & mask();
    if (from_home >= from_hole) {
      slots_[hole] = slot;
      hole = j;
    }
  }
  slots_[hole] = Slot{kNone, 0};
}

void EdgeMap::unordered_erase(const_iterator it) noexcept {
  const std::uint32_t pos = static_cast<std::uint32_t>(it - begin());
  const std::uint32_t last = static_cast<std::uint32_t>(entries_.size() - 1);
  free_slot(slot_of(entries_[pos].first, pos));
  if (pos != last) {
    slots_[slot_of(entries_[last].first, last)].pos = pos;
    entries_[pos] = std::move(entries_[last]);
  }
  entries_.pop_back();
}

void EdgeMap::pop_back() noexcept {
  const std::uint32_t last = static_cast<std::uint32_t>(entries_.size() - 1);
  free_slot(slot_of(entries_[last].first, last));
  entries_.pop_back();
}

void EdgeMap::clear() noexcept {
  entries_.clear();
  for (Slot& slot : slots_) slot = Slot{kNone, 0};
}

void EdgeMap::reserve(size_type n) {
  if (n > kMaxEntries) throw std::length_error("edge map is full");
  const size_type count = slots_for(n);
  if (count > slots_.size()) rehash(count);
  entries_.reserve(n);
}

void EdgeMap::rehash(size_type count) {
  std::vector<Slot> fresh(count, Slot{kNone, 0});
  const size_type m = count - 1;
  // The kept hash bits place a slot again while the table has at most 2^32
  // slots; a larger one hashes the keys anew.
  const bool by_kept_bits = m <= 0xFFFF'FFFFu;
  for (const Slot& slot : slots_) {
    if (slot.pos == kNone) continue;
    size_type s = (by_kept_bits ? slot.hash : hash_of(entries_[slot.pos].first)) & m;
    while (fresh[s].pos != kNone) s = (s + 1) & m;
    fresh[s] = slot;
  }
  slots_ = std::move(fresh);
}

void EdgeMap::rebuild_slots() noexcept {
  // A table left far too large shrinks within its allocation, to twice the
  // smallest that fits: fewer slots to clear and scatter into, and a short
  // probe for a missing key still.
  const size_type room = 2 * slots_for(entries_.size());
  if (room < slots_.size()) slots_.resize(room);
  for (Slot& slot : slots_) slot = Slot{kNone, 0};
  const size_type m = mask();
  const size_type n = entries_.size();
  // The slots are far apart: each is asked for some entries ahead of its
  // placement, so that the misses overlap.
  constexpr size_type kAhead = 16;
  std::uint64_t ring[kAhead];
  for (size_type i = 0; i < n && i < kAhead; ++i) {
    ring[i] = hash_of(entries_[i].first);
    __builtin_prefetch(&slots_[ring[i] & m], 1);
  }
  for (size_type i = 0; i < n; ++i) {
    const std::uint64_t h = ring[i % kAhead];
    if (i + kAhead < n) {
      const std::uint64_t next = hash_of(entries_[i + kAhead].first);
      ring[i % kAhead] = next;
      __builtin_prefetch(&slots_[next & m], 1);
    }
    size_type s = h & m;
    while (slots_[s].pos != kNone) s = (s + 1) & m;
    slots_[s] = Slot{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(h)};
  }
}

}  // namespace vko_classes
