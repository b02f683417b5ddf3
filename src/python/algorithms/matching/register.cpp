// The registration table of the matching family, in module order.
#include "python/algorithms/matching/register.hpp"

#include "python/algorithms/matching/matching.hpp"

namespace _vko::algorithms::matching {

// Adds the matching, cover and dominating-set functions to the given module in one add_entries
// call, whose status is returned unchanged, so the caller has to check it. Each entry ties a
// function, fixed at compile time as a template argument, to a text that gives its Python name and
// parameters and to a docstring.
py::Status register_matching(PyObject* module) {
  // The list order is the module order, so a new function goes where it should appear there. A
  // default shown in a signature text, such as maxcardinality=False, is written here as plain
  // text: the compiler cannot compare it with the function's body, so a change to one needs a
  // matching look at the other. The docstring of bipartite_hopcroft_karp_matching matters to
  // callers, since its sides are node indices, not node objects.
  return py::add_entries(module, {
      py::fn<&is_matching>("is_matching(g, matching)", "Return True if `matching` is a valid matching of `G`."),
      py::fn<&is_maximal_matching>("is_maximal_matching(g, matching)",
                                   "Return True if `matching` is a maximal matching of `G`."),
      py::fn<&is_perfect_matching>("is_perfect_matching(g, matching)",
                                   "Return True if `matching` is a perfect matching of `G`."),
      py::fn<&maximal_matching>("maximal_matching(g)", "Return a maximal matching as a set of edge tuples."),
      py::fn<&max_weight_matching>("max_weight_matching(g, maxcardinality=False, weight=\"weight\")",
                                   "Return a max-weight matching as a set of edge tuples."),
      py::fn<&min_weight_matching>("min_weight_matching(g, weight=\"weight\")",
                                   "Return a min-weight matching as a set of edge tuples."),
      py::fn<&bipartite_hopcroft_karp_matching>(
          "bipartite_hopcroft_karp_matching(g, left, right)",
          "Return a maximum bipartite matching as a dict node -> partner.\n\n"
          "`left` and `right` are the two sides as node indices in the graph's node order. The dict "
          "lists the matched nodes of `left` in `left` order, then those of `right` in `right` order."),
      py::fn<&is_edge_cover>("is_edge_cover(g, edges)", ""),
      py::fn<&min_edge_cover>("min_edge_cover(g)", "Return a minimum edge cover as a set of edge tuples."),
      py::fn<&min_weighted_vertex_cover>("min_weighted_vertex_cover(g, weight=None)",
                                         "2-approximation for minimum weighted vertex cover."),
      py::fn<&dominating_set>("dominating_set(g)", "Return a greedy dominating set."),
      py::fn<&is_dominating_set>("is_dominating_set(g, nbunch)",
                                 "Return whether the given nodes form a dominating set."),
      py::fn<&connected_dominating_set_accel>("connected_dominating_set_accel(g)",
                                              "Return a greedy connected dominating set."),
  });
}

}  // namespace _vko::algorithms::matching
