#include "python/lib/node_caches.hpp"

#include <algorithm>
#include <new>
#include <utility>

#include "python/binding/args.hpp"
#include "python/binding/exceptions.hpp"
#include "runtime/number_text.hpp"

namespace _vko {

namespace {

using py::Error;
using py::Owned;

py::Status clear_dict(const Owned& d) {
  if (d) PyDict_Clear(d.get());
  return py::success;
}

py::Status clear_set(const Owned& s) {
  if (s) return py::check(PySet_Clear(s.get()));
  return py::success;
}

// d[key] as a new reference, or nothing; a lookup error is returned.
py::Result<std::optional<Owned>> dict_lookup(const Owned& d, PyObject* key) {
  if (!d) return std::optional<Owned>();  // cleared by the collector
  PyObject* v = PyDict_GetItemWithError(d.get(), key);
  if (v == nullptr) {
    if (PyErr_Occurred()) return Error::raised();
    return std::optional<Owned>();
  }
  return std::optional<Owned>(Owned::borrow(v));
}

}  // namespace

// ---- NodeLookupCache

py::Result<NodeLookupCache> NodeLookupCache::create() {
  NodeLookupCache c;
  c.node_dicts = Owned::steal(PyDict_New());
  if (!c.node_dicts) return Error::raised();
  c.missing = Owned::steal(PyDict_New());
  if (!c.missing) return Error::raised();
  return c;
}

NodeLookupCache::NodeLookupCache(NodeLookupCache&& other) noexcept
    : node_dicts(std::move(other.node_dicts)),
      missing(std::move(other.missing)),
      generation(other.generation),
      missing_count(other.missing_count.load()) {}

py::Result<std::optional<Owned>> NodeLookupCache::get(std::uint64_t current_generation,
                                                      PyObject* node) {
  if (current_generation != generation) {
    VKO_CHECK(clear_dict(node_dicts));
    VKO_CHECK(clear_dict(missing));
    missing_count.store(0);
    generation = current_generation;
  }
  VKO_TRY(std::optional<Owned> found, dict_lookup(node_dicts, node));
  if (found && !PyDict_Check(found->get())) {
    return error_to_py(ErrorKind::type, py::cannot_convert(found->get(), "PyDict"));
  }
  return found;
}

py::Status NodeLookupCache::insert_missing(PyObject* node) {
  if (!missing || missing_count.load() >= kMaxMissingPerGeneration) return py::success;
  int present = PyDict_Contains(missing.get(), node);
  if (present < 0) return Error::raised();
  if (present) return py::success;
  VKO_CHECK(py::check(PyDict_SetItem(missing.get(), node, Py_None)));
  missing_count.fetch_add(1);
  return py::success;
}

int NodeLookupCache::traverse(visitproc visit, void* arg) const {
  Py_VISIT(node_dicts.get());
  Py_VISIT(missing.get());
  return 0;
}

void NodeLookupCache::clear() {
  node_dicts.reset();
  missing.reset();
}

// ---- NodeIndexLookupCache

py::Result<NodeIndexLookupCache> NodeIndexLookupCache::create() {
  NodeIndexLookupCache c;
  c.index_dict = Owned::steal(PyDict_New());
  if (!c.index_dict) return Error::raised();
  c.present = Owned::steal(PySet_New(nullptr));
  if (!c.present) return Error::raised();
  c.absent_ints = Owned::steal(PySet_New(nullptr));
  if (!c.absent_ints) return Error::raised();
  return c;
}

py::Status NodeIndexLookupCache::sync(std::uint64_t nodes_seq) {
  if (nodes_seq == tag) return py::success;
  VKO_CHECK(clear_dict(index_dict));
  VKO_CHECK(clear_set(present));
  VKO_CHECK(clear_set(absent_ints));
  drop_int_slots();
  drop_str_slots();
  tag = nodes_seq;
  return py::success;
}

namespace {

// The first cell of `value` in a far table of `cells` (a power of two) cells: the value
// mixed so that every bit moves the low ones (values sharing their low bits, such as
// multiples of a large power of two, spread over the table like any others).
std::size_t far_cell(std::int64_t value, std::size_t cells) noexcept {
  std::uint64_t h = static_cast<std::uint64_t>(value);
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
  h ^= h >> 31;
  return static_cast<std::size_t>(h) & (cells - 1);
}

// Puts `f` in the first free cell from its own in `cells` (a power of two, not full).
template <class Cell>
void place_far(std::vector<Cell>& cells, const Cell& f) noexcept {
  std::size_t c = far_cell(f.value, cells.size());
  while (cells[c].index1) c = (c + 1) & (cells.size() - 1);
  cells[c] = f;
}

// The bound under which a non-negative value goes to the by-value slots, for `count` nodes:
// the slots stay within about twice the node count.
std::uint64_t dense_bound(std::size_t count) noexcept {
  return 2 * static_cast<std::uint64_t>(count) + 1024;
}

}  // namespace

void NodeIndexLookupCache::file_far_int(std::int64_t value, std::uint32_t index1) {
  if ((int_far_count + 1) * 4 > int_far.size() * 3) {
    std::vector<FarInt> grown(int_far.empty() ? 16 : 2 * int_far.size());
    for (const FarInt& f : int_far)
      if (f.index1) place_far(grown, f);
    int_far = std::move(grown);
  }
  // Keys are unique: no cell holds this value yet.
  place_far(int_far, FarInt{value, index1});
  ++int_far_count;
}

void NodeIndexLookupCache::grow_int_slots(std::size_t count) {
  // int_far holds no value below the slots' old end: it is rebuilt only when it holds one
  // below the new end.
  const auto newly_covered = [count](const FarInt& f) {
    return f.index1 && f.value >= 0 && static_cast<std::uint64_t>(f.value) < count;
  };
  int_slots.resize(count, 0);
  if (std::none_of(int_far.begin(), int_far.end(), newly_covered)) return;
  std::vector<FarInt> kept(int_far.size());
  std::size_t kept_count = 0;
  for (const FarInt& f : int_far) {
    if (!f.index1) continue;
    if (newly_covered(f)) {
      int_slots[static_cast<std::size_t>(f.value)] = f.index1;
    } else {
      place_far(kept, f);
      ++kept_count;
    }
  }
  int_far = std::move(kept);
  int_far_count = kept_count;
}

void NodeIndexLookupCache::file_appended_int(std::size_t index, std::string_view key) {
  // An int's key is its decimal; the decimal of an int beyond 64 bits is
  // never filed here.
  const std::optional<std::int64_t> value = vko_runtime::int_own_decimal(key);
  if (!value) return;
  const auto index1 = static_cast<std::uint32_t>(index + 1);
  if (*value >= 0) {
    const auto v = static_cast<std::uint64_t>(*value);
    // The slots grow by doubling at least (each growth walks int_far), within the bound.
    const std::uint64_t bound = dense_bound(index + 1);
    const std::size_t have = int_slots.size();
    if (v >= have && v < bound && 2 * static_cast<std::uint64_t>(have) <= bound)
      grow_int_slots(std::max<std::size_t>(static_cast<std::size_t>(v) + 1, 2 * have));
    if (v < int_slots.size()) {
      int_slots[static_cast<std::size_t>(v)] = index1;
      return;
    }
  }
  file_far_int(*value, index1);
}

void NodeIndexLookupCache::build_int_slots(std::size_t node_count,
                                           std::string_view (*name_at)(const void*, std::size_t),
                                           const void* context) {
  drop_int_slots();
  ints_built = true;
  // Slots hold 1 + a 32-bit index; larger graphs keep the general lookups.
  if (node_count >= UINT32_MAX - 1) return;
  // Values far beyond the node count would make the slots mostly empty: they go to int_far.
  const std::uint64_t bound = dense_bound(node_count);
  try {
    for (std::size_t i = 0; i < node_count; ++i) {
      const std::optional<std::int64_t> value = vko_runtime::int_own_decimal(name_at(context, i));
      if (!value) continue;
      const auto index1 = static_cast<std::uint32_t>(i + 1);
      if (*value < 0 || static_cast<std::uint64_t>(*value) >= bound) {
        file_far_int(*value, index1);
        continue;
      }
      const auto v = static_cast<std::size_t>(*value);
      if (v >= int_slots.size()) int_slots.resize(v + 1, 0);
      int_slots[v] = index1;
    }
  } catch (const std::bad_alloc&) {
    // No table: the general lookups answer.
    drop_int_slots();
    ints_built = true;
    return;
  }
  ints_exact = true;
}

void NodeIndexLookupCache::extend_appended(std::uint64_t seq_before, std::uint64_t seq_after,
                                           std::span<const std::pair<std::size_t, std::string_view>> appended,
                                           std::span<PyObject* const> shown) {
  if (tag != seq_before) return;
  if (absent_ints && PySet_Size(absent_ints.get()) > 0 && PySet_Clear(absent_ints.get()) < 0) {
    PyErr_Clear();
    tag = kNoTag;
    return;
  }
  if (strs_built && !str_slots.empty()) {
    for (const auto& [index, key] : appended) {
      // (An index past the cells' width: the general lookups take over.)
      if (index + 1 >= UINT32_MAX) {
        drop_str_slots();
        break;
      }
      try {
        if (!file_str(str_slots, str_filled, index, key, shown)) strs_complete = false;
      } catch (const std::bad_alloc&) {
        drop_str_slots();
        break;
      }
    }
  }
  if (ints_built && ints_exact) {
    for (const auto& [index, key] : appended) {
      // (An index past the slots' width: the general lookups take over.)
      if (index + 1 >= UINT32_MAX - 1) {
        drop_int_slots();
        break;
      }
      try {
        file_appended_int(index, key);
      } catch (const std::bad_alloc&) {
        drop_int_slots();
        break;
      }
    }
  }
  tag = seq_after;
}

std::int64_t NodeIndexLookupCache::int_slot(PyObject* exact_int) const noexcept {
  if (!ints_exact) return kIntUnknown;
  int overflow = 0;
  // (An exact int cannot make it fail: a pending error is the caller's.)
  const long long v = PyLong_AsLongLongAndOverflow(exact_int, &overflow);
  // Beyond 64 bits: the general road forms the key (and raises for an int too long to print).
  if (overflow) return kIntUnknown;
  return int_value_slot(v);
}

std::int64_t NodeIndexLookupCache::int_value_slot(std::int64_t v) const noexcept {
  if (v >= 0 && static_cast<std::uint64_t>(v) < int_slots.size()) {
    const std::uint32_t slot = int_slots[static_cast<std::size_t>(v)];
    return slot ? static_cast<std::int64_t>(slot - 1) : kIntAbsent;
  }
  if (int_far_count) {
    const std::size_t mask = int_far.size() - 1;
    for (std::size_t c = far_cell(v, int_far.size()); int_far[c].index1; c = (c + 1) & mask)
      if (int_far[c].value == v) return static_cast<std::int64_t>(int_far[c].index1 - 1);
  }
  return kIntAbsent;
}

namespace {

// What the values stage leaves for an item no exact int within 64 bits: its own address
// tells it from a slot (it reads as one holding no node).
constexpr std::uint32_t kNotInt = 0;

}  // namespace

// The int table's read of `count` items, item k being `item_at(k)` (borrowed), in blocks of
// three stages a block apart: while one block's slots are read, the next block's values are
// read (each slot fetched), and the block after that is read from the source (each object
// fetched). The objects of a long list lie scattered and the slots of a large graph lie
// outside the cache: each wait overlaps a block's work (volume at 1e6 edges, 20,000 items,
// caches cold: a fifth less time than one pass that reads each slot as its value is read).
// The values stage leaves, per item, the slot to read (1 + the node's index, 0 for none):
// in `int_slots` for an exact int they cover, else one made in the same form from
// int_value_slot for an exact int within 64 bits, else &kNotInt. `take(k, slot)` is given
// each item's index and slot in order and ends the walk by answering false: how many items
// it took (none read for a count of 0). Reads the items' types and values only: runs no
// Python code.
template <class ItemAt, class Take>
std::size_t NodeIndexLookupCache::staged_slot_walk(std::size_t count, const ItemAt& item_at,
                                                   const Take& take) const noexcept {
  constexpr std::size_t kBlock = 32;
  const std::span<const std::uint32_t> slots = int_slots;
  const std::uint64_t covered = slots.size();
  PyObject* objects[2][kBlock];
  const std::uint32_t* slot_of[2][kBlock];
  std::uint32_t far_slots[2][kBlock];
  const auto read_items = [&](std::size_t at, PyObject** into) {
    const std::size_t end = std::min(count, at + kBlock);
    for (std::size_t k = at; k < end; ++k) {
      into[k - at] = item_at(k);
      __builtin_prefetch(into[k - at]);
    }
  };
  const auto read_values = [&](std::size_t at, PyObject* const* objs, const std::uint32_t** into,
                               std::uint32_t* far_into) {
    const std::size_t end = std::min(count, at + kBlock);
    for (std::size_t k = at; k < end; ++k) {
      PyObject* const o = objs[k - at];
      const std::uint32_t* slot = &kNotInt;
      if (Py_IS_TYPE(o, &PyLong_Type)) {
        int overflow = 0;
        // (An exact int cannot make it fail: a pending error is the caller's. One past 64
        // bits reads as -1, which the slots do not cover.)
        const long long x = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (static_cast<std::uint64_t>(x) < covered) {
          slot = slots.data() + static_cast<std::uint64_t>(x);
          __builtin_prefetch(slot);
        } else if (!overflow) {
          far_into[k - at] = static_cast<std::uint32_t>(int_value_slot(static_cast<std::int64_t>(x)) + 1);
          slot = far_into + (k - at);
        }
      }
      into[k - at] = slot;
    }
  };
  read_items(0, objects[0]);
  if (kBlock < count) read_items(kBlock, objects[1]);
  read_values(0, objects[0], slot_of[0], far_slots[0]);
  for (std::size_t at = 0, b = 0; at < count; at += kBlock, b ^= 1) {
    // (Block `at`'s objects are read only by its values, done: block at + 2 kBlock takes
    // their place.)
    if (at + 2 * kBlock < count) read_items(at + 2 * kBlock, objects[b]);
    if (at + kBlock < count) read_values(at + kBlock, objects[b ^ 1], slot_of[b ^ 1], far_slots[b ^ 1]);
    const std::size_t end = std::min(count, at + kBlock);
    for (std::size_t k = at; k < end; ++k)
      if (!take(k, slot_of[b][k - at])) return k;
  }
  return count;
}

void NodeIndexLookupCache::known_indices(std::uint64_t nodes_seq, std::span<PyObject* const> items,
                                         std::span<std::int64_t> out) const noexcept {
  const std::size_t count = items.size();
  if (tag != nodes_seq || !ints_built || !ints_exact) {
    for (std::size_t k = 0; k < count; ++k) out[k] = known_index(nodes_seq, items[k]);
    return;
  }
  // A slot less one is the answer (kIntAbsent for none); any other item is known_index's
  // (a str, or an int past 64 bits).
  static_assert(kIntAbsent == -1);
  staged_slot_walk(
      count, [items](std::size_t k) { return items[k]; },
      [&](std::size_t k, const std::uint32_t* slot) {
        out[k] = slot != &kNotInt ? static_cast<std::int64_t>(*slot) - 1 : known_index(nodes_seq, items[k]);
        return true;
      });
}

std::size_t NodeIndexLookupCache::leading_int_indices(std::uint64_t nodes_seq, PyObject* seq, std::size_t node_count,
                                                      std::span<std::uint32_t> out) const noexcept {
  if (tag != nodes_seq || !ints_built || !ints_exact) return 0;
  const std::size_t count = out.size();
  if (count == 0) return 0;  // (the first item is read here, before the walk)
  PyObject* (*const item_at)(PyObject*, Py_ssize_t) = PyList_CheckExact(seq) ? PyList_GetItem : PyTuple_GetItem;
  // A bunch whose first item the slots do not answer goes item by item at once, before
  // any block is read ahead.
  {
    PyObject* const o = item_at(seq, 0);
    if (!Py_IS_TYPE(o, &PyLong_Type)) return 0;
    int overflow = 0;
    const long long x = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow || int_value_slot(x) < 0) return 0;
  }
  // The walk ends at the first item no node below `node_count` answers: less one, a slot
  // holding no node (0, as kNotInt reads) wraps past every index.
  std::uint32_t* const to = out.data();
  return staged_slot_walk(
      count, [seq, item_at](std::size_t k) { return item_at(seq, static_cast<Py_ssize_t>(k)); },
      [to, node_count](std::size_t k, const std::uint32_t* slot) {
        const std::uint64_t found = std::uint64_t{*slot} - 1;
        if (found >= node_count) return false;
        to[k] = static_cast<std::uint32_t>(found);
        return true;
      });
}

