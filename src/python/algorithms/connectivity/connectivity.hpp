// Bodies of the connectivity family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::connectivity {

// connectivity.cpp
py::PyResult node_connectivity(py::Args& a);
py::PyResult minimum_node_cut(py::Args& a);
py::PyResult global_node_connectivity(py::Args& a);
py::PyResult average_node_connectivity(py::Args& a);
py::PyResult edge_connectivity(py::Args& a);
py::PyResult is_k_edge_connected(py::Args& a);
// disjoint_paths.cpp
py::PyResult edge_disjoint_paths_accel(py::Args& a);
py::PyResult node_disjoint_paths_accel(py::Args& a);
// The answer is a dict with both (u, v) and (v, u) for each pair, so a lookup need not know the
// pair's order.
py::PyResult all_pairs_node_connectivity_accel(py::Args& a);
// Takes only a simple undirected graph; a directed graph or a multigraph is an error here, unlike
// in edge_disjoint_paths_accel.
py::PyResult approx_local_node_connectivity_undirected_accel(py::Args& a);
// stoer_wagner.cpp
py::PyResult stoer_wagner(py::Args& a);
py::PyResult stoer_wagner_phases(py::Args& a);

}  // namespace _vko::algorithms::connectivity
