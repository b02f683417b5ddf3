// The bridge hooks every graph class fills the same way: its store,
// projection cache, node-index tables, display objects, live dicts and the
// synchronisation flags; the simple classes add the weight read of the Dijkstra copies. Only
// the row display key differs between classes, so the class passes that one
// in. Included by the one file per class that registers its hooks.
#pragma once

#include <span>
#include <string_view>
#include <utility>

#include "python/bridge/class_hooks.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/bridge/node_values.hpp"
#include "python/classes/held_dicts.hpp"
#include "python/classes/int_nodes.hpp"

namespace _vko::bridge {

inline PyObject* release_or_null(py::PyResult r) {
  if (!r) {
    std::move(r).error().restore();
    return nullptr;
  }
  return r->release();
}

// `T` has `inner`, `projection_cache`, `py_node_key`, `node_key_map`,
// `cached_node_key_vec`, `node_py_attrs`, `edges_dirty` and
// `sync_attrs_to_inner(bool nodes)`. `RowKey` answers,
// by its call `(g, u, v, pred)`, the object under which v shows in u's row,
// and by `has_keys(g, pred)` whether any row shows a neighbour under its own
// object.
template <class T, class RowKey>
GraphClassHooks with_class_bridge_hooks(GraphClassHooks hooks, RowKey) {
  static_assert(std::is_empty_v<RowKey>, "the row key hook is a captureless callable");
  hooks.store = [](PyObject* self) -> const void* { return &py::value_of<T>(self).inner; };
  hooks.projection_cache = [](PyObject* self) { return &py::value_of<T>(self).projection_cache; };
  hooks.py_node_key = [](PyObject* self, std::string_view key) {
    return release_or_null(py::value_of<T>(self).py_node_key(key));
  };
  hooks.node_key = [](PyObject* self, std::string_view key) -> PyObject* {
    const T& g = py::value_of<T>(self);
    auto it = g.node_key_map.find(key);
    return it == g.node_key_map.end() ? nullptr : it->second.get();
  };
  hooks.table_node_index = [](PyObject* self, PyObject* n) -> std::int64_t {
    static_assert(GraphRef::kTableAbsent == NodeIndexLookupCache::kIntAbsent &&
                  GraphRef::kTableUnknown == NodeIndexLookupCache::kIntUnknown);
    return table_endpoint_index(py::value_of<T>(self), n);
  };
  hooks.table_node_indices = [](PyObject* self, PyObject* const* items, std::size_t count, std::int64_t* out) {
    table_endpoint_indices(py::value_of<T>(self), std::span(items, count), std::span(out, count));
  };
  hooks.leading_int_node_indices = [](PyObject* self, PyObject* seq, std::uint32_t* out, std::size_t count) {
    T& g = py::value_of<T>(self);
    return int_nodes_detail::index_cache(g).leading_int_indices(g.nodes_seq, seq, g.inner.node_count(),
                                                                std::span(out, count));
  };
  hooks.sync_node_tables = [](PyObject* self) { return sync_node_index_tables(py::value_of<T>(self)); };
  hooks.py_row_key = [](PyObject* self, std::string_view u, std::string_view v, bool pred) {
    return release_or_null(RowKey{}(py::value_of<T>(self), u, v, pred));
  };
  hooks.has_row_keys = [](PyObject* self, bool pred) { return RowKey::has_keys(py::value_of<T>(self), pred); };
  hooks.node_objects = [](PyObject* self) { return release_or_null(py::value_of<T>(self).cached_node_key_vec()); };
  hooks.live_node_attrs = [](PyObject* self, std::string_view key) -> PyObject* {
    const T& g = py::value_of<T>(self);
    auto it = g.node_py_attrs.find(key);
    return it == g.node_py_attrs.end() ? nullptr : it->second.get();
  };
  hooks.live_node_attrs_of = [](PyObject* self, const std::string_view* names, std::size_t count, PyObject** out,
                                LiveDictPlaces* places) {
    dicts_by_name(py::value_of<T>(self).node_py_attrs.values_container(), std::span(names, count), out, places);
  };
  hooks.edges_dirty = [](PyObject* self) { return edges_may_differ(py::value_of<T>(self)); };
  hooks.has_live_node_attrs = [](PyObject* self) { return !py::value_of<T>(self).node_py_attrs.empty(); };
  hooks.sync_edge_attrs = [](PyObject* self) -> int {
    py::Status done = py::value_of<T>(self).sync_attrs_to_inner(false);
    if (done) return 0;
    std::move(done).error().restore();
    return -1;
  };
  return hooks;
}

// The simple classes: also `edge_py_attrs` keyed by `edge_key_view(u, v)`
// (whether it holds any) and `edge_attr_py_value`.
template <class T, class RowKey>
GraphClassHooks with_simple_class_bridge_hooks(GraphClassHooks hooks, RowKey row_key) {
  hooks = with_class_bridge_hooks<T>(std::move(hooks), row_key);
  hooks.live_edge_attrs = [](PyObject* self, std::string_view u, std::string_view v,
                             std::uint64_t) -> PyObject* {
    const T& g = py::value_of<T>(self);
    auto it = g.edge_py_attrs.find(T::edge_key_view(u, v));
    return it == g.edge_py_attrs.end() ? nullptr : it->second.get();
  };
  hooks.has_live_edge_attrs = [](PyObject* self) -> bool { return !py::value_of<T>(self).edge_py_attrs.empty(); };
  hooks.edge_attr_py_value = [](PyObject* self, std::string_view u, std::string_view v, std::string_view name,
                                PyObject** out) -> int {
    auto value = py::value_of<T>(self).edge_attr_py_value(u, v, name);
    if (!value) {
      std::move(value).error().restore();
      return -1;
    }
    *out = value->release();
    return 0;
  };
  return hooks;
}

// The multigraph classes: also `edge_py_attrs` keyed by `T::edge_key(u, v, key)`.
template <class T, class RowKey>
GraphClassHooks with_multi_class_bridge_hooks(GraphClassHooks hooks, RowKey row_key) {
  hooks = with_class_bridge_hooks<T>(std::move(hooks), row_key);
  hooks.live_edge_attrs = [](PyObject* self, std::string_view u, std::string_view v,
                             std::uint64_t key) -> PyObject* {
    const T& g = py::value_of<T>(self);
    if (g.edge_py_attrs.empty()) return nullptr;
    auto it = g.edge_py_attrs.find(T::edge_key(u, v, key));
    return it == g.edge_py_attrs.end() ? nullptr : it->second.get();
  };
  return hooks;
}

}  // namespace _vko::bridge