namespace {

// The text a str's key holds ("str:" + decimal byte count + ":" + UTF-8 bytes, the count
// written without leading zeros); nothing for a key no str has. `key` begins with "str:".
std::optional<std::string_view> str_key_text(std::string_view key) noexcept {
  std::size_t at = 4;
  std::uint64_t n = 0;
  while (at < key.size() && key[at] >= '0' && key[at] <= '9' && at < 4 + 18)
    n = n * 10 + static_cast<std::uint64_t>(key[at++] - '0');
  if (at == 4 || at >= key.size() || key[at] != ':' || (key[4] == '0' && at > 5)) return std::nullopt;
  const std::string_view text = key.substr(at + 1);
  if (text.size() != n) return std::nullopt;
  return text;
}

// The cell of hash `h` in a table of `cells` (a power of two) cells.
std::size_t str_cell(Py_hash_t h, std::size_t cells) noexcept {
  return static_cast<std::size_t>(static_cast<std::uint64_t>(h)) & (cells - 1);
}

// Puts `slot` (hash `h`) in the first free cell from its own in `cells` (a power of two,
// not full).
void place_str(std::vector<NodeIndexLookupCache::StrSlot>& cells, Py_hash_t h,
               NodeIndexLookupCache::StrSlot&& slot) noexcept {
  const std::size_t mask = cells.size() - 1;
  std::size_t c = str_cell(h, cells.size());
  while (cells[c].str) c = (c + 1) & mask;
  cells[c] = std::move(slot);
}

}  // namespace

