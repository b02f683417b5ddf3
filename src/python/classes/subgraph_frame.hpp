// Building a subgraph of a multigraph into a new graph of its class, the same
// for both multigraph classes: nodes and edges carried with their display
// objects, their attributes (from the live dict, copied one level, else from
// the store) and their edge display keys, and the edge selection of
// edge_subgraph. A class `T` provides static node_key(obj) and edge_key(u,
// v, k), node_key_map, node_py_attrs, edge_py_attrs, edge_key_object(u, v,
// k), keep_display_object, remember_edge_key(_object), resolve_internal_edge_key,
// pair_keys(u, v) and a store with node_attrs, edge_attrs,
// add_node_with_attrs and add_edge_impl. Included only by subgraph files.
#pragma once

#include <Python.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "classes/store_common.hpp"
#include "python/binding/error.hpp"
#include "python/bridge/errors.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/iterate.hpp"
#include "python/lib/conversions.hpp"

namespace _vko {

// The attribute map of an item: from its live dict (whose one-level copy is
// filed in `live_out`), else from the store.
inline py::Result<vko_runtime::AttrMap> carried_attrs(PyObject* live, const vko_runtime::AttrMap* stored,
                                                      py::Owned& live_out) {
  if (live) {
    VKO_TRY(AttrMapWithMirror m, py_dict_to_attr_map_with_mirror(live));
    live_out = std::move(m.mirror);
    return std::move(m.map);
  }
  return stored ? *stored : vko_runtime::AttrMap();
}

// With `merge` the node exists in `out` already (an edge made it) and only
// gains attributes.
template <class T>
py::Status carry_node(const T& g, T& out, std::string_view k, bool merge) {
  auto it = g.node_py_attrs.find(k);
  py::Owned copy;
  VKO_TRY(vko_runtime::AttrMap m,
          carried_attrs(it == g.node_py_attrs.end() ? nullptr : it->second.get(), g.inner.node_attrs(k), copy));
  if (!merge || !m.empty()) out.inner.add_node_with_attrs(k, std::move(m));
  if (copy) out.node_py_attrs.insert_or_assign(std::string(k), std::move(copy));
  if (auto d = g.node_key_map.find(k); d != g.node_key_map.end()) out.keep_display_object(k, d->second.get());
  return py::success;
}

// The edge keeps its internal key; a refused insertion raises.
template <class T>
py::Status carry_edge(const T& g, T& out, std::string_view u, std::string_view v, std::uint64_t k) {
  const auto t = T::edge_key(u, v, k);
  PyObject* live = nullptr;
  if (auto it = g.edge_py_attrs.find(t); it != g.edge_py_attrs.end()) live = it->second.get();
  py::Owned copy;
  VKO_TRY(vko_runtime::AttrMap m, carried_attrs(live, g.inner.edge_attrs(u, v, k), copy));
  auto added = out.inner.add_edge_impl(u, v, k, std::move(m));
  if (!added) return bridge::store_refused(added.error());
  if (copy) out.edge_py_attrs.insert_or_assign(t, std::move(copy));
  if (PyObject* shown = g.edge_key_object(u, v, k)) {
    out.remember_edge_key_object(u, v, k, shown);
  } else {
    VKO_TRY(py::Owned key, out.remember_edge_key(u, v, k, nullptr));
  }
  return py::success;
}

// edge_subgraph: every item a tuple (u, v[, key, ...]); a key that names an
// edge of the pair selects it alone, otherwise every edge of the pair is
// selected. Edges go in item order, then the nodes they touch (in order of
// first appearance, source first) gain their attributes.
template <class T>
py::Status carry_edge_selection(const T& g, T& out, PyObject* edges) {
  struct Selection {
    std::string u, v;
    std::optional<std::uint64_t> key;
  };
  std::vector<Selection> picked;
  VKO_CHECK(for_each_item(edges, [&](PyObject* e) -> py::Status {
    if (!PyTuple_Check(e)) return error_to_py(ErrorKind::type, "each edge must be a tuple");
    const Py_ssize_t n = PyTuple_Size(e);
    if (n < 2) return error_to_py(ErrorKind::index, "tuple index out of range");
    VKO_TRY(std::string u, T::node_key(PyTuple_GetItem(e, 0)));
    VKO_TRY(std::string v, T::node_key(PyTuple_GetItem(e, 1)));
    std::optional<std::uint64_t> key;
    if (n >= 3) {
      VKO_TRY(key, g.resolve_internal_edge_key(u, v, PyTuple_GetItem(e, 2)));
    }
    picked.push_back({std::move(u), std::move(v), key});
    return py::success;
  }));
  std::vector<std::string> nodes;
  vko_classes::NameMap<bool> seen;
  auto note = [&](const std::string& k) {
    if (seen.find(k) == seen.end()) {
      seen.emplace(k, true);
      nodes.push_back(k);
    }
  };
  for (const Selection& s : picked) {
    for (std::uint64_t k : g.pair_keys(s.u, s.v)) {
      if (s.key && *s.key != k) continue;
      note(s.u);
      note(s.v);
      VKO_CHECK(carry_edge(g, out, s.u, s.v, k));
    }
  }
  for (const std::string& k : nodes) VKO_CHECK(carry_node(g, out, k, true));
  return py::success;
}

}  // namespace _vko
