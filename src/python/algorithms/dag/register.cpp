// The registration table of the DAG and reachability family, in module order.
#include "python/algorithms/dag/register.hpp"

#include "python/algorithms/dag/dag_functions.hpp"

namespace _vko::algorithms::dag {

// Fills a Python module with functions for topological orders, longest paths, closures,
// dominators, separation tests and related graph queries. Each entry ties a C++ function, given as
// a template argument, to a signature text and a docstring, and py::add_entries receives the
// module together with the whole list. The functions are only named here and do not run during
// registration; a later Python call reaches the function its entry names. The status of
// add_entries is handed back unchanged, so a failure is the caller's to act on.
py::Status register_dag(PyObject* module) {
  // The signature text carries the Python name, the parameter order and the defaults, while the
  // C++ bodies read their arguments by position, so text and body have to change together. For
  // dag_longest_path the text puts g at position 0, weight at 1 with None and default_weight at 2
  // with 1.0.
  return py::add_entries(module, {
      py::fn<&has_path>("has_path(g, source, target)", "Return True if G has a path from source to target."),
      py::fn<&topological_sort>("topological_sort(g)", "Return the nodes of a directed acyclic graph in topological order."),
      py::fn<&topological_generations>("topological_generations(g)",
                                       "Return the topological generations of a directed acyclic graph."),
      py::fn<&dag_longest_path>("dag_longest_path(g, weight=None, default_weight=1.0)",
                                "Return the longest path in a directed acyclic graph."),
      py::fn<&dag_longest_path_length>("dag_longest_path_length(g, weight=None, default_weight=1.0)",
                                       "Return the length of the longest path in a directed acyclic graph."),
      py::fn<&lexicographic_topological_sort>("lexicographic_topological_sort(g)",
                                              "Return a topological order taking the least node key first."),
      py::fn<&is_directed_acyclic_graph>("is_directed_acyclic_graph(g)",
                                         "Return True if the graph is a directed acyclic graph."),
      py::fn<&ancestors>("ancestors(g, source)", "Return all ancestors of node in the directed graph."),
      py::fn<&descendants>("descendants(g, source)", "Return all descendants of node in the directed graph."),
      py::fn<&multidigraph_transitive_closure>("multidigraph_transitive_closure(g)",
                                               "Return a native transitive closure for ordinary directed multigraphs."),
      py::fn<&transitive_closure>("transitive_closure(g, reflexive=False)",
                                  "Return the transitive closure of a directed graph."),
      py::fn<&transitive_reduction>("transitive_reduction(g)",
                                    "Return the transitive reduction of a directed acyclic graph."),
      py::fn<&antichains>("antichains(g)", "Return every antichain of a directed graph."),
      py::fn<&immediate_dominators>("immediate_dominators(g, start)",
                                    "Return the immediate dominators of the nodes reachable from start."),
      py::fn<&dominance_frontiers>("dominance_frontiers(g, start)",
                                   "Return the dominance frontiers of the nodes reachable from start."),
      py::fn<&all_topological_sorts_accel>("all_topological_sorts_accel(g)",
                                           "Return every topological order of a directed graph."),
      py::fn<&is_d_separator_accel>("is_d_separator_accel(g, x, y, z)",
                                    "Test whether x and y are d-separated by z in a DAG."),
      py::fn<&moral_graph_accel>("moral_graph_accel(g)", "Return the moral graph of a directed graph."),
  });
}

}  // namespace _vko::algorithms::dag
