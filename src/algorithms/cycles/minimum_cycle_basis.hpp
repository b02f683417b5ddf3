// Minimum-weight cycle bases of undirected graphs given by node indices and
// a weighted edge list (de Pina's orthogonal vectors over a two-layer lifted
// graph), and the pieces the Python side shares with it: the union-find
// root and the component walk that decide forest, chords and their order.
//
// Nothing here recurses, holds a lock or raises; running out of memory
// throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/graph.hpp"

namespace vko_algorithms::cycles {

using Index = std::uint32_t;

// The root of i, every node on the way made to point at it.
Index minimum_cycle_basis_find(std::vector<Index>& parent, Index i);

// Connected components over the pairs (self-loops add nothing): walks from
// each unreached node in index order with a stack, neighbours in pair
// order; each component sorted ascending, in the order of its least node.
std::vector<std::vector<Index>> pair_components(std::size_t n, std::span<const std::pair<Index, Index>> pairs);

// Positions of the greedy spanning forest of the pairs taken in order (a
// self-loop is never a forest edge), one flag per pair.
std::vector<std::uint8_t> spanning_forest_flags(std::size_t n, std::span<const std::pair<Index, Index>> pairs);

struct WeightedPair {
  Index u;
  Index v;
  double w;
};

struct MinimumCycleBasis {
  std::vector<std::vector<Index>> cycles;
  std::uint64_t edges_scanned = 0;
  std::uint64_t queue_peak = 0;
};

// The search: components in the order of their least node, chords of each
// taken in `chord_order` (input positions; unknown, forest and repeated
// entries ignored, missing chords after it in ascending order), or from the
// last chord down without one. Each cycle lists node indices.
MinimumCycleBasis minimum_cycle_basis_core_ordered(std::size_t n, std::span<const WeightedPair> edges,
                                                   const std::vector<std::size_t>* chord_order);

// Weight of a store edge as the search reads it: 1.0 without a name, a
// missing value, a map, an unreadable text or a non-finite number.
double cycle_weight(const vko_classes::Graph& g, std::size_t storage_position, const std::optional<std::string_view>& name);

}  // namespace vko_algorithms::cycles
