/*
 * Publishes the unweighted and path routines to Python by adding them to a module in a single
 * call. Each entry ties a C++ function, given as a template argument, to a signature line and a
 * help text. The bodies come from two headers, one for shortest-path searches and one for the path
 * utilities. They share the shape of taking one argument pack and returning a Python result, and
 * they read their arguments by position. The signature lines therefore have to agree with the
 * indices and defaults used inside the bodies.
 */
#include "python/algorithms/unweighted/register.hpp"

#include "python/algorithms/unweighted/path_tools.hpp"
#include "python/algorithms/unweighted/shortest.hpp"
#include "python/lib/registry.hpp"

namespace _vko::algorithms::unweighted {

// Hands back the status of add_entries unchanged, so the caller must check it to learn of a failed
// registration. To expose another function, declare it in one of the included headers and add an
// entry here with its signature. The module is only borrowed for the call; no reference to it is
// kept by this function.
py::Status register_unweighted(PyObject* module) {
  // Parameter order in a signature mirrors the argument index in the body. For astar_path, g is 0,
  // source 1, target 2, heuristic 3 and weight 4, and the body reads the weight at 4 with the same
  // default, "weight". Moving a parameter means changing both places. A default of None can stand
  // for a choice made later: all_shortest_paths shows method=None, and its body turns that into
  // "dijkstra" with a weight and "unweighted" without one. A parameter without a default, such as
  // the weight of path_weight_accel, is read as required.
  return py::add_entries(module, {
      py::fn<&shortest_path>("shortest_path(g, source=None, target=None, weight=None, method=\"dijkstra\")",
                             "Return shortest paths in the graph."),
      py::fn<&shortest_path_length>("shortest_path_length(g, source, target, weight=None)",
                                    "Return the shortest path length between source and target."),
      py::fn<&single_source_shortest_path>("single_source_shortest_path(g, source, cutoff=None)",
                                           "Return all shortest paths from source (unweighted BFS)."),
      py::fn<&single_target_shortest_path>(
          "single_target_shortest_path(g, target, cutoff=None)",
          "Return shortest paths from all nodes to a single target (unweighted BFS)."),
      py::fn<&single_source_shortest_path_length>("single_source_shortest_path_length(g, source, cutoff=None)",
                                                  "Return shortest path lengths from source (unweighted BFS)."),
      py::fn<&single_target_shortest_path_length>(
          "single_target_shortest_path_length(g, target, cutoff=None)",
          "Return shortest path lengths from all nodes to a single target (unweighted BFS)."),
      py::fn<&all_pairs_shortest_path>("all_pairs_shortest_path(g, cutoff=None)",
                                       "Return all shortest paths between all pairs of nodes."),
      py::fn<&all_pairs_shortest_path_length>("all_pairs_shortest_path_length(g, cutoff=None)",
                                              "Return shortest path lengths between all pairs of nodes."),
      py::fn<&all_pairs_all_shortest_paths_accel>("all_pairs_all_shortest_paths_accel(g)",
                                                  "All-pairs all shortest paths."),
      py::fn<&shortest_path_length_matrix>(
          "shortest_path_length_matrix(g, sources, cutoff=None)",
          "Return a packed dense multi-source unweighted distance matrix.\n"
          "\n"
          "The Python wrapper exposes the bytes as a zero-copy NumPy `int32` view.\n"
          "Rows follow `sources`, columns follow graph insertion order, and `-1`\n"
          "denotes an unreachable node."),
      py::fn<&bidirectional_shortest_path>("bidirectional_shortest_path(g, source, target)",
                                           "Return shortest path between source and target using bidirectional BFS."),
      py::fn<&predecessor>("predecessor(g, source, cutoff=None)",
                           "Return the breadth-first predecessors of every node reachable from source."),
      py::fn<&astar_path>("astar_path(g, source, target, heuristic=None, weight=\"weight\")",
                          "Return a least-weight path from source to target by A* search."),
      py::fn<&astar_path_length>("astar_path_length(g, source, target, heuristic=None, weight=\"weight\")",
                                 "Return the weight of the A* path from source to target."),
      py::fn<&all_shortest_paths>("all_shortest_paths(g, source, target, weight=None, method=None)",
                                  "Return every shortest path from source to target."),
      py::fn<&all_simple_paths>("all_simple_paths(g, source, target, cutoff=None)",
                                "Return every simple path from source to target."),
      py::fn<&is_simple_path>("is_simple_path(g, path)", "Return whether the nodes form a simple path."),
      py::fn<&is_path>("is_path(g)", "Return whether the graph is a path graph."),
      py::fn<&path_weight>("path_weight(g, path, weight=\"weight\")", "Return the total weight of a path."),
      py::fn<&path_weight_accel>("path_weight_accel(g, path, weight)",
                                 "Integer fast path of path_weight; None when it does not apply."),
      py::fn<&path_exists_accel>("path_exists_accel(g, path)", "Return whether every consecutive pair is an edge."),
      py::fn<&voronoi_cells_accel>("voronoi_cells_accel(g, center_nodes)",
                                   "Partition the nodes by their nearest center (hop count)."),
      py::fn<&shortest_simple_paths>("shortest_simple_paths(g, source, target, weight=None)",
                                     "Return simple paths from source to target in order of increasing cost."),
      py::fn<&multi_source_nearest_source>("multi_source_nearest_source(g, sources, weight=\"weight\")",
                                           "Return (node, nearest source) pairs by weighted distance."),
  });
}

}  // namespace _vko::algorithms::unweighted