NodeIndexLookupCache::StrTableBuilder::StrTableBuilder(std::size_t node_count) : complete_(node_count < UINT32_MAX) {
  std::size_t capacity = 16;
  while (capacity * 7 < node_count * 10) capacity *= 2;  // at most 70% full
  if (complete_) cells_.resize(capacity);
}

bool NodeIndexLookupCache::file_str(std::vector<StrSlot>& cells, std::size_t& filled, std::size_t index,
                                    std::string_view key, std::span<PyObject* const> shown) {
  if (cells.empty() || !StrTableBuilder::may_name_str(key)) return true;
  const std::optional<std::string_view> text = str_key_text(key);
  if (!text) return true;
  // A display object that is a str of this text (its hash is most likely kept already),
  // else a str made from the text.
  py::Owned str;
  for (PyObject* candidate : shown) {
    if (!candidate || !Py_IS_TYPE(candidate, &PyUnicode_Type)) continue;
    Py_ssize_t n = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(candidate, &n);
    if (!utf8) {
      PyErr_Clear();
    } else if (std::string_view(utf8, static_cast<std::size_t>(n)) == *text) {
      str = py::Owned::borrow(candidate);
      break;
    }
  }
  if (!str) {
    str = py::Owned::steal(PyUnicode_DecodeUTF8(text->data(), static_cast<Py_ssize_t>(text->size()), "strict"));
    if (!str) {
      // No str has this key after all: no str can be told absent for sure.
      PyErr_Clear();
      return false;
    }
  }
  const Py_hash_t h = PyObject_Hash(str.get());
  if (h == -1) {
    PyErr_Clear();
    return false;
  }
  if ((filled + 1) * 10 > cells.size() * 7) {
    // Twice the cells; a str keeps its hash, so refiling hashes no text.
    std::vector<StrSlot> grown(2 * cells.size());
    for (StrSlot& cell : cells)
      if (cell.str) place_str(grown, PyObject_Hash(cell.str.get()), std::move(cell));
    cells = std::move(grown);
  }
  // Keys are unique, so no two texts (and no two strs) here are equal.
  place_str(cells, h, StrSlot{std::move(str), static_cast<std::uint32_t>(static_cast<std::uint64_t>(h)),
                              static_cast<std::uint32_t>(index)});
  ++filled;
  return true;
}

