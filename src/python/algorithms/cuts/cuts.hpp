// Bodies of the cuts family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::cuts {

py::PyResult cut_size(py::Args& a);
py::PyResult normalized_cut_size(py::Args& a);
py::PyResult volume(py::Args& a);
py::PyResult conductance(py::Args& a);
py::PyResult edge_expansion(py::Args& a);
py::PyResult node_expansion(py::Args& a);
py::PyResult mixing_expansion(py::Args& a);
py::PyResult boundary_expansion(py::Args& a);
py::PyResult edge_boundary(py::Args& a);
py::PyResult node_boundary(py::Args& a);

}  // namespace _vko::algorithms::cuts
