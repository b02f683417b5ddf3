// Bodies of the min cost flow family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::min_cost_flow {

py::PyResult min_cost_flow(py::Args& a);
py::PyResult min_cost_flow_cost(py::Args& a);

}  // namespace _vko::algorithms::min_cost_flow
