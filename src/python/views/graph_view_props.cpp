// The Graph properties that hand out live views (nodes, edges, degree, adj)
// and G[n]. Each access makes a new view, except G.adj: the graph keeps the
// first AdjacencyView made for it, so G.adj is G.adj.
#include "python/binding/binding.hpp"
#include "python/graph/py_graph.hpp"
#include "python/views/graph_views.hpp"

namespace _vko::views {

namespace {

using py::Borrow;

py::PyResult nodes_getter(py::Self<PyGraph> self) { return make_node_view(self.object(), NodeViewData{}); }

py::PyResult edges_getter(py::Self<PyGraph> self) { return EdgeView::make(self.object(), NodeViewData{}); }

py::PyResult degree_getter(py::Self<PyGraph> self) { return DegreeView::make(self.object()); }

py::PyResult adj_getter(py::Self<PyGraph> self) {
  InstanceDictGc* gc = self->instance_dict.get();
  if (!gc) return py::Class<AdjacencyView>::create(AdjacencyView{self.owned()});
  {
    std::lock_guard lock(gc->guard_mutex);
    if (gc->guarded) return gc->guarded;
  }
  VKO_TRY(py::Owned view, py::Class<AdjacencyView>::create(AdjacencyView{self.owned()}));
  std::lock_guard lock(gc->guard_mutex);
  if (!gc->guarded) gc->guarded = view;
  return gc->guarded;
}

py::PyResult getitem(PyObject* self, PyObject* n) { return graph_row_view(self, n); }

void describe_view_properties(py::ClassBuilder<PyGraph>& c) {
  c.getter<&nodes_getter>("nodes", "A NodeView of the graph's nodes.")
      .getter<&edges_getter>("edges", "An EdgeView of the graph's edges.")
      .getter<&degree_getter>("degree", "A DegreeView of the graph's node degrees.")
      .getter<&adj_getter>("adj", "The graph's AdjacencyView.")
      .slot(Py_mp_subscript, reinterpret_cast<void*>(&binary_slot<&getitem, Borrow::Shared>));
}

const bool registered_graph_view_props = add_graph_methods(&describe_view_properties);

}  // namespace

}  // namespace _vko::views
