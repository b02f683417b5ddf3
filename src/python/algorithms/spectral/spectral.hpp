// Bodies of the spectral family's module functions (registered in register.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "algorithms/rows/coo.hpp"
#include "python/binding/binding.hpp"

namespace _vko::algorithms::spectral {

py::PyResult katz_centrality(py::Args& a);
py::PyResult eigenvector_centrality(py::Args& a);

py::PyResult symmetric_eigvals_accel(py::Args& a);
py::PyResult real_general_eigvals_accel(py::Args& a);
py::PyResult unweighted_laplacian_spectrum_accel(py::Args& a);
py::PyResult fiedler_vector_unweighted_lanczos_accel(py::Args& a);

py::PyResult adjacency_default_order_index_arrays(py::Args& a);
py::PyResult adjacency_default_order_arrays(py::Args& a);
py::PyResult adjacency_default_order_typed_arrays(py::Args& a);
py::PyResult adjacency_index_arrays(py::Args& a);
py::PyResult adjacency_arrays(py::Args& a);
py::PyResult adjacency_nodelist_typed_arrays(py::Args& a);
py::PyResult biadjacency_coo(py::Args& a);

// List writers of the coordinate exports (shared with the readwrite array exports).
// A list of ints; the int of each value is made once (kept in `made`).
py::PyResult int_list(std::span<const std::uint64_t> values, std::vector<py::Owned>& made);
// A list of floats; a run of equal weights shares one object.
py::PyResult float_list(std::span<const double> values);
// (rows, cols[, data][, flag]).
py::PyResult coo_tuple(const vko_algorithms::CooArrays& out, bool with_data, bool with_flag);

}  // namespace _vko::algorithms::spectral
