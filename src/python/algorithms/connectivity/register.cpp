// The registration table of the connectivity family, in module order.
#include "python/algorithms/connectivity/register.hpp"

#include "python/algorithms/connectivity/connectivity.hpp"

namespace _vko::algorithms::connectivity {

// Hands the whole table to add_entries in one call and returns its status unchanged, so a failure
// there reaches the caller of this function.
py::Status register_connectivity(PyObject* module) {
  // Each row binds a function, given as a template argument, to its Python signature and
  // docstring. The bodies read their arguments by index, so the order in the signature text has to
  // match them: edge_disjoint_paths_accel reads g at 0, source at 1 and target at 2. The defaults
  // have to agree as well: stoer_wagner itself falls back to "weight" at index 1, and
  // all_pairs_node_connectivity_accel takes a missing nbunch to mean the whole graph.
  return py::add_entries(module, {
      py::fn<&node_connectivity>("node_connectivity(g, s=None, t=None)",
                                 "Return the node connectivity of s and t, or of the whole graph."),
      py::fn<&minimum_node_cut>("minimum_node_cut(g, s=None, t=None, flow_func=None)",
                                "Return a minimum node cut separating s and t, or disconnecting the graph."),
      py::fn<&global_node_connectivity>("global_node_connectivity(g)",
                                        "Return the node connectivity of the whole graph."),
      py::fn<&average_node_connectivity>("average_node_connectivity(g)",
                                         "Return the mean local node connectivity over pairs of nodes."),
      py::fn<&edge_connectivity>("edge_connectivity(g, s=None, t=None, cutoff=None)",
                                 "Return the edge connectivity of s and t, or of the whole graph."),
      py::fn<&is_k_edge_connected>("is_k_edge_connected(g, k)",
                                   "Return whether an undirected graph is k-edge-connected."),
      py::fn<&edge_disjoint_paths_accel>("edge_disjoint_paths_accel(g, source, target)",
                                         "Return a largest family of source-target paths sharing no edge."),
      py::fn<&node_disjoint_paths_accel>(
          "node_disjoint_paths_accel(g, source, target)",
          "Return a largest family of source-target paths sharing no node but their ends."),
      py::fn<&all_pairs_node_connectivity_accel>(
          "all_pairs_node_connectivity_accel(g, nbunch=None)",
          "Return {(u, v): node connectivity} over the pairs of the graph, or approximate over those of nbunch."),
      py::fn<&approx_local_node_connectivity_undirected_accel>(
          "approx_local_node_connectivity_undirected_accel(g, source, target, cutoff=None)",
          "Return a lower bound of the node connectivity of source and target found by disjoint searches."),
      py::fn<&stoer_wagner>("stoer_wagner(g, weight=\"weight\")",
                            "Return (cut_value, (side, other_side)) of a global minimum edge cut."),
      py::fn<&stoer_wagner_phases>(
          "stoer_wagner_phases(g, weight=\"weight\")",
          "Return (cut_value, contractions, best_phase, copy_nodes) of the Stoer-Wagner phases."),
  });
}

}  // namespace _vko::algorithms::connectivity
