// Bodies of the link-analysis family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::link_analysis {

py::PyResult pagerank(py::Args& a);
py::PyResult hits(py::Args& a);
py::PyResult google_matrix_accel(py::Args& a);

}  // namespace _vko::algorithms::link_analysis
