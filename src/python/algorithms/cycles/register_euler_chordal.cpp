// The registration table of the Eulerian, chordal and asteroidal-triple
// functions, in module order.
#include "python/algorithms/cycles/register_euler_chordal.hpp"

namespace _vko::algorithms::cycles {

// Hands one fixed table of graph tests, tours and clique functions to add_entries and passes its
// status back to the caller. The functions are declared in the matching header and share one
// shape, taking py::Args and returning py::PyResult, which lets a single template wrap them. The
// signature texts are separate from the bodies, so a change to an argument or a default such as
// source=None has to be made in both places.
py::Status register_cycles_euler_chordal(PyObject* module) {
  return py::add_entries(module, {
      py::fn<&is_eulerian>("is_eulerian(g)", "Returns True if and only if `G` is Eulerian."),
      py::fn<&has_eulerian_path>("has_eulerian_path(g)", "Return True iff `G` has an Eulerian path."),
      py::fn<&is_semieulerian>("is_semieulerian(g)", "Return True iff `G` is semi-Eulerian."),
      py::fn<&eulerian_path>("eulerian_path(g, source=None)", "Return an Eulerian path of `G` as a list of edges."),
      py::fn<&eulerian_circuit>("eulerian_circuit(g, source=None)",
                                "Return an Eulerian circuit of `G` as a list of edges."),
      py::fn<&is_chordal>("is_chordal(g)", "Checks whether G is a chordal graph."),
      py::fn<&chordal_graph_cliques>("chordal_graph_cliques(g)", "Returns the maximal cliques of a chordal graph."),
      py::fn<&chordal_graph_treewidth>("chordal_graph_treewidth(g)", "Returns the treewidth of the chordal graph G."),
      py::fn<&is_at_free_accel>("is_at_free_accel(g)", "Check if a graph is AT-free."),
      py::fn<&find_asteroidal_triple_accel>("find_asteroidal_triple_accel(g)",
                                            "Find an asteroidal triple in the given graph."),
  });
}

}  // namespace _vko::algorithms::cycles
