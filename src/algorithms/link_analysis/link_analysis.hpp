// Link analysis: PageRank, HITS and the Google matrix.
//
// PageRank and HITS iterate in canonical key order (algorithms/rows/
// canonical_rows.hpp): every float sum runs over sources and targets in
// ascending key order, so the scores depend only on the node keys and the
// edges, never on insertion order; results come back by node index.
//
// Both are written in pull form: a node's new score is summed over its
// feeders (the canonical rows of the reverse direction), ascending. That adds
// each target's terms in exactly the order of the scatter over sources
// ascending, so the bits are those of the textbook push loop.
//
// The Google matrix is dense and follows the store's node order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "algorithms/rows/canonical_rows.hpp"
#include "algorithms/rows/rows.hpp"
#include "algorithms/centrality/power_iteration.hpp"
#include "algorithms/shortest_paths/weight_rows.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms {

// ---- PageRank ----

struct PageRankParams {
  std::uint64_t max_iter = 100;
  double alpha = 0.85;
  double tol = 1.0e-6;
};

// Scores by node index; converged false when max_iter rounds did not settle
// (the scores of the last round), true for an empty graph.
struct PageRankRun {
  std::vector<double> scores;
  bool converged = false;
};

// Some edge weight below zero (-0.0 is not): the weighted form's refusal.
struct NegativeWeight {
  friend bool operator==(const NegativeWeight&, const NegativeWeight&) = default;
};
using PageRankOutcome = std::variant<PageRankRun, NegativeWeight>;

// PageRank with a uniform start, uniform teleport (1 - alpha) / n and the
// dangling nodes' rank (out-weight 0.0) spread over all nodes. Round:
//   d = sum of x over dangling nodes (from 0.0, ascending);
//   base = (d * alpha) / n + teleport;
//   next[p] = base, then next[p] = w(j, p) * (x[j] * alpha) + next[p] for
//     every feeder j of p, ascending;
//   err = sum |next - x| (from 0.0, ascending); settled when n * tol > err;
//   after round max_iter an unsettled run stops. max_iter 0 runs no round.
//
// Weight-free form: `out_rows` are the rows the walk follows (by node index:
// a Graph's adjacency rows, a DiGraph's successor rows) and `in_rows` their
// reverse (the same rows for a Graph; a DiGraph's predecessor rows); w(j, p)
// is 1.0 / out-degree(j). `order` is the canonical order of the nodes.
PageRankRun pagerank_unweighted_indexed(RowView out_rows, RowView in_rows, std::span<const vko_classes::NodeIndex> order,
                                        const PageRankParams& params);
// Weighted form over the weighted rows of the walk's direction: each node's
// row taken in ascending key order, its weights summed in that order (from
// 0.0) and, when the sum is above 0.0, each divided by it; a node whose sum
// is 0.0 is dangling. NegativeWeight when some weight is below zero.
PageRankOutcome pagerank_weighted(WeightedCsrView rows, std::span<const vko_classes::NodeIndex> order,
                                  const PageRankParams& params);

// The same over a store, read from its own rows with the weights of
// `weight` by the edge weight rule (none: the weight-free form), answered as
// (node key, score) rows in node order.
struct PageRankResult {
  std::vector<CentralityScore> scores;  // node order
  bool converged = false;
};
using PageRankChecked = std::variant<PageRankResult, NegativeWeight>;
PageRankChecked pagerank_with_weight_checked(const vko_classes::Graph& g, std::uint64_t max_iter,
                                             std::optional<std::string_view> weight, double alpha, double tol);
PageRankChecked pagerank_with_weight_checked(const vko_classes::digraph::DiGraph& g, std::uint64_t max_iter,
                                             std::optional<std::string_view> weight, double alpha, double tol);

// ---- HITS ----

inline constexpr std::uint64_t kHitsMaxIter = 100;
inline constexpr double kHitsTol = 1.0e-8;

// Hub and authority scores by node index.
struct HitsRun {
  std::vector<double> hubs;
  std::vector<double> authorities;
};

// HITS over canonical rows (out_rows: the walk's rows, a Graph's adjacency
// rows or a DiGraph's successor rows; in_rows their reverse), at most
// kHitsMaxIter rounds. hub = 1/n; round:
//   auth[i] = sum of hub[j] over the feeders j of i (from 0.0, ascending),
//     non-finite -> 0, scaled by its sum when that is above 0;
//   next[l] = sum of auth[i] over l's row (from 0.0, ascending), non-finite
//     -> 0, scaled likewise; err = sum |next - hub|; hub = next;
//   settled when err < kHitsTol.
// Then hub and auth each scaled by their sum, or 1/n everywhere when that is
// not above 0. A single node scores 1.0 in both without a round.
HitsRun hits_indexed(RowView out_rows, RowView in_rows, std::span<const vko_classes::NodeIndex> order);

struct HitsCentralityResult {
  std::vector<CentralityScore> hubs;         // node order
  std::vector<CentralityScore> authorities;  // node order
};
HitsCentralityResult hits_centrality(const vko_classes::Graph& g);
HitsCentralityResult hits_centrality_directed(const vko_classes::digraph::DiGraph& g);

// ---- Google matrix ----

// The n x n Google matrix, row-major in node order: A[u][v] sums the weights
// of the edges u -> v (an undirected edge both ways, so a self-loop counts
// twice), read by the edge weight rule but keeping non-finite values; each
// row divided by its sum when that is above 0, else 1/n everywhere; then
// G = P * alpha + (1 - alpha) * (1/n), multiplied and added separately.
// std::bad_alloc when the matrices do not fit.
std::vector<double> google_matrix(const vko_classes::Graph& g, std::string_view weight, double alpha);
std::vector<double> google_matrix_directed(const vko_classes::digraph::DiGraph& g, std::string_view weight,
                                           double alpha);

}  // namespace vko_algorithms
