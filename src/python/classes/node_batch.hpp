// Node batches written once over the graph classes: the attributed batch of
// an empty graph, for the classes with node attribute dicts made at insertion
// (DiGraph, MultiDiGraph), and the exact-int node path of all four. Included
// only by the classes' batch files.
#pragma once

#include <Python.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/store_common.hpp"
#include "python/binding/exceptions.hpp"
#include "python/classes/batch_nodes.hpp"
#include "python/classes/iterate.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/node_key.hpp"

namespace _vko::node_batch {

inline constexpr Py_ssize_t kMinBatchItems = 8;

// _try_add_nodes_from_batch: bare nodes and (node, dict) pairs for a graph
// without nodes and edges (the class checks its own further conditions
// first); false (nothing changed) when declined. Each distinct node is
// added once with every row's attributes merged, in row order.
template <class T>
py::Result<bool> try_add_nodes_from_batch(T& g, PyObject* nodes) {
  if (g.inner.node_count() != 0 || g.inner.edge_count() != 0) return false;
  const bool is_list = PyList_Check(nodes);
  if (!is_list && !PyTuple_Check(nodes)) return false;
  const Py_ssize_t n = is_list ? PyList_Size(nodes) : PyTuple_Size(nodes);
  if (n < kMinBatchItems) return false;
  std::function<PyObject*(std::string_view)> display = [&g](std::string_view key) -> PyObject* {
    auto it = g.node_key_map.find(key);
    return it == g.node_key_map.end() ? nullptr : it->second.get();
  };
  std::function<bool(std::string_view)> has = [](std::string_view) { return false; };
  BatchNodeCollector collector(display, has, true, static_cast<std::size_t>(n));
  struct Entry {
    std::uint32_t slot;
    vko_runtime::AttrMap attrs;
    py::Owned dict;
  };
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (is_list && i >= PyList_Size(nodes)) break;
    PyObject* e = is_list ? PyList_GetItem(nodes, i) : PyTuple_GetItem(nodes, i);
    PyObject* node = e;
    PyObject* d = nullptr;
    if (PyTuple_Check(e) && PyTuple_Size(e) == 2 && PyDict_Check(PyTuple_GetItem(e, 1))) {
      node = PyTuple_GetItem(e, 0);
      d = PyTuple_GetItem(e, 1);
    }
    vko_runtime::AttrMap m;
    if (d) {
      std::optional<vko_runtime::AttrMap> converted = batch_attr_map(d);
      if (!converted) return false;
      m = std::move(*converted);
    }
    py::Result<std::optional<std::uint32_t>> s = collector.slot(node);
    if (!s) {
      PyErr_Clear();
      return false;
    }
    if (!*s) return false;
    entries.push_back({**s, std::move(m), d ? py::Owned::borrow(d) : py::Owned()});
  }
  // Commit: display objects, live dicts and the mirror, then one store call.
  const bool mirror = g.node_iter_mirror_active();
  for (const BatchNodeSlot& s : collector.slots()) {
    if (g.node_key_map.find(s.key) == g.node_key_map.end()) g.node_key_map.emplace(s.key, s.obj);
    if (g.node_py_attrs.find(s.key) == g.node_py_attrs.end()) {
      VKO_TRY(py::Owned d, py::take(PyDict_New()));
      g.node_py_attrs.emplace(s.key, std::move(d));
    }
    if (mirror) VKO_CHECK(g.node_iter_mirror_insert(s.key));
  }
  std::vector<std::pair<std::string_view, vko_runtime::AttrMap>> staged;
  staged.reserve(entries.size());
  for (Entry& e : entries) {
    const std::string& key = collector.slots()[e.slot].key;
    if (e.dict && PyDict_Size(e.dict.get()) > 0) {
      py::Owned live = g.node_py_attrs.find(key)->second;
      VKO_CHECK(py::check(PyDict_Update(live.get(), e.dict.get())));
    }
    staged.emplace_back(key, std::move(e.attrs));
  }
  g.inner.extend_nodes_with_attrs_unrecorded(std::move(staged));
  g.nodes_seq += collector.slots().size();
  return true;
}

