// Basic node and edge questions, degree-sequence tests, two-colouring,
// tournaments and the greedy travelling-salesman tour.
//
// Kernels read a simple store in place and answer in node indices of that
// store (position in node order). Every projection keeps the node order of
// the graph it was built from, so the bridge maps these indices to the
// caller's node objects through the graph itself. "Canonical key order" is
// the byte-wise ascending order of the node names, a proper prefix first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/common/witness.hpp"
#include "algorithms/rows/rows.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms::basic {

using vko_classes::Graph;
using vko_classes::IndexPair;
using vko_classes::NodeIndex;
using vko_classes::digraph::DiGraph;

// ---- density and counts -------------------------------------------------

// 0.0 below two nodes; else 2m / n(n-1) (undirected) or m / n(n-1) (directed),
// n(n-1) formed in 64-bit integers first.
double density(std::uint64_t n, std::uint64_t m, bool directed) noexcept;

// ---- isolates -----------------------------------------------------------

// Nodes without any row entry (a self-loop counts as an entry), in node order.
std::vector<NodeIndex> isolates(const Graph& g);
std::vector<NodeIndex> isolates_directed(const DiGraph& g);
std::size_t number_of_isolates(const Graph& g) noexcept;
std::size_t number_of_isolates_directed(const DiGraph& g) noexcept;
bool is_isolate(const Graph& g, std::size_t node) noexcept;
bool is_isolate_directed(const DiGraph& g, std::size_t node) noexcept;

// ---- non-edges and neighbours -------------------------------------------

// Unordered pairs (i, j), i < j, not joined; ordered by i, then j.
std::vector<IndexPair> non_edges(RowView rows);
std::vector<IndexPair> non_edges(const Graph& g);
// Ordered pairs (u, v), u != v, without the arc u -> v; ordered by u, then v.
std::vector<IndexPair> non_edges_directed(const DiGraph& g);
// Every node other than `node` and not adjacent to it, in canonical key order.
// An absent node (none) excludes nothing.
std::vector<NodeIndex> non_neighbors(const Graph& g, std::optional<std::size_t> node);
// The neighbours u and v share (u and v themselves included when adjacent
// to the other through a row), in canonical key order.
std::vector<NodeIndex> common_neighbors(const Graph& g, std::size_t u, std::size_t v);
// Successors and predecessors of `node`, each once, in canonical key order.
std::vector<NodeIndex> all_neighbors_directed(const DiGraph& g, std::optional<std::size_t> node);

// ---- self-loops ---------------------------------------------------------

// Nodes carrying a self-loop, in node order (also the order of the loops in
// the reference edge listing).
std::vector<NodeIndex> nodes_with_selfloops(const Graph& g);
std::vector<NodeIndex> nodes_with_selfloops_directed(const DiGraph& g);
std::size_t number_of_selfloops(const Graph& g) noexcept;

// Sorts node indices in canonical key order of `g`'s names.
template <class Store>
void sort_canonical(const Store& g, std::vector<NodeIndex>& nodes);

// ---- degree sequences ---------------------------------------------------

// Erdős–Gallai: realisable by a simple graph.
bool is_graphical(std::span<const std::uint64_t> degrees);
// Fulkerson–Chen–Anstee over (a, b) pairs sorted by a descending (stable).
bool is_digraphical(std::span<const std::pair<std::uint64_t, std::uint64_t>> pairs);
// A loopless multigraph: even sum and the largest degree at most the rest.
bool is_multigraphical(std::span<const std::uint64_t> degrees) noexcept;
// A multigraph with loops: even sum.
bool is_pseudographical(std::span<const std::uint64_t> degrees) noexcept;

// ---- two-colouring and tournaments --------------------------------------

// The answers carry the kernel counters record (the bridge drops it).
using vko_algorithms::ComplexityWitness;

struct BipartiteAnswer {
  bool bipartite = true;
  ComplexityWitness witness;
};
// Depth-first two-colouring from every uncoloured node in node order.
BipartiteAnswer is_bipartite(RowView rows);
BipartiteAnswer is_bipartite(const Graph& g);

struct BipartiteSets {
  bool bipartite = true;
  std::vector<NodeIndex> first;   // colour 0, canonical key order
  std::vector<NodeIndex> second;  // colour 1, canonical key order
  ComplexityWitness witness;
};
// Breadth-first two-colouring, starts in canonical key order (so the least
// key of each component is on the first side). Not bipartite: both sides empty.
// `canonical` lists every node index in canonical key order.
BipartiteSets bipartite_sets(RowView rows, std::span<const NodeIndex> canonical);
BipartiteSets bipartite_sets(const Graph& g);

// Exactly one arc between every two distinct nodes, no self-loop.
bool is_tournament(const DiGraph& g);

// ---- greedy travelling-salesman tour -------------------------------------

// The nearest-neighbour tour from `start` when every step has exactly one
// cheapest unvisited neighbour and every node is joined to all others; none
// otherwise (fewer than 3 nodes, incomplete, ties, a weight that is no number).
// The tour lists n + 1 node indices, the start first and last.
std::optional<std::vector<NodeIndex>> greedy_tsp(const Graph& g, std::string_view weight,
                                                 std::size_t start);
std::optional<std::vector<NodeIndex>> greedy_tsp_directed(const DiGraph& g, std::string_view weight,
                                                          std::size_t start);

}  // namespace vko_algorithms::basic
