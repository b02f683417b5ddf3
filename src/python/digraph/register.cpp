// The DiGraph class record (the describers each file of this folder adds) and
// the DiGraph's module functions, in module order.
#include "python/binding/binding.hpp"
#include "python/classes/method_registry.hpp"
#include "python/digraph/digraph_functions.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/lib/registry.hpp"

namespace _vko::digraph {

void PyDiGraph::describe(py::ClassBuilder<PyDiGraph>& c) {
  c.name("quorbel_plexanth._vko.DiGraph")
      .doc("A directed simple graph whose nodes are hashable Python objects.")
      .flags(py::Subclassable)
      .constructor<&PyDiGraph::create>("DiGraph(incoming_graph_data=None, **attr)")
      .init_after_constructor();
  MethodDescribers<PyDiGraph>::run(c);
}

py::Status register_digraph_functions(PyObject* module) {
  return py::add_entries(module, {
      py::fn<&digraph_absorb_graph_bidirected>("digraph_absorb_graph_bidirected(dg, g)",
                                               "Fill a new DiGraph from a Graph, each edge as two arcs."),
  });
}

}  // namespace _vko::digraph
