// Lattices and Kneser graphs whose nodes are Python ints or tuples of ints:
// each builds its store in one pass for the caller's compatibility mode and
// wraps it in a new Graph whose display map pairs every node name with its
// int or tuple object. The stores are built without the lock; the display
// objects are made with it.
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::generators {

// grid_graph_native(dimensions, periodic).
py::PyResult grid_graph_native(py::Args& a);
// grid_2d_graph_simple(m, n).
py::PyResult grid_2d_graph_simple(py::Args& a);
// kneser_graph_native(n, k).
py::PyResult kneser_graph_native(py::Args& a);
// hexagonal_lattice_graph_simple(m, n, with_positions=False).
py::PyResult hexagonal_lattice_graph_simple(py::Args& a);
// triangular_lattice_graph_simple(m, n, with_positions=False).
py::PyResult triangular_lattice_graph_simple(py::Args& a);

}  // namespace _vko::generators
