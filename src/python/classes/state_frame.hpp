// The frame of a graph's pickling state shared by the graph classes: reading
// entries of the state dict, replaying "nodes" and "edges" through a class's
// insertion paths, and reading saved row orders and row display keys.
#pragma once

#include <Python.h>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/graph.hpp"
#include "classes/store_common.hpp"
#include "python/binding/args.hpp"
#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/mirror.hpp"
#include "python/classes/node_run.hpp"
#include "python/lib/graph_classes.hpp"
#include "python/lib/node_key.hpp"
#include "runtime/attr_value.hpp"
#include "runtime/policy.hpp"

namespace _vko {

py::Status set_item(PyObject* dict, const char* key, PyObject* value);
// How many items an entry lists when it is a list (0 otherwise): a size hint
// for reserving room before a replay.
inline std::size_t listed_size(const std::optional<py::Owned>& items) {
  return items && PyList_Check(items->get()) ? static_cast<std::size_t>(PyList_Size(items->get())) : 0;
}
// The state's entry under `key` (a new reference), or nothing.
py::Result<std::optional<py::Owned>> entry(PyObject* state, const char* key);
// Item i of a tuple, borrowed: the tuple, which the caller holds, keeps it.
py::Result<PyObject*> tuple_item(PyObject* t, Py_ssize_t i);
py::Status require_tuple(PyObject* o);
py::Result<std::string> owned_text(PyObject* o);

// A store name as a str (invalid UTF-8 replaced).
py::PyResult state_text(std::string_view s);
// "mode" and "runtime_policy" (the policy as JSON text) of a store.
py::Status put_policy_state(PyObject* state, const vko_runtime::RuntimePolicy& policy,
                            vko_runtime::CompatibilityMode mode);
// The attribute dict of a node or edge in a state: its live dict when it has
// one, else a new dict of its stored map.
py::PyResult state_attrs(PyObject* live, const vko_runtime::AttrMap* stored);
// Row display keys as (str, str, object) triples.
py::PyResult row_keys_state(const MirrorMap<NamePair, py::Owned>& keys);

// The saved nodes [(node, attrs)] in node order: `shown(i)` is node i's
// display object (borrowed), `key(i)` its canonical key and `stored(i)` its
// stored map (null for none); a node with a live dict in `live` hands out
// that dict itself.
template <class Shown, class Key, class Stored>
py::PyResult nodes_state(std::size_t n, const MirrorMap<std::string, py::Owned>& live, Shown shown, Key key,
                         Stored stored) {
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(n))));
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* obj = shown(i);
    if (!obj) return py::Error::raised();
    PyObject* dict = nullptr;
    if (!live.empty()) {
      auto it = live.find(key(i));
      if (it != live.end()) dict = it->second.get();
    }
    VKO_TRY(py::Owned attrs, state_attrs(dict, stored(i)));
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, obj, attrs.get())));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), t.release());
  }
  return list;
}

// The saved edges: one slot per edge the store counts, filled in walk order.
// Should the walk and the count disagree, an item past the count is appended
// and unfilled slots are cut off, so no slot is left empty.
class EdgesState {
 public:
  static py::Result<EdgesState> of(std::size_t count);
  py::Status push(py::Owned item) {
    if (at_ < count_) {
      PyList_SetItem(list_.get(), at_++, item.release());
      return py::success;
    }
    return py::check(PyList_Append(list_.get(), item.get()));
  }
  py::PyResult finish();

 private:
  py::Owned list_;
  Py_ssize_t count_ = 0;
  Py_ssize_t at_ = 0;
};
// Whether the node of a row (first key) shows the neighbour (second key) in
// that row: an edge of the restored graph in the row's orientation.
using RowHasEntry = FunctionRef<bool(std::string_view, std::string_view)>;
// Puts the row display keys saved under `name` (when present) into `target`.
// Every entry is checked before any is filed: its pair must be an entry of a
// row (`has_entry`), its object hashable (the dict's TypeError) and standing
// for the neighbour (ValueError); a refused entry files none.
py::Status restore_row_keys(PyObject* state, const char* name, MirrorMap<NamePair, py::Owned>& target,
                            RowHasEntry has_entry);

