// PairPositionTable: ordered node-index pairs (source, target) to the pair's
// position and its first edge key, in one flat open-addressing array (linear
// probing, backward-shift erase). A lookup reads one or two neighbouring slots
// where a node-based hash map follows a bucket and then a node; the edge-pair
// index answers a lookup per `has_edge` and per keyed-dict access, so that
// difference is most of the lookup's cost on a large graph. The first key
// answers the common keyed test (key 0 of a pair) without reading the pair.
// Node indices and positions are held in 32 bits: a pair that does not fit
// is refused (`emplace` and `insert_or_assign` return false), and the owner
// then drops the table. The member names follow the standard maps for the few
// operations the edge-pair index uses.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "classes/index_mix.hpp"
#include "runtime/kept_blocks.hpp"

namespace vko_classes::digraph {

class PairPositionTable {
 public:
  using Key = std::pair<std::size_t, std::size_t>;
  // 16 bytes: a pair's first key is held when it is below 2^32 - 1 (as a rule).
  struct Slot {
    std::uint32_t source = kEmpty;
    std::uint32_t target = kEmpty;
    std::uint32_t position_ = 0;
    std::uint32_t first_key_ = kFarKey;

    Key key() const noexcept { return {source, target}; }
    std::size_t position() const noexcept { return position_; }
    // Whether the pair's first key is `key`: true or false when the slot holds the first
    // key, none when it does not (a key past 32 bits).
    std::optional<bool> first_key_is(std::uint64_t key) const noexcept {
      if (first_key_ == kFarKey) return std::nullopt;
      return key == first_key_;
    }
  };
  using const_iterator = const Slot*;

  PairPositionTable() = default;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const_iterator end() const noexcept { return nullptr; }

  // Whether a pair and position can be held.
  static bool fits(const Key& k, std::size_t position) noexcept {
    return k.first < kEmpty && k.second < kEmpty && position <= kMaxPosition;
  }

  // The slots an empty table reserves for `n` pairs.
  static std::size_t slots_for(std::size_t n) noexcept {
    std::size_t want = 16;
    while (want * 7 < n * 10 + 10) want *= 2;
    return want;
  }
  // Room for `n` pairs without growing.
  void reserve(std::size_t n) {
    const std::size_t want = slots_for(n);
    if (want > slots_.size()) rehash(want);
  }

  const_iterator find(const Key& k) const noexcept {
    if (slots_.empty() || k.first >= kEmpty || k.second >= kEmpty) return nullptr;
    const auto s = static_cast<std::uint32_t>(k.first), t = static_cast<std::uint32_t>(k.second);
    const auto [at, found] = probe_from(home(s, t), s, t);
    return found ? &slots_[at] : nullptr;
  }

  // Brings the home slot of `k` towards the cache (a build that places many pairs
  // fetches a few ahead, so the scattered reads overlap).
  [[gnu::always_inline]] void prefetch(const Key& k) const noexcept {
    if (!slots_.empty() && fits(k, 0))
      __builtin_prefetch(&slots_[home(static_cast<std::uint32_t>(k.first), static_cast<std::uint32_t>(k.second))]);
  }

  // A build that places many pairs into reserved room computes each pair's
  // home once, fetches it a few pairs ahead and then probes from it once,
  // whether the pair is new or met before.
  std::size_t home_of(std::uint32_t s, std::uint32_t t) const noexcept { return home(s, t); }
  [[gnu::always_inline]] void prefetch_home(std::size_t home) const noexcept { __builtin_prefetch(&slots_[home]); }
  // The slot of (s, t), placed there with `position` and first key 0 when
  // absent, and whether it was placed. The pair and the position must fit
  // and room for one more pair be reserved; `home` is home_of(s, t).
  std::pair<const Slot*, bool> find_or_place_at(std::uint32_t s, std::uint32_t t, std::size_t home,
                                                std::size_t position) noexcept {
    const auto [at, found] = probe_from(home, s, t);
    Slot& slot = slots_[at];
    if (found) return {&slot, false};
    slot = Slot{s, t, static_cast<std::uint32_t>(position), 0};
    ++size_;
    return {&slot, true};
  }

