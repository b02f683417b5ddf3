// The bridge hooks of the class DiGraph. The bridge holds a shared borrow of
// the object whenever it calls them.
#include "python/bridge/class_hooks.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/digraph/py_digraph.hpp"

namespace _vko::bridge {

namespace {

using digraph::PyDiGraph;

// The reference leads into the Python object itself, so the store and cache pointers the hooks
// return are good only while that object lives.
PyDiGraph& digraph_of(PyObject* self) { return py::value_of<PyDiGraph>(self); }

// Turns a result into the C convention: success hands the caller a reference it must drop, failure
// sets the Python exception and gives null.
PyObject* release_or_null(py::PyResult r) {
  if (!r) {
    std::move(r).error().restore();
    return nullptr;
  }
  return r->release();
}

}  // namespace

GraphClassHooks with_digraph_bridge_hooks(GraphClassHooks hooks) {
  hooks.store = [](PyObject* self) -> const void* { return &digraph_of(self).inner; };
  hooks.projection_cache = [](PyObject* self) { return &digraph_of(self).projection_cache; };
  hooks.py_node_key = [](PyObject* self, std::string_view key) {
    return release_or_null(digraph_of(self).py_node_key(key));
  };
  // Unlike py_node_key this lends the map's own reference, and null means only that the key has no
  // entry; no exception is set.
  hooks.node_key = [](PyObject* self, std::string_view key) -> PyObject* {
    const PyDiGraph& g = digraph_of(self);
    auto it = g.node_key_map.find(key);
    return it == g.node_key_map.end() ? nullptr : it->second.get();
  };
  // The object under which v shows in u's successor row, or in u's
  // predecessor row when `pred`.
  hooks.py_row_key = [](PyObject* self, std::string_view u, std::string_view v, bool pred) {
    // The row's owner comes first in both calls: for an edge a -> b the predecessor side is asked
    // with u = b and v = a.
    const PyDiGraph& g = digraph_of(self);
    return release_or_null(pred ? g.py_pred_key(u, v) : g.py_succ_key(u, v));
  };
  hooks.has_row_display_keys = [](PyObject* self) {
    const PyDiGraph& g = digraph_of(self);
    return !g.succ_py_keys.empty() || !g.pred_py_keys.empty();
  };
  hooks.node_objects = [](PyObject* self) { return release_or_null(digraph_of(self).cached_node_key_vec()); };
  // A lookup only: a node without a dict gives null with no exception set, and the dict returned
  // stays owned by the map.
  hooks.live_node_attrs = [](PyObject* self, std::string_view key) -> PyObject* {
    const PyDiGraph& g = digraph_of(self);
    auto it = g.node_py_attrs.find(key);
    return it == g.node_py_attrs.end() ? nullptr : it->second.get();
  };
  // The last parameter, which picks a parallel edge, is ignored here. The pair is looked up as u,
  // v and not retried as v, u.
  hooks.live_edge_attrs = [](PyObject* self, std::string_view u, std::string_view v,
                             std::uint64_t) -> PyObject* {
    const PyDiGraph& g = digraph_of(self);
    auto it = g.edge_py_attrs.find(PyDiGraph::edge_key_view(u, v));
    return it == g.edge_py_attrs.end() ? nullptr : it->second.get();
  };
  // On -1 the exception is set and *out is left untouched, so the caller must test the return
  // value before reading it.
  hooks.edge_attr_py_value = [](PyObject* self, std::string_view u, std::string_view v, std::string_view name,
                                PyObject** out) -> int {
    auto value = digraph_of(self).edge_attr_py_value(u, v, name);
    if (!value) {
      std::move(value).error().restore();
      return -1;
    }
    *out = value->release();
    return 0;
  };
  hooks.edges_dirty = [](PyObject* self) { return digraph_of(self).edges_dirty.load(); };
  // Tells whether the map has entries, not whether the dicts hold anything: one node with an empty
  // dict is enough for true.
  hooks.has_live_node_attrs = [](PyObject* self) { return !digraph_of(self).node_py_attrs.empty(); };
  return hooks;
}

}  // namespace _vko::bridge