// The runtime policy a state restores: its "runtime_policy" read for its
// "mode" (absent: strict). Nothing is changed yet when this fails.
py::Result<vko_runtime::RuntimePolicy> state_policy(PyObject* state);

// Restores `g` (a graph class with new_empty_with_policy, instance_dict_gc
// and the two counters) from `state`: `g` becomes an empty graph under
// `policy` that keeps its instance-dict registration and moves its counters
// on (never back), takes a one-level copy of the state's "graph" dict into
// `g.*graph_dict`, is filled by `fill(g)` (nodes, edges, rows) and then takes
// the row display keys by `keys(g)`. `retire(old)` empties what the old
// contents had handed out. A failure of `fill` keeps what was restored so
// far; display keys refused give `g` its old contents back whole.
template <class T, class Fill, class Keys, class Retire>
py::Status restore_from_state(T& g, PyObject* state, vko_runtime::RuntimePolicy policy, py::Owned T::*graph_dict,
                              Fill&& fill, Keys&& keys, Retire&& retire) {
  VKO_TRY(T fresh, T::new_empty_with_policy(std::move(policy)));
  fresh.instance_dict_gc = std::move(g.instance_dict_gc);
  fresh.nodes_seq = g.nodes_seq + 1;
  fresh.edges_seq = g.edges_seq + 1;
  T old = std::exchange(g, std::move(fresh));
  // Finalisers that letting go runs find a pending failure set aside.
  auto aside = [](auto&& let_go) {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    let_go();
    PyErr_Restore(type, value, tb);
  };
  auto give_back = [&] {
    T refused = std::exchange(g, std::move(old));
    g.instance_dict_gc = std::move(refused.instance_dict_gc);
    aside([&] { T gone = std::move(refused); });
  };
  py::Status status = py::success;
  try {
    status = [&]() -> py::Status {
      VKO_TRY(auto graph_entry, entry(state, "graph"));
      if (graph_entry) {
        VKO_TRY(py::Borrowed attrs, py::Dict::convert(graph_entry->get()));
        VKO_TRY(g.*graph_dict, py::take(PyDict_Copy(attrs.get())));
      }
      return fill(g);
    }();
  } catch (...) {
    aside([&] { retire(old); });
    throw;
  }
  if (!status) {
    aside([&] { retire(old); });
    return status;
  }
  try {
    status = keys(g);
  } catch (...) {
    give_back();
    throw;
  }
  if (!status) {
    give_back();
    return status;
  }
  retire(old);
  return py::success;
}

// One str per canonical key `key(i)` for i < n, to be shared by every row
// of a state that lists the node.
template <class KeyOf>
py::Result<std::vector<py::Owned>> key_strs(std::size_t n, KeyOf key) {
  std::vector<py::Owned> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    VKO_TRY(py::Owned s, state_text(key(i)));
    out.push_back(std::move(s));
  }
  return out;
}

// The saved rows of a state: [(key, [neighbour keys])] in node order, where
// rows[i] lists node i's neighbours by index and `keys` holds one str per
// node (key_strs).
template <class Rows>
py::PyResult rows_state(const std::vector<py::Owned>& keys, const Rows& rows) {
  const std::size_t n = keys.size();
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(n))));
  for (std::size_t i = 0; i < n; ++i) {
    const auto& row = rows[i];
    VKO_TRY(py::Owned names, py::take(PyList_New(static_cast<Py_ssize_t>(row.size()))));
    Py_ssize_t pos = 0;
    for (auto j : row) PyList_SetItem(names.get(), pos++, py::Owned(keys[static_cast<std::size_t>(j)]).release());
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, keys[i].get(), names.get())));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), t.release());
  }
  return list;
}

// Indices by object identity, for objects the caller keeps alive.
class IdentityIndex {
 public:
  explicit IdentityIndex(std::size_t expected = 0) { reset(expected); }
  std::optional<std::size_t> find(PyObject* o) const noexcept {
    for (std::size_t h = hash(o) & mask_;; h = (h + 1) & mask_) {
      const Slot& s = slots_[h];
      if (s.obj == o) return s.index;
      if (!s.obj) return std::nullopt;
    }
  }
  // False (and nothing changed) when `o` is there already.
  bool insert(PyObject* o, std::size_t index);

