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

}  // namespace vko_algorithms
