#include "python/classes/display_map.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "classes/mapped_block.hpp"
#include "python/classes/mirror.hpp"
#include "python/lib/node_key.hpp"
#include "runtime/huge_pages.hpp"
#include "runtime/number_text.hpp"

namespace _vko {

namespace {

// Room for the text of a read-back int or tuple of ints: a pair of the
// longest signed 64-bit decimals ("(" + 20 + ", " + 20 + ")") fits.
static_assert(DisplayMap::kTupleReadBack >= 45);
constexpr std::size_t kReadBackRoom = DisplayMap::kTupleReadBack;
using ReadBackText = char[kReadBackRoom];

// The text "(a, b, ...)" of an exact tuple of exact ints in the signed 64-bit
// range (one item: "(a,)", none: "()"), as their node key spells it, written
// into `out`; false for any other tuple or when the text does not fit (it
// fits when shorter than kTupleReadBack). Never raises.
bool int_tuple_text(PyObject* t, ReadBackText& out, std::string_view& text) noexcept {
  const std::optional<std::size_t> size = write_int_tuple_key(t, false, out, kReadBackRoom - 1);
  if (!size) return false;
  text = std::string_view(out, *size);
  return true;
}

// The key text an object's key can be read back from: the decimal of an
// exact int in the signed 64-bit range, the text of an exact tuple of such
// ints (int_tuple_text), or the UTF-8 bytes of an exact str (`is_str`).
// False for any other object; never raises (a str whose bytes cannot be had
// leaves no error behind).
bool read_back(PyObject* o, ReadBackText& digits, std::string_view& text, bool& is_str) noexcept {
  if (PyTuple_CheckExact(o)) {
    is_str = false;
    return int_tuple_text(o, digits, text);
  }
  if (PyLong_CheckExact(o)) {
    const std::optional<std::int64_t> v = int_item_value(o, false);
    if (!v) return false;
    const auto end = std::to_chars(digits, digits + sizeof digits, *v).ptr;
    text = std::string_view(digits, static_cast<std::size_t>(end - digits));
    is_str = false;
    return true;
  }
  if (PyUnicode_CheckExact(o)) {
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(o, &n);
    if (p == nullptr) {
      PyErr_Clear();
      return false;
    }
    text = std::string_view(p, static_cast<std::size_t>(n));
    is_str = true;
    return true;
  }
  return false;
}

// Whether `key` is "str:" + the byte count of `utf8` + ":" + `utf8`.
bool str_key_matches(std::string_view key, std::string_view utf8) noexcept {
  const std::size_t n = utf8.size();
  if (key.size() < n + 6) return false;
  const std::size_t head = key.size() - n;  // "str:" + digits + ":"
  const std::size_t digits = head - 5;
  if (digits > 19 || key[head - 1] != ':' || std::memcmp(key.data(), "str:", 4) != 0) return false;
  if (digits > 1 && key[4] == '0') return false;
  std::size_t count = 0;
  for (std::size_t j = 4; j < head - 1; ++j) {
    const char c = key[j];
    if (c < '0' || c > '9') return false;
    count = count * 10 + static_cast<std::size_t>(c - '0');
  }
  return count == n && std::memcmp(key.data() + head, utf8.data(), n) == 0;
}

// Whether `obj`'s key reads back from it as `key`. The caller's error state stays.
bool reads_back_as(PyObject* obj, std::string_view key) noexcept {
  // Only an exact int, str or tuple of ints reads back (a float key, say, never does).
  if (!obj || !(PyLong_CheckExact(obj) || PyUnicode_CheckExact(obj) || PyTuple_CheckExact(obj))) return false;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  ReadBackText digits;
  std::string_view text;
  bool is_str = false;
  const bool ok = read_back(obj, digits, text, is_str) && (is_str ? str_key_matches(key, text) : key == text);
  PyErr_Restore(type, value, tb);
  return ok;
}

constexpr std::size_t kMinSlots = 8;

// The slots a table takes for n entries: at most three quarters taken.
std::size_t slots_for(std::size_t n) noexcept {
  std::size_t want = kMinSlots;
  while (want - want / 4 < n) want *= 2;
  return want;
}

}  // namespace

DisplayMap::DisplayMap() : seed_(draw_map_seed()) {}

DisplayMap::DisplayMap(const DisplayMap& o)
    : seed_(o.seed_),
      objs_(o.objs_),
      text_at_(o.text_at_),
      texts_(o.texts_),
      text_owner_(o.text_owner_),
      slots_(std::vector<Slot>(*o.slots_)) {}

DisplayMap DisplayMap::sharing_table(const DisplayMap& o) {
  DisplayMap out;
  out.seed_ = o.seed_;
  out.objs_ = o.objs_;
  out.text_at_ = o.text_at_;
  out.texts_ = o.texts_;
  out.text_owner_ = o.text_owner_;
  out.slots_ = o.slots_;
  return out;
}
DisplayMap& DisplayMap::operator=(const DisplayMap& o) {
  if (this != &o) {
    DisplayMap copy(o);
    *this = std::move(copy);
  }
  return *this;
}

void DisplayMap::reserve(std::size_t n) {
  grow_for(n);
  objs_.reserve(n);
  if (!text_at_.empty()) text_at_.reserve(n);
}

void DisplayMap::clear() noexcept {
  objs_.clear();
  text_at_.clear();
  texts_.clear();
  text_owner_.clear();
  vko_classes::let_go_or_empty(slots_, [](std::vector<Slot>& slots) { slots.clear(); });
}

std::uint32_t DisplayMap::hash(std::string_view key) const noexcept {
  return static_cast<std::uint32_t>(XXH3_64bits_withSeed(key.data(), key.size(), seed_));
}

std::uint32_t DisplayMap::hash_at(std::size_t i) const noexcept {
  if (const std::string* text = text_of(i)) return hash(*text);
  ReadBackText digits;
  std::string_view text;
  bool is_str = false;
  if (!read_back(objs_[i].get(), digits, text, is_str)) return hash({});
  if (!is_str) return hash(text);
  // "str:" + byte count + ":" + the bytes, hashed in two parts (the same
  // value as hashing the whole text at once).
  char head[32] = {'s', 't', 'r', ':'};
  char* end = std::to_chars(head + 4, head + sizeof head - 1, text.size()).ptr;
  *end++ = ':';
  XXH3_state_t state;
  XXH3_64bits_reset_withSeed(&state, seed_);
  XXH3_64bits_update(&state, head, static_cast<std::size_t>(end - head));
  XXH3_64bits_update(&state, text.data(), text.size());
  return static_cast<std::uint32_t>(XXH3_64bits_digest(&state));
}

bool DisplayMap::key_at_is(std::size_t i, std::string_view key) const noexcept {
  if (const std::string* text = text_of(i)) return *text == key;
  // A read-back entry's object gives its text without failing: an int's value
  // is read without allocating, and a str filed as reading back holds its
  // UTF-8 bytes (whoever files one makes sure it does).
  PyObject* o = objs_[i].get();
  if (PyUnicode_CheckExact(o)) {
    if (key.size() < 6 || std::memcmp(key.data(), "str:", 4) != 0) return false;
    Py_ssize_t n = 0;
    // An error the caller has pending is kept; one from the read is never
    // left pending under a lookup that cannot report it.
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    const char* p = PyUnicode_AsUTF8AndSize(o, &n);
    if (p == nullptr) PyErr_Clear();
    PyErr_Restore(type, value, tb);
    if (p == nullptr) return false;
    return str_key_matches(key, std::string_view(p, static_cast<std::size_t>(n)));
  }
  if (PyLong_CheckExact(o)) {
    const std::optional<std::int64_t> want = vko_runtime::int_own_decimal(key);
    const std::optional<std::int64_t> v = want ? int_item_value(o, false) : std::nullopt;
    return v && *v == *want;
  }
  if (PyTuple_CheckExact(o)) {
    if (key.empty() || key.front() != '(') return false;
    ReadBackText room;
    std::string_view text;
    return int_tuple_text(o, room, text) && text == key;
  }
  return false;
}

std::string_view DisplayMap::key_at(std::size_t i, std::string& scratch) const {
  if (const std::string* text = text_of(i)) return *text;
  ReadBackText digits;
  std::string_view text;
  bool is_str = false;
  if (!read_back(objs_[i].get(), digits, text, is_str)) return {};
  if (!is_str) {
    scratch.assign(text);
    return scratch;
  }
  char head[32] = {'s', 't', 'r', ':'};
  char* end = std::to_chars(head + 4, head + sizeof head - 1, text.size()).ptr;
  *end++ = ':';
  scratch.assign(head, static_cast<std::size_t>(end - head));
  scratch.append(text);
  return scratch;
}

DisplayMap::Found DisplayMap::locate(std::string_view key, std::uint32_t h) const noexcept {
  const std::vector<Slot>& slots = *slots_;
  if (slots.empty()) return {objs_.size(), 0};
  const std::size_t mask = slots.size() - 1;
  for (std::size_t s = h & mask;; s = (s + 1) & mask) {
    const Slot slot = slots[s];
    if (slot.pos1 == 0) return {objs_.size(), s};
    if (slot.hash == h && key_at_is(slot.pos1 - 1, key)) return {slot.pos1 - 1u, s};
  }
}

void DisplayMap::grow_for(std::size_t n) {
  // At most three quarters of the slots taken.
  const std::vector<Slot>& slots = *slots_;
  if (!slots.empty() && n <= slots.size() - slots.size() / 4) return;
  if (const std::size_t want = slots_for(n); want > slots.size()) rebuild_slots(want);
}

void DisplayMap::file_slot(std::vector<Slot>& table, Slot slot) noexcept {
  const std::size_t mask = table.size() - 1;
  std::size_t s = slot.hash & mask;
  while (table[s].pos1 != 0) s = (s + 1) & mask;
  table[s] = slot;
}

void DisplayMap::rebuild_slots(std::size_t count) {
  std::vector<Slot> fresh(count);
  for (const Slot& slot : *slots_) {
    if (slot.pos1 != 0) file_slot(fresh, slot);
  }
  // The outgrown table's pages go back to the system, not into the heap
  // (a table still shared is only let go).
  if (slots_.shared()) {
    slots_ = std::move(fresh);
    return;
  }
  std::vector<Slot>& old = slots_.own();
  const std::size_t old_bytes = old.size() * sizeof(Slot);
  if (vko_classes::worth_handing_back(old_bytes)) vko_classes::discard_pages(old.data(), old_bytes);
  old = std::move(fresh);
}

void DisplayMap::reindex() noexcept {
  // The table is this map's own (own_table) unless it is empty.
  if (slots_->empty()) return;
  std::vector<Slot>& slots = slots_.own();
  std::fill(slots.begin(), slots.end(), Slot{});
  for (std::size_t i = 0; i < objs_.size(); ++i) file_slot(slots, Slot{static_cast<std::uint32_t>(i + 1), hash_at(i)});
}

void DisplayMap::clear_slot(std::size_t i) noexcept {
  // Called on a table of this map's own (own_table).
  std::vector<Slot>& slots = slots_.own();
  const std::size_t mask = slots.size() - 1;
  for (std::size_t j = i;;) {
    j = (j + 1) & mask;
    if (slots[j].pos1 == 0) break;
    const std::size_t home = slots[j].hash & mask;
    // The entry at j stays when its home lies cyclically in (i, j].
    if (((j - home) & mask) < ((j - i) & mask)) continue;
    slots[i] = slots[j];
    i = j;
  }
  slots[i] = Slot{};
}

std::size_t DisplayMap::slot_of(std::size_t pos) const noexcept {
  const std::vector<Slot>& slots = *slots_;
  const std::size_t mask = slots.size() - 1;
  for (std::size_t s = hash_at(pos) & mask;; s = (s + 1) & mask)
    if (slots[s].pos1 == pos + 1) return s;
}

namespace {

// Room for one more element, grown geometrically (a large outgrown buffer
// handed back).
template <class V>
void room_for_one(V& v) {
  if (v.size() == v.capacity()) vko_classes::grow_handing_back(v, std::max<std::size_t>(8, v.size() + 1));
}

}  // namespace

void DisplayMap::set_text(std::size_t i, std::string_view key) {
  if (!text_at_.empty() && text_at_[i] != kNoText) {
    texts_[text_at_[i]].assign(key);
    return;
  }
  std::string text(key);
  if (text_at_.empty()) text_at_.assign(objs_.size(), kNoText);
  room_for_one(texts_);
  room_for_one(text_owner_);
  text_at_[i] = static_cast<std::uint32_t>(texts_.size());
  texts_.push_back(std::move(text));
  text_owner_.push_back(static_cast<std::uint32_t>(i));
}

void DisplayMap::drop_text(std::size_t i) noexcept {
  if (text_at_.empty() || text_at_[i] == kNoText) return;
  const std::size_t at = text_at_[i];
  const std::size_t last = texts_.size() - 1;
  if (at != last) {
    texts_[at] = std::move(texts_[last]);
    text_owner_[at] = text_owner_[last];
    text_at_[text_owner_[at]] = static_cast<std::uint32_t>(at);
  }
  texts_.pop_back();
  text_owner_.pop_back();
  text_at_[i] = kNoText;
}

void DisplayMap::compact_texts(const std::vector<std::uint8_t>& gone) {
  if (text_at_.empty()) return;
  // Every allocation first: a failure leaves the texts as they were.
  std::size_t kept_entries = 0, kept_texts = 0;
  for (std::size_t i = 0; i < gone.size(); ++i) {
    if (gone[i]) continue;
    ++kept_entries;
    if (text_at_[i] != kNoText) ++kept_texts;
  }
  std::vector<std::uint32_t> at(kept_entries, kNoText);
  std::vector<std::string> texts;
  std::vector<std::uint32_t> owners;
  texts.reserve(kept_texts);
  owners.reserve(kept_texts);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < gone.size(); ++i) {
    if (gone[i]) continue;
    if (text_at_[i] != kNoText) {
      at[kept] = static_cast<std::uint32_t>(texts.size());
      texts.push_back(std::move(texts_[text_at_[i]]));
      owners.push_back(static_cast<std::uint32_t>(kept));
    }
    ++kept;
  }
  text_at_ = std::move(at);
  texts_ = std::move(texts);
  text_owner_ = std::move(owners);
}

