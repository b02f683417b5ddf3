// List writers of the coordinate and compressed-row exports (the spectral
// family's adjacency arrays and the readwrite array exports): index arrays
// become lists of ints, weight arrays lists of floats.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "algorithms/rows/coo.hpp"
#include "python/binding/binding.hpp"

namespace _vko::bridge {

// A list of ints; the int of each value is made once (kept in `made`).
py::PyResult int_list(std::span<const std::uint64_t> values, std::vector<py::Owned>& made);
// A list of floats; a run of equal weights shares one object.
py::PyResult float_list(std::span<const double> values);
// (rows, cols[, data][, flag]).
py::PyResult coo_tuple(const vko_algorithms::CooArrays& out, bool with_data, bool with_flag);

}  // namespace _vko::bridge