void NodeIndexLookupCache::install_str_slots(StrTableBuilder&& table) noexcept {
  std::vector<StrSlot> old = std::exchange(str_slots, std::move(table.cells_));
  str_filled = table.filled_;
  strs_built = true;
  strs_complete = table.complete_;
}

std::int64_t NodeIndexLookupCache::str_slot(PyObject* exact_str) const noexcept {
  if (!str_slots.empty()) {
    // A str's hash never fails and is computed once per str.
    const Py_hash_t h = PyObject_Hash(exact_str);
    const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(h));
    for (std::size_t c = str_cell(h, str_slots.size());; c = (c + 1) & (str_slots.size() - 1)) {
      const StrSlot& cell = str_slots[c];
      if (!cell.str) break;
      if (cell.hash == low && (cell.str.get() == exact_str || PyUnicode_Compare(cell.str.get(), exact_str) == 0))
        return cell.index;
    }
  }
  if (!strs_complete) return kIntUnknown;
  // Absent; forming its key would need the str's UTF-8 form, whose failure is the caller's to raise.
  Py_ssize_t n = 0;
  if (!PyUnicode_AsUTF8AndSize(exact_str, &n)) {
    PyErr_Clear();
    return kIntUnknown;
  }
  return kIntAbsent;
}

void NodeIndexLookupCache::drop_str_slots() noexcept {
  strs_built = false;
  strs_complete = false;
  str_lookups = 0;
  str_filled = 0;
  std::vector<StrSlot> old = std::exchange(str_slots, std::vector<StrSlot>());
}

