// Shortest-path node betweenness: all sources, a sample of sources, or paths
// between a source list and a target list; hop counts or edge weights; Graph
// and DiGraph stores (multigraphs come as their simple projections).
//
// Conventions
//   * Drivers take a borrowed, read-only store and never fail on input; out of
//     memory is std::bad_alloc, also from pool tasks. A store whose node count
//     does not fit 32-bit positions is refused with std::length_error before
//     any work.
//   * Scores are sums over sources in source order starting from 0.0, then
//     one scaling, so they are the same bits for every thread count (see
//     source_parallel.hpp). Rows come in node insertion order.
//   * Unweighted passes count paths by breadth-first search; weighted passes
//     by one Dijkstra search with a push counter (ties of equal distance pop
//     first in, first out; equal lengths tie only on exact equality; zero and
//     negative weights are used as given; a settled node is never reopened).
//   * Weights follow the general rule of weight_rows.hpp: none, a missing
//     attribute, a map, an unparsable text or a non-finite value weigh 1.0.
//   * The witness rides in the result only.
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
#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms {

struct BetweennessCentralityResult {
  std::vector<std::pair<std::string, double>> scores;  // (node key, score) in node order
  ComplexityWitness witness;
};

// ---- all sources ----
// Hop-count betweenness. Undirected: halved unless normalized; normalized by
// 1 / (k (k - 1)) with k = n (endpoints) or n - 1, when k >= 2. Directed:
// never halved. With PERF_SPANS in the environment a one-line timing summary
// goes to standard error.
BetweennessCentralityResult betweenness_centrality_with_params(const vko_classes::Graph& g, bool normalized,
                                                               bool endpoints);
BetweennessCentralityResult betweenness_centrality_directed_with_params(const vko_classes::digraph::DiGraph& g,
                                                                        bool normalized, bool endpoints);
// Weighted betweenness (the same scaling); `weight` absent weighs every edge 1.0.
BetweennessCentralityResult betweenness_centrality_weighted(const vko_classes::Graph& g,
                                                            std::optional<std::string_view> weight, bool normalized,
                                                            bool endpoints);
BetweennessCentralityResult betweenness_centrality_weighted_directed(const vko_classes::digraph::DiGraph& g,
                                                                     std::optional<std::string_view> weight,
                                                                     bool normalized, bool endpoints);

// ---- sampled sources ----
// Sources are node keys in the caller's order; keys that are not nodes are
// skipped, repeats run again. The sums are rescaled to estimate the full
// scores (a node sampled as the only source gets NaN). None when the graph
// has nodes but no key names one of them (every factor would divide by zero).
std::optional<BetweennessCentralityResult> betweenness_centrality_sampled_with_params(
    const vko_classes::Graph& g, std::span<const std::string> sources, bool normalized, bool endpoints);
std::optional<BetweennessCentralityResult> betweenness_centrality_sampled_directed_with_params(
    const vko_classes::digraph::DiGraph& g, std::span<const std::string> sources, bool normalized, bool endpoints);

// ---- source and target subsets (serial) ----
// Only paths from a listed source (repeats count again) to a listed target
// (other than the source) count. Keys that are not nodes are skipped.
// normalized: 1 / ((n - 1) (n - 2)) from n = 3 on; else undirected scores
// are halved.
BetweennessCentralityResult betweenness_centrality_subset(const vko_classes::Graph& g,
                                                          std::span<const std::string> sources,
                                                          std::span<const std::string> targets, bool normalized);
BetweennessCentralityResult betweenness_centrality_subset_directed(const vko_classes::digraph::DiGraph& g,
                                                                   std::span<const std::string> sources,
                                                                   std::span<const std::string> targets,
                                                                   bool normalized);
BetweennessCentralityResult betweenness_centrality_subset_weighted(const vko_classes::Graph& g,
                                                                   std::span<const std::string> sources,
                                                                   std::span<const std::string> targets,
                                                                   std::optional<std::string_view> weight,
                                                                   bool normalized);
BetweennessCentralityResult betweenness_centrality_subset_weighted_directed(
    const vko_classes::digraph::DiGraph& g, std::span<const std::string> sources,
    std::span<const std::string> targets, std::optional<std::string_view> weight, bool normalized);

// ---- edges ----
// One row per edge of the store, named by its endpoints' keys: (tail, head)
// on a directed store; on an undirected one the key smaller in byte order
// first (a self-loop (u, u)). Rows are sorted by first key, then second key,
// in byte order (shorter first on a common prefix).
struct EdgeCentralityScore {
  std::string first;
  std::string second;
  double score = 0.0;
};

