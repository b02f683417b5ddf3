// Bodies of the flow family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::flow {

py::PyResult maximum_flow(py::Args& a);
py::PyResult maximum_flow_value(py::Args& a);
py::PyResult minimum_cut(py::Args& a);
py::PyResult minimum_cut_value(py::Args& a);
py::PyResult gomory_hu_tree_accel(py::Args& a);

}  // namespace _vko::algorithms::flow
