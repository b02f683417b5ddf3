// The module functions of cycle finding (one body each). Internal to this folder.
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::cycles {

py::PyResult find_cycle(py::Args& a);
py::PyResult find_cycle_simple(py::Args& a);
py::PyResult find_cycle_multigraph_simple(py::Args& a);
py::PyResult cycle_basis(py::Args& a);
py::PyResult girth(py::Args& a);
py::PyResult simple_cycles(py::Args& a);

}  // namespace _vko::algorithms::cycles
