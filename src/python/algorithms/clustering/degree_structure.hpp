// Bodies of the degree-structure module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::clustering {

// These functions share one signature, an argument pack in and a Python result or error out,
// because register.cpp passes the address of each to py::fn as a template argument. Renaming or
// removing one here therefore also means changing its entry in that table.
py::PyResult average_neighbor_degree(py::Args& a);
py::PyResult average_degree_connectivity(py::Args& a);
py::PyResult square_clustering(py::Args& a);
py::PyResult square_clustering_accel(py::Args& a);
py::PyResult square_clustering_fast(py::Args& a);
py::PyResult square_clustering_fast_subset(py::Args& a);
py::PyResult generalized_degree_accel(py::Args& a);
py::PyResult generalized_degree_accel_subset(py::Args& a);
py::PyResult is_regular(py::Args& a);
py::PyResult is_k_regular(py::Args& a);
py::PyResult is_distance_regular(py::Args& a);
py::PyResult is_strongly_regular_accel(py::Args& a);
py::PyResult global_parameters_accel(py::Args& a);
py::PyResult rich_club_coefficient(py::Args& a);
py::PyResult s_metric(py::Args& a);
py::PyResult degree_histogram(py::Args& a);

}  // namespace _vko::algorithms::clustering