DisplayMap::iterator DisplayMap::append(std::string_view key, std::uint32_t h, std::size_t slot, py::Owned obj,
                                        bool reads_back) {
  const std::size_t pos = objs_.size();
  const bool explicit_text = !reads_back && !reads_back_as(obj.get(), key);
  // Every allocation comes first: a failure leaves the map as it was.
  std::vector<Slot>& slots = slots_.own();
  room_for_one(objs_);
  std::string text;
  const bool with_texts = explicit_text || !text_at_.empty();
  if (with_texts) {
    if (text_at_.empty()) text_at_.assign(pos, kNoText);
    room_for_one(text_at_);
    if (explicit_text) {
      text.assign(key);
      room_for_one(texts_);
      room_for_one(text_owner_);
    }
  }
  objs_.push_back(std::move(obj));
  if (with_texts) {
    text_at_.push_back(explicit_text ? static_cast<std::uint32_t>(texts_.size()) : kNoText);
    if (explicit_text) {
      texts_.push_back(std::move(text));
      text_owner_.push_back(static_cast<std::uint32_t>(pos));
    }
  }
  slots[slot] = Slot{static_cast<std::uint32_t>(pos + 1), h};
  return {this, pos};
}

std::pair<DisplayMap::iterator, bool> DisplayMap::emplace_impl(std::string_view key, std::uint32_t h, py::Owned obj,
                                                               bool reads_back) {
  grow_for(objs_.size() + 1);
  const Found f = locate(key, h);
  if (f.pos < objs_.size()) return {iterator(this, f.pos), false};
  return {append(key, h, f.slot, std::move(obj), reads_back), true};
}

