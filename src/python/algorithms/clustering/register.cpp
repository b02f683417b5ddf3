/*
 * Makes the clustering, triangle and degree-structure functions callable from Python by tying each
 * C++ body to a signature text and a help text in one table. The bodies are declared in two
 * headers, clustering.hpp for the entries down to all_triangles and degree_structure.hpp for those
 * from average_neighbor_degree on. Nothing is computed and no state is kept here: the module
 * object comes in, add_entries receives it with the table, and the outcome goes back to the
 * caller.
 */
#include "python/algorithms/clustering/register.hpp"

#include "python/algorithms/clustering/clustering.hpp"
#include "python/algorithms/clustering/degree_structure.hpp"
#include "python/binding/binding.hpp"

namespace _vko::algorithms::clustering {

// The whole family goes to add_entries in one call and its status is returned unchanged, so a
// failed registration reaches whoever is building the module instead of being dropped here.
py::Status register_clustering(PyObject* module) {
  // The compiler checks the function address in an entry but not the two strings beside it, so a
  // changed parameter list has to be carried into the signature text by hand. By their help texts
  // the two subset entries treat unknown nodes differently: square_clustering_fast_subset covers
  // just the given nodes that are in the graph, while generalized_degree_accel_subset answers {}
  // for a non-node.
  return py::add_entries(module, {
      py::fn<&triangles>("triangles(g)", "Number of triangles through each node of an undirected graph."),
      py::fn<&clustering>("clustering(g)", "Local clustering coefficient of each node (Graph or DiGraph)."),
      py::fn<&clustering_accel>("clustering_accel(g)",
                                "Local clustering coefficient of each node of the undirected simple graph."),
      py::fn<&average_clustering>("average_clustering(g)", "Mean local clustering coefficient (Graph or DiGraph)."),
      py::fn<&average_clustering_accel>("average_clustering_accel(g)",
                                        "Mean local clustering coefficient of the undirected simple graph."),
      py::fn<&transitivity>("transitivity(g)", "Fraction of closed wedges of a Graph."),
      py::fn<&transitivity_accel>("transitivity_accel(g)", "Fraction of closed wedges of the undirected simple graph."),
      py::fn<&approx_average_clustering>("approx_average_clustering(g, trials, seed)",
                                         "Average clustering estimated from `trials` seeded wedge samples."),
      py::fn<&all_triangles>("all_triangles(g)", "Every triangle once, as a 3-tuple of nodes."),
      py::fn<&average_neighbor_degree>("average_neighbor_degree(g)", "Mean degree of the neighbours of each node."),
      py::fn<&average_degree_connectivity>("average_degree_connectivity(g)",
                                           "Mean neighbour degree of the nodes of each degree."),
      py::fn<&square_clustering>("square_clustering(g)", "Return the square clustering coefficient for each node."),
      py::fn<&square_clustering_accel>("square_clustering_accel(g)", "Return square clustering for each node."),
      py::fn<&square_clustering_fast>("square_clustering_fast(g)",
                                      "Square clustering of each node; the int 0 where no square can close."),
      py::fn<&square_clustering_fast_subset>("square_clustering_fast_subset(g, nodes)",
                                             "Square clustering of the given nodes that are in the graph."),
      py::fn<&generalized_degree_accel>("generalized_degree_accel(g)", "Return generalized degree for each node."),
      py::fn<&generalized_degree_accel_subset>("generalized_degree_accel_subset(g, nodes)",
                                               "Generalized degree of each given node ({} for a non-node)."),
      py::fn<&is_regular>("is_regular(g)", "Whether every node has the same degree."),
      py::fn<&is_k_regular>("is_k_regular(g, k)", "Whether every node has degree k."),
      py::fn<&is_distance_regular>("is_distance_regular(g)", "Whether the graph is distance-regular."),
      py::fn<&is_strongly_regular_accel>("is_strongly_regular_accel(g)", "Check if graph is strongly regular."),
      py::fn<&global_parameters_accel>("global_parameters_accel(g)",
                                       "Return global parameters (b, c) of a distance-regular graph."),
      py::fn<&rich_club_coefficient>("rich_club_coefficient(g)", "Compute the rich-club coefficient for the graph."),
      py::fn<&s_metric>("s_metric(g)", "Compute the s-metric of a graph."),
      py::fn<&degree_histogram>("degree_histogram(g)", "Number of nodes of each degree (None unless a Graph)."),
  });
}

}  // namespace _vko::algorithms::clustering
