#include "python/algorithms/spectral/register.hpp"

#include "python/algorithms/spectral/spectral.hpp"
#include "python/binding/binding.hpp"

namespace _vko::algorithms::spectral {

py::Status register_spectral(PyObject* module) {
  return py::add_entries(module, {
      py::fn<&katz_centrality>("katz_centrality(g)", "Return the Katz centrality for all nodes."),
      py::fn<&eigenvector_centrality>("eigenvector_centrality(g, max_iter=100, tol=1.0e-6, nstart=None, weight=None)",
                                      "Return the eigenvector centrality for all nodes."),
  });
}

}  // namespace _vko::algorithms::spectral
