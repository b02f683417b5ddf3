// Distance- and degree-based node centralities over the simple stores:
// closeness and harmonic (bit-parallel batches or one search per source),
// reaching, VoteRank, degree, group degree and group closeness, dispersion.
//
// Every kernel reads one store, touches no Python object and returns plain
// records: scores by node index in the store's node order. The parallel
// kernels (closeness, harmonic) run on the work-stealing pool from 500 nodes
// and give the same bits for every route, lane width and thread count:
// reach counts and distance sums are exact integers, and every harmonic sum
// adds its terms in a fixed order (by increasing depth per source, or in the
// caller's source order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/common/witness.hpp"
#include "algorithms/traversal/traversal.hpp"

namespace vko_algorithms {

// Scores by node index, and the witness of the searches.
struct NodeScores {
  std::vector<double> scores;
  ComplexityWitness witness;
};

// ===========================================================================
// Closeness and harmonic centrality

// Closeness of v from r (nodes v reaches, itself included) and D (their
// distance sum) in a graph of n nodes: 0.0 when r < 2 or D = 0, else
// ((r - 1) / D) * ((r - 1) / (n - 1)), the two quotients formed first.
double closeness_from_counts(std::uint64_t r, std::uint64_t distance_sum, std::size_t n) noexcept;

// Closeness (harmonic) of every node of an undirected store. Below 500 nodes
// one bit-parallel batch on the calling thread; from 500 nodes bit-parallel
// batches on the pool (Chunked: the widest lane width that still gives every
// pool thread a batch; Auto: the profitable width, else one search per source
// on the pool). PerSource, or rows that do not fit 32 bits: one search per
// source. Harmonic of an edgeless store below 500 nodes (not PerSource):
// 0.0 everywhere without a search.
NodeScores closeness_centrality_generic_arm(const Graph& graph, BitParArm arm);
NodeScores harmonic_centrality_generic_arm(const Graph& graph, BitParArm arm);

// Closeness of every node of a directed store with distances measured
// towards the node (searches over predecessor rows), on the Auto route.
NodeScores closeness_centrality_directed(const DiGraph& graph);

// Harmonic centrality as the sum of 1.0 / d(s, v) over the sources s in the
// given order (names that are not nodes, and repeats, are skipped), from 0.0,
// one term per source: the bits of a loop over the sources. With every node
// a source and 500 nodes or more, searches towards the nodes on the pool
// (bit-parallel batches of targets while every depth fits a byte and the rows
// fit 32 bits, else one search per node), each node's terms then added in
// source order; otherwise one search per source.
NodeScores harmonic_centrality_source_ordered(const Graph& graph,
                                              std::span<const std::string> sources);
NodeScores harmonic_centrality_directed_source_ordered(const DiGraph& graph,
                                                       std::span<const std::string> sources);

// ===========================================================================
// Reaching centrality

// (nodes reached from v, v excluded) / (n - 1) along adjacency (successor)
// rows; 0.0 when n < 2 or v is not a node.
double local_reaching_centrality(const Graph& graph, std::string_view v);
double local_reaching_centrality_directed(const DiGraph& graph, std::string_view v);
// Sum over nodes in node order of (max local - local), divided by n - 1;
// 0.0 when n <= 1.
double global_reaching_centrality(const Graph& graph);
double global_reaching_centrality_directed(const DiGraph& graph);

// ===========================================================================
// VoteRank

// Elected node indices in election order (at most `count` of them, n when
// none is given). Each round every non-elected node gives its ability to its
// non-elected row entries; the touched node with the largest total wins, ties
// to the byte-wise smallest key; its row entries lose 1 / (2m / n) ability.
// Stops when nothing is touched or the best total is not positive.
struct VoterankResult {
  std::vector<std::uint32_t> elected;
  ComplexityWitness witness;
};
VoterankResult voterank(const Graph& graph, std::optional<std::uint64_t> count);
VoterankResult voterank_directed(const DiGraph& graph, std::optional<std::uint64_t> count);

// ===========================================================================
// Degree centrality

// Total degree (a self-loop counts 2) times 1.0 / (n - 1); 1.0 for the single
// node of a one-node store.
std::vector<double> degree_centrality(const Graph& graph);
std::vector<double> degree_centrality_directed(const DiGraph& graph);
// Predecessor count divided by (n - 1); 1.0 for a one-node store.
std::vector<double> in_degree_centrality(const DiGraph& graph);

// ===========================================================================
// Group centralities (the group as a list of node keys; duplicates and keys
// naming no node are kept in the count k)

// Non-members adjacent to a member / (n - k); 0.0 when n <= k.
double group_degree_centrality(const Graph& graph, std::span<const std::string> group);
// Over predecessor rows (in) or successor rows (out).
double group_in_degree_centrality(const DiGraph& graph, std::span<const std::string> group);
double group_out_degree_centrality(const DiGraph& graph, std::span<const std::string> group);
// (n - |S|) / (sum of the hop distances of the reached non-members from the
// group), |S| the distinct keys; 1.0 when |S| = n, 0.0 for an empty group, an
// empty store or a zero sum. None when |S| > n (keys naming no node).
std::optional<double> group_closeness_centrality(const Graph& graph,
                                                 std::span<const std::string> group);

// ===========================================================================
// Dispersion

// Per neighbour v of u, in u's row order: (v, pow(count + b, alpha) /
// (|N(u) & N(v)| + c)), the division left out when the divisor is 0.0.
using DispersionRow = std::vector<std::pair<std::uint32_t, double>>;
// Every node's row, by node index, over a bit matrix of the whole store
// (std::bad_alloc when it cannot be had).
std::vector<DispersionRow> dispersion_full(const Graph& graph, double alpha, double b, double c);
// One node's row over the universe of its neighbours; none when u is not a node.
std::optional<DispersionRow> dispersion_node(const Graph& graph, std::string_view u, double alpha,
                                             double b, double c);

}  // namespace vko_algorithms