 private:
  struct Slot {
    PyObject* obj = nullptr;
    std::size_t index = 0;
  };
  static std::size_t hash(PyObject* o) noexcept {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(o) >> 4) * 0x9e3779b97f4a7c15ull >> 17);
  }
  void reset(std::size_t expected);
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

// Node indices by display object. A state names each node by the same
// object in "nodes" and "edges" (the pickler keeps shared strs and tuples
// shared, and gives back equal ints), so an endpoint that is a node's display
// object, or an exact int equal to an exact int display object, needs no key
// formation and no lookup by name. Holds the display tuple, so no object it
// knows can go away while it is used; indices stay valid while nodes are only
// added.
class DisplayIndex {
 public:
  DisplayIndex() = default;
  // `displays`: a tuple whose item i is the display object of node i.
  static py::Result<DisplayIndex> of(py::Owned displays);
  // The index of the node whose display object is `o` itself or, for an
  // exact int, an exact int of its value. Never raises.
  std::optional<std::size_t> find(PyObject* o) const noexcept {
    // Distinct display ints have distinct values: the value alone answers
    // when the array by value is there.
    const bool by_value = !by_value_.empty() && PyLong_CheckExact(o);
    if (!by_value) {
      if (auto i = ids_.find(o)) return i;
    }
    if (!PyLong_CheckExact(o) || (ints_.empty() && by_value_.empty())) return std::nullopt;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow || (v == -1 && PyErr_Occurred())) {
      PyErr_Clear();
      return std::nullopt;
    }
    const auto key = static_cast<std::uint64_t>(v);
    if (!by_value_.empty()) {
      if (key >= by_value_.size() || by_value_[key] == kNoNode) return std::nullopt;
      return static_cast<std::size_t>(by_value_[key]);
    }
    for (std::size_t h = int_hash(key) & int_mask_;; h = (h + 1) & int_mask_) {
      const IntSlot& s = ints_[h];
      if (!s.used) return std::nullopt;
      if (s.value == key) return s.index;
    }
  }

 private:
  struct IntSlot {
    std::uint64_t value = 0;
    std::size_t index = 0;
    bool used = false;
  };
  static std::size_t int_hash(std::uint64_t v) noexcept {
    return static_cast<std::size_t>((v * 0x9e3779b97f4a7c15ull) >> 20);
  }
  static constexpr std::uint32_t kNoNode = ~std::uint32_t{0};
  py::Owned displays_;
  IdentityIndex ids_;
  std::vector<IntSlot> ints_;  // exact int display objects by value
  std::size_t int_mask_ = 0;
  // When every exact int display object is a small non-negative value (a
  // graph numbered from 0, say): node indices straight by value, kNoNode for
  // none; `ints_` is then left empty.
  std::vector<std::uint32_t> by_value_;
};

// The leading run of an exact list of "nodes" or "edges" items: calls
// `take(item)` with each item, a borrowed exact tuple of at least `arity`
// items, until `take` answers false or an item is of another kind; returns
// how many items it took. Runs no Python code but what `take` runs.
template <class Take>
std::size_t take_leading_items(PyObject* items, Py_ssize_t arity, Take take) {
  if (!PyList_CheckExact(items)) return 0;
  std::size_t taken = 0;
  for (Py_ssize_t i = 0; i < PyList_Size(items); ++i, ++taken) {
    PyObject* item = PyList_GetItem(items, i);
    if (!PyTuple_CheckExact(item) || PyTuple_Size(item) < arity || !take(item)) break;
  }
  return taken;
}

// A "nodes" item (node, attrs) naming a node the plain way, without
// attributes: an exact int or str and an empty exact dict. Its node, whose
// key is written into `buf`; nothing (and no error set) for any other item.
std::optional<std::pair<PyObject*, NodeKeyRef>> plain_node_item(PyObject* item, InlineKeyBuffer& buf);

