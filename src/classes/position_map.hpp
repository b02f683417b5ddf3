// vko_classes::PositionMap: an insertion-ordered hash map whose entries sit
// in one vector, so an entry's place there is its position. Graph keeps its
// node map (name -> AttrMap) and its edge map (index pairs alone: the value
// type KeyOnly keeps an entry to its key) in it.
//
// Layout
//   entries  std::vector of (key, value) pairs in order (`nth(i)`,
//            `values_container()[i]`).
//   slots    SlotTable: open addressing (linear probing, at most three quarters
//            full); per slot one 32-bit word: an entry position and, in the
//            bits the table's positions leave free, the slot's distance from
//            the key's first slot while it is short (erasure moves slots back
//            by it) and bits of the key's hash, so that most mismatches cost no
//            read of an entry (about 5 bytes an entry for a table reserved for
//            a batch). A key's first slot is the low 32 bits of its hash scaled
//            to the table size (multiply, keep the high word), so the table may
//            have any size: one reserved for a batch is sized to it, one grown
//            entry by entry doubles, or grows by half once it is large enough
//            to be mapped (below). Growth files the entries anew from their
//            hashes (the map hashes its keys again), so the old table goes
//            before the new one is written. A free slot is all zero bits, so a
//            large table grown entry by entry lives in a mapping of its own
//            whose pages cost memory only once written, and a large entry
//            vector hands its old buffer's pages back as it grows
//            (mapped_block.hpp): a map grown entry by entry peaks at little
//            more than its new table, and leaves no outgrown block resident.
//
// The interface is the part of an insertion-ordered hash map that the store
// and its readers use (find, try_emplace, insert, erase, unordered_erase,
// pop_back, nth, values_container, iteration in order); lookups are
// transparent when Hash and Equal are. Beyond that, `compact` drops entries
// and may rewrite keys in place, keeping the order of the rest, and rebuilds
// the slots in the table it has; when it keeps less than a quarter of the
// room, both vectors move into allocations that fit (when that fails, they
// keep the room they have).
//
// Sizes are limited to 3 * 2^30 entries (at most 2^32 slots); going past that
// throws std::length_error. An operation that allocates leaves the map as it
// was when the allocation fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "classes/mapped_block.hpp"

namespace vko_classes {

// The slot table of a PositionMap: positions by hash, no keys. The callers
// pass each entry's hash; `find` asks them whether an entry holds the key,
// and growth and erasure ask them for the hash of an entry by its position
// (`hash_at(pos)`), since a slot keeps only part of it (erasure asks only for
// slots far from their first slot).
class SlotTable {
 public:
  static constexpr std::uint32_t kNone = 0xFFFF'FFFFu;
  static constexpr std::size_t kMaxEntries = std::size_t{3} << 30;

  SlotTable() noexcept = default;
  SlotTable(const SlotTable& other);
  SlotTable& operator=(const SlotTable& other);
  // A moved-from table is empty.
  SlotTable(SlotTable&& other) noexcept
      : slots_(std::exchange(other.slots_, nullptr)),
        block_(std::exchange(other.block_, 0)),
        mapped_(std::exchange(other.mapped_, false)),
        count_(std::exchange(other.count_, 0)),
        limit_(std::exchange(other.limit_, 0)),
        fields_(std::exchange(other.fields_, {})) {}
  SlotTable& operator=(SlotTable&& other) noexcept {
    if (this != &other) {
      release(slots_, block_, mapped_);
      slots_ = std::exchange(other.slots_, nullptr);
      block_ = std::exchange(other.block_, 0);
      mapped_ = std::exchange(other.mapped_, false);
      count_ = std::exchange(other.count_, 0);
      limit_ = std::exchange(other.limit_, 0);
      fields_ = std::exchange(other.fields_, {});
    }
    return *this;
  }
  ~SlotTable() { release(slots_, block_, mapped_); }

