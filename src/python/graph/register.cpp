// The Graph class record (the describers each file of this folder adds, then
// the batch methods) and the Graph's module functions, in module order.
#include "python/classes/method_registry.hpp"
#include "python/graph/graph_batch.hpp"
#include "python/graph/graph_query_functions.hpp"
#include "python/graph/py_graph.hpp"
#include "python/lib/registry.hpp"

namespace _vko {

void PyGraph::describe(py::ClassBuilder<PyGraph>& c) {
  c.name("quorbel_plexanth._vko.Graph")
      .doc("An undirected simple graph whose nodes are hashable Python objects.")
      .flags(py::Subclassable)
      .constructor<&PyGraph::create>("Graph(incoming_graph_data=None, **attr)")
      .init_after_constructor();
  MethodDescribers<PyGraph>::run(c);
  describe_batch_methods(c);
}

py::Status register_graph_functions(PyObject* module) {
  return py::add_entries(module, {
      py::fn<&edges_nbunch_data>("edges_nbunch_data(g, nbunch, with_data)",
                                 "Edges at the listed nodes, each once, for a Graph."),
      py::fn<&edges_nbunch_count>("edges_nbunch_count(g, nbunch)",
                                  "The number of edges edges_nbunch_data lists."),
  });
}

}  // namespace _vko