// The leading run of an exact list of "nodes" whose items add_node takes as
// new nodes without attributes (an exact int or str and an empty exact dict,
// the node not there yet), placed and recorded as a PlainNodeRun. A node that
// fails to be placed ends the run: those before it stay, counted and
// recorded, and the failure is answered. Returns how many items it took.
template <class T>
py::Result<std::size_t> restore_node_run(T& g, PyObject* items) {
  PlainNodeRun<T> run(g);
  py::Status status = py::success;
  const std::size_t taken = take_leading_items(items, 2, [&](PyObject* item) {
    InlineKeyBuffer buf;
    auto node = plain_node_item(item, buf);
    if (!node) return false;
    py::Result<bool> placed =
        run.place(node->second.view(), node->first, plain_key_reads_back(node->first, node->second));
    if (!placed) {
      status = std::move(placed).error();
      return false;
    }
    return *placed;
  });
  VKO_CHECK(run.close(std::move(status)));
  return taken;
}

// An "edges" item (u, v, attrs) whose endpoints are exact ints or strs that
// `shown` knows as display objects of nodes, and whose dict is exact and
// plain: the node indices, the store map, and whether the store gives the
// map back in the dict's own order (no live dict needed). Nothing for any
// other item. Runs no Python code.
struct PlainEdgeItem {
  std::size_t u = 0;
  std::size_t v = 0;
  vko_runtime::AttrMap attrs;
  bool in_store_order = true;
};
std::optional<PlainEdgeItem> plain_edge_item(PyObject* item, const DisplayIndex& shown);

// Calls `fn(item)` with each item of the sequence `seq`, in order. Items of
// an exact list or tuple are borrowed from it (no Python code runs while the
// caller walks them, so none can go away); those of any other sequence are
// gathered first and kept alive in `keep`, so that no object seen during the
// walk is freed before its end (its address could name another one then).
template <class Fn>
py::Status for_each_sequence_item(PyObject* seq, std::vector<py::Owned>& keep, Fn fn) {
  if (PyList_CheckExact(seq)) {
    for (Py_ssize_t i = 0; i < PyList_Size(seq); ++i) VKO_CHECK(fn(PyList_GetItem(seq, i), PyList_Size(seq)));
    return py::success;
  }
  if (PyTuple_CheckExact(seq)) {
    const Py_ssize_t n = PyTuple_Size(seq);
    for (Py_ssize_t i = 0; i < n; ++i) VKO_CHECK(fn(PyTuple_GetItem(seq, i), n));
    return py::success;
  }
  VKO_TRY(std::vector<py::Owned> items, py::Sequence::convert(seq));
  const auto n = static_cast<Py_ssize_t>(items.size());
  for (py::Owned& item : items) {
    PyObject* o = item.get();
    keep.push_back(std::move(item));
    VKO_CHECK(fn(o, n));
  }
  return py::success;
}

// Saved row orders: a sequence of (str, sequence of str) pairs, read into
// `Order` values ({node, order}) with each str taken through `name(str)`.
py::Error row_pair_error(std::size_t items);
template <class Order, class Name>
py::Result<std::vector<Order>> read_row_orders(PyObject* rows_obj, Name name) {
  std::vector<py::Owned> keep;
  std::vector<Order> orders;
  std::vector<PyObject*> pair;
  VKO_CHECK(for_each_sequence_item(rows_obj, keep, [&](PyObject* row, Py_ssize_t count) -> py::Status {
    if (orders.empty()) orders.reserve(static_cast<std::size_t>(count));
    pair.clear();
    VKO_CHECK(for_each_sequence_item(row, keep, [&](PyObject* o, Py_ssize_t) -> py::Status {
      pair.push_back(o);
      return py::success;
    }));
    if (pair.size() != 2) return row_pair_error(pair.size());
    Order order;
    VKO_TRY(order.node, name(pair[0]));
    VKO_CHECK(for_each_sequence_item(pair[1], keep, [&](PyObject* n, Py_ssize_t size) -> py::Status {
      if (order.order.empty()) order.order.reserve(static_cast<std::size_t>(size));
      VKO_TRY(auto v, name(n));
      order.order.push_back(std::move(v));
      return py::success;
    }));
    orders.push_back(std::move(order));
    return py::success;
  }));
  return orders;
}

