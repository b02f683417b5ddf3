// The display objects of a graph's nodes by canonical node key: the map every
// graph class keeps as `node_key_map`.
//
// An insertion-ordered map (removal by unordered_erase moves the last entry
// into the freed place; erase keeps the order) that stores no copy of a key
// it can read back from its object: the key of an exact int in the signed
// 64-bit range is its decimal, that of an exact tuple of such ints "(a, b)"
// (a text shorter than kTupleReadBack) and that of an exact str "str:" +
// byte count + ":" + its UTF-8 bytes (which the str holds once its key has
// been made), so such an entry is one object pointer beside one slot of the
// position table.
// Any other key is kept as text, apart (the entries then carry one position
// each into the texts).
//
// Iteration and find show an entry as {key(), second: the object}; the key
// text of a read-back entry lives in the iterator (valid until it moves).
// Interpreter lock held throughout.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "classes/copy_on_write.hpp"
#include "python/binding/ref.hpp"

namespace _vko {

// Keys laid end to end in one text, key i ending at ends[i] and starting
// where key i - 1 ends (key 0 at the start): each costs its end alone beside
// its bytes.
struct PackedKeys {
  const char* text;
  std::span<const std::uint64_t> ends;

  std::size_t size() const noexcept { return ends.size(); }
  std::string_view operator[](std::size_t i) const noexcept {
    const std::uint64_t from = i == 0 ? 0 : ends[i - 1];
    return {text + from, ends[i] - from};
  }
};

class DisplayMap {
 public:
  // An entry as iteration and find show it; bound as [key, obj] its key text
  // is made only when the key is named.
  struct Item {
    const py::Owned& second;
    const DisplayMap* map;
    std::size_t pos;
    std::string* scratch;

    std::string_view key() const { return map->key_at(pos, *scratch); }
    template <std::size_t I>
    decltype(auto) get() const {
      if constexpr (I == 0)
        return key();
      else
        return (second);
    }
  };

  template <bool Const>
  class Iter {
    using Map = std::conditional_t<Const, const DisplayMap, DisplayMap>;

   public:
    Iter() = default;
    Iter(Map* m, std::size_t pos) noexcept : m_(m), pos_(pos) {}
    Iter(const Iter& o) : m_(o.m_), pos_(o.pos_) {}
    Iter& operator=(const Iter& o) {
      m_ = o.m_;
      pos_ = o.pos_;
      return *this;
    }
    operator Iter<true>() const noexcept { return Iter<true>(m_, pos_); }

    const Item& operator*() const {
      return item_.emplace(Item{m_->objs_[pos_], m_, pos_, &text_});
    }
    const Item* operator->() const { return &**this; }
    // The entry's object (no key text made).
    const py::Owned& value() const noexcept { return m_->objs_[pos_]; }
    Iter& operator++() noexcept {
      ++pos_;
      return *this;
    }
    std::ptrdiff_t operator-(const Iter& o) const noexcept {
      return static_cast<std::ptrdiff_t>(pos_) - static_cast<std::ptrdiff_t>(o.pos_);
    }
    template <bool C>
    bool operator==(const Iter<C>& o) const noexcept {
      return pos_ == o.pos();
    }
    std::size_t pos() const noexcept { return pos_; }

   private:
    Map* m_ = nullptr;
    std::size_t pos_ = 0;
    mutable std::string text_;
    mutable std::optional<Item> item_;  // made by each dereference
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  DisplayMap();
  DisplayMap(const DisplayMap& o);
  DisplayMap(DisplayMap&& o) noexcept = default;
  // A copy of `o` that shares its position table (no reference, only
  // positions and hashes) until either map changes it: the table is the
  // larger part of a map of read-back keys. A shared table is copied by the
  // first write of either map (removals included; see own_table).
  static DisplayMap sharing_table(const DisplayMap& o);
  // Makes the position table this map's own (a copy when shared; may throw
  // std::bad_alloc, changing nothing), so that removals then allocate
  // nothing: taken before a change that must not fail part way.
  void own_table() { slots_.own(); }
  DisplayMap& operator=(const DisplayMap& o);
  DisplayMap& operator=(DisplayMap&& o) noexcept = default;
  ~DisplayMap() = default;

  std::size_t size() const noexcept { return objs_.size(); }
  bool empty() const noexcept { return objs_.empty(); }
  void reserve(std::size_t n);
  void clear() noexcept;

  iterator begin() noexcept { return {this, 0}; }
  iterator end() noexcept { return {this, objs_.size()}; }
  const_iterator begin() const noexcept { return {this, 0}; }
  const_iterator end() const noexcept { return {this, objs_.size()}; }

