// The registration table of the chordal family, in module order.
#include "python/algorithms/chordal/register.hpp"

#include "python/algorithms/chordal/chordal.hpp"

namespace _vko::algorithms::chordal {

// Hands add_entries one entry per function of the family, each tying a body from chordal.hpp,
// fixed at compile time as a template argument, to its Python signature and doc text. The status
// comes back unchanged, so a failed registration reaches the caller.
py::Status register_chordal(PyObject* module) {
  return py::add_entries(module, {
      py::fn<&is_chordal>("is_chordal(g)", "Checks whether G is a chordal graph."),
      py::fn<&chordal_graph_cliques>("chordal_graph_cliques(g)", "Returns the maximal cliques of a chordal graph."),
      py::fn<&chordal_graph_treewidth>("chordal_graph_treewidth(g)", "Returns the treewidth of the chordal graph G."),
      py::fn<&is_at_free_accel>("is_at_free_accel(g)", "Check if a graph is AT-free."),
      py::fn<&find_asteroidal_triple_accel>("find_asteroidal_triple_accel(g)",
                                            "Find an asteroidal triple in the given graph."),
  });
}

}  // namespace _vko::algorithms::chordal
