// Bodies of the mixing family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::assortativity {

// Every body in this group takes the bound arguments by reference and returns a py::PyResult.
// register.cpp passes their addresses as template arguments, so renaming one or changing its
// signature has to be matched there.
py::PyResult node_degree_xy_accel(py::Args& a);
py::PyResult degree_mixing_dict_accel(py::Args& a);
py::PyResult attribute_mixing_dict_accel(py::Args& a);
py::PyResult degree_assortativity_coefficient(py::Args& a);
py::PyResult degree_assortativity_coefficient_directed(py::Args& a);
py::PyResult numeric_assortativity_coefficient_accel(py::Args& a);
py::PyResult attribute_assortativity_accel(py::Args& a);
py::PyResult attribute_assortativity_coefficient_accel(py::Args& a);

}  // namespace _vko::algorithms::assortativity
