// The registration table of the spanning family, in module order.
#include "python/algorithms/spanning/register.hpp"

#include "python/algorithms/spanning/spanning.hpp"

namespace _vko::algorithms::spanning {

// Adds the whole family to the module through one table and returns the status of add_entries, so
// the caller learns of a failure. A function entry binds a C++ entry point, given as a template
// argument, to its Python signature and its docstring. A class entry instead gives a name and a
// function returning the type object. That name repeats the last part of the one set in the
// class's describe, as with spanning_tree_iterator_accel, so a rename has to be made in both
// places.
py::Status register_spanning(PyObject* module) {
  // The parameter order in each signature must match the argument positions that the function
  // reads. For maximum_branching, attr, default, preserve_attrs and partition are read at
  // positions 1 to 4, after g at 0. Defaults are written twice as well: default=1.0 here and the
  // 1.0 passed to get_or at position 2 in the code. Change both together, or the signature shown
  // to Python users will no longer tell what the function does. Parameters shown as None, such as
  // seed in random_spanning_tree, are read as optional values with opt.
  return py::add_entries(module, {
      py::fn<&partition_spanning_tree>(
          "partition_spanning_tree(g, minimum=True, weight=\"weight\", partition=\"partition\", "
          "ignore_nan=False)",
          "Minimum (or maximum) spanning tree honouring included and excluded edge marks."),
      py::cls("spanning_tree_iterator_accel", &spanning_tree_iterator_type),
      py::fn<&multigraph_minimum_spanning_tree>(
          "multigraph_minimum_spanning_tree(g, weight=\"weight\")",
          "Minimum spanning forest of a MultiGraph over all parallel edges, as a "
          "new MultiGraph keeping edge keys and dicts; None when not served."),
      py::fn<&random_spanning_tree>(
          "random_spanning_tree(g, weight=None, multiplicative=True, seed=None)",
          "A spanning tree drawn with probability proportional to its weight "
          "(product or sum of its edge weights; uniform without a weight)."),
      py::fn<&is_branching>("is_branching(g)", "Whether the directed graph is a branching."),
      py::fn<&is_arborescence>("is_arborescence(g)", "Whether the directed graph is an arborescence."),
      py::fn<&maximum_branching>(
          "maximum_branching(g, attr=\"weight\", default=1.0, preserve_attrs=False, partition=None)",
          "Maximum-weight branching as a new DiGraph (Edmonds)."),
      py::fn<&minimum_branching>(
          "minimum_branching(g, attr=\"weight\", default=1.0, preserve_attrs=False, partition=None)",
          "Minimum-weight branching as a new DiGraph (Edmonds)."),
      py::fn<&maximum_spanning_arborescence>("maximum_spanning_arborescence(g, attr=\"weight\", default=1.0, "
                                             "preserve_attrs=False, partition=None)",
                                             "Maximum spanning arborescence as a new DiGraph (Edmonds)."),
      py::fn<&minimum_spanning_arborescence>("minimum_spanning_arborescence(g, attr=\"weight\", default=1.0, "
                                             "preserve_attrs=False, partition=None)",
                                             "Minimum spanning arborescence as a new DiGraph (Edmonds)."),
      py::fn<&number_of_spanning_arborescences>("number_of_spanning_arborescences(g, root, weight=None)",
                                                "Weighted number of spanning arborescences rooted at root."),
      py::cls("arborescence_iterator_accel", &arborescence_iterator_type),
      py::fn<&minimum_spanning_tree>("minimum_spanning_tree(g, weight=\"weight\")",
                                     "Minimum spanning forest as a new Graph (Kruskal)."),
      py::fn<&maximum_spanning_tree>("maximum_spanning_tree(g, weight=\"weight\")",
                                     "Maximum spanning forest as a new Graph (Kruskal)."),
      py::fn<&minimum_spanning_edges>("minimum_spanning_edges(g, algorithm=\"kruskal\", weight=\"weight\", "
                                      "keys=True, data=True, ignore_nan=False)",
                                      "Edges of the minimum spanning forest, lightest first."),
      py::fn<&maximum_spanning_edges>("maximum_spanning_edges(g, algorithm=\"kruskal\", weight=\"weight\", "
                                      "keys=True, data=True, ignore_nan=False)",
                                      "Edges of the maximum spanning forest, heaviest first."),
      py::fn<&prim_spanning_edges>("prim_spanning_edges(g, weight, minimum, start_order, ignore_nan)",
                                   "Prim's forest edges from the given start indices; None on a NaN weight."),
      py::fn<&number_of_spanning_trees>("number_of_spanning_trees(g, root=None, weight=None)",
                                        "Weighted number of spanning trees (matrix-tree theorem)."),
  });
}

}  // namespace _vko::algorithms::spanning