// Saved row orders by node index: `index_of(text)` answers a node's index
// (nothing for no node), asked once per str object (a state shares one str
// per node among its rows); names of no node become `absent`.
//
// The shape every state has (an exact list of exact (str, list) tuples of
// exact strs) is read straight from the containers; anything else, or a str
// without UTF-8 text, is read again by the general reader, whose errors
// stand. Neither runs Python code, so the borrowed items stay alive.
// `standing`, when given, marks rows (by position in the list) known to list
// their node's present row as it stands (standing_rows): they are left out.
template <class IndexOf>
std::optional<std::vector<vko_classes::IndexRowOrder>> plain_row_orders_by_index(
    PyObject* rows_obj, std::size_t absent, IdentityIndex& seen, IndexOf& index_of,
    const std::vector<std::uint8_t>* standing = nullptr) {
  if (!PyList_CheckExact(rows_obj)) return std::nullopt;
  auto position = [&](PyObject* o) -> std::optional<std::size_t> {
    if (auto i = seen.find(o)) return i;
    if (!PyUnicode_CheckExact(o)) return std::nullopt;
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(o, &size);
    if (!text) {
      PyErr_Clear();
      return std::nullopt;
    }
    const std::size_t i = index_of(std::string_view(text, static_cast<std::size_t>(size))).value_or(absent);
    seen.insert(o, i);
    return i;
  };
  const Py_ssize_t n = PyList_Size(rows_obj);
  std::vector<vko_classes::IndexRowOrder> orders;
  orders.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t r = 0; r < n; ++r) {
    if (standing && static_cast<std::size_t>(r) < standing->size() && (*standing)[static_cast<std::size_t>(r)])
      continue;
    PyObject* row = PyList_GetItem(rows_obj, r);
    if (!PyTuple_CheckExact(row) || PyTuple_Size(row) != 2) return std::nullopt;
    PyObject* names = PyTuple_GetItem(row, 1);
    if (!PyList_CheckExact(names)) return std::nullopt;
    const auto node = position(PyTuple_GetItem(row, 0));
    if (!node) return std::nullopt;
    vko_classes::IndexRowOrder& out = orders.emplace_back();
    out.node = *node;
    const Py_ssize_t m = PyList_Size(names);
    out.order.resize(static_cast<std::size_t>(m));
    for (Py_ssize_t j = 0; j < m; ++j) {
      const auto at = position(PyList_GetItem(names, j));
      if (!at) return std::nullopt;
      out.order[static_cast<std::size_t>(j)] = *at;
    }
  }
  return orders;
}

// Notes in `seen` the first item of each row of an exact list of saved rows
// whose text is the name of the node at the row's position (`name_at(r)`, r
// below `count`): a state lists its rows in node order and names each node
// by one str, so the readers then find every listing of those nodes by
// identity, without a lookup by name. Answers the strs noted by position
// (null where none was). Runs no Python code.
template <class NameAt>
std::vector<PyObject*> note_row_heads(PyObject* rows_obj, std::size_t count, IdentityIndex& seen, NameAt name_at) {
  std::vector<PyObject*> heads;
  if (!PyList_CheckExact(rows_obj)) return heads;
  heads.assign(std::min(static_cast<std::size_t>(PyList_Size(rows_obj)), count), nullptr);
  for (std::size_t r = 0; r < heads.size(); ++r) {
    PyObject* row = PyList_GetItem(rows_obj, static_cast<Py_ssize_t>(r));
    if (!PyTuple_CheckExact(row) || PyTuple_Size(row) != 2) continue;
    PyObject* head = PyTuple_GetItem(row, 0);
    if (!PyUnicode_CheckExact(head)) continue;
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(head, &size);
    if (!text) {
      PyErr_Clear();
      continue;
    }
    if (std::string_view(text, static_cast<std::size_t>(size)) == name_at(r) && seen.insert(head, r)) heads[r] = head;
  }
  return heads;
}

