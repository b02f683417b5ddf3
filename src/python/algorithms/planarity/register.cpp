// The registration table of the planarity family, in module order.
#include "python/algorithms/planarity/register.hpp"

#include "python/algorithms/planarity/planarity.hpp"

namespace _vko::algorithms::planarity {

// Binds the five planarity bodies to the module in one table and returns the status of that single
// call, which register_all checks before it goes on to the next family.
py::Status register_planarity(PyObject* module) {
  // is_planar forwards to is_planar_lr, so both entries give the same answer.
  // planarity_euler_reject proves only non-planarity: False leaves the question open, and None
  // means the argument is not a plain undirected Graph.
  return py::add_entries(module, {
      py::fn<&is_planar_lr>("is_planar_lr(g)", "Exact planarity test via the Left-Right algorithm (boolean only)."),
      py::fn<&planar_embedding_data>(
          "planar_embedding_data(g)",
          "Return a planar embedding as (node, clockwise neighbours) pairs, or None when not planar."),
      py::fn<&is_planar>("is_planar(g)", "Check if a graph is planar (can be drawn without edge crossings)."),
      py::fn<&planarity_euler_reject>("planarity_euler_reject(g)",
                                      "Return whether Euler's simple loopless bound proves non-planarity."),
      py::fn<&kuratowski_subgraph>("kuratowski_subgraph(g)",
                                   "Native Kuratowski subgraph extraction for non-planar graphs."),
  });
}

}  // namespace _vko::algorithms::planarity