  // What a probe for hash `h` found: the position whose entry `is_key`
  // accepts, else (pos kNone) the free slot where the probe ended, where a
  // new entry of that hash is filed (kNoSlot in an empty table).
  struct Probe {
    std::uint32_t pos;
    std::size_t free;
  };
  static constexpr std::size_t kNoSlot = ~std::size_t{0};
  template <class IsKey>
  Probe probe(std::uint64_t h, IsKey&& is_key) const noexcept {
    if (count_ == 0) return {kNone, kNoSlot};
    const std::uint32_t tag = tag_of(h);
    const Slot* slots = slots_;
    for (std::size_t s = home(h);; s = next(s)) {
      const Slot slot = slots[s];
      if (slot == 0) return {kNone, s};
      if ((slot & fields_.tag) == tag && is_key(pos_of(slot))) return {pos_of(slot), s};
    }
  }
  // Whether `entries` entries in all fit without growing.
  bool fits(std::size_t entries) const noexcept { return entries <= limit_; }
  // Room for `entries` entries in all (throws std::length_error past the
  // cap, std::bad_alloc with the table as it was); the entries at positions
  // below `present` are filed anew when the table grows.
  template <class HashAt>
  void reserve(std::size_t entries, std::size_t present, HashAt&& hash_at) {
    if (fits(entries)) return;
    grow(entries);
    for (std::size_t pos = 0; pos < present; ++pos)
      place(hash_at(static_cast<std::uint32_t>(pos)), static_cast<std::uint32_t>(pos));
  }
  // Files a new entry (room reserved).
  void place(std::uint64_t h, std::uint32_t pos) noexcept {
    std::size_t s = home(h);
    std::size_t steps = 0;
    for (; slots_[s] != 0; ++steps) s = next(s);
    slots_[s] = slot_for(h, pos, steps);
  }
  // Files a new entry in the free slot a probe for its hash ended at (no
  // growth since).
  void place_at(std::size_t slot, std::uint64_t h, std::uint32_t pos) noexcept {
    slots_[slot] = slot_for(h, pos, ahead(home(h), slot));
  }
  // Unfiles entry `pos` of hash `h`.
  template <class HashAt>
  void erase(std::uint64_t h, std::uint32_t pos, HashAt&& hash_at) noexcept {
    // Backward shift: a later slot of the run moves into the hole unless its
    // first slot lies cyclically within (hole, its place], where a probe from
    // there would no longer reach it. A slot's distance from its first slot
    // is in the slot while it is short; a longer one asks for the entry's
    // hash.
    std::size_t hole = slot_of(h, pos);
    for (std::size_t j = next(hole);; j = next(j)) {
      const Slot slot = slots_[j];
      if (slot == 0) break;
      std::size_t dist = (std::uint64_t{slot} >> fields_.shift) & fields_.far;
      if (dist == fields_.far) dist = ahead(home(hash_at(pos_of(slot))), j);
      const std::size_t back = ahead(hole, j);
      if (dist >= back) {
        slots_[hole] = with_dist(slot, dist - back);
        hole = j;
      }
    }
    slots_[hole] = 0;
  }
  // Entry `from` of hash `h` now sits at `to`.
  void repoint(std::uint64_t h, std::uint32_t from, std::uint32_t to) noexcept {
    const std::size_t s = slot_of(h, from);
    slots_[s] = (slots_[s] & ~fields_.held) | (to + 1);
  }
  // Unfiles everything; a table far too large for `entries` entries shrinks
  // (with `release`, into an allocation that fits, when one can be had).
  void reset(std::size_t entries, bool release_room = false) noexcept;
  // Asks for the slot where a key of hash `h` starts its probe.
  [[gnu::always_inline]] void prefetch(std::uint64_t h) const noexcept {
    if (count_ != 0) __builtin_prefetch(&slots_[home(h)], 1);
  }
  // Calls touch(pos) with the position the first slot of hash `h` holds
  // when its hash bits match (that slot asked for some steps before), so a
  // caller can ask for the entry a probe will most likely compare.
  template <class Touch>
  void touch_home(std::uint64_t h, Touch&& touch) const noexcept {
    if (count_ == 0) return;
    const Slot slot = slots_[home(h)];
    if (slot != 0 && (slot & fields_.tag) == tag_of(h)) touch(pos_of(slot));
  }
  // Slots in the table (for tests and diagnostics).
  std::size_t slot_count() const noexcept { return count_; }

