// Bodies of the spectral family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::spectral {

// All bodies share one signature, which lets register.cpp pass each as a template argument. The
// two centralities raise when they do not converge.
py::PyResult katz_centrality(py::Args& a);
py::PyResult eigenvector_centrality(py::Args& a);

// From here on None is an ordinary answer meaning that the function declined; real errors travel
// in the PyResult.
py::PyResult symmetric_eigvals_accel(py::Args& a);
py::PyResult real_general_eigvals_accel(py::Args& a);
py::PyResult unweighted_laplacian_spectrum_accel(py::Args& a);
py::PyResult fiedler_vector_unweighted_lanczos_accel(py::Args& a);

py::PyResult adjacency_default_order_index_arrays(py::Args& a);
py::PyResult adjacency_default_order_arrays(py::Args& a);
py::PyResult adjacency_default_order_typed_arrays(py::Args& a);
py::PyResult adjacency_index_arrays(py::Args& a);
py::PyResult adjacency_arrays(py::Args& a);
py::PyResult adjacency_nodelist_typed_arrays(py::Args& a);
py::PyResult biadjacency_coo(py::Args& a);

}  // namespace _vko::algorithms::spectral
