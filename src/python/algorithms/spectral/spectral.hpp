// Bodies of the spectral family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::spectral {

py::PyResult katz_centrality(py::Args& a);
py::PyResult eigenvector_centrality(py::Args& a);

}  // namespace _vko::algorithms::spectral
