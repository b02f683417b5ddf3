// The registration table of the cycles family, in module order.
#include "python/algorithms/cycles/register.hpp"

#include "python/algorithms/cycles/cycle_finding.hpp"

namespace _vko::algorithms::cycles {

// Adds the cycle functions to a Python module from one table and returns the status of add_entries
// unchanged, so a failure reaches the caller. Each entry binds a C++ function as a template
// argument and gives it a signature text and a docstring. The texts are plain strings that the
// compiler does not compare with the function bodies: minimum_cycle_basis reads the graph at
// position 0 and the weight at 1, and its text has to agree.
py::Status register_cycles(PyObject* module) {
  return py::add_entries(module, {
      py::fn<&find_cycle>("find_cycle(g)", "Return the edges of a cycle of the graph, searching neighbours in node order."),
      py::fn<&find_cycle_simple>("find_cycle_simple(g)",
                                 "Return the edges of a cycle found in row order, or None when there is none."),
      py::fn<&find_cycle_multigraph_simple>(
          "find_cycle_multigraph_simple(g)",
          "Return the keyed edges of a cycle of a multigraph found in row order, or None when there is none."),
      py::fn<&minimum_cycle_basis>("minimum_cycle_basis(g, weight=None)",
                                   "Return a minimum weight cycle basis for an undirected simple graph.\n"
                                   "Raises PlexanthNotImplemented for a DiGraph, MultiGraph or MultiDiGraph."),
      py::fn<&cycle_basis>("cycle_basis(g, root=None)",
                           "Return a list of cycles forming a basis for the cycle space.\n"
                           "Raises PlexanthNotImplemented for a DiGraph or MultiDiGraph."),
      py::fn<&girth>("girth(g)", ""),
      py::fn<&simple_cycles>("simple_cycles(g)", "Return every elementary circuit of a directed graph."),
  });
}

}  // namespace _vko::algorithms::cycles
