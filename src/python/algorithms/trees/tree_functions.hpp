// The tree family's module functions (bodies in tree_functions.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::trees {

// Declares entry points with one shared signature, positional arguments in through py::Args and a
// py::PyResult out, which lets a binding table take each one as a function pointer.
py::PyResult is_tree(py::Args& a);
py::PyResult is_forest(py::Args& a);
py::PyResult to_prufer_sequence_accel(py::Args& a);
py::PyResult from_prufer_sequence_accel(py::Args& a);
py::PyResult tree_all_pairs_lca_accel(py::Args& a);
py::PyResult all_pairs_lca_accel(py::Args& a);
py::PyResult tree_broadcast_center(py::Args& a);
py::PyResult tree_broadcast_time(py::Args& a);
py::PyResult spanner(py::Args& a);

}  // namespace _vko::algorithms::trees
