// MultiGraphEdgeView: G.edges of a MultiGraph. A call snapshots the edges as
// the graph's own edge-list native lists them (the walk over nodes and rows,
// each edge once) and hands out an iterator guarded against node changes.
#include <string>

#include "python/binding/binding.hpp"
#include "python/lib/node_key.hpp"
#include "python/multigraph/py_multigraph.hpp"
#include "python/views/multigraph_views.hpp"

namespace _vko::views {

namespace {

using py::Borrow;

// The edge list of the class's own native (an instance attribute cannot
// replace it), wrapped in a guarded iterator.
py::PyResult edge_iterator(PyObject* graph, PyObject* data, PyObject* keys) {
  PyObject* cls = reinterpret_cast<PyObject*>(py::Class<PyMultiGraph>::type());
  VKO_TRY(py::Owned fn, py::take(PyObject_GetAttrString(cls, "_native_edge_view_list")));
  VKO_TRY(py::Owned list, py::take(PyObject_CallFunctionObjArgs(fn.get(), graph, data, keys, Py_None, nullptr)));
  VKO_TRY(IterGuard guard, make_guard(kMultiGraphKind, graph));
  return NodeIterator::make(std::move(list), std::move(guard));
}

// view(data=False, keys=False, default=None): `data` and `keys` must be
// bools (None included is refused); `default` is accepted and never read.
py::PyResult call(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* v[3];
  VKO_CHECK(parse_call_args(args, kwargs, "__call__", {"data", "keys", "default"}, v, true));
  VKO_TRY(bool data, bool_argument(v[0], "data", false));
  VKO_TRY(bool keys, bool_argument(v[1], "keys", false));
  return edge_iterator(py::value_of<MultiGraphEdgeView>(self).graph.get(), py::boolean(data).get(),
                       py::boolean(keys).get());
}

py::PyResult iter_slot(py::Self<MultiGraphEdgeView> self) {
  return edge_iterator(self->graph.get(), Py_False, Py_False);
}

py::Result<Py_ssize_t> len_slot(py::Self<MultiGraphEdgeView> self) {
  VKO_TRY(auto g, share_graph<PyMultiGraph>(self->graph.get()));
  return static_cast<Py_ssize_t>(g->inner.edge_count());
}

// (u, v) and (u, v, k) by a pair lookup; k names an edge as G[u][v][k] does,
// so 1, 1.0 and True agree and a key object such as "x" is found.
py::Result<bool> contains_slot(py::Self<MultiGraphEdgeView> self, py::Borrowed edge) {
  PyObject* e = edge.get();
  if (!PyTuple_Check(e)) return py::Error::type_error("edge must be a tuple");
  const Py_ssize_t n = PyTuple_Size(e);
  if (n < 2) return false;
  std::optional<std::string> u = node_key_to_string(PyTuple_GetItem(e, 0));
  if (!u) return py::Error::raised();
  std::optional<std::string> v = node_key_to_string(PyTuple_GetItem(e, 1));
  if (!v) return py::Error::raised();
  VKO_TRY(auto g, share_graph<PyMultiGraph>(self->graph.get()));
  if (!g->inner.has_edge(*u, *v)) return false;
  if (n == 2) return true;
  VKO_TRY(auto k, g->resolve_internal_edge_key(*u, *v, PyTuple_GetItem(e, 2)));
  return k && g->inner.edge_attrs(*u, *v, *k) != nullptr;
}

py::PyResult edges_getter(py::Self<PyMultiGraph> self) {
  return py::Class<MultiGraphEdgeView>::create(MultiGraphEdgeView{self.owned()});
}

void describe_edge_view_hook(py::ClassBuilder<PyMultiGraph>& c) {
  c.getter<&edges_getter>("edges", "A MultiGraphEdgeView of the graph's edges.");
}

const bool registered = add_multigraph_methods(&describe_edge_view_hook);

}  // namespace

int MultiGraphEdgeView::traverse(visitproc visit, void* arg) {
  Py_VISIT(graph.get());
  return 0;
}

void MultiGraphEdgeView::describe(py::ClassBuilder<MultiGraphEdgeView>& c) {
  c.name("quorbel_plexanth.MultiGraphEdgeView")
      .doc("A view of the edges of a MultiGraph.")
      .len<&len_slot>()
      .contains<&contains_slot>()
      .iter<&iter_slot>()
      .slot(Py_tp_call, reinterpret_cast<void*>(&call_slot<&call, Borrow::Shared>));
}

}  // namespace _vko::views