 private:
  // One 32-bit word a slot: 0 when free, else from the low bits up
  //   the entry position + 1, in as many bits as the table's largest
  //     position needs (Fields::held);
  //   the slot's distance from the key's first slot, in 2 to 4 of the bits
  //     left while 8 stay for the hash (the largest value stands for that
  //     distance or more), else none (erasure then hashes what it moves);
  //   the same bits of the upper half of the key's hash, so that most
  //     mismatches cost no read of an entry.
  // A table whose limit reaches 2^31 entries keeps no hash bits; between
  // 2^30 and 2^31 entries, one.
  using Slot = std::uint32_t;
  struct Fields {
    std::uint32_t held = 0;  // the bits that hold position + 1
    std::uint32_t tag = 0;   // the bits that hold bits of the hash
    std::uint32_t far = 0;   // the largest distance kept (the field's mask)
    std::uint32_t shift = 0;  // where the distance starts: the width of `held`
  };
  // The first slot of a key of hash `h`: the low 32 bits of the hash scaled
  // to the table size.
  std::size_t home(std::uint64_t h) const noexcept {
    return static_cast<std::size_t>((std::uint64_t{static_cast<std::uint32_t>(h)} * count_) >> 32);
  }
  std::uint32_t tag_of(std::uint64_t h) const noexcept { return static_cast<std::uint32_t>(h >> 32) & fields_.tag; }
  std::uint32_t pos_of(Slot slot) const noexcept { return (slot & fields_.held) - 1; }
  // `slot` with its distance set to `dist` (the largest value kept past it).
  Slot with_dist(Slot slot, std::size_t dist) const noexcept {
    const std::uint64_t kept = std::uint64_t{dist < fields_.far ? dist : fields_.far} << fields_.shift;
    return (slot & (fields_.held | fields_.tag)) | static_cast<std::uint32_t>(kept);
  }
  Slot slot_for(std::uint64_t h, std::uint32_t pos, std::size_t dist) const noexcept {
    return with_dist(tag_of(h) | (pos + 1), dist);
  }
  std::size_t next(std::size_t s) const noexcept { return s + 1 == count_ ? 0 : s + 1; }
  // Steps from slot `from` forward to slot `to`.
  std::size_t ahead(std::size_t from, std::size_t to) const noexcept {
    return to >= from ? to - from : to + count_ - from;
  }
  std::size_t slot_of(std::uint64_t h, std::uint32_t pos) const noexcept {
    std::size_t s = home(h);
    while ((slots_[s] & fields_.held) != pos + 1) s = next(s);
    return s;
  }
  // A fresh, empty table with room for `entries` (the old one released).
  void grow(std::size_t entries);
  // Takes the first `count` slots of the block as the table (a multiple of
  // 8, or none).
  void sized(std::size_t count) noexcept;
  // `count` free slots (throws std::bad_alloc), with `mapped` a mapping of
  // their own (mapped_block.hpp) whose pages cost memory once written.
  static Slot* allocate(std::size_t count, bool mapped);
  static void release(Slot* slots, std::size_t count, bool mapped) noexcept;

  Slot* slots_ = nullptr;
  std::size_t block_ = 0;  // slots allocated (count_ or more)
  bool mapped_ = false;    // the block is a mapping of its own
  std::size_t count_ = 0;  // slots; 0 without slots (a table has at least 8)
  std::size_t limit_ = 0;  // entries that fit: three quarters of the slots
  Fields fields_;          // the layout of a slot
};

// The value type of a PositionMap that keeps keys alone: an entry is then
// just its key (`first`; `second` takes no room).
struct KeyOnly {};

namespace position_map_detail {

template <class K, class V>
struct EntryOf {
  using type = std::pair<K, V>;
};
template <class K>
struct KeyEntry {
  K first;
  [[no_unique_address]] KeyOnly second;
};
template <class K>
struct EntryOf<K, KeyOnly> {
  using type = KeyEntry<K>;
};

}  // namespace position_map_detail

template <class K, class V, class Hash, class Equal = std::equal_to<K>>
class PositionMap {
 public:
  using key_type = K;
  using mapped_type = V;
  using Entry = typename position_map_detail::EntryOf<K, V>::type;
  using value_type = Entry;
  using values_container_type = std::vector<Entry>;
  using size_type = std::size_t;

