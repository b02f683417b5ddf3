// The registration table of the cliques family, in module order.
#include "python/algorithms/cliques/register.hpp"

#include "python/algorithms/cliques/cliques.hpp"

namespace _vko::algorithms::cliques {

// Ties the bodies declared in cliques.hpp to their Python names and adds them to the module in one
// call. Each entry carries its body as a template argument, so a missing or renamed body stops the
// build instead of failing at import. The status of add_entries is returned as it is.
py::Status register_cliques(PyObject* module) {
  // The order of parameters in a signature has to match the positions its body reads:
  // maximal_independent_set takes nodes from 1 and seed from 2. The default of weight is written
  // both here and in the body of max_weight_clique, so a change to one needs the other.
  return py::add_entries(module, {
      py::fn<&find_cliques>("find_cliques(g)", "Return all maximal cliques as a list of lists."),
      py::fn<&find_cliques_recursive>("find_cliques_recursive(g)",
                                      "Find all maximal cliques using a recursive Bron-Kerbosch algorithm."),
      py::fn<&enumerate_all_cliques>("enumerate_all_cliques(g)",
                                     "Enumerate all cliques (not just maximal) in a graph."),
      py::fn<&find_cliques_adjacency_sets>(
          "find_cliques_adjacency_sets(g)",
          "Return `{node: set(neighbors)}` for the simple Graph `find_cliques` fast path."),
      py::fn<&number_of_cliques>("number_of_cliques(g)",
                                 "Return the number of maximal cliques containing each node."),
      py::fn<&node_clique_number>(
          "node_clique_number(g)",
          "Return the clique number of each node (size of the largest clique containing that node)."),
      py::fn<&graph_clique_number>("graph_clique_number(g)", "Return the size of the largest maximal clique."),
      py::fn<&large_clique_size>("large_clique_size(g)",
                                 "Return the size of the largest clique in the graph (approximate)."),
      py::fn<&max_clique>("max_clique(g)", "Greedy approximation for maximum clique."),
      py::fn<&max_weight_clique>("max_weight_clique(g, weight=\"weight\")", ""),
      py::fn<&make_max_clique_graph>("make_max_clique_graph(g)", "Build the max clique graph."),
      py::fn<&clique_removal>("clique_removal(g)",
                              "Ramsey-based clique removal approximation.\n\n"
                              "Returns (independent_set, list_of_cliques)."),
      py::fn<&maximal_independent_set>("maximal_independent_set(g, nodes=None, seed=None)",
                                       "Maximal independent set (not maximum), optionally seeded."),
      py::fn<&maximum_independent_set>("maximum_independent_set(g)",
                                       "Greedy approximation for maximum independent set."),
  });
}

}  // namespace _vko::algorithms::cliques
