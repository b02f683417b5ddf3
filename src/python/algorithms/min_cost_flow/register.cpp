// The registration table of the min_cost_flow family, in module order.
#include "python/algorithms/min_cost_flow/register.hpp"

#include "python/algorithms/min_cost_flow/min_cost_flow.hpp"

namespace _vko::algorithms::min_cost_flow {

// Adds the two flow functions to the module and returns the status of add_entries. The default
// names in the signature texts repeat those in names_of, which reads them by position, so names
// and order must change together.
py::Status register_min_cost_flow(PyObject* module) {
  return py::add_entries(module, {
      py::fn<&min_cost_flow>(
          "min_cost_flow(g, demand=\"demand\", capacity=\"capacity\", weight=\"weight\")",
          "Compute minimum cost flow on a directed graph."),
      py::fn<&min_cost_flow_cost>(
          "min_cost_flow_cost(g, demand=\"demand\", capacity=\"capacity\", weight=\"weight\")",
          "Compute only the cost of the minimum cost flow (not the full flow dict)."),
  });
}

}  // namespace _vko::algorithms::min_cost_flow