std::pair<DisplayMap::iterator, bool> DisplayMap::emplace(std::string_view key, py::Owned obj) {
  return emplace_impl(key, hash(key), std::move(obj), false);
}

std::pair<DisplayMap::iterator, bool> DisplayMap::emplace_reading_back(std::string_view key, py::Owned obj) {
  assert(reads_back_as(obj.get(), key));  // the caller's promise: lookups rebuild the key from obj
  return emplace_impl(key, hash(key), std::move(obj), true);
}

std::pair<DisplayMap::iterator, bool> DisplayMap::emplace_reading_back_hashed(std::string_view key, std::uint32_t h,
                                                                             py::Owned obj) {
  assert(reads_back_as(obj.get(), key) && h == hash(key));
  return emplace_impl(key, h, std::move(obj), true);
}

template <class Keys, class Text>
void DisplayMap::file_all_new(const Keys& keys, std::span<py::Owned> objs, bool with_texts, Text&& text) {
  // Keys land in the table at random, so each key's home slot is asked for
  // some keys ahead of its filing; no key is compared (all are new), the
  // first empty slot of its probe takes it. Only the texts allocate, and
  // their room is made: a text too long to sit in its string may still fail,
  // and the map, empty before, is emptied again.
  const std::size_t n = keys.size();
  std::vector<Slot>& slots = slots_.own();
  const std::size_t mask = slots.size() - 1;
  constexpr std::size_t kAhead = 8;
  std::uint32_t hashes[kAhead];
  auto ask = [&](std::size_t j) __attribute__((always_inline)) {
    const std::uint32_t h = hash(keys[j]);
    hashes[j % kAhead] = h;
    __builtin_prefetch(&slots[h & mask], 1);
  };
  try {
    for (std::size_t j = 0; j < kAhead && j < n; ++j) ask(j);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t h = hashes[i % kAhead];
      if (i + kAhead < n) ask(i + kAhead);
      assert(locate(keys[i], h).pos == objs_.size());
      const std::size_t pos = objs_.size();
      if (text(i)) {
        texts_.emplace_back(keys[i]);
        text_owner_.push_back(static_cast<std::uint32_t>(pos));
        text_at_.push_back(static_cast<std::uint32_t>(texts_.size() - 1));
      } else if (with_texts) {
        text_at_.push_back(kNoText);
      }
      file_slot(slots, Slot{static_cast<std::uint32_t>(pos + 1), h});
      objs_.push_back(std::move(objs[i]));
    }
  } catch (...) {
    for (std::size_t i = 0; i < objs_.size(); ++i) objs[i] = std::move(objs_[i]);
    clear();
    throw;
  }
}

