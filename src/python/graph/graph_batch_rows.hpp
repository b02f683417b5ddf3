// Reading batches of rows: the list-or-tuple container, row tuples, exact
// ints, canonical int texts, the reserved attribute prefix and the display
// test shared by every batch path. Internal to the batch translation units.
#pragma once

#include <Python.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "classes/store_common.hpp"
#include "python/binding/error.hpp"
#include "python/classes/batch_nodes.hpp"
#include "python/classes/word_set.hpp"
#include "python/binding/ref.hpp"
#include "python/lib/graph_classes.hpp"
#include "runtime/attr_value.hpp"

namespace _vko::batch {

// Fewer items than this are always left to the per-item paths.
inline constexpr std::size_t kMinBatchItems = 8;

// Attribute names with this prefix are refused by the store; a batch leaves
// such a row to the per-item path, which reports the refusal.
inline constexpr std::string_view kReservedAttrPrefix = "__vko_incompatible";

inline bool has_reserved_attr_name(const vko_runtime::AttrMap& m) noexcept {
  // Names iterate in byte order, so every prefixed name sits at the lower bound.
  auto it = m.lower_bound(kReservedAttrPrefix);
  return it != m.end() && std::string_view(it->first).starts_with(kReservedAttrPrefix);
}

// A list or tuple (subclasses included) of at least kMinBatchItems items.
class Seq {
 public:
  static std::optional<Seq> of(PyObject* o) noexcept {
    Py_ssize_t n = -1;
    bool list = false;
    if (PyList_Check(o)) {
      n = PyList_Size(o);
      list = true;
    } else if (PyTuple_Check(o)) {
      n = PyTuple_Size(o);
    } else {
      return std::nullopt;
    }
    if (n < static_cast<Py_ssize_t>(kMinBatchItems)) {
      if (n < 0) PyErr_Clear();
      return std::nullopt;
    }
    return Seq(o, static_cast<std::size_t>(n), list);
  }

  PyObject* object() const noexcept { return seq_; }
  bool is_list() const noexcept { return list_; }
  // The length when the walk began (used to size the outputs).
  std::size_t size() const noexcept { return len_; }

  // Item `i` as a new reference; empty when the walk ends before it. A tuple
  // is read up to its length. A list is read while `i` is below its current
  // length (a live iterator) and, when `bounded`, also below the length at the
  // start; Python code run during the walk may have changed it.
  py::Owned at(std::size_t i, bool bounded) const noexcept {
    if (!list_) return i < len_ ? py::Owned::borrow(PyTuple_GetItem(seq_, static_cast<Py_ssize_t>(i)))
                                : py::Owned();
    if (bounded && i >= len_) return py::Owned();
    const Py_ssize_t now = PyList_Size(seq_);
    if (static_cast<Py_ssize_t>(i) >= now) return py::Owned();
    return py::Owned::borrow(PyList_GetItem(seq_, static_cast<Py_ssize_t>(i)));
  }

 private:
  Seq(PyObject* seq, std::size_t len, bool list) noexcept : seq_(seq), len_(len), list_(list) {}
  PyObject* seq_;
  std::size_t len_;
  bool list_;
};

// A row tuple (subclasses included) and its first three items, borrowed from
// it: valid while the row is held.
struct Row {
  Py_ssize_t len = 0;
  PyObject* u = nullptr;
  PyObject* v = nullptr;
  PyObject* third = nullptr;
};

inline std::optional<Row> row_of(PyObject* item) noexcept {
  if (!PyTuple_Check(item)) return std::nullopt;
  Row r;
  r.len = PyTuple_Size(item);
  if (r.len >= 2) {
    r.u = PyTuple_GetItem(item, 0);
    r.v = PyTuple_GetItem(item, 1);
  }
  if (r.len >= 3) r.third = PyTuple_GetItem(item, 2);
  return r;
}

// An optional sign and one or more ASCII digits, within 64 bits.
std::optional<std::int64_t> parse_int_key(std::string_view key) noexcept;

// Whether `key` is exactly the decimal text of `v`.
inline bool key_is_decimal_of(std::string_view key, std::int64_t v) noexcept {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), v);
  return key == std::string_view(buf, static_cast<std::size_t>(end - buf));
}

// Whether `key` is a canonical int key: the decimal text of its own value.
inline std::optional<std::int64_t> canonical_int_key(std::string_view key) {
  auto v = parse_int_key(key);
  if (!v || decimal_key(*v) != key) return std::nullopt;
  return v;
}

// The two keys of an undirected edge, the byte-wise smaller (then shorter)
// first.
inline std::pair<std::string, std::string> ordered_edge_key(std::string_view a, std::string_view b) {
  if (b < a) std::swap(a, b);
  return {std::string(a), std::string(b)};
}

// Keys of maps by 64-bit value (ints are cast to unsigned for hashing).
inline std::uint64_t int_slot(std::int64_t v) noexcept { return static_cast<std::uint64_t>(v); }
inline std::pair<std::uint64_t, std::uint64_t> unordered_int_pair(std::int64_t a, std::int64_t b) noexcept {
  return a <= b ? std::pair{int_slot(a), int_slot(b)} : std::pair{int_slot(b), int_slot(a)};
}
using IntIndexMap = vko_classes::OrderedMap<std::uint64_t, std::size_t, vko_classes::IndexHash>;

using PairSet = vko_classes::OrderedSet<std::pair<std::uint64_t, std::uint64_t>, vko_classes::IndexPairHash>;

// Unordered pairs of indices (each below 2^32) met in one batch, each packed
// into one word.
class IndexPairSet {
 public:
  explicit IndexPairSet(std::size_t expected) : set_(expected) {}
  // True when {a, b} was not in the set yet (it is now).
  bool insert(std::size_t a, std::size_t b) {
    if (b < a) std::swap(a, b);
    return set_.insert((static_cast<std::uint64_t>(a) << 32) | static_cast<std::uint32_t>(b));
  }

 private:
  FlatWordSet set_;
};

// Drops the Python error of a failed probe or conversion (a lazy error needs
// nothing more).
inline void discard(py::Error&&) noexcept { PyErr_Clear(); }

// Whether two objects count as different display objects of one node: not
// the same object and either of different types or unequal. A comparison
// that raises counts as different (its error is dropped).
bool display_objs_conflict(PyObject* a, PyObject* b) noexcept;

// What the display test reads of a graph.
struct DisplayView {
  // The stored display object of a key (borrowed), null when there is none.
  FunctionRef<PyObject*(std::string_view)> stored;
  std::int64_t lazy_int_node_stop = 0;
};

// The first object seen under each key in one batch, for keys without a
// stored display object.
using BatchDisplayMap = vko_classes::NameMap<py::Owned>;

// True when `x` would show differently from the object already standing for
// `key` (stored, earlier in the batch, or an int of the lazy range). An exact
// str never conflicts. Otherwise, when nothing stands for the key yet, `x` is
// recorded in `batch`.
bool plain_batch_display_conflict(const DisplayView& g, std::string_view key, PyObject* x,
                                  BatchDisplayMap& batch);

}  // namespace _vko::batch
