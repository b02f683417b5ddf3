// Edge- and node-disjoint s-t paths, and node connectivity of node pairs.
//
// Both path kernels run a maximum flow on the node-split network
// (split_network.hpp), list the arcs that carry flow per node in arc order
// (an undirected edge's opposite flows cancel, so an edge carries at most
// what its endpoints exchange), and read the paths off those lists by
// breadth-first search from s: each path is a shortest one among the flow
// arcs not yet taken, ties going to queue order and list order. Every path
// is simple; edge-disjoint paths share no edge (a parallel edge is a
// different edge), node-disjoint ones no node but s and t. Their number is
// the maximum flow.
//
// The approximation counts paths found one after another by a
// bidirectional breadth-first search that never reuses a node of an
// earlier path; it is a lower bound of the exact value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "algorithms/connectivity/split_network.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/graph.hpp"
#include "classes/multigraph.hpp"

namespace vko_algorithms::connectivity {

using IndexPaths = std::vector<std::vector<std::size_t>>;

// The unit-arc split network of a multigraph: one arc per edge (an
// undirected edge both ways), so parallel edges are separate paths.
SplitNetwork unit_arc_network(const vko_classes::MultiGraph& g);
SplitNetwork unit_arc_network(const vko_classes::digraph::MultiDiGraph& g);

// `net` built with unit arcs; `undirected`: its arcs come in the two
// directions of undirected edges. Empty for s == t.
IndexPaths edge_disjoint_paths(SplitNetwork& net, bool undirected, std::size_t s, std::size_t t);

// `net` built with unit nodes. The direct arc s -> t, if any, is the first path.
IndexPaths node_disjoint_paths(SplitNetwork& net, std::size_t s, std::size_t t);

// Exact node connectivity of every pair i < j of the store (i, then j
// ascending), in that order.
std::vector<std::uint64_t> all_pairs_node_connectivity(const vko_classes::Graph& g);

// The approximate count of s and t (store indices), at most `cutoff`.
std::uint64_t approximate_local_node_connectivity(const vko_classes::Graph& g, std::size_t s, std::size_t t,
                                                  std::optional<std::uint64_t> cutoff);

}  // namespace vko_algorithms::connectivity
