/*
 * Connects the Python names of the triad, reciprocity and structural-hole functions to their C++
 * bodies. Each entry pairs a function pointer, passed as a template argument, with a signature
 * text and a docstring, and the whole list goes to py::add_entries in one call. The bodies check
 * the graph class themselves, so the table makes no distinction between classes.
 */
#include "python/algorithms/triads/register.hpp"

#include "python/algorithms/triads/triads.hpp"
#include "python/binding/binding.hpp"

namespace _vko::algorithms::triads {

// Hands back the status of py::add_entries unchanged, so a failed registration reaches the caller
// instead of leaving a half-filled module unnoticed.
py::Status register_triads(PyObject* module) {
  // The bodies read their arguments by position, so the order in a signature text has to match
  // them: triad_type_accel takes u, v and w from positions 1 to 3, and reciprocity treats a
  // missing position 1 as nodes=None.
  return py::add_entries(module, {
      py::fn<&triad_type_accel>("triad_type_accel(g, u, v, w)", "Classify the triad type of three nodes."),
      py::fn<&all_triads_accel>("all_triads_accel(g)", "Enumerate all non-null triads in a directed graph."),
      py::fn<&triadic_census_accel>("triadic_census_accel(g)", "Return the triadic census of a directed graph."),
      py::fn<&reciprocity>("reciprocity(g, nodes=None)",
                           "Compute the reciprocity for nodes in a directed graph.\n\n"
                           "If nodes is None, computes for all nodes. A single node gives a float, an "
                           "iterable of nodes a dict node -> float (0.0 for a node not in the graph)."),
      py::fn<&overall_reciprocity>("overall_reciprocity(g)",
                                   "Compute the overall reciprocity of a directed graph.\n\n"
                                   "The share of edges whose reverse edge exists; 0.0 without edges."),
      py::fn<&robins_alexander_counts>("robins_alexander_counts(g)",
                                       "(four times the 4-cycles, ordered 3-paths) of a Graph; None otherwise."),
      py::fn<&constraint_accel>("constraint_accel(g)", "Return Burt's constraint for each node."),
      py::fn<&constraint_directed_accel>("constraint_directed_accel(g)",
                                         "Return Burt's constraint for each node of a directed graph "
                                         "(NaN for a node without successors)."),
      py::fn<&local_constraint_accel>("local_constraint_accel(g, u, v)",
                                      "Return local constraint of u with respect to v."),
      py::fn<&effective_size_accel>("effective_size_accel(g)", "Return Burt's effective size for each node."),
      py::fn<&effective_size_directed_accel>("effective_size_directed_accel(g)",
                                             "Return Burt's effective size for unweighted simple directed graphs."),
  });
}

}  // namespace _vko::algorithms::triads
