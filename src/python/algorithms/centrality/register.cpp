// The registration table of the centrality family, in module order.
#include "python/algorithms/centrality/register.hpp"

#include "python/algorithms/centrality/centrality.hpp"

namespace _vko::algorithms::centrality {

// Adds the family to `module` and passes the status of add_entries back to the caller. The
// signature texts have to agree with the argument positions the functions read: load_centrality
// takes v at 1, cutoff at 2, normalized at 3 and weight at 4, in the order its text shows.
// Defaults need the same care. Its normalized=True is matched by get_or(3, true) in the function,
// whereas load_centrality_weighted reads normalized with a plain get and so shows no default.
// Moving or adding a parameter means changing both places.
py::Status register_centrality(PyObject* module) {
  // Each entry takes a function's address as a template argument, which is why the templated
  // kernels are wrapped in plain named functions such as in_degree_centrality. Results differ in
  // kind, so entries are not interchangeable: the two arm entries return a count of scores, the
  // reaching and group entries a float, voterank a list, and the dispersion entries dicts. Some
  // accel entries, such as group_betweenness_centrality_accel and dispersion_node_accel, can
  // return None instead of raising, and a Python caller must handle that before using the value.
  return py::add_entries(module, {
      py::fn<&betweenness_centrality>(
          "betweenness_centrality(g, k=None, normalized=True, weight=None, endpoints=False, seed=None)",
          "Shortest-path betweenness centrality of every node (hop counts, or the edge attribute `weight`)."),
      py::fn<&betweenness_centrality_sampled_accel>(
          "betweenness_centrality_sampled_accel(g, sources, normalized=True, endpoints=False)",
          "Betweenness estimated from the given source nodes, rescaled to the full measure; None when no "
          "source is a node."),
      py::fn<&betweenness_centrality_subset_accel>(
          "betweenness_centrality_subset_accel(g, sources, targets, normalized=False)",
          "Betweenness over shortest paths from `sources` to `targets` only."),
      py::fn<&betweenness_centrality_subset_weighted_accel>(
          "betweenness_centrality_subset_weighted_accel(g, sources, targets, weight, normalized=False)",
          "Weighted betweenness over shortest paths from `sources` to `targets` only."),
      py::fn<&edge_betweenness_centrality>(
          "edge_betweenness_centrality(g)", "Return the edge betweenness centrality for all edges."),
      py::fn<&edge_betweenness_centrality_weighted>(
          "edge_betweenness_centrality_weighted(g, weight)",
          "Weighted edge betweenness centrality (normalized)."),
      py::fn<&edge_betweenness_centrality_subset_accel>(
          "edge_betweenness_centrality_subset_accel(g, sources, targets, normalized=False)",
          "Edge betweenness centrality restricted to source/target node subsets (unweighted)."),
      py::fn<&edge_betweenness_centrality_subset_weighted_accel>(
          "edge_betweenness_centrality_subset_weighted_accel(g, sources, targets, weight, normalized=False)",
          "Weighted subset edge betweenness."),
      py::fn<&percolation_centrality_weighted>(
          "percolation_centrality_weighted(g, weight, states)",
          "Weighted percolation centrality; `states` holds one percolation state per node, in node order."),
      py::fn<&group_betweenness_centrality_accel>(
          "group_betweenness_centrality_accel(g, group)",
          "Normalized group betweenness of `group` (hop counts); None for directed graphs."),
      py::fn<&load_centrality>(
          "load_centrality(g, v=None, cutoff=None, normalized=True, weight=None)",
          "Load centrality of every node (hop counts); only the default v, cutoff and weight."),
      py::fn<&load_centrality_weighted>(
          "load_centrality_weighted(g, weight, value_rank, normalized)",
          "Weighted load centrality; `value_rank` gives each node's rank in the sorted order of the nodes."),
      py::fn<&closeness_centrality>("closeness_centrality(g)",
                                    "Return the closeness centrality for all nodes."),
      py::fn<&harmonic_centrality>("harmonic_centrality(g)",
                                   "Return the harmonic centrality for all nodes."),
      py::fn<&_closeness_centrality_arm>("_closeness_centrality_arm(g, arm)", ""),
      py::fn<&_harmonic_centrality_arm>("_harmonic_centrality_arm(g, arm)", ""),
      py::fn<&degree_centrality>("degree_centrality(g)", "Return the degree centrality for all nodes."),
      py::fn<&in_degree_centrality>("in_degree_centrality(g)",
                                               "Return the in-degree centrality for all nodes."),
      py::fn<&out_degree_centrality>("out_degree_centrality(g)",
                                              "Return the out-degree centrality for all nodes."),
      py::fn<&in_degree_centrality_kernel_ab>("in_degree_centrality_kernel_ab(g)",
                                              "Return the in-degree centrality through the core kernel."),
      py::fn<&degree_centrality_directed_kernel_ab>(
          "degree_centrality_directed_kernel_ab(g)",
          "Return the directed degree centrality through the core kernel."),
      py::fn<&local_reaching_centrality>("local_reaching_centrality(g, v)",
                                         "Return the local reaching centrality of a node."),
      py::fn<&global_reaching_centrality>("global_reaching_centrality(g)",
                                          "Return the global reaching centrality."),
      py::fn<&voterank>("voterank(g, number_of_nodes=None)",
                        "Return a list of nodes in decreasing voterank order."),
      py::fn<&group_degree_centrality>("group_degree_centrality(g, s)",
                                       "Return the group degree centrality of a set of nodes."),
      py::fn<&group_in_degree_centrality>("group_in_degree_centrality(g, s)",
                                                     "Return the group in-degree centrality of a set of nodes."),
      py::fn<&group_out_degree_centrality>("group_out_degree_centrality(g, s)",
                                                    "Return the group out-degree centrality of a set of nodes."),
      py::fn<&group_closeness_centrality_accel>("group_closeness_centrality_accel(g, group)",
                                                "Return the group closeness centrality of a group of nodes."),
      py::fn<&dispersion_full_accel>("dispersion_full_accel(g, alpha, b, c)",
                                     "Return the dispersion of every node and neighbour pair."),
      py::fn<&dispersion_node_accel>("dispersion_node_accel(g, u, alpha, b, c)",
                                     "Return the dispersion of one node and each of its neighbours."),
  });
}

}  // namespace _vko::algorithms::centrality
