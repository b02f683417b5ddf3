// The registration table of the traversal family, in module order.
#include "python/algorithms/traversal/register.hpp"

#include "python/algorithms/traversal/traversal.hpp"

namespace _vko::algorithms::traversal {

py::Status register_traversal(PyObject* module) {
  return py::add_entries(module, {
      py::fn<&bfs_edges>("bfs_edges(g, source, reverse=False, depth_limit=None, sort_neighbors=None)",
                         "Iterate over edges in a breadth-first search starting at source."),
      py::fn<&bfs_tree>("bfs_tree(g, source, reverse=False, depth_limit=None, sort_neighbors=None)",
                        "Return an oriented tree constructed from a breadth-first search from source."),
      py::fn<&bfs_predecessors>("bfs_predecessors(g, source, depth_limit=None, sort_neighbors=None)",
                                "Return an iterator of predecessors in breadth-first search from source."),
      py::fn<&bfs_successors>("bfs_successors(g, source, depth_limit=None, sort_neighbors=None)",
                              "Return an iterator of successors in breadth-first search from source."),
      py::fn<&bfs_layers>("bfs_layers(g, sources)",
                          "Return an iterator of all the layers in breadth-first search from sources."),
      py::fn<&descendants_at_distance>("descendants_at_distance(g, source, distance)",
                                       "Return all nodes at a fixed distance from source in G."),
      py::fn<&bfs_beam_edges_accel>("bfs_beam_edges_accel(g, source, width=100)", "BFS with beam width."),
      py::fn<&bfs_labeled_edges_accel>("bfs_labeled_edges_accel(g, source)", "BFS with edge labeling."),
      py::fn<&generic_bfs_edges_accel>("generic_bfs_edges_accel(g, source, depth_limit=None)",
                                       "BFS edges with optional depth limit."),
      py::fn<&dfs_edges>("dfs_edges(g, source=None, depth_limit=None, sort_neighbors=None)",
                         "Iterate over edges in a depth-first search starting at source."),
      py::fn<&dfs_tree>("dfs_tree(g, source=None, depth_limit=None, sort_neighbors=None)",
                        "Return an oriented tree constructed from a depth-first search from source."),
      py::fn<&dfs_predecessors>("dfs_predecessors(g, source=None, depth_limit=None, sort_neighbors=None)",
                                "Return dict of predecessors in depth-first search from source."),
      py::fn<&dfs_successors>("dfs_successors(g, source=None, depth_limit=None, sort_neighbors=None)",
                              "Return dict of successors in depth-first search from source."),
      py::fn<&dfs_preorder_nodes>("dfs_preorder_nodes(g, source=None, depth_limit=None, sort_neighbors=None)",
                                    "Generate nodes in a depth-first-search pre-ordering starting at source."),
      py::fn<&dfs_postorder_nodes>("dfs_postorder_nodes(g, source=None, depth_limit=None, sort_neighbors=None)",
                                     "Generate nodes in a depth-first-search post-ordering starting at source."),
      py::fn<&edge_bfs>("edge_bfs(g, source)", ""),
      py::fn<&edge_dfs>("edge_dfs(g, source)", ""),
  });
}

}  // namespace _vko::algorithms::traversal
