// The bridge hooks of the class MultiGraph. The bridge holds a shared borrow
// of the object whenever it calls them.
#include "python/bridge/class_hooks.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko::bridge {

namespace {

PyMultiGraph& multigraph_of(PyObject* self) { return py::value_of<PyMultiGraph>(self); }

PyObject* release_or_null(py::PyResult r) {
  if (!r) {
    std::move(r).error().restore();
    return nullptr;
  }
  return r->release();
}

}  // namespace

GraphClassHooks with_multigraph_bridge_hooks(GraphClassHooks hooks) {
  hooks.store = [](PyObject* self) -> const void* { return &multigraph_of(self).inner; };
  hooks.projection_cache = [](PyObject* self) { return &multigraph_of(self).projection_cache; };
  hooks.py_node_key = [](PyObject* self, std::string_view key) {
    return release_or_null(multigraph_of(self).py_node_key(key));
  };
  hooks.node_key = [](PyObject* self, std::string_view key) -> PyObject* {
    const PyMultiGraph& g = multigraph_of(self);
    auto it = g.node_key_map.find(key);
    return it == g.node_key_map.end() ? nullptr : it->second.get();
  };
  hooks.py_row_key = [](PyObject* self, std::string_view u, std::string_view v, bool) {
    return release_or_null(multigraph_of(self).py_adj_key(u, v));
  };
  hooks.node_objects = [](PyObject* self) { return release_or_null(multigraph_of(self).cached_node_key_vec()); };
  hooks.live_node_attrs = [](PyObject* self, std::string_view key) -> PyObject* {
    const PyMultiGraph& g = multigraph_of(self);
    auto it = g.node_py_attrs.find(key);
    return it == g.node_py_attrs.end() ? nullptr : it->second.get();
  };
  hooks.live_edge_attrs = [](PyObject* self, std::string_view u, std::string_view v,
                             std::uint64_t key) -> PyObject* {
    const PyMultiGraph& g = multigraph_of(self);
    if (g.edge_py_attrs.empty()) return nullptr;
    auto it = g.edge_py_attrs.find(PyMultiGraph::edge_key(u, v, key));
    return it == g.edge_py_attrs.end() ? nullptr : it->second.get();
  };
  hooks.edges_dirty = [](PyObject* self) { return multigraph_of(self).edges_dirty.load(); };
  hooks.has_live_node_attrs = [](PyObject* self) { return !multigraph_of(self).node_py_attrs.empty(); };
  return hooks;
}

}  // namespace _vko::bridge