// Which rows of an exact list of saved rows list their node's row of `rows`
// (node indices) as it stands, for a store of `count` nodes: when the list
// holds exactly one row per node, row r at position r headed by a str whose
// text is node r's name (`name_at(r)`), a row stands when it lists the entries
// of `rows[r]` in their order, each by the very str that heads that node's own
// row (a state names each node by one str). Putting such a row into its saved
// order changes nothing, and as no node is listed twice no later row undoes
// it, so the readers may leave it out. Empty (nothing known) for any other
// list. The heads are noted in `seen` (note_row_heads). Runs no Python code.
template <class NameAt, class Rows>
std::vector<std::uint8_t> standing_rows(PyObject* rows_obj, std::size_t count, NameAt name_at, const Rows& rows,
                                        IdentityIndex& seen) {
  std::vector<std::uint8_t> standing;
  const std::vector<PyObject*> heads = note_row_heads(rows_obj, count, seen, name_at);
  if (!PyList_CheckExact(rows_obj) || heads.size() != count ||
      static_cast<std::size_t>(PyList_Size(rows_obj)) != count)
    return standing;
  if (std::find(heads.begin(), heads.end(), nullptr) != heads.end()) return standing;
  standing.assign(count, 0);
  for (std::size_t r = 0; r < count; ++r) {
    PyObject* names = PyTuple_GetItem(PyList_GetItem(rows_obj, static_cast<Py_ssize_t>(r)), 1);
    const auto& row = rows[r];
    if (!PyList_CheckExact(names) || static_cast<std::size_t>(PyList_Size(names)) != row.size()) continue;
    bool same = true;
    Py_ssize_t j = 0;
    for (const auto v : row) {
      if (static_cast<std::size_t>(v) >= count || PyList_GetItem(names, j++) != heads[static_cast<std::size_t>(v)]) {
        same = false;
        break;
      }
    }
    standing[r] = same;
  }
  return standing;
}

// `noted`: strs of `rows_obj` known already (note_row_heads), used by the
// plain reader and extended by it. The general reader may run Python code,
// which could free a noted str: it starts from nothing.
// `standing`: rows the plain reader may leave out (standing_rows).
template <class IndexOf>
py::Result<std::vector<vko_classes::IndexRowOrder>> state_row_orders_by_index(
    PyObject* rows_obj, std::size_t absent, IndexOf index_of, IdentityIndex& noted,
    const std::vector<std::uint8_t>* standing = nullptr) {
  if (auto plain = plain_row_orders_by_index(rows_obj, absent, noted, index_of, standing)) return std::move(*plain);
  IdentityIndex seen(absent);
  auto name = [&](PyObject* o) -> py::Result<std::size_t> {
    if (auto i = seen.find(o)) return *i;
    VKO_TRY(std::string_view text, py::Str::convert(o));
    const std::size_t i = index_of(text).value_or(absent);
    seen.insert(o, i);
    return i;
  };
  return read_row_orders<vko_classes::IndexRowOrder>(rows_obj, name);
}

// Saved row orders by node index for a store of `count` nodes, whose node i
// is named `name_at(i)` and found by `index_of(text)`, and whose present rows
// are `rows` (node indices): the row heads noted first, names of no node read
// as `count`, and rows that stand as saved left out (standing_rows).
template <class NameAt, class IndexOf, class Rows>
py::Result<std::vector<vko_classes::IndexRowOrder>> noted_row_orders_by_index(PyObject* rows_obj, std::size_t count,
                                                                              NameAt name_at, IndexOf index_of,
                                                                              const Rows& rows) {
  IdentityIndex noted(count);
  const std::vector<std::uint8_t> standing = standing_rows(rows_obj, count, name_at, rows, noted);
  return state_row_orders_by_index(rows_obj, count, index_of, noted, standing.empty() ? nullptr : &standing);
}

// Saved row orders: a sequence of (str, sequence of str) pairs.
py::Result<std::vector<vko_classes::RowOrder>> state_row_orders(PyObject* rows_obj);

