// MultiGraphDegreeView (G.degree of a MultiGraph) and MultiAdjacencyLenView.
// Degrees are read from the store: every parallel edge counts, and a self-loop
// counts twice.
#include <string>
#include <string_view>

#include "python/binding/binding.hpp"
#include "python/lib/edge_key.hpp"
#include "python/lib/node_key.hpp"
#include "python/multigraph/py_multigraph.hpp"
#include "python/views/multigraph_views.hpp"

namespace _vko::views {

namespace {

using py::Borrow;

std::size_t degree_of(const PyMultiGraph& g, std::string_view n) {
  std::size_t d = 0;
  if (auto nbrs = g.inner.neighbors(n)) {
    for (std::string_view w : *nbrs) {
      const std::size_t m = g.inner.edge_keys_vec(n, w).size();
      d += w == n ? 2 * m : m;
    }
  }
  return d;
}

py::Result<Py_ssize_t> degree_len(py::Self<MultiGraphDegreeView> self) {
  VKO_TRY(auto g, share_graph<PyMultiGraph>(self->graph.get()));
  return static_cast<Py_ssize_t>(g->inner.node_count());
}

// The degree of node n; KeyError(n) when n is no node (also when unhashable).
py::PyResult degree_getitem(PyObject* self, PyObject* n) {
  VKO_TRY(auto g, share_graph<PyMultiGraph>(py::value_of<MultiGraphDegreeView>(self).graph.get()));
  std::optional<std::string> key = node_key_to_string(n);
  if (!key) return py::Error::raised();
  if (!g->inner.contains(*key)) return missing_key_error(n);
  return py::take(PyLong_FromSize_t(degree_of(*g, *key)));
}

// A snapshot of (node, degree) pairs in node order.
py::PyResult degree_iter(py::Self<MultiGraphDegreeView> self) {
  py::Owned list;
  {
    VKO_TRY(auto g, share_graph<PyMultiGraph>(self->graph.get()));
    VKO_TRY(list, py::take(PyList_New(0)));
    for (std::string_view u : g->inner.nodes_ordered()) {
      VKO_TRY(py::Owned node, g->py_node_key(u));
      VKO_TRY(py::Owned d, py::take(PyLong_FromSize_t(degree_of(*g, u))));
      VKO_TRY(py::Owned pair, py::take(PyTuple_Pack(2, node.get(), d.get())));
      VKO_CHECK(py::check(PyList_Append(list.get(), pair.get())));
    }
  }
  return NodeIterator::make(std::move(list));
}

py::PyResult degree_getter(py::Self<PyMultiGraph> self) {
  return py::Class<MultiGraphDegreeView>::create(MultiGraphDegreeView{self.owned()});
}

void describe_degree_hook(py::ClassBuilder<PyMultiGraph>& c) {
  c.getter<&degree_getter>("degree", "A MultiGraphDegreeView of the graph's node degrees.");
}

const bool registered = add_multigraph_methods(&describe_degree_hook);

py::Result<Py_ssize_t> adjlen_len(py::Self<MultiAdjacencyLenView> self) {
  if (!self->graph) return 0;
  VKO_TRY(auto g, share_graph<PyMultiGraph>(self->graph.get()));
  return static_cast<Py_ssize_t>(g->inner.node_count());
}

}  // namespace

int MultiGraphDegreeView::traverse(visitproc visit, void* arg) {
  Py_VISIT(graph.get());
  return 0;
}

void MultiGraphDegreeView::describe(py::ClassBuilder<MultiGraphDegreeView>& c) {
  c.name("quorbel_plexanth.MultiGraphDegreeView")
      .doc("A view of the node degrees of a MultiGraph.")
      .len<&degree_len>()
      .iter<&degree_iter>()
      .slot(Py_mp_subscript, reinterpret_cast<void*>(&binary_slot<&degree_getitem, Borrow::Shared>));
}

py::Result<MultiAdjacencyLenView> MultiAdjacencyLenView::create(py::Args& a) {
  VKO_TRY(py::Borrowed graph, a.get<py::InstanceOf<PyMultiGraph>>(0));
  return MultiAdjacencyLenView{py::Owned::borrow(graph)};
}

int MultiAdjacencyLenView::traverse(visitproc visit, void* arg) {
  Py_VISIT(graph.get());
  return 0;
}

void MultiAdjacencyLenView::clear() { py::Owned dropped = std::move(graph); }

void MultiAdjacencyLenView::describe(py::ClassBuilder<MultiAdjacencyLenView>& c) {
  c.name("quorbel_plexanth.MultiAdjacencyLenView")
      .constructor<&MultiAdjacencyLenView::create>("MultiAdjacencyLenView(graph)")
      .len<&adjlen_len>();
}

}  // namespace _vko::views
