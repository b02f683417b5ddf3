// geometric_pairs_grid(positions, radius, p): every pair (i, j), i < j, of
// points whose Minkowski p-distance is at most `radius`, in lexicographic
// order; None for input the Python layer's own search serves (a non-finite
// coordinate, an empty or ragged point, a radius whose power overflows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "python/binding/binding.hpp"

namespace _vko {

// The pairs of the n points of `coords` (d coordinates each, row by row)
// within `radius`; nothing when pow(radius, p) (radius * radius for p = 2)
// overflows a positive finite radius. A grid of cells of side `radius` for
// radius > 0 finite and p >= 1, all pairs otherwise.
std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> geometric_pairs(
    std::span<const double> coords, std::size_t d, double radius, double p);

py::PyResult geometric_pairs_grid(py::Args& a);

}  // namespace _vko