  // Walks the entries in order; `*it` is the (key, value) pair (read only),
  // `it.value()` the value to write.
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
    const K& key() const noexcept { return p_->first; }
    std::conditional_t<Const, const V&, V&> value() const noexcept { return p_->second; }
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

  PositionMap() noexcept = default;

  size_type size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  static constexpr size_type max_size() noexcept { return SlotTable::kMaxEntries; }
  // Slots in the table of positions (for tests and diagnostics).
  size_type slot_count() const noexcept { return slots_.slot_count(); }

  iterator begin() noexcept { return iterator(entries_.data()); }
  iterator end() noexcept { return iterator(entries_.data() + entries_.size()); }
  const_iterator begin() const noexcept { return const_iterator(entries_.data()); }
  const_iterator end() const noexcept { return const_iterator(entries_.data() + entries_.size()); }
  iterator nth(size_type i) noexcept { return iterator(entries_.data() + i); }
  const_iterator nth(size_type i) const noexcept { return const_iterator(entries_.data() + i); }
  const values_container_type& values_container() const noexcept { return entries_; }

  template <class Key = K>
  iterator find(const Key& key) noexcept {
    const std::uint32_t at = locate(key, Hash{}(key));
    return at == SlotTable::kNone ? end() : nth(at);
  }
  template <class Key = K>
  const_iterator find(const Key& key) const noexcept {
    const std::uint32_t at = locate(key, Hash{}(key));
    return at == SlotTable::kNone ? end() : nth(at);
  }
  template <class Key = K>
  bool contains(const Key& key) const noexcept {
    return locate(key, Hash{}(key)) != SlotTable::kNone;
  }
  template <class Key = K>
  size_type count(const Key& key) const noexcept {
    return contains(key) ? 1 : 0;
  }

