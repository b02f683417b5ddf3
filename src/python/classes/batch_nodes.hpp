// The node side of a batch insertion, shared by the graph classes: every
// endpoint of a batch becomes a slot (canonical key, first object met, new to
// the graph or not) in order of first appearance, with the display rule of
// the batch paths checked on the way.
//
// Exact ints are found again by value and exact strs by object identity, so a
// node met again costs one probe of a small map and no key text is formed.
// Everything runs with the interpreter lock held.
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/store_common.hpp"
#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/lib/graph_classes.hpp"

namespace _vko {

// The seed of the batch paths' word hash: drawn once per process, so that
// no input can be chosen to pile its words into one bucket.
inline std::uint64_t batch_word_seed() noexcept {
  static const std::uint64_t seed = vko_classes::draw_map_seed();
  return seed;
}

// A fast map keyed by a machine word (node values, packed pairs of slots),
// for the per-call tables of the batch paths.
struct BatchWordHash {
  std::uint64_t seed = batch_word_seed();
  std::size_t operator()(std::uint64_t x) const noexcept {
    x += seed + 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<std::size_t>(x ^ (x >> 31));
  }
};
template <class V>
using BatchWordMap = vko_classes::OrderedMap<std::uint64_t, V, BatchWordHash, std::equal_to<>>;

// Indices (node indices, slots) by int value for one batch: a table indexed
// by value for the non-negative values below about `expected` (what a batch
// of that many endpoints mostly names; one array read, no hashing), a hash
// map for the others. The table grows with the largest value recorded, so a
// batch naming small values holds a small table.
class IntIndex {
 public:
  explicit IntIndex(std::size_t expected) : limit_(std::min<std::size_t>(expected + 1024, kMaxDense)) {
    sparse_.reserve(std::min<std::size_t>(expected, 64));
  }
  void swap(IntIndex& other) noexcept {
    std::swap(limit_, other.limit_);
    dense_.swap(other.dense_);
    sparse_.swap(other.sparse_);
  }
  // The index held for `value`, or none.
  std::optional<std::size_t> find(std::int64_t value) const {
    const auto at = static_cast<std::uint64_t>(value);  // a negative value lands past the table
    if (at < dense_.size()) {
      const std::uint32_t held = dense_[at];
      if (held == 0) return std::nullopt;
      return held - 1;
    }
    if (in_dense(value)) return std::nullopt;  // the table would hold it
    auto it = sparse_.find(at);
    if (it == sparse_.end()) return std::nullopt;
    return it->second;
  }
  // (the index held for `value`, false), or (`index`, true) after recording
  // it.
  std::pair<std::size_t, bool> try_emplace(std::int64_t value, std::size_t index) {
    const auto at = static_cast<std::uint64_t>(value);
    if (at < dense_.size() && index < kNoRoom) {  // a non-negative value the table covers
      std::uint32_t& held = dense_[at];
      if (held != 0) return {held - 1, false};
      held = static_cast<std::uint32_t>(index + 1);
      return {index, true};
    }
    return try_emplace_slow(value, index);
  }

