// vko_generators: lattices and Kneser graphs, filled into a new store in one
// pass through its fill interface (classes/graph_fill.hpp): the nodes named
// by the keys of their int / int-tuple objects and filed by computed index
// (never looked up by name), the edges laid out apart from the store, in
// the node, row and edge orders of the reference builders. A size the store
// cannot hold throws std::bad_alloc before anything is allocated.
#pragma once

#include <cstdint>
#include <span>

#include "classes/graph.hpp"
#include "runtime/policy.hpp"

namespace vko_generators {

// The m x n grid: nodes "(i, j)" row-major, then the edges to the row above,
// then to the column left; one "grid_2d_bulk" record.
vko_classes::Graph grid_2d_graph_core(vko_runtime::CompatibilityMode mode, std::uint64_t m, std::uint64_t n);

// The product of one path (cycle where periodic) per axis, the first axis
// innermost; one "grid_nd_bulk" record (none for no axis). Errors: flag
// count mismatch, node count overflow (checked before anything is built).
vko_classes::StoreResult<vko_classes::Graph> grid_graph_core(vko_runtime::CompatibilityMode mode,
                                                             std::span<const std::uint64_t> dims,
                                                             std::span<const bool> periodic);

// K(n, k): the k-subsets of 0..n-1 joined when disjoint, nodes in order of
// first appearance in the edge stream; no record.
vko_classes::Graph kneser_graph_core(vko_runtime::CompatibilityMode mode, std::uint64_t n, std::uint64_t k);

}  // namespace vko_generators
