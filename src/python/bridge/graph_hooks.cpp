// The bridge hooks of the class Graph. The bridge holds a shared borrow of
// the object whenever it calls them.
#include "python/bridge/class_hooks.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/graph/py_graph.hpp"

namespace _vko::bridge {

namespace {

PyGraph& graph_of(PyObject* self) { return py::value_of<PyGraph>(self); }

PyObject* release_or_null(py::PyResult r) {
  if (!r) {
    std::move(r).error().restore();
    return nullptr;
  }
  return r->release();
}

}  // namespace

GraphClassHooks with_graph_bridge_hooks(GraphClassHooks hooks) {
  hooks.store = [](PyObject* self) -> const void* { return &graph_of(self).inner; };
  hooks.projection_cache = [](PyObject* self) { return &graph_of(self).projection_cache; };
  hooks.py_node_key = [](PyObject* self, std::string_view key) {
    return release_or_null(graph_of(self).py_node_key(key));
  };
  hooks.node_key = [](PyObject* self, std::string_view key) -> PyObject* {
    const PyGraph& g = graph_of(self);
    auto it = g.node_key_map.find(key);
    return it == g.node_key_map.end() ? nullptr : it->second.get();
  };
  hooks.py_row_key = [](PyObject* self, std::string_view u, std::string_view v, bool) {
    return release_or_null(graph_of(self).py_adj_key(u, v));
  };
  hooks.has_row_display_keys = [](PyObject* self) { return !graph_of(self).adj_py_keys.empty(); };
  hooks.node_objects = [](PyObject* self) { return release_or_null(graph_of(self).cached_node_key_vec()); };
  hooks.live_node_attrs = [](PyObject* self, std::string_view key) -> PyObject* {
    const PyGraph& g = graph_of(self);
    auto it = g.node_py_attrs.find(key);
    return it == g.node_py_attrs.end() ? nullptr : it->second.get();
  };
  hooks.live_edge_attrs = [](PyObject* self, std::string_view u, std::string_view v,
                             std::uint64_t) -> PyObject* {
    const PyGraph& g = graph_of(self);
    auto it = g.edge_py_attrs.find(PyGraph::edge_key_view(u, v));
    return it == g.edge_py_attrs.end() ? nullptr : it->second.get();
  };
  hooks.edge_attr_py_value = [](PyObject* self, std::string_view u, std::string_view v, std::string_view name,
                                PyObject** out) -> int {
    auto value = graph_of(self).edge_attr_py_value(u, v, name);
    if (!value) {
      std::move(value).error().restore();
      return -1;
    }
    *out = value->release();
    return 0;
  };
  hooks.edges_dirty = [](PyObject* self) { return graph_of(self).edges_dirty.load(); };
  hooks.has_live_node_attrs = [](PyObject* self) { return !graph_of(self).node_py_attrs.empty(); };
  return hooks;
}

}  // namespace _vko::bridge
