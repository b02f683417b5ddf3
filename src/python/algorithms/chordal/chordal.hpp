// Bodies of the chordal family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::chordal {

py::PyResult is_chordal(py::Args& a);
py::PyResult chordal_graph_cliques(py::Args& a);
py::PyResult chordal_graph_treewidth(py::Args& a);
py::PyResult is_at_free_accel(py::Args& a);
py::PyResult find_asteroidal_triple_accel(py::Args& a);

}  // namespace _vko::algorithms::chordal
