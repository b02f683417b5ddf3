// The registration table of the distance family, in module order.
#include "python/algorithms/distance/register.hpp"

#include "python/algorithms/distance/distance.hpp"

namespace _vko::algorithms::distance {

// Adds the distance measures to a Python module, from eccentricity and its relatives through the
// Wiener-type indices to path averages and efficiency. Each entry joins a function from
// distance.hpp with the signature and docstring Python users see, and add_entries takes the list
// as a whole. No graph is touched at this point. The resulting status goes straight back to the
// caller.
py::Status register_distance(PyObject* module) {
  // The Python name comes from the signature text and may differ from the C++ name:
  // distance_measures_arm and average_shortest_path_length_arm get a leading underscore. Parameter
  // order has to match the positions read in the bodies. In closeness_vitality, for example, node
  // is 1, weight is 2 and wiener_index is 3, and the parameters with a None default are those the
  // body reads with a.opt. Renaming a parameter here changes the text but not which position the
  // body reads.
  return py::add_entries(module, {
      py::fn<&eccentricity>("eccentricity(g)",
          "Return the eccentricity of every node as a dict {node: int}."),
      py::fn<&diameter>("diameter(g)", "Return the largest eccentricity."),
      py::fn<&radius>("radius(g)", "Return the smallest eccentricity."),
      py::fn<&center>("center(g)",
          "Return the nodes whose eccentricity equals the radius."),
      py::fn<&periphery>("periphery(g)",
          "Return the nodes whose eccentricity equals the diameter."),
      py::fn<&barycenter>("barycenter(g)",
          "Return the nodes with the least sum of hop distances to all nodes."),
      py::fn<&distance_measures_arm>("_distance_measures_arm(g, arm)",
          "Return the diameter computed on the given arm (auto, persource or chunked)."),
      py::fn<&wiener_index>("wiener_index(g, weight=None)",
          "Return the sum of shortest-path distances over all node pairs."),
      py::fn<&hyper_wiener_index_accel>("hyper_wiener_index_accel(g)",
          "Return the sum of d^2 + d over all node pairs (hop distances)."),
      py::fn<&hyper_wiener_index_weighted_accel>("hyper_wiener_index_weighted_accel(g, weight_attr)",
          "Return the sum of d^2 + d over all node pairs (weighted distances)."),
      py::fn<&schultz_index_accel>("schultz_index_accel(g)",
          "Return the Schultz index."),
      py::fn<&gutman_index_accel>("gutman_index_accel(g)",
          "Return the Gutman index."),
      py::fn<&harmonic_diameter_accel>("harmonic_diameter_accel(g)",
          "Return the harmonic diameter."),
      py::fn<&closeness_vitality>("closeness_vitality(g, node=None, weight=None, wiener_index=None)",
          "Return the closeness vitality of one node, or of every node as a dict."),
      py::fn<&average_shortest_path_length>("average_shortest_path_length(g, weight=None, method=None)",
          "Return the average shortest path length."),
      py::fn<&average_shortest_path_length_arm>("_average_shortest_path_length_arm(g, arm)",
          "Return the unweighted average shortest path length computed on the given arm."),
      py::fn<&efficiency>("efficiency(g, u, v)", "Return the efficiency of a pair of nodes."),
      py::fn<&local_efficiency>("local_efficiency(g)",
          "Return the average local efficiency of the graph."),
      py::fn<&global_efficiency>("global_efficiency(g)",
          "Return the average global efficiency of the graph."),
  });
}

}  // namespace _vko::algorithms::distance
