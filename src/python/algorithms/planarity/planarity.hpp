// Bodies of the planarity family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::planarity {

py::PyResult is_planar_lr(py::Args& a);
py::PyResult planar_embedding_data(py::Args& a);
py::PyResult is_planar(py::Args& a);
py::PyResult planarity_euler_reject(py::Args& a);
py::PyResult kuratowski_subgraph(py::Args& a);

}  // namespace _vko::algorithms::planarity