 private:
  static constexpr std::size_t kMaxDense = std::size_t{1} << 22;
  static constexpr std::size_t kNoRoom = 0xffffffffu;  // index + 1 must fit 32 bits
  // try_emplace past the table as it stands: in the hash map, or in the
  // table grown to hold the value.
  [[gnu::noinline]] std::pair<std::size_t, bool> try_emplace_slow(std::int64_t value, std::size_t index) {
    if (!in_dense(value)) {
      auto [it, inserted] = sparse_.try_emplace(static_cast<std::uint64_t>(value), index);
      return {it->second, inserted};
    }
    const auto at = static_cast<std::size_t>(value);
    if (at >= dense_.size()) grow_to(at);
    std::uint32_t& held = dense_[at];
    if (held != 0) return {held - 1, false};
    // Node indices stay below 2^32 - 1 (the stores' limit).
    if (index >= kNoRoom) throw std::length_error("node index past the 32-bit limit");
    held = static_cast<std::uint32_t>(index + 1);
    return {index, true};
  }
  bool in_dense(std::int64_t value) const noexcept {
    return value >= 0 && static_cast<std::uint64_t>(value) < limit_;
  }
  // Room for the value `at` (below limit_), doubling.
  void grow_to(std::size_t at) {
    dense_.resize(std::min(limit_, std::max({at + 1, 2 * dense_.size(), std::size_t{1024}})), 0);
  }
  std::size_t limit_;                 // values below it live in the table
  std::vector<std::uint32_t> dense_;  // index + 1; 0 when none
  BatchWordMap<std::size_t> sparse_;
};

// The value of an object whose type is exactly int and which fits 64 bits.
inline std::optional<std::int64_t> exact_int(PyObject* o) noexcept {
  if (Py_TYPE(o) != &PyLong_Type) return std::nullopt;
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
  if (overflow != 0) return std::nullopt;
  if (v == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return static_cast<std::int64_t>(v);
}

// Decimal text of a 64-bit value: the canonical key of an int node.
std::string decimal_key(std::int64_t v);
// The decimal texts of `values`, in order.
std::vector<std::string> decimal_keys(std::span<const std::int64_t> values);

// Rows of exactly two exact ints (any 64-bit values) for a graph without
// nodes: the nodes numbered in order of first appearance and found again by
// value, so an endpoint met again costs one table read and no key text.
struct FreshIntPairs {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // node numbers, by row
  std::vector<std::int64_t> values;  // by node number
  std::vector<py::Owned> objects;    // the first object met, by node number
  std::uint64_t node_bumps = 0;      // rows that met a new node
  bool range = true;                 // the values are 0, 1, 2, ... by node number
};

// Reads the `n` rows of a list or tuple (each read once, ahead; the walk runs
// no Python code, so the rows stay as they are); nothing at the first row of
// another shape. With `third`, the rows are exact tuples (u, v, x) and third(i, x) takes
// the x of row i (borrowed), or turns the walk down by answering false; it
// must run no Python code either.
std::optional<FreshIntPairs> walk_fresh_int_pairs(PyObject* seq, bool is_list, std::size_t n,
                                                  const FunctionRef<bool(std::size_t, PyObject*)>* third = nullptr);

struct BatchNodeSlot {
  std::string key;
  py::Owned obj;            // the first object met for the key
  bool is_new = false;      // not a node of the graph before the batch
};

class BatchNodeCollector {
 public:
  // `stored_display`: the graph's display object of a key (borrowed), null
  // when it has none; `store_has`: whether the store holds a key.
  // `expected`: about how many endpoints will be met (sizes the table that
  // finds small non-negative ints without hashing).
  BatchNodeCollector(FunctionRef<PyObject*(std::string_view)> stored_display,
                     FunctionRef<bool(std::string_view)> store_has, bool store_empty,
                     std::size_t expected = 0);

  // The slot of one endpoint; nothing (no error set) when the batch must
  // refuse it: no plain batch node, or a display object that conflicts with
  // the one the graph or the batch has for its key. An error only from
  // forming a canonical key.
  py::Result<std::optional<std::uint32_t>> slot(PyObject* o);

  // Frees what slot() looks endpoints up in, once the walk is over (no slot()
  // call may follow); the slots stay.
  void drop_lookups() noexcept;

  // Whether the last call of slot() created a slot for a node new to the graph.
  bool created_new() const noexcept { return created_new_; }
  // Slots never move, so views of their keys stay valid while more are added.
  const std::deque<BatchNodeSlot>& slots() const noexcept { return slots_; }
  std::deque<BatchNodeSlot>& slots() noexcept { return slots_; }

 private:
  using WordMap = BatchWordMap<std::uint32_t>;

  py::Result<std::optional<std::uint32_t>> by_text(PyObject* o, std::string_view key);
  // A new slot; `keyed`: its key goes into by_key_ (else it is an exact
  // int's, found by value while every slot is one).
  std::uint32_t add(std::string key, PyObject* o, bool keyed = true);
  // Files the keys of the slots made by value alone, before the first
  // lookup by key text.
  void file_int_keys();

  FunctionRef<PyObject*(std::string_view)> stored_display_;
  FunctionRef<bool(std::string_view)> store_has_;
  bool store_empty_;
  bool created_new_ = false;
  std::deque<BatchNodeSlot> slots_;  // a deque: keys stay in place while it grows
  vko_classes::NameMap<std::uint32_t> by_key_;
  // Slots from this one on were made by exact ints of the 64-bit range and
  // are found by value alone (their keys not in by_key_); set to the slot
  // count once any other object is looked up by its key text.
  std::size_t unkeyed_from_ = 0;
  bool ints_only_ = true;  // every lookup so far was an exact int's by value
  IntIndex by_int_;  // slots of exact ints, by value
  WordMap by_str_object_;
};

// One row of a constructor's staging walk: an (u, v) or (u, v, dict) tuple
// whose endpoints are neither None nor unhashable, with both canonical keys.
// Any other row is declined (no error left set): the single path takes it and
// raises what add_edge raises for it.
struct StagedRow {
  PyObject* u = nullptr;     // borrowed from the row
  PyObject* v = nullptr;
  PyObject* data = nullptr;  // the row's dict, null for a pair
  std::string ku, kv;
};
std::optional<StagedRow> staged_row(PyObject* item);

// The attribute map of a batch row's dict; nothing (no error left set) when
// the batch must decline it: a value it cannot convert, or a name with the
// prefix that marks an incompatible attribute.
std::optional<vko_runtime::AttrMap> batch_attr_map(PyObject* dict);

// A row of a multigraph constructor's exact int / str keyed list: (u, v),
// (u, v, key) or (u, v, key, data) with exact int endpoints, an exact str
// key (not empty in a 3-tuple) and a dict as data; nothing for any other row.
struct IntStrKeyedRow {
  PyObject* u = nullptr;  // borrowed from the row
  PyObject* v = nullptr;
  PyObject* key = nullptr;   // null for (u, v)
  PyObject* data = nullptr;  // null unless (u, v, key, data)
};
std::optional<IntStrKeyedRow> int_str_keyed_row(PyObject* row);

// The identity of (pair, key) among a batch's rows: the pair's 8 bytes and
// the key's lookup text (the lookup's error when it fails).
py::Result<std::string> pair_key_id(std::uint64_t pair, PyObject* key);

}  // namespace _vko