  // Adds the pair unless present; false when present or when it does not fit.
  bool emplace(const Key& k, std::size_t position, std::uint64_t first_key) {
    return place(k, position, first_key, false);
  }
  // Adds the pair or replaces its position and first key; false when it does not fit.
  bool insert_or_assign(const Key& k, std::size_t position, std::uint64_t first_key) {
    if (!fits(k, position)) return false;
    place(k, position, first_key, true);
    return true;
  }
  // Sets the first key of a present pair.
  void set_first_key(const Key& k, std::uint64_t first_key) noexcept {
    if (Slot* slot = const_cast<Slot*>(find(k))) slot->first_key_ = held_key(first_key);
  }

  // Calls f(slot) for every held pair, in slot order.
  template <class F>
  void for_each(F&& f) const {
    for (const Slot& slot : slots_)
      if (slot.source != kEmpty) f(slot);
  }

  // Removes every pair; the room stays.
  void clear() noexcept {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    size_ = 0;
  }

  // Removes the pair; the number removed (0 or 1).
  std::size_t erase(const Key& k) noexcept {
    const Slot* found = find(k);
    if (!found) return 0;
    // Backward shift: move later members of the probe run into the hole when
    // their home does not lie cyclically in (hole, their slot].
    std::size_t hole = static_cast<std::size_t>(found - slots_.data());
    for (std::size_t j = (hole + 1) & mask_;; j = (j + 1) & mask_) {
      if (slots_[j].source == kEmpty) break;
      const std::size_t h = home(slots_[j].source, slots_[j].target);
      const bool stays = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
      if (stays) continue;
      slots_[hole] = slots_[j];
      hole = j;
    }
    slots_[hole] = Slot{};
    --size_;
    return 1;
  }

 private:
  static constexpr std::uint32_t kEmpty = ~std::uint32_t{0};
  static constexpr std::uint32_t kFarKey = ~std::uint32_t{0};  // first key not held
  static constexpr std::size_t kMaxPosition = ~std::uint32_t{0};

  static std::uint32_t held_key(std::uint64_t key) noexcept {
    return key < kFarKey ? static_cast<std::uint32_t>(key) : kFarKey;
  }

  // A table of a megabyte or so is made again and again (a graph's, freed
  // with it, then the next graph's): its block is kept for the next one.
  using Slots = std::vector<Slot, vko_runtime::KeptBlockAllocator<Slot>>;
  Slots slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;

  // The linear probe from `home`: the slot holding (s, t) and true, or the
  // first empty slot on the way and false. The table must hold an empty slot.
  [[gnu::always_inline]] std::pair<std::size_t, bool> probe_from(std::size_t home, std::uint32_t s,
                                                                 std::uint32_t t) const noexcept {
    for (std::size_t i = home;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.source == kEmpty) return {i, false};
      if (slot.source == s && slot.target == t) return {i, true};
    }
  }

  // The empty slot where a pair known to be absent goes.
  const Slot* find_free_for(std::uint32_t s, std::uint32_t t) const noexcept {
    std::size_t i = home(s, t);
    while (slots_[i].source != kEmpty) i = (i + 1) & mask_;
    return &slots_[i];
  }

  std::size_t home(std::uint32_t s, std::uint32_t t) const noexcept {
    const std::uint64_t x = static_cast<std::uint64_t>(s) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(t);
    return static_cast<std::size_t>(mix_index_bits(x)) & mask_;
  }

  bool place(const Key& k, std::size_t position, std::uint64_t first_key, bool assign) {
    if (!fits(k, position)) return false;
    if ((size_ + 1) * 10 > slots_.size() * 7) rehash(slots_.empty() ? 16 : slots_.size() * 2);
    const auto s = static_cast<std::uint32_t>(k.first), t = static_cast<std::uint32_t>(k.second);
    const auto [at, found] = probe_from(home(s, t), s, t);
    Slot& slot = slots_[at];
    if (!found) {
      slot = Slot{s, t, static_cast<std::uint32_t>(position), held_key(first_key)};
      ++size_;
      return true;
    }
    if (assign) {
      slot.position_ = static_cast<std::uint32_t>(position);
      slot.first_key_ = held_key(first_key);
    }
    return false;
  }

  void rehash(std::size_t capacity) {
    Slots old = std::exchange(slots_, Slots(capacity));
    mask_ = capacity - 1;
    size_ = 0;
    for (const Slot& s : old) {
      if (s.source == kEmpty) continue;
      Slot* slot = const_cast<Slot*>(find_free_for(s.source, s.target));
      *slot = s;
      ++size_;
    }
  }
};

}  // namespace vko_classes::digraph
