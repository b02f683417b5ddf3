// Graph transforms: power, ego graph, quotient graph, node identification,
// SNAP aggregation, dedensification and the seeded double edge swap. Plain
// store code over an undirected simple store, run without the interpreter
// lock; results are new stores keyed by the input's node keys.
//
// Every result store starts from a copy of the input store's policy. A
// recorded insertion the store refuses ends the kernel with the store's
// error rather than dropping the edge.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "classes/graph.hpp"

namespace vko_algorithms::operators {

using vko_classes::Graph;
using vko_classes::StoreResult;

// Every node of `g` (empty maps, recorded one by one) and an edge between
// each two distinct nodes at most `k` hops apart, as one batch: per source in
// node order, the later-indexed nodes in breadth-first discovery order.
Graph power(const Graph& g, std::uint64_t k);

// The nodes within `radius` hops of `center` in discovery order (no
// attributes) and every edge of `g` among them with its attributes, in
// reference order; an empty store when `center` is not a node.
Graph ego_graph(const Graph& g, std::string_view center, std::uint64_t radius);

// One node per block, named by its position ("0", "1", ...), and one edge per
// pair of blocks joined by an edge, in the order of the first such edge. A
// node listed in several blocks belongs to the last; keys that are not nodes
// are ignored.
Graph quotient_graph(const Graph& g, const std::vector<std::vector<std::string>>& blocks);

// `g` without `v`, whose edges now end at `u`; self-loops are dropped and, of
// edges that fall together, the first in reference order stays.
StoreResult<Graph> identified_nodes(const Graph& g, std::string_view u, std::string_view v);

// Supernodes "Supernode-{id}" of the coarsest refinement of the grouping by
// the texts of `attributes` in which members of a group see the same groups,
// and one superedge per joined pair of supernodes.
StoreResult<Graph> snap_aggregation(const Graph& g, const std::vector<std::string>& attributes);

// An attribute-free copy of `g` in which, around each node of degree >=
// `threshold`, every bundle of three or more low-degree neighbours sharing
// the same other high-degree neighbours hangs off a compressor node
// "_compressor_{i}"; returns the store and the compressor names in creation
// order.
StoreResult<std::pair<Graph, std::vector<std::string>>> dedensify(const Graph& g, std::uint64_t threshold);

// The number of degree-preserving double edge swaps made on a private copy
// of `g`'s edges, drawing edge positions of the reference edge order from a
// 64-bit linear congruential generator seeded with `seed`, within a budget of
// nswap * max_tries tries (saturating).
std::uint64_t double_edge_swap_seeded(const Graph& g, std::uint64_t nswap, std::uint64_t max_tries,
                                      std::uint64_t seed);

}  // namespace vko_algorithms::operators
