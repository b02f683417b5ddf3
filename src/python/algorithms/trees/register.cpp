// The registration table of the tree family, in module order.
#include "python/algorithms/trees/register.hpp"

#include "python/algorithms/trees/tree_functions.hpp"

namespace _vko::algorithms::trees {

py::Status register_trees(PyObject* module) {
  return py::add_entries(module, {
      py::fn<&is_tree>("is_tree(g)", "Return True if the graph is a tree."),
      py::fn<&is_forest>("is_forest(g)", "Return True if the graph is a forest."),
      py::fn<&to_prufer_sequence_accel>("to_prufer_sequence_accel(g)", "Extract Prüfer sequence from labeled tree."),
      py::fn<&from_prufer_sequence_accel>("from_prufer_sequence_accel(sequence)",
                                          "Reconstruct labeled tree from Prüfer sequence."),
      py::fn<&tree_all_pairs_lca_accel>("tree_all_pairs_lca_accel(g, root, pairs=None)",
                                        "Find tree LCA results for all pairs or a requested pair set."),
      py::fn<&all_pairs_lca_accel>("all_pairs_lca_accel(g, pairs)", "Find LCA for given pairs in a DAG."),
      py::fn<&tree_broadcast_center>("tree_broadcast_center(g)", "Return the broadcast center of a tree."),
      py::fn<&tree_broadcast_time>("tree_broadcast_time(g, node=None)",
                                   "Return the broadcast time of a tree or of a specific node in that tree."),
      py::fn<&spanner>("spanner(g, stretch, weight=None, seed=None)",
                       "Compute a graph spanner with the given stretch."),
  });
}

}  // namespace _vko::algorithms::trees