  iterator find(std::string_view key) noexcept { return {this, locate(key, hash(key)).pos}; }
  const_iterator find(std::string_view key) const noexcept { return {this, locate(key, hash(key)).pos}; }
  // The stored object of `key` (borrowed), null when it has none.
  PyObject* get(std::string_view key) const noexcept {
    const std::size_t at = locate(key, hash(key)).pos;
    return at < objs_.size() ? objs_[at].get() : nullptr;
  }
  bool contains(std::string_view key) const noexcept { return locate(key, hash(key)).pos < objs_.size(); }

  // Adds `obj` under `key` unless the key is held; (entry, whether added).
  std::pair<iterator, bool> emplace(std::string_view key, py::Owned obj);
  std::pair<iterator, bool> try_emplace(std::string_view key, py::Owned obj) { return emplace(key, std::move(obj)); }
  // As emplace for an object whose key the caller knows to read back from
  // it (an exact int in the signed 64-bit range under its decimal): the
  // object is not asked again.
  std::pair<iterator, bool> emplace_reading_back(std::string_view key, py::Owned obj);
  // The hash `key` is filed under, and a request for the slot where its
  // probe starts: a walk that knows its keys some steps ahead asks for their
  // slots meanwhile and hands each hash to emplace_reading_back_hashed.
  std::uint32_t key_hash(std::string_view key) const noexcept { return hash(key); }
  [[gnu::always_inline]] void prefetch(std::uint32_t h) const noexcept {
    if (!slots_->empty()) __builtin_prefetch(&(*slots_)[h & (slots_->size() - 1)], 1);
  }
  std::pair<iterator, bool> emplace_reading_back_hashed(std::string_view key, std::uint32_t h, py::Owned obj);
  // emplace_reading_back of each key in turn, for keys that differ from
  // each other (a key held already keeps its object); each hold moves in
  // from `objs` (of the keys' size). Into an empty map the keys are filed as
  // one batch, none compared. The room is made first: a failure leaves the
  // map as it was.
  void emplace_all_reading_back(std::span<const std::string> keys, std::span<py::Owned> objs);
  void emplace_all_reading_back(std::span<const std::string_view> keys, std::span<py::Owned> objs);
  void emplace_all_reading_back(const PackedKeys& keys, std::span<py::Owned> objs);
  // Takes every object of `objs` as this empty map's entries, in order, entry
  // i filed under hashes[i], the key_hash of its key; each key reads back
  // from its object and differs from the others (the caller's promise). The
  // keys themselves are never needed: a builder that knows its nodes' keys
  // hashes them as it makes the objects. The room is made first: a failure
  // leaves the map and `objs` as they were.
  void adopt_reading_back(std::vector<py::Owned>& objs, std::span<const std::uint32_t> hashes);
  // The key of an exact tuple of exact ints reads back from it when its text
  // is shorter than this.
  static constexpr std::size_t kTupleReadBack = 64;
  // The same for objects that need not give their keys back (each is asked,
  // as emplace asks; a key that does not read back is kept as text).
  void emplace_all(std::span<const std::string_view> keys, std::span<py::Owned> objs);
  void emplace_all(const PackedKeys& keys, std::span<py::Owned> objs);
  // Adds or replaces the object under `key`.
  std::pair<iterator, bool> insert_or_assign(std::string_view key, py::Owned obj);

  // Removes the entry at `it`; later entries move one place forward.
  iterator erase(const_iterator it);
  // Removes the entry at `it` (or under `key`); the last entry moves into its place.
  void unordered_erase(const_iterator it);
  std::size_t unordered_erase(std::string_view key);

  // Removes the entry at `it` as unordered_erase does and hands its object
  // to the caller (to release once every map is whole again).
  py::Owned unordered_take(const_iterator it);
  // Removes every entry whose key text passes `drop`, keeping the order of the
  // rest; the removed objects are appended to `dropped`, for the caller to
  // release once every map is whole (room for them is made first).
  template <class Drop>
  void erase_keys_if(Drop&& drop, std::vector<py::Owned>& dropped) {
    if (objs_.empty()) return;
    own_table();  // reindex below allocates nothing
    std::vector<std::uint8_t> gone(objs_.size(), 0);
    std::size_t n_gone = 0;
    std::string scratch;
    for (std::size_t i = 0; i < objs_.size(); ++i) {
      gone[i] = drop(key_at(i, scratch)) ? 1 : 0;
      n_gone += gone[i];
    }
    dropped.reserve(dropped.size() + n_gone);
    // The texts go first (they may allocate); the entries then only move.
    compact_texts(gone);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < objs_.size(); ++i) {
      if (gone[i]) {
        dropped.push_back(std::move(objs_[i]));
        continue;
      }
      if (kept != i) objs_[kept] = std::move(objs_[i]);
      ++kept;
    }
    objs_.resize(kept);
    reindex();
  }

