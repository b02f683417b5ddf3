// The node batches of the graph classes with node attribute dicts made at
// insertion (DiGraph, MultiDiGraph), written once over the class: the
// attributed batch of an empty graph and the exact-int node path. Included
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
#include "python/classes/batch_nodes.hpp"
#include "python/classes/iterate.hpp"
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

// _fast_add_int_nodes: exact ints only, all checked before any change.
template <class T>
py::Status fast_add_int_nodes(T& g, PyObject* nodes) {
  std::vector<std::int64_t> values;
  {
    VKO_CHECK(for_each_item(nodes, [&](PyObject* item) -> py::Status {
      if (!PyLong_CheckExact(item)) return py::Error::type_error("fast int-node path requires exact int elements");
      const long long v = PyLong_AsLongLong(item);
      if (v == -1 && PyErr_Occurred()) return py::Error::raised();
      values.push_back(v);
      return py::success;
    }));
  }
  std::vector<std::string> fresh;
  for (std::int64_t v : values) {
    InlineKeyBuffer buf;
    const std::string_view key = write_int_decimal(buf, v);
    const bool known = g.node_key_map.find(key) != g.node_key_map.end();
    const bool exists = known || g.inner.has_node(key);
    if (!known) {
      VKO_TRY(py::Owned obj, py::take(PyLong_FromLongLong(v)));
      g.node_key_map.emplace(std::string(key), std::move(obj));
    }
    if (!exists) {
      VKO_CHECK(g.node_iter_mirror_insert(key));
      fresh.emplace_back(key);
    }
    ++g.nodes_seq;
  }
  g.inner.extend_nodes_unrecorded(std::span<const std::string>(fresh));
  return py::success;
}

}  // namespace _vko::node_batch