  // Appends (key, value made of `args`) unless the key is present ->
  // (entry, inserted).
  template <class Key = K, class... Args>
  std::pair<iterator, bool> try_emplace(Key&& key, Args&&... args) {
    const std::uint64_t h = Hash{}(key);
    return try_emplace_hashed(h, std::forward<Key>(key), std::forward<Args>(args)...);
  }
  // try_emplace of a key whose hash `h` (Hash{}(key)) the caller has.
  template <class Key = K, class... Args>
  std::pair<iterator, bool> try_emplace_hashed(std::uint64_t h, Key&& key, Args&&... args) {
    const SlotTable::Probe found = probe(key, h);
    if (found.pos != SlotTable::kNone) return {nth(found.pos), false};
    const size_type n = entries_.size();
    const bool fits = slots_.fits(n + 1);
    if (!fits) slots_.reserve(n + 1, n, hash_at());
    if (n == entries_.capacity()) grow_handing_back(entries_, n + 1);
    if constexpr (std::is_same_v<V, KeyOnly>)
      entries_.push_back(Entry{K(std::forward<Key>(key)), {}});
    else
      entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<Key>(key)),
                            std::forward_as_tuple(std::forward<Args>(args)...));
    if (fits)
      slots_.place_at(found.free, h, static_cast<std::uint32_t>(n));
    else
      slots_.place(h, static_cast<std::uint32_t>(n));
    return {nth(n), true};
  }
  std::pair<iterator, bool> insert(Entry entry) {
    return try_emplace(std::move(entry.first), std::move(entry.second));
  }

  // Removes the entry at `it`; later entries move one place forward (O(n)).
  iterator erase(const_iterator it) noexcept {
    const auto pos = static_cast<std::uint32_t>(it - begin());
    slots_.erase(Hash{}(entries_[pos].first), pos, hash_at());
    for (std::uint32_t j = pos + 1; j < entries_.size(); ++j) slots_.repoint(Hash{}(entries_[j].first), j, j - 1);
    entries_.erase(entries_.begin() + pos);
    return nth(pos);
  }
  // Removes the entry at `it`; the last entry moves into its place.
  void unordered_erase(const_iterator it) noexcept {
    const auto pos = static_cast<std::uint32_t>(it - begin());
    const auto last = static_cast<std::uint32_t>(entries_.size() - 1);
    slots_.erase(Hash{}(entries_[pos].first), pos, hash_at());
    if (pos != last) {
      slots_.repoint(Hash{}(entries_[last].first), last, pos);
      entries_[pos] = std::move(entries_[last]);
    }
    entries_.pop_back();
  }
  void pop_back() noexcept {
    const auto last = static_cast<std::uint32_t>(entries_.size() - 1);
    slots_.erase(Hash{}(entries_[last].first), last, hash_at());
    entries_.pop_back();
  }
  // Keeps the room of both vectors.
  void clear() noexcept {
    entries_.clear();
    slots_.reset(entries_.capacity());
  }
  // Asks for the slot where the probe for a key of hash `h` starts (for
  // walks that know their keys some steps ahead).
  [[gnu::always_inline]] void prefetch(std::uint64_t h) const noexcept { slots_.prefetch(h); }
  // found(i, position) for every key of `keys` in order, the position
  // SlotTable::kNone for a key not present: find for each, with the slots of
  // the keys some steps ahead asked for and then the entries those slots
  // name, so that the misses of many lookups overlap.
  template <class Key, class Found>
  void find_each(std::span<const Key> keys, Found&& found) const {
    constexpr std::size_t kSlotsAhead = 16;
    constexpr std::size_t kEntriesAhead = 8;
    const std::size_t n = keys.size();
    std::vector<std::uint64_t> hashes(n);
    for (std::size_t i = 0; i < n; ++i) hashes[i] = Hash{}(keys[i]);
    for (std::size_t i = 0; i < n && i < kSlotsAhead; ++i) slots_.prefetch(hashes[i]);
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kSlotsAhead < n) slots_.prefetch(hashes[i + kSlotsAhead]);
      if (i + kEntriesAhead < n)
        slots_.touch_home(hashes[i + kEntriesAhead], [&](std::uint32_t pos) { __builtin_prefetch(&entries_[pos]); });
      found(i, locate(keys[i], hashes[i]));
    }
  }
  // Room for `n` entries in all.
  void reserve(size_type n) {
    slots_.reserve(n, entries_.size(), hash_at());
    entries_.reserve(n);
  }

  // Walks the entries in order calling keep(key, old position), which may
  // rewrite the key; the entries it refuses are dropped, the others close up
  // in order. The kept keys must stay distinct. Less than a quarter of the
  // room kept: the entries and the slots move into allocations that fit (as
  // far as they can be had; nothing fails).
  template <class Keep>
  void compact(Keep&& keep) noexcept {
    size_type out = 0;
    for (size_type i = 0; i < entries_.size(); ++i) {
      if (!keep(entries_[i].first, i)) continue;
      if (out != i) entries_[out] = std::move(entries_[i]);
      ++out;
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(out), entries_.end());
    const bool release = out < entries_.capacity() / 4;
    if (release) {
      try {
        entries_.shrink_to_fit();
      } catch (...) {  // keeps the room it has
      }
    }
    refile(release);
  }

 private:
  // The hash of the entry at a position, for the slot table.
  auto hash_at() const noexcept {
    return [this](std::uint32_t pos) -> std::uint64_t { return Hash{}(entries_[pos].first); };
  }
  template <class Key>
  SlotTable::Probe probe(const Key& key, std::uint64_t h) const noexcept {
    return slots_.probe(h, [&](std::uint32_t pos) { return Equal{}(entries_[pos].first, key); });
  }
  template <class Key>
  std::uint32_t locate(const Key& key, std::uint64_t h) const noexcept {
    return probe(key, h).pos;
  }
  // Files every entry anew. The slots are far apart: each is asked for some
  // entries ahead of its filing, so that the misses overlap.
  void refile(bool release) noexcept {
    const size_type n = entries_.size();
    slots_.reset(n, release);
    constexpr size_type kAhead = 16;
    std::uint64_t ring[kAhead];
    for (size_type i = 0; i < n && i < kAhead; ++i) {
      ring[i] = Hash{}(entries_[i].first);
      slots_.prefetch(ring[i]);
    }
    for (size_type i = 0; i < n; ++i) {
      const std::uint64_t h = ring[i % kAhead];
      if (i + kAhead < n) {
        ring[i % kAhead] = Hash{}(entries_[i + kAhead].first);
        slots_.prefetch(ring[i % kAhead]);
      }
      slots_.place(h, static_cast<std::uint32_t>(i));
    }
  }

  values_container_type entries_;
  SlotTable slots_;
};

}  // namespace vko_classes