void DisplayMap::emplace_all_reading_back(std::span<const std::string> keys, std::span<py::Owned> objs) {
  emplace_all_reading_back_impl(keys, objs);
}

void DisplayMap::emplace_all_reading_back(std::span<const std::string_view> keys, std::span<py::Owned> objs) {
  emplace_all_reading_back_impl(keys, objs);
}

void DisplayMap::emplace_all_reading_back(const PackedKeys& keys, std::span<py::Owned> objs) {
  emplace_all_reading_back_impl(keys, objs);
}

template <class Keys>
void DisplayMap::emplace_all_reading_back_impl(const Keys& keys, std::span<py::Owned> objs) {
  assert(keys.size() == objs.size());
  const std::size_t n = keys.size();
  if (n == 0) return;
  const bool fresh = empty();
  reserve(objs_.size() + n);
  if (!fresh) {
    for (std::size_t i = 0; i < n; ++i) emplace_reading_back(keys[i], std::move(objs[i]));
    return;
  }
  file_all_new(keys, objs, false, [&](std::size_t i) {
    assert(reads_back_as(objs[i].get(), keys[i]));
    (void)i;
    return false;
  });
}

void DisplayMap::adopt_reading_back(std::vector<py::Owned>& objs, std::span<const std::uint32_t> hashes) {
  if (!empty() || hashes.size() != objs.size()) throw std::logic_error("display objects adopted out of step");
  adopt_reading_back(objs, hashed_slots(hashes));
}