void NodeIndexLookupCache::drop_int_slots() noexcept {
  ints_built = false;
  ints_exact = false;
  int_lookups = 0;
  int_slots.clear();
  int_far.clear();
  int_far_count = 0;
}

py::Result<std::optional<std::uint64_t>> NodeIndexLookupCache::get(std::uint64_t nodes_seq,
                                                                   PyObject* node) {
  VKO_CHECK(sync(nodes_seq));
  if (!index_dict) return std::optional<std::uint64_t>();  // cleared by the collector
  PyObject* found = PyDict_GetItemWithError(index_dict.get(), node);
  if (!found) {
    if (PyErr_Occurred()) return Error::raised();
    return std::optional<std::uint64_t>();
  }
  // The values are the exact ints store_index made: read without a conversion.
  const unsigned long long index = PyLong_AsUnsignedLongLong(found);
  if (index == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return Error::raised();
  return std::optional<std::uint64_t>(index);
}

py::Result<std::optional<bool>> NodeIndexLookupCache::known_presence(PyObject* node) const {
  if (!present || !absent_ints) return std::optional<bool>();
  int in_present = PySet_Contains(present.get(), node);
  if (in_present < 0) return Error::raised();
  if (in_present) return std::optional<bool>(true);
  if (Py_IS_TYPE(node, &PyLong_Type)) {
    int in_absent = PySet_Contains(absent_ints.get(), node);
    if (in_absent < 0) return Error::raised();
    if (in_absent) return std::optional<bool>(false);
  }
  return std::optional<bool>();
}

py::Status NodeIndexLookupCache::mark_present(PyObject* node) {
  if (!present) return py::success;
  return py::check(PySet_Add(present.get(), node));
}

py::Status NodeIndexLookupCache::mark_absent(PyObject* node) {
  if (!absent_ints || !Py_IS_TYPE(node, &PyLong_Type)) return py::success;
  return py::check(PySet_Add(absent_ints.get(), node));
}

py::Status NodeIndexLookupCache::store_index(PyObject* display, std::uint64_t index) {
  if (!index_dict) return py::success;
  Owned value = Owned::steal(PyLong_FromUnsignedLongLong(index));
  if (!value) return Error::raised();
  return py::check(PyDict_SetItem(index_dict.get(), display, value.get()));
}

int NodeIndexLookupCache::traverse(visitproc visit, void* arg) const {
  Py_VISIT(index_dict.get());
  Py_VISIT(present.get());
  Py_VISIT(absent_ints.get());
  return 0;
}

void NodeIndexLookupCache::clear() {
  index_dict.reset();
  present.reset();
  absent_ints.reset();
  drop_int_slots();
  drop_str_slots();
  tag = kNoTag;
}

// ---- DictOfDictsCache

int DictOfDictsCache::traverse(visitproc visit, void* arg) const {
  for (const auto& [node, row] : rows) {
    Py_VISIT(node.get());
    Py_VISIT(row.get());
  }
  std::lock_guard lock(outer_mutex);
  Py_VISIT(shared_outer.get());
  return 0;
}

void DictOfDictsCache::clear() {
  std::vector<std::pair<Owned, Owned>> dropped = std::move(rows);
  rows.clear();
  edge_walk.clear();
  edge_walk_filled = false;
  Owned outer;
  {
    std::lock_guard lock(outer_mutex);
    outer = std::move(shared_outer);
  }
  // References go after the lock is released: their finalisers may run
  // Python code that reaches this cache again.
}

py::Result<Owned> DictOfDictsCache::outer_of_rows() const {
  VKO_TRY(Owned outer, py::take(PyDict_New()));
  for (const auto& [node, row] : rows) VKO_CHECK(py::check(PyDict_SetItem(outer.get(), node.get(), row.get())));
  return outer;
}

py::PyResult DictOfDictsCache::share() {
  {
    std::lock_guard lock(outer_mutex);
    if (shared_outer) return shared_outer;
  }
  VKO_TRY(Owned outer, outer_of_rows());
  std::lock_guard lock(outer_mutex);
  if (!shared_outer) shared_outer = outer;
  return shared_outer;
}

// ---- InstanceDictGc

py::Result<std::optional<Owned>> InstanceDictGc::private_node_container() const {
  if (!private_nodes || !registered) return std::optional<Owned>();
  PyObject* v = PyDict_GetItemString(registered.get(), kPrivateNodeKey);
  if (v == nullptr) {
    if (PyErr_Occurred()) return Error::raised();
    return std::optional<Owned>();
  }
  return std::optional<Owned>(Owned::borrow(v));
}

py::Result<std::optional<Py_ssize_t>> InstanceDictGc::private_node_len() const {
  VKO_TRY(std::optional<Owned> v, private_node_container());
  if (!v) return std::optional<Py_ssize_t>();
  Py_ssize_t n = PyObject_Length(v->get());
  if (n < 0) return Error::raised();
  return std::optional<Py_ssize_t>(n);
}

py::Result<std::optional<Owned>> InstanceDictGc::private_node_iter() const {
  VKO_TRY(std::optional<Owned> v, private_node_container());
  if (!v) return std::optional<Owned>();
  Owned it = Owned::steal(PyObject_GetIter(v->get()));
  if (!it) return Error::raised();
  return std::optional<Owned>(std::move(it));
}

py::Result<std::optional<bool>> InstanceDictGc::private_node_contains(PyObject* node) const {
  VKO_TRY(std::optional<Owned> v, private_node_container());
  if (!v) return std::optional<bool>();
  int found = PySequence_Contains(v->get(), node);
  if (found < 0) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return Error::raised();
    PyErr_Clear();
    return std::optional<bool>(false);
  }
  return std::optional<bool>(found == 1);
}

void InstanceDictGc::clear() {
  Owned dict = std::move(registered);
  if (dict) PyDict_Clear(dict.get());
  dict.reset();
  Owned held;
  {
    std::lock_guard lock(guard_mutex);
    held = std::move(guarded);
  }
}

int InstanceDictGc::traverse(visitproc visit, void* arg) const {
  Py_VISIT(registered.get());
  std::lock_guard lock(guard_mutex);
  Py_VISIT(guarded.get());
  return 0;
}

}  // namespace _vko
