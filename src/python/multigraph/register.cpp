// The MultiGraph class record (the describers each file of this folder adds)
// and the MultiGraph's module functions, in module order.
#include "python/binding/binding.hpp"
#include "python/classes/method_registry.hpp"
#include "python/lib/registry.hpp"
#include "python/multigraph/multigraph_functions.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko {

void PyMultiGraph::describe(py::ClassBuilder<PyMultiGraph>& c) {
  c.name("quorbel_plexanth._vko.MultiGraph")
      .doc("An undirected multigraph whose nodes are hashable Python objects and whose parallel "
           "edges are told apart by keys.")
      .flags(py::Subclassable)
      .constructor<&PyMultiGraph::create>("MultiGraph(incoming_graph_data=None, **attr)")
      .init_after_constructor();
  MethodDescribers<PyMultiGraph>::run(c);
}

py::Status register_multigraph_functions(PyObject* module) {
  return py::add_entries(module, {
      py::fn<&multigraph_absorb_graph>("multigraph_absorb_graph(mg, g)",
                                       "Fill a new MultiGraph from a Graph, every edge with the key 0."),
  });
}

}  // namespace _vko