DisplayMap::HashedSlots DisplayMap::hashed_slots(std::span<const std::uint32_t> hashes) const {
  const std::size_t n = hashes.size();
  HashedSlots out;
  out.count_ = n;
  if (n == 0) return out;
  // The size grow_for(n) gives this map's table.
  const std::vector<Slot>& slots = *slots_;
  std::size_t want = slots.size();
  if (slots.empty() || n > slots.size() - slots.size() / 4) want = std::max(want, slots_for(n));
  // Each entry's home slot is asked for some entries ahead of its filing.
  std::vector<Slot>& table = out.slots_.own();
  vko_runtime::reserve_written_whole(table, want);
  table.resize(want);
  const std::size_t mask = want - 1;
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; i < kAhead && i < n; ++i) __builtin_prefetch(&table[hashes[i] & mask], 1);
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(&table[hashes[i + kAhead] & mask], 1);
    file_slot(table, Slot{static_cast<std::uint32_t>(i + 1), hashes[i]});
  }
  return out;
}

void DisplayMap::adopt_reading_back(std::vector<py::Owned>& objs, HashedSlots&& slots) {
  if (!empty() || slots.count_ != objs.size()) throw std::logic_error("display objects adopted out of step");
  if (objs.empty()) return;
  // The old table's pages go back to the system (one still shared is only
  // let go).
  if (!slots_.shared() && !slots_->empty()) {
    std::vector<Slot>& old = slots_.own();
    const std::size_t old_bytes = old.size() * sizeof(Slot);
    if (vko_classes::worth_handing_back(old_bytes)) vko_classes::discard_pages(old.data(), old_bytes);
  }
  slots_ = std::move(slots.slots_);
  slots.count_ = 0;
  objs_ = std::move(objs);
  objs.clear();
#ifndef NDEBUG
  // Every object reachable from its home slot, under its own hash (a table
  // made from other hashes or another order would miss lookups).
  const std::vector<Slot>& table = *slots_;
  const std::size_t mask = table.size() - 1;
  for (std::size_t i = 0; i < objs_.size(); ++i) {
    std::size_t s = hash_at(i) & mask;
    for (; table[s].pos1 != i + 1; s = (s + 1) & mask) assert(table[s].pos1 != 0);
    assert(table[s].hash == hash_at(i));
  }
#endif
}

