// The registration table of the basic family, in module order.
#include "python/algorithms/basic/register.hpp"

#include "python/algorithms/basic/basic.hpp"

namespace _vko::algorithms::basic {

// The bodies fetch arguments by position, so the order in each signature string has to agree with
// them: common_neighbors reads g, u and v at 0, 1 and 2, and greedy_tsp_native reads weight at 1
// and source at 2. Reordering the text without changing the body would hand over the wrong values.
py::Status register_basic(PyObject* module) {
  // The default "weight" of greedy_tsp_native stands both in its signature string and in its body,
  // so a change to one needs the same change to the other. Five entries, the four degree-sequence
  // tests and is_tournament, give no docstring. The list is registered in one call and its status
  // is returned unchanged.
  return py::add_entries(module, {
      py::fn<&density>("density(g)",
                       "Return the density of the graph.\n"
                       "Undirected: 2m / (n(n-1)).\n"
                       "Directed: m / (n(n-1))."),
      py::fn<&is_empty>("is_empty(g)", "Return whether the graph has no edges."),
      py::fn<&isolates>("isolates(g)", "Return a list of isolate nodes."),
      py::fn<&number_of_isolates>("number_of_isolates(g)", "Return the number of isolate nodes."),
      py::fn<&is_isolate>("is_isolate(g, node)", "Return True if `node` is an isolate (degree 0)."),
      py::fn<&non_edges>("non_edges(g)", "Return all non-edges of the graph."),
      py::fn<&non_neighbors>("non_neighbors(g, v)", "Return the non-neighbors of a node."),
      py::fn<&common_neighbors>("common_neighbors(g, u, v)", "Return the common neighbors of u and v in the graph."),
      py::fn<&all_neighbors_directed_accel>("all_neighbors_directed_accel(g, node)",
                                            "Return all neighbors of a node in a directed graph."),
      py::fn<&nodes_with_selfloops_accel>("nodes_with_selfloops_accel(g)", "Nodes with self-loops."),
      py::fn<&selfloop_edges_accel>("selfloop_edges_accel(g)", "Return self-loop edges."),
      py::fn<&number_of_selfloops_accel>("number_of_selfloops_accel(g)", "Count self-loops."),
      py::fn<&multigraph_number_of_selfloops_accel>(
          "multigraph_number_of_selfloops_accel(g)",
          "Count self-loops in a MultiGraph or MultiDiGraph without materializing edges."),
      py::fn<&is_graphical>("is_graphical(sequence)"),
      py::fn<&is_digraphical>("is_digraphical(sequence)"),
      py::fn<&is_multigraphical>("is_multigraphical(sequence)"),
      py::fn<&is_pseudographical>("is_pseudographical(sequence)"),
      py::fn<&is_bipartite>("is_bipartite(g)", "Return True if the graph is bipartite."),
      py::fn<&bipartite_sets>("bipartite_sets(g)", "Return the two bipartite node sets."),
      py::fn<&is_tournament>("is_tournament(g)"),
      py::fn<&greedy_tsp_native>("greedy_tsp_native(g, weight=\"weight\", source=None)",
                                 "Native nearest-neighbour greedy TSP heuristic."),
  });
}

}  // namespace _vko::algorithms::basic
