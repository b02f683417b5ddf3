// The Python bodies of the path utilities.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "python/algorithms/unweighted/emit.hpp"

namespace _vko::algorithms::unweighted {

// The values of a list or tuple whose items are all exact ints that fit 64
// bits unsigned; none for anything else (no error is left set).
std::optional<std::vector<std::uint64_t>> exact_usize_path_sequence(PyObject* path);

py::PyResult astar_path(py::Args& a);
py::PyResult astar_path_length(py::Args& a);
py::PyResult all_shortest_paths(py::Args& a);
py::PyResult all_simple_paths(py::Args& a);
py::PyResult is_simple_path(py::Args& a);
py::PyResult is_path(py::Args& a);
py::PyResult shortest_simple_paths(py::Args& a);
py::PyResult path_weight(py::Args& a);
py::PyResult path_weight_accel(py::Args& a);
py::PyResult path_exists_accel(py::Args& a);
py::PyResult voronoi_cells_accel(py::Args& a);
py::PyResult multi_source_nearest_source(py::Args& a);

}  // namespace _vko::algorithms::unweighted
