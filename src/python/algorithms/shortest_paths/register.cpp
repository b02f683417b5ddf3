// The registration table of the shortest_paths family, in module order.
#include "python/algorithms/shortest_paths/register.hpp"

#include "python/algorithms/shortest_paths/shortest_paths.hpp"

namespace _vko::algorithms::shortest_paths {

// Binds each Python-visible name to the C++ body given as the template argument of py::fn, then
// hands the whole table to py::add_entries in one call. That call's status is returned unchanged,
// so a failed registration reaches the code that sets up the module. Every body has the same
// shape, taking py::Args& and returning py::PyResult, and unpacks its own arguments; nothing is
// computed here. To add a function, declare such a body and give it an entry, with the name before
// the parenthesis in the text matching the name Python code calls.
py::Status register_shortest_paths(PyObject* module) {
  // The parameter order in each text must agree with the positions the body reads:
  // multidigraph_single_source takes g at 0, source at 1, weight at 2 and cutoff at 3, just as its
  // two entries list them. Defaults are stated twice, here and in the body, as with
  // weight="weight" and the fallback passed to get_or, so change both together. A parameter
  // without a default, such as weight in dijkstra_path_to_target, is one the caller has to supply.
  // The doc string may be empty or left out, as for bellman_ford_path and find_negative_cycle.
  return py::add_entries(module, {
      py::fn<&all_pairs_dijkstra>("all_pairs_dijkstra(g, weight=\"weight\")",
                                  "Return all-pairs Dijkstra distances and paths."),
      py::fn<&all_pairs_dijkstra_path>("all_pairs_dijkstra_path(g, weight=\"weight\")",
                                       "Return all-pairs shortest paths using Dijkstra."),
      py::fn<&all_pairs_dijkstra_path_length>("all_pairs_dijkstra_path_length(g, weight=\"weight\")",
                                              "Return all-pairs shortest path distances using Dijkstra."),
      py::fn<&dijkstra_path>("dijkstra_path(g, source, target, weight=\"weight\")",
                             "Return the shortest weighted path from source to target using Dijkstra."),
      py::fn<&dijkstra_path_length>("dijkstra_path_length(g, source, target, weight=\"weight\")",
                                    "Return the shortest path length from source to target using Dijkstra."),
      py::fn<&bidirectional_dijkstra>("bidirectional_dijkstra(g, source, target, weight=\"weight\")",
                                      "Return (distance, all_int, path) by a search from both ends."),
      py::fn<&dijkstra_path_to_target>(
          "dijkstra_path_to_target(g, source, target, weight)",
          "Return (length, all_int, path) or raise PlexanthNoPath; the caller has already validated the "
          "source and pushed edge-attribute edits to the store."),
      py::fn<&multidigraph_dijkstra_path_target>(
          "multidigraph_dijkstra_path_target(g, source, target, weight=\"weight\")", ""),
      py::fn<&multidigraph_dijkstra_path_length_target>(
          "multidigraph_dijkstra_path_length_target(g, source, target, weight=\"weight\")", ""),
      py::fn<&multidigraph_single_source_dijkstra_path_length>(
          "multidigraph_single_source_dijkstra_path_length(g, source, weight=\"weight\", cutoff=None)", ""),
      py::fn<&multidigraph_single_source_dijkstra>(
          "multidigraph_single_source_dijkstra(g, source, weight=\"weight\", cutoff=None)",
          "Return both weighted distances and paths from one MultiDiGraph source.\n\n"
          "The path-bearing sibling of multidigraph_single_source_dijkstra_path_length: its native walk "
          "already records each finalized node's predecessor, so the paths come at the cost of one list "
          "copy per node."),
      py::fn<&multi_source_dijkstra>("multi_source_dijkstra(g, sources, weight=\"weight\")",
                                     "Return (distances, paths) from the nearest of several sources."),
      py::fn<&multi_source_dijkstra_path_length>(
          "multi_source_dijkstra_path_length(g, sources, weight=\"weight\")",
          "Length-only form of multi_source_dijkstra: {node: distance} in finalize order."),
      py::fn<&single_source_dijkstra>("single_source_dijkstra(g, source, weight=\"weight\")",
                                      "Return (distances, paths) from a single source using Dijkstra."),
      py::fn<&single_source_dijkstra_path>("single_source_dijkstra_path(g, source, weight=\"weight\")",
                                           "Return paths from a single source using Dijkstra."),
      py::fn<&single_source_dijkstra_path_length>(
          "single_source_dijkstra_path_length(g, source, weight=\"weight\", cutoff=None)",
          "Return distances from a single source using Dijkstra."),
      py::fn<&single_target_dijkstra_path_length>(
          "single_target_dijkstra_path_length(g, target, weight=\"weight\", cutoff=None)",
          "Return weighted distances to a target in a directed graph using reverse Dijkstra."),
      py::fn<&dijkstra_predecessor_and_distance>(
          "dijkstra_predecessor_and_distance(g, source, weight=\"weight\", cutoff=None)",
          "Return predecessor lists and distances from a single source using Dijkstra."),
      py::fn<&bellman_ford_path>("bellman_ford_path(g, source, target, weight=\"weight\")"),
      py::fn<&bellman_ford_path_length>("bellman_ford_path_length(g, source, target, weight=\"weight\")",
                                        "Return the shortest path length from source to target using Bellman-Ford."),
      py::fn<&single_source_bellman_ford>("single_source_bellman_ford(g, source, weight=\"weight\")",
                                          "Return (distances, paths) from a single source using Bellman-Ford."),
      py::fn<&single_source_bellman_ford_path>("single_source_bellman_ford_path(g, source, weight=\"weight\")",
                                               "Return paths from a single source using Bellman-Ford."),
      py::fn<&single_source_bellman_ford_path_length>(
          "single_source_bellman_ford_path_length(g, source, weight=\"weight\")",
          "Return distances from a single source using Bellman-Ford."),
      py::fn<&negative_edge_cycle>("negative_edge_cycle(g, weight=\"weight\")",
                                   "Return True if a negative edge cycle exists in the graph."),
      py::fn<&find_negative_cycle>("find_negative_cycle(g, source, weight=\"weight\")"),
      py::fn<&all_pairs_bellman_ford_path>("all_pairs_bellman_ford_path(g, weight=\"weight\")",
                                           "Return all-pairs shortest paths using Bellman-Ford."),
      py::fn<&all_pairs_bellman_ford_path_length>("all_pairs_bellman_ford_path_length(g, weight=\"weight\")",
                                                  "Return all-pairs shortest path distances using Bellman-Ford."),
      py::fn<&johnson_path_directed>("johnson_path_directed(g, weight=\"weight\")",
                                     "Return shortest paths between all ordered pairs of a directed graph by Johnson's method."),
      py::fn<&floyd_warshall>("floyd_warshall(g, weight=\"weight\")",
                              "Return Floyd-Warshall all-pairs shortest path distances."),
      py::fn<&floyd_warshall_predecessor_and_distance>("floyd_warshall_predecessor_and_distance(g, weight=\"weight\")",
                                                       "Return Floyd-Warshall predecessors and distances."),
      py::fn<&floyd_warshall_dense>("floyd_warshall_dense(g, weight)",
                                    "Return (n, row-major list of n * n distances) by Floyd-Warshall, or None for a multigraph."),
  });
}

}  // namespace _vko::algorithms::shortest_paths
