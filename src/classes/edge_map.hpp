// vko_classes::EdgeMap: the edge map of Graph, node index pair -> EdgeAttrs.
//
// Layout
//   entries  std::vector of (key, value) pairs in storage order; an entry's
//            place there is its position (`nth(i)`, `values_container()[i]`).
//   slots    open-addressing table (linear probing, power-of-two size, at most
//            three quarters full): per slot an entry position and the low 32
//            bits of the key's hash (a mismatch costs no read of the entry).
//            The slot of a key is its hash masked to the table size; the
//            hash bits kept in the slot therefore also place it again when
//            the table grows, without hashing any key.
//
// The interface is the part of an insertion-ordered hash map that the store
// and its readers use (find, try_emplace, insert, unordered_erase, pop_back,
// nth, values_container, iteration in storage order). Beyond that, `compact`
// renumbers the keys and drops entries in place, keeping the order of the
// rest, and rebuilds the slots in the table it has: no allocation, no fresh
// memory to fault in.
//
// Sizes are limited to 2^32 - 2 entries; going past that throws
// std::length_error. Any operation that allocates leaves the map as it was
// when the allocation fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "classes/store_common.hpp"

namespace vko_classes {

using NodeIndex = std::uint32_t;
using IndexPair = std::pair<NodeIndex, NodeIndex>;

// The attribute map of one edge. An empty AttrMap is one null word, so an
// edge without attributes costs no allocation; the wrapper keeps the edge
// stores' interface (a read view and a write view of the map).
class EdgeAttrs {
 public:
  EdgeAttrs() noexcept = default;
  explicit EdgeAttrs(vko_runtime::AttrMap attrs) noexcept : map_(std::move(attrs)) {}

  const vko_runtime::AttrMap& get() const noexcept { return map_; }
  vko_runtime::AttrMap& mut() noexcept { return map_; }
  void assign(vko_runtime::AttrMap attrs) noexcept { map_ = std::move(attrs); }
  bool empty() const noexcept { return map_.empty(); }
  std::size_t size() const noexcept { return map_.size(); }

 private:
  vko_runtime::AttrMap map_;
};

class EdgeMap {
 public:
  using key_type = IndexPair;
  using mapped_type = EdgeAttrs;
  using Entry = std::pair<IndexPair, EdgeAttrs>;
  using value_type = Entry;
  using values_container_type = std::vector<value_type>;
  using size_type = std::size_t;

  // Walks the entries in storage order; `*it` is the (key, value) pair (read
  // only), `it.value()` the value to write.
  template <bool Const>
  class Iter {
   public:
    using Ptr = std::conditional_t<Const, const Entry*, Entry*>;
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = const Entry*;
    using reference = const Entry&;

    Iter() noexcept = default;
    explicit Iter(Ptr p) noexcept : p_(p) {}
    operator Iter<true>() const noexcept
      requires(!Const)
    {
      return Iter<true>(p_);
    }

    reference operator*() const noexcept { return *p_; }
    pointer operator->() const noexcept { return p_; }
    const IndexPair& key() const noexcept { return p_->first; }
    std::conditional_t<Const, const EdgeAttrs&, EdgeAttrs&> value() const noexcept { return p_->second; }
    Iter& operator++() noexcept {
      ++p_;
      return *this;
    }
    Iter operator++(int) noexcept { return Iter(p_++); }
    Iter& operator--() noexcept {
      --p_;
      return *this;
    }
    Iter operator+(difference_type n) const noexcept { return Iter(p_ + n); }
    friend difference_type operator-(Iter a, Iter b) noexcept { return a.p_ - b.p_; }
    friend bool operator==(Iter a, Iter b) noexcept { return a.p_ == b.p_; }

   private:
    Ptr p_ = nullptr;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  EdgeMap() noexcept = default;

  size_type size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  static constexpr size_type max_size() noexcept { return kMaxEntries; }

