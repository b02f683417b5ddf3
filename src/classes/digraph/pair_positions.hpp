// PairPositionTable: ordered node-index pairs (source, target) to a position,
// in one flat open-addressing array (linear probing, backward-shift erase).
// A lookup reads one or two neighbouring slots where a node-based hash map
// follows a bucket and then a node; the edge-pair index answers a lookup per
// `has_edge` and per keyed-dict access, so that difference is most of the
// lookup's cost on a large graph. The member names follow the standard maps
// for the few operations the edge-pair index uses.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "classes/index_mix.hpp"

namespace vko_classes::digraph {

class PairPositionTable {
 public:
  using Key = std::pair<std::size_t, std::size_t>;
  struct Slot {
    Key first{kEmpty, kEmpty};
    std::size_t second = 0;
  };
  using const_iterator = const Slot*;

  PairPositionTable() = default;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const_iterator end() const noexcept { return nullptr; }

  // Room for `n` pairs without growing.
  void reserve(std::size_t n) {
    std::size_t want = 16;
    while (want * 7 < n * 10 + 10) want *= 2;
    if (want > slots_.size()) rehash(want);
  }

  const_iterator find(const Key& k) const noexcept {
    if (slots_.empty() || k.first == kEmpty) return nullptr;
    for (std::size_t i = home(k);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.first.first == kEmpty) return nullptr;
      if (s.first == k) return &s;
    }
  }

  // Brings the home slot of `k` towards the cache (a build that places many pairs
  // fetches a few ahead, so the scattered reads overlap).
  void prefetch(const Key& k) const noexcept {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(k)]);
  }

  // Adds the pair unless present; true when added.
  bool emplace(const Key& k, std::size_t position) { return place(k, position, false); }
  void insert_or_assign(const Key& k, std::size_t position) { place(k, position, true); }

  // Removes every pair; the room stays.
  void clear() noexcept {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    size_ = 0;
  }

  // Removes the pair; the number removed (0 or 1).
  std::size_t erase(const Key& k) noexcept {
    if (slots_.empty() || k.first == kEmpty) return 0;
    std::size_t i = home(k);
    for (;; i = (i + 1) & mask_) {
      if (slots_[i].first.first == kEmpty) return 0;
      if (slots_[i].first == k) break;
    }
    // Backward shift: move later members of the probe run into the hole when
    // their home does not lie cyclically in (hole, their slot].
    std::size_t hole = i;
    for (std::size_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
      if (slots_[j].first.first == kEmpty) break;
      const std::size_t h = home(slots_[j].first);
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
  static constexpr std::size_t kEmpty = ~std::size_t{0};

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;

  std::size_t home(const Key& k) const noexcept {
    const std::uint64_t x =
        static_cast<std::uint64_t>(k.first) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(k.second);
    return static_cast<std::size_t>(mix_index_bits(x)) & mask_;
  }

  bool place(const Key& k, std::size_t position, bool assign) {
    if (k.first == kEmpty) return false;  // no node has this index
    if ((size_ + 1) * 10 > slots_.size() * 7) rehash(slots_.empty() ? 16 : slots_.size() * 2);
    for (std::size_t i = home(k);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.first.first == kEmpty) {
        s.first = k;
        s.second = position;
        ++size_;
        return true;
      }
      if (s.first == k) {
        if (assign) s.second = position;
        return false;
      }
    }
  }

  void rehash(std::size_t capacity) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
    mask_ = capacity - 1;
    size_ = 0;
    for (const Slot& s : old)
      if (s.first.first != kEmpty) place(s.first, s.second, false);
  }
};

}  // namespace vko_classes::digraph
