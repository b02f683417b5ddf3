// The bridge hooks of the class Graph. The bridge holds a shared borrow of
// the object whenever it calls them.
#include "python/bridge/simple_class_hooks.hpp"
#include "python/classes/int_nodes.hpp"
#include "python/graph/py_graph.hpp"

namespace _vko::bridge {

namespace {

// An undirected row has no predecessor side.
struct GraphRowKey {
  py::PyResult operator()(const PyGraph& g, std::string_view u, std::string_view v, bool) const {
    return g.py_adj_key(u, v);
  }
  static bool has_keys(const PyGraph& g, bool) { return !g.adj_py_keys.empty(); }
};

}  // namespace

GraphClassHooks with_graph_bridge_hooks(GraphClassHooks hooks) {
  hooks = with_simple_class_bridge_hooks<PyGraph>(std::move(hooks), GraphRowKey{});
  // An edge whose weight waits in the column has its live dict made here
  // when the bridge hands it out: what Python sees must be the caller's
  // objects. Readers of values only ask the column.
  hooks.live_edge_attrs = [](PyObject* self, std::string_view u, std::string_view v, std::uint64_t) -> PyObject* {
    return py::value_of<PyGraph>(self).live_or_column_edge_dict(u, v);
  };
  hooks.column_weight_at = [](PyObject* self, std::size_t position, std::string_view name, PyObject** w) -> bool {
    const WeightColumn& column = py::value_of<PyGraph>(self).weight_column;
    if (!column.has(position)) return false;
    *w = column.value_for(position, name);
    return true;
  };
  return hooks;
}

}  // namespace _vko::bridge
