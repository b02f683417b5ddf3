// The registration table of the colouring family, in module order.
#include "python/algorithms/colouring/register.hpp"

#include "python/algorithms/colouring/colouring.hpp"

namespace _vko::algorithms::colouring {

py::Status register_colouring(PyObject* module) {
  // The default "largest_first" is written twice, in this signature text and in strategy_text,
  // which falls back on it when argument 1 is not given, so both have to change together. The
  // directed function takes no strategy: its body reads argument 0 alone and calls the
  // largest-first kernel directly.
  return py::add_entries(module, {
      py::fn<&greedy_color>(
          "greedy_color(g, strategy=\"largest_first\")",
          "Return a greedy graph coloring as a dict mapping node -> color.\n\n"
          "Parameters\n"
          "----------\n"
          "g : Graph or DiGraph\n"
          "    The input graph.\n"
          "strategy : str, optional\n"
          "    The node ordering strategy: \"largest_first\" (the default), \"smallest_last\",\n"
          "    \"random_sequential\", \"DSATUR\", \"saturation_largest_first\" or\n"
          "    \"connected_sequential\"."),
      py::fn<&greedy_color_directed_accel>(
          "greedy_color_directed_accel(g)",
          "Return the largest_first greedy coloring of a directed graph as a dict node -> color.\n\n"
          "Nodes are ordered by in- plus out-degree, and each node reads the colors of its\n"
          "successors only."),
  });
}

}  // namespace _vko::algorithms::colouring
