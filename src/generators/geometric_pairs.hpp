// vko_generators: the pairs of points within a radius, the edges of the
// geometric graphs: every pair (i, j), i < j, of points whose Minkowski
// p-distance is at most `radius`, in lexicographic order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vko_generators {

// The pairs of the n points of `coords` (d coordinates each, row by row)
// within `radius`; nothing when pow(radius, p) (radius * radius for p = 2)
// overflows a positive finite radius. A grid of cells of side `radius` for
// radius > 0 finite and p >= 1, all pairs otherwise.
std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> geometric_pairs(
    std::span<const double> coords, std::size_t d, double radius, double p);

}  // namespace vko_generators