namespace fast_int_detail {

template <class Store>
bool store_has(const Store& s, std::string_view key) {
  if constexpr (requires { s.has_node(key); }) return s.has_node(key);
  else return s.contains(key);
}

template <class Store>
void store_extend(Store& s, const std::vector<std::string>& keys) {
  if constexpr (requires { s.extend_nodes_unrecorded(std::span<const std::string>(keys)); }) {
    s.extend_nodes_unrecorded(std::span<const std::string>(keys));
  } else {
    std::vector<std::pair<std::string, vko_runtime::AttrMap>> nodes;
    nodes.reserve(keys.size());
    for (const std::string& key : keys) nodes.emplace_back(key, vko_runtime::AttrMap());
    s.extend_nodes_with_attrs_unrecorded(std::move(nodes));
  }
}

// Lets the node listing go (built anew from the store on its next read).
template <class T>
void drop_node_listing(T& g) {
  if constexpr (requires { g.node_key_mirror; }) node_key_mirror_drop(g.node_key_mirror);
  else node_key_mirror_drop(g.node_iter_mirror);
}

// Moves the node counter by `n` (Graph also lets go what its caches keyed by it hold).
template <class T>
void step_nodes_seq(T& g, std::uint64_t n) {
  if constexpr (requires { g.after_nodes_seq_change(); }) {
    if (n == 0) return;
    g.nodes_seq += n;
    g.after_nodes_seq_change();
  } else {
    g.nodes_seq += n;
  }
}

}  // namespace fast_int_detail

// _fast_add_int_nodes: exact ints only, all checked before any change. A
// value is new when the store lacks its node (a display object left by a
// refused edge must not hide it); one without a display object gets its int.
// What may fail is made before the graph changes (a value met again is staged
// again: the store, the map and the listing each take it once), so running
// out of memory there leaves the graph as it was. A store failing part way
// keeps the nodes it took, and the node listing is built anew from the store.
// The node counter moves by one per element, as add_node moves it.
template <class T>
py::Status fast_add_int_nodes(T& g, PyObject* nodes) {
  std::vector<std::int64_t> values;
  {
    VKO_CHECK(for_each_item(nodes, [&](PyObject* item) -> py::Status {
      if (!PyLong_CheckExact(item)) return error_to_py(ErrorKind::type, "fast int-node path requires exact int elements");
      const long long v = PyLong_AsLongLong(item);
      if (v == -1 && PyErr_Occurred()) return py::Error::raised();
      values.push_back(v);
      return py::success;
    }));
  }
  std::vector<std::string> fresh;
  std::vector<std::string> shown;
  std::vector<py::Owned> objs;
  for (const std::int64_t v : values) {
    InlineKeyBuffer buf;
    const std::string_view key = write_int_decimal(buf, v);
    if (!g.node_key_map.contains(key)) {
      VKO_TRY(py::Owned obj, py::take(PyLong_FromLongLong(v)));
      shown.emplace_back(key);
      objs.push_back(std::move(obj));
    }
    if (!fast_int_detail::store_has(g.inner, key)) fresh.emplace_back(key);
  }
  // With the room made, filing an int under its own decimal allocates nothing.
  g.node_key_map.reserve(g.node_key_map.size() + shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) g.node_key_map.emplace_reading_back(shown[i], std::move(objs[i]));
  try {
    fast_int_detail::store_extend(g.inner, fresh);
  } catch (...) {
    fast_int_detail::drop_node_listing(g);
    fast_int_detail::step_nodes_seq(g, values.size());
    throw;
  }
  for (const std::string& key : fresh) VKO_CHECK(g.node_iter_mirror_insert(key));
  fast_int_detail::step_nodes_seq(g, values.size());
  return py::success;
}

}  // namespace _vko::node_batch
