// The registration table of the euler family, in module order.
#include "python/algorithms/euler/register.hpp"

#include "python/algorithms/euler/euler.hpp"

namespace _vko::algorithms::euler {

// Adds the Eulerian tests and the path and circuit functions to a Python module. Both functions
// that return edges take an optional source, read at position 1 of their arguments, and the status
// of add_entries goes back to the caller.
py::Status register_euler(PyObject* module) {
  return py::add_entries(module, {
      py::fn<&is_eulerian>("is_eulerian(g)", "Returns True if and only if `G` is Eulerian."),
      py::fn<&has_eulerian_path>("has_eulerian_path(g)", "Return True iff `G` has an Eulerian path."),
      py::fn<&is_semieulerian>("is_semieulerian(g)", "Return True iff `G` is semi-Eulerian."),
      py::fn<&eulerian_path>("eulerian_path(g, source=None)", "Return an Eulerian path of `G` as a list of edges."),
      py::fn<&eulerian_circuit>("eulerian_circuit(g, source=None)",
                                "Return an Eulerian circuit of `G` as a list of edges."),
  });
}

}  // namespace _vko::algorithms::euler
