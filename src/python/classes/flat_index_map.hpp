// FlatIndexMap: the per-graph caches keyed by node indices (a live dict per
// index pair or per (pair, edge key)) in one flat open-addressing array with
// linear probing. A hit reads one slot, where an insertion-ordered hash map
// reads a bucket and then its value vector: the repeated G[u][v] and
// G[u][v][k] of a large graph spend most of their time in those reads.
//
// `Traits` gives `static K empty()` (a key no entry ever has) and
// `static std::size_t hash(const K&)`. Entries are never erased one by one:
// the caches are emptied whole (assign a new map). Iteration order is
// unspecified; nothing Python sees depends on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "classes/index_mix.hpp"
#include "python/binding/ref.hpp"

namespace _vko {

inline std::size_t mix_index_bits(std::uint64_t x) noexcept {
  return static_cast<std::size_t>(vko_classes::mix_index_bits(x));
}

// A live dict cached under node indices. `tag` is the graph's nodes_seq when it
// was recorded; `marked_at` the graph's count of edge syncs when
// the dict was last marked as handed out through this entry (kNever: not since
// the entry was made). While that count stands and the graph is dirty, the
// mark still holds and handing the dict out again needs none.
struct IndexedLiveDict {
  static constexpr std::uint64_t kNever = ~std::uint64_t{0};
  std::uint64_t tag = 0;
  py::Owned dict;
  std::uint64_t marked_at = kNever;
};

// Keys of two node indices packed into one word; all bits set is no pair.
struct IndexPairKeyTraits {
  static constexpr std::uint64_t empty() noexcept { return ~std::uint64_t{0}; }
  static std::size_t hash(std::uint64_t k) noexcept { return mix_index_bits(k); }
};

template <class K, class V, class Traits>
class FlatIndexMap {
 public:
  using Slot = std::pair<K, V>;

  class const_iterator {
   public:
    const_iterator(const Slot* at, const Slot* end) : at_(at), end_(end) { skip(); }
    const Slot& operator*() const { return *at_; }
    const Slot* operator->() const { return at_; }
    const_iterator& operator++() {
      ++at_;
      skip();
      return *this;
    }
    bool operator==(const const_iterator& o) const { return at_ == o.at_; }

   private:
    void skip() {
      while (at_ != end_ && at_->first == Traits::empty()) ++at_;
    }
    const Slot* at_;
    const Slot* end_;
  };

  FlatIndexMap() = default;
  FlatIndexMap(FlatIndexMap&&) noexcept = default;
  FlatIndexMap& operator=(FlatIndexMap&&) noexcept = default;

  bool empty() const noexcept { return size_ == 0; }
  std::size_t size() const noexcept { return size_; }
  const_iterator begin() const { return const_iterator(slots_.data(), slots_.data() + slots_.size()); }
  const_iterator end() const { return const_iterator(slots_.data() + slots_.size(), slots_.data() + slots_.size()); }

  // The value under `k`, or null.
  V* find(const K& k) noexcept {
    if (size_ == 0) return nullptr;
    for (std::size_t i = Traits::hash(k) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.first == k) return &s.second;
      if (s.first == Traits::empty()) return nullptr;
    }
  }
  const V* find(const K& k) const noexcept { return const_cast<FlatIndexMap*>(this)->find(k); }

  // The first value in the probe run that starts at hash `h` for which `match(key, value)`
  // holds, or null. Keys to which Traits gives one hash stand in that run, so this finds an
  // entry of any of them (a table keyed by (pair, edge key) hashing small keys by the pair
  // alone answers "some edge of this pair" with one run walked).
  template <class Match>
  const V* find_in_run(std::size_t h, Match&& match) const noexcept {
    if (size_ == 0) return nullptr;
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.first == Traits::empty()) return nullptr;
      if (match(s.first, s.second)) return &s.second;
    }
  }

  // The value under `k`, default-made when absent; true when it was absent.
  std::pair<V*, bool> try_emplace(const K& k) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    for (std::size_t i = Traits::hash(k) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.first == k) return {&s.second, false};
      if (s.first == Traits::empty()) {
        s.first = k;
        ++size_;
        return {&s.second, true};
      }
    }
  }

  // Empties the map; the values are released after it is empty.
  void clear() {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>());
    mask_ = 0;
    size_ = 0;
  }

  void insert_or_assign(const K& k, V v) {
    V* slot = try_emplace(k).first;
    V old = std::exchange(*slot, std::move(v));  // released after the slot holds the new value
  }

 private:
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;

  // Doubles the slots and moves every entry to its new home. The keys are distinct, so
  // an entry takes the first free slot of its probe run with no key compared.
  void grow() {
    const std::size_t capacity = slots_.empty() ? 16 : slots_.size() * 2;
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity, Slot(Traits::empty(), V{})));
    mask_ = capacity - 1;
    // The new home of the entry a few places on is fetched ahead: the moves' scattered
    // writes overlap one another.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < old.size(); ++i) {
      if (i + kAhead < old.size() && !(old[i + kAhead].first == Traits::empty()))
        __builtin_prefetch(&slots_[Traits::hash(old[i + kAhead].first) & mask_], 1);
      Slot& s = old[i];
      if (s.first == Traits::empty()) continue;
      std::size_t j = Traits::hash(s.first) & mask_;
      while (!(slots_[j].first == Traits::empty())) j = (j + 1) & mask_;
      slots_[j].first = s.first;
      slots_[j].second = std::move(s.second);
    }
  }
};

}  // namespace _vko