  // Entry i in insertion order: its object, and whether its key is `key`
  // (one comparison, no hashing).
  PyObject* object_at(std::size_t i) const noexcept { return objs_[i].get(); }
  bool key_at_is(std::size_t i, std::string_view key) const noexcept;
  // Entry i's key text (in `scratch` when read back from its object).
  std::string_view key_at(std::size_t i, std::string& scratch) const;

 private:
  struct Slot {
    std::uint32_t pos1 = 0;  // entry position + 1; 0 for an empty slot
    std::uint32_t hash = 0;
  };
  struct Found {
    std::size_t pos;   // objs_.size() when absent
    std::size_t slot;  // the entry's slot, else the empty slot that ends the probe
  };

  std::uint32_t hash(std::string_view key) const noexcept;
  // The hash of entry i's key, its text not built.
  std::uint32_t hash_at(std::size_t i) const noexcept;
  Found locate(std::string_view key, std::uint32_t h) const noexcept;
  // Appends an entry for `key` (absent) whose probe ended at `slot`; its
  // object is asked whether the key reads back from it unless `reads_back`.
  iterator append(std::string_view key, std::uint32_t h, std::size_t slot, py::Owned obj, bool reads_back = false);
  std::pair<iterator, bool> emplace_impl(std::string_view key, std::uint32_t h, py::Owned obj, bool reads_back);
  // Files distinct new keys into the empty map (room made), the object of
  // key i moved in from objs[i], the key kept as text where `text(i)` (the
  // entries' text places kept `with_texts`): no key compared, each key's
  // home slot asked for some keys ahead of its filing.
  template <class Keys, class Text>
  void file_all_new(const Keys& keys, std::span<py::Owned> objs, bool with_texts, Text&& text);
  template <class Keys>
  void emplace_all_reading_back_impl(const Keys& keys, std::span<py::Owned> objs);
  template <class Keys>
  void emplace_all_impl(const Keys& keys, std::span<py::Owned> objs);
  void grow_for(std::size_t n);
  // Refills the position table from the entries.
  void reindex() noexcept;
  // Entry i's key text when it is kept as text, else null.
  const std::string* text_of(std::size_t i) const noexcept {
    if (text_at_.empty() || text_at_[i] == kNoText) return nullptr;
    return &texts_[text_at_[i]];
  }
  // Keeps `key` as entry i's text (the entry exists).
  void set_text(std::size_t i, std::string_view key);
  // Drops entry i's text, if any (the last text moves into its place).
  void drop_text(std::size_t i) noexcept;
  // For the entries flagged in `gone` leaving and the rest moving down in
  // order (called before they move).
  void compact_texts(const std::vector<std::uint8_t>& gone);
  void rebuild_slots(std::size_t count);
  // Files `slot` at the first empty place of its probe in `table` (of a
  // power-of-two size, with an empty place).
  static void file_slot(std::vector<Slot>& table, Slot slot) noexcept;
  // Takes the entry at `slot` out of the table (backward-shift deletion).
  void clear_slot(std::size_t slot) noexcept;
  std::size_t slot_of(std::size_t pos) const noexcept;

  std::uint64_t seed_;
  std::vector<py::Owned> objs_;
  // The keys that cannot be read back from their objects, kept as text:
  // text_at_ is parallel to objs_ once there is one (kNoText, else the
  // place in texts_); text_owner_ is each text's entry position.
  static constexpr std::uint32_t kNoText = ~std::uint32_t{0};
  std::vector<std::uint32_t> text_at_;
  std::vector<std::string> texts_;
  std::vector<std::uint32_t> text_owner_;
  // Power-of-two size, linear probing; shared only by sharing_table.
  vko_classes::CopyOnWrite<std::vector<Slot>> slots_;

 public:
  // The position table adopt_reading_back(objs, hashes) files for entries
  // under `hashes`, made ahead of the objects: it reads no object and no
  // state of the map but its table's size, so another thread may make it
  // while this one makes the objects (the map left alone meanwhile).
  class HashedSlots {
   public:
    std::size_t size() const noexcept { return count_; }

   private:
    friend class DisplayMap;
    vko_classes::CopyOnWrite<std::vector<Slot>> slots_;
    std::size_t count_ = 0;
  };
  HashedSlots hashed_slots(std::span<const std::uint32_t> hashes) const;
  // adopt_reading_back with the table `slots` made for these objects'
  // hashes (of as many entries as `objs`, else std::logic_error). Nothing
  // can fail: the map takes the objects and the table whole.
  void adopt_reading_back(std::vector<py::Owned>& objs, HashedSlots&& slots);
};

}  // namespace _vko

template <>
struct std::tuple_size<_vko::DisplayMap::Item> : std::integral_constant<std::size_t, 2> {};
template <>
struct std::tuple_element<0, _vko::DisplayMap::Item> {
  using type = std::string_view;
};
template <>
struct std::tuple_element<1, _vko::DisplayMap::Item> {
  using type = const _vko::py::Owned&;
};
