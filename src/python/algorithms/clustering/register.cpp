#include "python/algorithms/clustering/register.hpp"

#include "python/algorithms/clustering/clustering.hpp"
#include "python/binding/binding.hpp"

namespace _vko::algorithms::clustering {

py::Status register_clustering(PyObject* module) {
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
  });
}

}  // namespace _vko::algorithms::clustering
