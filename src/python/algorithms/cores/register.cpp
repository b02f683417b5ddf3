// The registration table of the cores family, in module order.
#include "python/algorithms/cores/register.hpp"

#include "python/algorithms/cores/cores.hpp"

namespace _vko::algorithms::cores {

// Passes the status of add_entries straight back, so the caller learns of a failed registration.
// The text in each row is what Python users see, while the template argument picks the C++ body.
py::Status register_cores(PyObject* module) {
  // The Python name is the one in the signature text and may differ from the C++ name: k_truss,
  // onion_layers and k_clique_communities are published with an _accel suffix. k has no default
  // for k_corona_accel because its selection_graph instance reads k as required, while the core,
  // crust and shell instances accept None.
  return py::add_entries(module, {
      py::fn<&core_number>("core_number(g)", "Return the core number for each node."),
      py::fn<&core_number_selfloopscan_ab>("core_number_selfloopscan_ab(g)",
                                           "Return the core number for each node."),
      py::fn<&k_core_accel>(
          "k_core_accel(g, k=None)",
          "Return the k-core subgraph.\n\nIf k is None, returns the main core (largest k-core)."),
      py::fn<&k_crust_accel>(
          "k_crust_accel(g, k=None)",
          "Return the k-crust subgraph.\n\nThe k-crust is the subgraph induced by nodes with core number <= k.\n"
          "If k is None, uses max_core - 1 as the default."),
      py::fn<&k_shell_accel>(
          "k_shell_accel(g, k=None)",
          "Return the k-shell subgraph.\n\nThe k-shell is the subgraph induced by nodes with core number exactly "
          "k.\nIf k is None, returns the outer shell (max core number)."),
      py::fn<&k_corona_accel>(
          "k_corona_accel(g, k)",
          "Return the k-corona subgraph.\n\nThe k-corona is the subgraph of nodes in the k-core which have\n"
          "exactly k neighbors in the k-core."),
      py::fn<&k_truss>("k_truss_accel(g, k)", "Return the k-truss subgraph."),
      py::fn<&onion_layers>("onion_layers_accel(g)", "Onion layer decomposition (generalized k-core peeling)."),
      py::fn<&k_clique_communities>("k_clique_communities_accel(g, k)",
                                    "k-clique communities via clique percolation."),
  });
}

}  // namespace _vko::algorithms::cores