struct EdgeBetweennessCentralityResult {
  std::vector<EdgeCentralityScore> scores;
  ComplexityWitness witness;
};

// Edge betweenness over all sources, scaled by 1 / (n (n - 1)) (0.0 when
// n < 2; no halving for undirected stores). Stores without edges give no rows.
EdgeBetweennessCentralityResult edge_betweenness_centrality(const vko_classes::Graph& g);
EdgeBetweennessCentralityResult edge_betweenness_centrality_directed(const vko_classes::digraph::DiGraph& g);
EdgeBetweennessCentralityResult edge_betweenness_centrality_weighted(const vko_classes::Graph& g,
                                                                     std::optional<std::string_view> weight);
EdgeBetweennessCentralityResult edge_betweenness_centrality_weighted_directed(
    const vko_classes::digraph::DiGraph& g, std::optional<std::string_view> weight);

// Edge betweenness over the paths from a listed source (repeats count again)
// to a listed target (serial). At a node that is not a target the dependency
// is split into equal shares among its predecessors, whatever their path
// counts. normalized: 1 / (n (n - 1)), nothing for n = 1; otherwise
// undirected scores are halved.
EdgeBetweennessCentralityResult edge_betweenness_centrality_subset(const vko_classes::Graph& g,
                                                                   std::span<const std::string> sources,
                                                                   std::span<const std::string> targets,
                                                                   bool normalized);
EdgeBetweennessCentralityResult edge_betweenness_centrality_subset_directed(const vko_classes::digraph::DiGraph& g,
                                                                            std::span<const std::string> sources,
                                                                            std::span<const std::string> targets,
                                                                            bool normalized);
EdgeBetweennessCentralityResult edge_betweenness_centrality_subset_weighted(const vko_classes::Graph& g,
                                                                            std::span<const std::string> sources,
                                                                            std::span<const std::string> targets,
                                                                            std::optional<std::string_view> weight,
                                                                            bool normalized);
EdgeBetweennessCentralityResult edge_betweenness_centrality_subset_weighted_directed(
    const vko_classes::digraph::DiGraph& g, std::span<const std::string> sources,
    std::span<const std::string> targets, std::optional<std::string_view> weight, bool normalized);

// ---- load ----
// Load centrality: every reached node's unit flows back towards the source,
// split equally among its shortest-path predecessors; a node whose
// predecessors include the source passes nothing on. normalized (n >= 3):
// 1 / ((n - 1)(n - 2)).
BetweennessCentralityResult load_centrality(const vko_classes::Graph& g, bool normalized);
BetweennessCentralityResult load_centrality_directed(const vko_classes::digraph::DiGraph& g, bool normalized);
// Weighted load: nodes pass their load from the farthest down, ties of
// distance by `value_rank` (larger first). None when `value_rank` holds fewer
// entries than the store has nodes.
std::optional<BetweennessCentralityResult> load_centrality_weighted(const vko_classes::Graph& g,
                                                                    std::optional<std::string_view> weight,
                                                                    std::span<const std::uint64_t> value_rank,
                                                                    bool normalized);
std::optional<BetweennessCentralityResult> load_centrality_weighted_directed(
    const vko_classes::digraph::DiGraph& g, std::optional<std::string_view> weight,
    std::span<const std::uint64_t> value_rank, bool normalized);

// ---- percolation ----
// Each source s weighs its dependency on w by states[s] / (T - states[w]),
// T the sum of all states (entries past the node count included); IEEE
// arithmetic throughout (a zero denominator gives inf or NaN). Scaled by
// 1 / (n - 2) with n - 2 signed. None when `states` holds fewer entries than
// the store has nodes.
std::optional<BetweennessCentralityResult> percolation_centrality_weighted(const vko_classes::Graph& g,
                                                                           std::optional<std::string_view> weight,
                                                                           std::span<const double> states);
std::optional<BetweennessCentralityResult> percolation_centrality_weighted_directed(
    const vko_classes::digraph::DiGraph& g, std::optional<std::string_view> weight, std::span<const double> states);

// ---- group ----
// Share of the shortest paths (hop counts) between ordered pairs of
// non-members that pass a member, averaged over those pairs. Keys that are
// not nodes are skipped, repeats count once. Path counts are doubles: exact
// below 2^53 paths, rounded (never wrapped) above.
double group_betweenness_centrality(const vko_classes::Graph& g, std::span<const std::string> group);

}  // namespace vko_algorithms