void DisplayMap::emplace_all(std::span<const std::string_view> keys, std::span<py::Owned> objs) {
  emplace_all_impl(keys, objs);
}

void DisplayMap::emplace_all(const PackedKeys& keys, std::span<py::Owned> objs) { emplace_all_impl(keys, objs); }

template <class Keys>
void DisplayMap::emplace_all_impl(const Keys& keys, std::span<py::Owned> objs) {
  assert(keys.size() == objs.size());
  const std::size_t n = keys.size();
  if (n == 0) return;
  if (!empty()) {
    reserve(objs_.size() + n);
    for (std::size_t i = 0; i < n; ++i) emplace(keys[i], std::move(objs[i]));
    return;
  }
  std::vector<std::uint8_t> as_text(n);
  std::size_t texts = 0;
  for (std::size_t i = 0; i < n; ++i) texts += as_text[i] = !reads_back_as(objs[i].get(), keys[i]);
  reserve(n);
  if (texts != 0) {
    text_at_.reserve(n);
    texts_.reserve(texts);
    text_owner_.reserve(texts);
  }
  file_all_new(keys, objs, texts != 0, [&](std::size_t i) { return as_text[i] != 0; });
}

std::pair<DisplayMap::iterator, bool> DisplayMap::insert_or_assign(std::string_view key, py::Owned obj) {
  const std::uint32_t h = hash(key);
  grow_for(objs_.size() + 1);
  const Found f = locate(key, h);
  if (f.pos == objs_.size()) return {append(key, h, f.slot, std::move(obj)), true};
  // A new object that does not give the key back has the key kept as text.
  if (!text_of(f.pos) && !reads_back_as(obj.get(), key)) set_text(f.pos, key);
  py::Owned old = std::exchange(objs_[f.pos], std::move(obj));
  return {iterator(this, f.pos), false};
}

DisplayMap::iterator DisplayMap::erase(const_iterator it) {
  const std::size_t pos = it.pos();
  std::vector<Slot>& slots = slots_.own();
  clear_slot(slot_of(pos));
  py::Owned gone = std::move(objs_[pos]);
  // The later entries' slots move one place down: found one by one when they
  // are few, else in one pass over the table.
  const std::size_t later = objs_.size() - pos - 1;
  if (later * 16 < slots.size()) {
    for (std::size_t j = pos + 1; j < objs_.size(); ++j) slots[slot_of(j)].pos1 -= 1;
  } else {
    for (Slot& slot : slots)
      if (slot.pos1 > pos + 1) --slot.pos1;
  }
  drop_text(pos);
  objs_.erase(objs_.begin() + static_cast<std::ptrdiff_t>(pos));
  if (!text_at_.empty()) {
    text_at_.erase(text_at_.begin() + static_cast<std::ptrdiff_t>(pos));
    for (std::uint32_t& owner : text_owner_)
      if (owner > pos) --owner;
  }
  return {this, pos};
}

void DisplayMap::unordered_erase(const_iterator it) { py::Owned gone = unordered_take(it); }

py::Owned DisplayMap::unordered_take(const_iterator it) {
  const std::size_t pos = it.pos();
  const std::size_t last = objs_.size() - 1;
  std::vector<Slot>& slots = slots_.own();
  clear_slot(slot_of(pos));
  py::Owned gone = std::move(objs_[pos]);
  if (pos != last) {
    const std::size_t moved = slot_of(last);
    drop_text(pos);
    objs_[pos] = std::move(objs_[last]);
    if (!text_at_.empty()) {
      text_at_[pos] = text_at_[last];
      if (text_at_[pos] != kNoText) text_owner_[text_at_[pos]] = static_cast<std::uint32_t>(pos);
    }
    slots[moved].pos1 = static_cast<std::uint32_t>(pos + 1);
  } else {
    drop_text(pos);
  }
  objs_.pop_back();
  if (!text_at_.empty()) text_at_.pop_back();
  return gone;
}

std::size_t DisplayMap::unordered_erase(std::string_view key) {
  const Found f = locate(key, hash(key));
  if (f.pos == objs_.size()) return 0;
  unordered_erase(const_iterator(this, f.pos));
  return 1;
}

}  // namespace _vko
