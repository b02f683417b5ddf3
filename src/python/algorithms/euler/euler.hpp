// Bodies of the euler family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::euler {

py::PyResult is_eulerian(py::Args& a);
py::PyResult has_eulerian_path(py::Args& a);
py::PyResult is_semieulerian(py::Args& a);
py::PyResult eulerian_circuit(py::Args& a);
py::PyResult eulerian_path(py::Args& a);

}  // namespace _vko::algorithms::euler
