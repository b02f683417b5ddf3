// The pieces every current-flow kernel shares: the weight rule, the edge
// list with weights, both Laplacian inverses, ordering positions, flow edges
// and the descending rank positions.
#include <algorithm>
#include <numeric>

#include "algorithms/common/table_size.hpp"
#include "algorithms/current_flow/current_flow.hpp"
#include "algorithms/shortest_paths/weight_rows.hpp"

namespace vko_algorithms::current_flow {

namespace {
// Both inverses charge 4 × 8 = 32 bytes per matrix entry in their size check, though each
// allocates only one matrix of doubles itself.
constexpr std::size_t kLiveDenseMatrices = 4;
}  // namespace

double laplacian_weight(const vko_classes::Graph& g, std::size_t u, std::size_t v, WeightName weight) {
  if (!weight) return 1.0;
  vko_runtime::RoveVazir scratch;
  return general_weight(undirected_edge_value(g, u, v, *weight, scratch), /*keep_non_finite=*/true);
}

std::vector<WeightedEdge> weighted_edges(const vko_classes::Graph& g, WeightName weight) {
  const std::vector<vko_classes::IndexPair> pairs = g.edges_ordered_indices();
  std::vector<WeightedEdge> out;
  out.reserve(pairs.size());
  for (const auto& [u, v] : pairs)
    out.push_back({static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(v), laplacian_weight(g, u, v, weight)});
  return out;
}

// A Laplacian's rows sum to zero, so it has no plain inverse. Adding 1/n to every entry lifts the
// constant vector out of the null space, and taking 1/n off the inverse leaves the pseudo-inverse.
// For two nodes joined by weight 1, the shifted matrix is [1.5, -0.5; -0.5, 1.5], its inverse
// [0.75, 0.25; 0.25, 0.75], and the result [0.25, -0.25; -0.25, 0.25].
std::optional<DenseMatrix> laplacian_pseudo_inverse(std::size_t n, std::span<const WeightedEdge> edges,
                                                    std::size_t workers) {
  // The matrix, its inverse in the making and the callers' per-source rows
  // live at once: refuse (MemoryError) what this machine cannot hold before
  // the pages are touched.
  checked_table_entries(n, n, kLiveDenseMatrices * sizeof(double));
  DenseMatrix m(n * n, 0.0);
  for (const WeightedEdge& e : edges) {
    // For a self-loop all four updates hit the same diagonal cell, so a finite weight cancels out.
    m[e.u * n + e.v] -= e.w;
    m[e.v * n + e.u] -= e.w;
    m[e.u * n + e.u] += e.w;
    m[e.v * n + e.v] += e.w;
  }
  const double shift = 1.0 / static_cast<double>(n);
  for (double& x : m) x += shift;
  auto c = gauss_jordan_inverse(m, n, workers);
  if (!c) return std::nullopt;
  for (double& x : *c) x -= shift;
  return c;
}

std::optional<std::vector<std::uint32_t>> ordering_positions(const vko_classes::Graph& g,
                                                             std::span<const std::string> ordering) {
  const std::size_t n = g.node_count();
  if (ordering.size() != n) return std::nullopt;
  constexpr std::uint32_t kUnset = 0xffffffffU;
  std::vector<std::uint32_t> pos(n, kUnset);
  for (std::size_t k = 0; k < n; ++k) {
    const auto i = g.node_index(ordering[k]);
    // With the length already equal to n, rejecting unknown and repeated names leaves only a full
    // permutation, so no slot stays kUnset on return.
    if (!i || pos[*i] != kUnset) return std::nullopt;
    pos[*i] = static_cast<std::uint32_t>(k);
  }
  return pos;
}

std::vector<FlowEdge> flow_edges(std::span<const WeightedEdge> edges, std::span<const std::uint32_t> pos) {
  std::vector<FlowEdge> out;
  out.reserve(edges.size());
  for (const WeightedEdge& e : edges) {
    const std::uint32_t a = pos[e.u], b = pos[e.v];
    // Positions are distinct per node, so equal ones mean a self-loop, which is dropped.
    if (a == b) continue;
    out.push_back({std::min(a, b), std::max(a, b), e.w});
  }
  return out;
}

std::optional<DenseMatrix> grounded_laplacian_inverse(std::size_t n, std::span<const WeightedEdge> edges,
                                                      std::span<const std::uint32_t> pos) {
  // Needs n of at least 1, since the subtraction is unsigned.
  const std::size_t k = n - 1;
  checked_table_entries(k, k, kLiveDenseMatrices * sizeof(double));
  DenseMatrix lg(k * k, 0.0);
  for (const WeightedEdge& e : edges) {
    const std::size_t a = pos[e.u], b = pos[e.v];
    if (a == b) continue;
    // The node at position 0 is the ground: its row and column are left out, and position p sits
    // at row p - 1. An edge to it adds only to the other end's diagonal: with n = 3, positions 0
    // and 2 and weight 5, lg[3] gains 5.
    if (a != 0) lg[(a - 1) * k + (a - 1)] += e.w;
    if (b != 0) lg[(b - 1) * k + (b - 1)] += e.w;
    if (a != 0 && b != 0) {
      lg[(a - 1) * k + (b - 1)] -= e.w;
      lg[(b - 1) * k + (a - 1)] -= e.w;
    }
  }
  return dense_lu_inverse(std::move(lg), k);
}

std::vector<double> descending_argsort_positions(std::span<const double> values, bool one_based) {
  const std::size_t n = values.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  std::vector<double> pos(n);
  const double base = one_based ? 1.0 : 0.0;
  // Reading the ascending order backwards puts the later index first among ties: {3, 1, 3} sorts
  // to order {1, 0, 2} and yields positions {1, 2, 0}, or {2, 3, 1} when one-based.
  for (std::size_t place = 0; place < n; ++place) pos[order[n - 1 - place]] = static_cast<double>(place) + base;
  return pos;
}

}  // namespace vko_algorithms::current_flow