// Saved row display keys: a sequence of (str, str, object) triples.
struct StateRowKey {
  std::string u, v;
  py::Owned obj;
};
py::Result<std::vector<StateRowKey>> state_row_keys(PyObject* keys_obj);

// Directed classes: the saved row display keys of both sides. A successor
// row of u shows v for the arc u -> v, a predecessor row of v shows u for the
// same arc.
template <class T>
py::Status restore_direction_row_keys(T& g, PyObject* state) {
  VKO_CHECK(restore_row_keys(state, "succ_py_keys", g.succ_py_keys,
                             [&](std::string_view u, std::string_view v) { return g.inner.has_edge(u, v); }));
  return restore_row_keys(state, "pred_py_keys", g.pred_py_keys,
                          [&](std::string_view v, std::string_view u) { return g.inner.has_edge(u, v); });
}

// Directed classes: puts every saved row ("succ_rows", "pred_rows") back into
// its order.
template <class T>
py::Status restore_direction_rows(T& g, PyObject* state) {
  for (int which = 0; which < 2; ++which) {
    VKO_TRY(auto rows, entry(state, which == 0 ? "succ_rows" : "pred_rows"));
    if (!rows) continue;
    const bool pred = which == 1;
    if constexpr (requires { g.inner.apply_row_orders(std::span<const vko_classes::IndexRowOrder>(), pred); }) {
      // Stores of indexed rows take the orders by node index.
      VKO_TRY(std::vector<vko_classes::IndexRowOrder> orders,
              noted_row_orders_by_index(
                  rows->get(), g.inner.node_count(), [&](std::size_t r) { return g.inner.node_key(r); },
                  [&](std::string_view key) { return g.inner.node_index(key); },
                  pred ? g.inner.pred_rows() : g.inner.succ_rows()));
      g.inner.apply_row_orders(std::span<const vko_classes::IndexRowOrder>(orders), pred);
    } else {
      VKO_TRY(std::vector<vko_classes::RowOrder> orders, state_row_orders(rows->get()));
      g.inner.apply_row_orders(orders, pred);
    }
  }
  return py::success;
}

// Multigraph classes: add_edge(u, v, key, attrs) answers the edge's key.
template <class T>
concept keyed_edge_class = requires(T& g, PyObject* o) {
  { g.add_edge(o, o, o, o) } -> std::same_as<py::PyResult>;
};

// Replays "nodes" (arity 2) or "edges" (arity 3; 4 with keys) through the
// insertion paths, past the first `skip` items (a leading run restored
// already: it holds no Python code, so the items stand where it found them).
template <class T>
py::Status replay(T& g, PyObject* items, bool edges, std::size_t skip = 0) {
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(items)));
  for (; skip > 0; --skip) {
    PyObject* raw = PyIter_Next(it.get());
    if (!raw) {
      if (PyErr_Occurred()) return py::Error::raised();
      break;
    }
    Py_DECREF(raw);
  }
  while (PyObject* raw = PyIter_Next(it.get())) {
    py::Owned item = py::Owned::steal(raw);
    VKO_CHECK(require_tuple(item.get()));
    VKO_TRY(PyObject* first, tuple_item(item.get(), 0));
    VKO_TRY(PyObject* second, tuple_item(item.get(), 1));
    if (!edges) {
      VKO_TRY(py::Borrowed attrs, py::Dict::convert(second));
      VKO_CHECK(g.add_node(first, attrs.get()));
      continue;
    }
    VKO_TRY(PyObject* third, tuple_item(item.get(), 2));
    if constexpr (keyed_edge_class<T>) {
      // (u, v, key, attrs); the key add_edge answers is dropped.
      VKO_TRY(PyObject* fourth, tuple_item(item.get(), 3));
      VKO_TRY(py::Borrowed attrs, py::Dict::convert(fourth));
      VKO_TRY(py::Owned key, g.add_edge(first, second, third, attrs.get()));
    } else {
      VKO_TRY(py::Borrowed attrs, py::Dict::convert(third));
      VKO_CHECK(g.add_edge(first, second, attrs.get()));
    }
  }
  if (PyErr_Occurred()) return py::Error::raised();
  return py::success;
}

}  // namespace _vko
