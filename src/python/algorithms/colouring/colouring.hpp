// Bodies of the colouring family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::colouring {

py::PyResult greedy_color(py::Args& a);
py::PyResult greedy_color_directed_accel(py::Args& a);

}  // namespace _vko::algorithms::colouring