  iterator begin() noexcept { return iterator(entries_.data()); }
  iterator end() noexcept { return iterator(entries_.data() + entries_.size()); }
  const_iterator begin() const noexcept { return const_iterator(entries_.data()); }
  const_iterator end() const noexcept { return const_iterator(entries_.data() + entries_.size()); }
  iterator nth(size_type i) noexcept { return iterator(entries_.data() + i); }
  const_iterator nth(size_type i) const noexcept { return const_iterator(entries_.data() + i); }
  const values_container_type& values_container() const noexcept { return entries_; }

  iterator find(const IndexPair& key) noexcept {
    const std::uint32_t at = locate(key);
    return at == kNone ? end() : nth(at);
  }
  const_iterator find(const IndexPair& key) const noexcept {
    const std::uint32_t at = locate(key);
    return at == kNone ? end() : nth(at);
  }
  bool contains(const IndexPair& key) const noexcept { return locate(key) != kNone; }
  size_type count(const IndexPair& key) const noexcept { return contains(key) ? 1 : 0; }

  // Appends (key, empty value) unless the key is present -> (entry, inserted).
  std::pair<iterator, bool> try_emplace(const IndexPair& key) { return place(key, EdgeAttrs{}); }
  std::pair<iterator, bool> insert(value_type entry) { return place(entry.first, std::move(entry.second)); }

  // Removes the entry at `it`; the last entry moves into its place.
  void unordered_erase(const_iterator it) noexcept;
  // Removes the last entry.
  void pop_back() noexcept;
  // Keeps the tables' room.
  void clear() noexcept;
  // Room for `n` entries in all.
  void reserve(size_type n);

  // Walks the entries in storage order calling keep(key, old position), which
  // may rewrite the key; the entries it refuses are dropped, the others close
  // up in order. The new keys must be distinct. The slots are rebuilt in the
  // table there is (it never grows from this), so nothing is allocated.
  template <class Keep>
  void compact(Keep&& keep) noexcept {
    size_type out = 0;
    for (size_type i = 0; i < entries_.size(); ++i) {
      if (!keep(entries_[i].first, i)) continue;
      if (out != i) entries_[out] = std::move(entries_[i]);
      ++out;
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(out), entries_.end());
    rebuild_slots();
  }

 private:
  struct Slot {
    std::uint32_t pos;   // entry position, kNone when free
    std::uint32_t hash;  // low bits of the key's hash
  };
  static constexpr std::uint32_t kNone = 0xFFFF'FFFFu;
  static constexpr size_type kMaxEntries = 0xFFFF'FFFEu;

  static std::uint64_t hash_of(const IndexPair& key) noexcept { return IndexPairHash{}(key); }
  size_type mask() const noexcept { return slots_.size() - 1; }
  // The slot where the key of `slot` starts its probe.
  size_type home_of(const Slot& slot) const noexcept {
    return (mask() <= 0xFFFF'FFFFu ? slot.hash : hash_of(entries_[slot.pos].first)) & mask();
  }

  // The position of `key`, or kNone.
  std::uint32_t locate(const IndexPair& key) const noexcept {
    if (slots_.empty()) return kNone;
    const std::uint64_t h = hash_of(key);
    const std::uint32_t tag = static_cast<std::uint32_t>(h);
    for (size_type s = h & mask();; s = (s + 1) & mask()) {
      const Slot slot = slots_[s];
      if (slot.pos == kNone) return kNone;
      if (slot.hash == tag && entries_[slot.pos].first == key) return slot.pos;
    }
  }
  std::pair<iterator, bool> place(const IndexPair& key, EdgeAttrs&& value);
  // The slot holding entry `pos` (present) of key `key`.
  size_type slot_of(const IndexPair& key, std::uint32_t pos) const noexcept;
  // Frees slot `s`, moving later slots of its run back (linear probing).
  void free_slot(size_type s) noexcept;
  // Slot table of `count` slots (a power of two) filled from the entries.
  void rehash(size_type count);
  void rebuild_slots() noexcept;

  values_container_type entries_;
  std::vector<Slot> slots_;
};

}  // namespace vko_classes
