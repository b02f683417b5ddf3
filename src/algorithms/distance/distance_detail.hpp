// Internal pieces shared by the distance kernels' sources.
#pragma once

#include <optional>

#include "algorithms/distance/distance.hpp"

namespace vko_algorithms::distance_detail {

// The route of an undirected store under `arm`, with its 32-bit rows when a
// bit-parallel route may be taken (the rows decide whether the store fits).
struct BitParRouted {
  BitParRouteChoice choice;
  std::optional<BitParRows> rows;
};
BitParRouted choose_for(const Graph& graph, BitParArm arm);

}  // namespace vko_algorithms::distance_detail
