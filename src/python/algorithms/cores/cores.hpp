// Bodies of the cores family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::cores {

py::PyResult core_number(py::Args& a);
py::PyResult core_number_selfloopscan_ab(py::Args& a);
py::PyResult k_core_accel(py::Args& a);
py::PyResult k_crust_accel(py::Args& a);
py::PyResult k_shell_accel(py::Args& a);
py::PyResult k_corona_accel(py::Args& a);
py::PyResult k_truss(py::Args& a);
py::PyResult onion_layers(py::Args& a);
py::PyResult k_clique_communities(py::Args& a);

}  // namespace _vko::algorithms::cores
