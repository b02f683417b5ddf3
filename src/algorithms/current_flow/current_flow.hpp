// Dense-matrix centralities of an undirected simple store: current-flow
// betweenness (node and edge, plain and ordered), current-flow closeness,
// the pseudo-peripheral start node of the ordered forms, second-order
// centrality and communicability betweenness.
//
// The graph is an electrical network: an edge of weight w is a conductance
// w, read by one rule for every Laplacian and every current (laplacian_weight).
// The plain kernels invert the shifted Laplacian L + J/n by Gauss-Jordan and
// work in the store's node order; the ordered kernels ground the first node
// of a caller-given ordering of every node, invert the grounded Laplacian by
// LU and work in ordering positions. Every kernel only reads the store, runs
// on the calling thread (but the plain node kernel, which shares out its
// sources and its inversion's rows over scoped workers from 24 nodes, and
// communicability betweenness, which shares out its nodes; see
// common/scoped_workers.hpp) and throws only std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/common/scoped_workers.hpp"
#include "algorithms/linalg/dense.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms::current_flow {

using WeightName = std::optional<std::string_view>;

// ---- shared pieces ----

// An edge of the store as a conductance: node indices in reference edge
// order (Graph::edges_ordered_indices) and its weight.
struct WeightedEdge {
  std::uint32_t u = 0;
  std::uint32_t v = 0;
  double w = 1.0;
};

// The numeric reading of the edge's attribute `weight` (Bool 1.0 / 0.0, Int,
// Float, a String that parses); 1.0 without a name, attribute or reading.
// Sign and finiteness are kept as they are.
double laplacian_weight(const vko_classes::Graph& g, std::size_t u, std::size_t v, WeightName weight);

// Every edge once, in reference edge order, with its weight.
std::vector<WeightedEdge> weighted_edges(const vko_classes::Graph& g, WeightName weight);

// C = (L + J/n)^-1 - J/n by Gauss-Jordan (gauss_jordan_inverse), L built from
// `edges` in order (L[u][v] -= w, L[v][u] -= w, L[u][u] += w, L[v][v] += w;
// a self-loop applies all four to its diagonal entry) and 1/n added to every
// entry. Nothing when a pivot falls below 1e-15 (a disconnected graph).
// `workers`: threads sharing the elimination's rows (the same bits).
std::optional<DenseMatrix> laplacian_pseudo_inverse(std::size_t n, std::span<const WeightedEdge> edges,
                                                    std::size_t workers = 1);

// The position of every node index in `ordering` (canonical keys), or nothing
// unless the ordering names every node of the store exactly once.
std::optional<std::vector<std::uint32_t>> ordering_positions(const vko_classes::Graph& g,
                                                             std::span<const std::string> ordering);

// A flow edge between ordering positions p < q, with its weight.
struct FlowEdge {
  std::uint32_t p = 0;
  std::uint32_t q = 0;
  double w = 1.0;
};

// The non-loop edges of `edges` as flow edges (positions `pos` by node
// index), in the same order.
std::vector<FlowEdge> flow_edges(std::span<const WeightedEdge> edges, std::span<const std::uint32_t> pos);

// G: the inverse of the Laplacian over positions 1 .. n-1 (position 0
// grounded) by dense_lu_inverse, (n-1) x (n-1); self-loops skipped; for each
// edge a-b of weight x: diagonal entries of non-zero positions += x, then,
// when both are non-zero, the two off-diagonal entries -= x. Nothing when
// singular. n >= 1.
std::optional<DenseMatrix> grounded_laplacian_inverse(std::size_t n, std::span<const WeightedEdge> edges,
                                                      std::span<const std::uint32_t> pos);

// The rank of every value in descending order (a stable ascending sort by
// `<`, reversed: equal values come larger index first), as floats, plus 1.0
// when `one_based`.
std::vector<double> descending_argsort_positions(std::span<const double> values, bool one_based);

// ---- kernels ----

// What a threaded solver reports instead of scores.
using scoped_workers::Failure;

// Plain node current-flow betweenness, scores by node index: the potentials
// p = C[.][s] - C[.][t] of every pair s < t give node j (not s or t) half its
// summed throughput, sum over its row entries e of |p_j - p_e| * w_je. Sums
// in source order, so the scores do not depend on the worker count. At most
// two nodes, or a singular Laplacian: all 0.0. When normalized, times
// 2 / ((n-1)(n-2)).
struct NodeScores {
  std::vector<double> scores;
  std::optional<Failure> failure;
};
NodeScores current_flow_betweenness(const vko_classes::Graph& g, bool normalized, std::string_view weight);

// The per-source throughput vector of source s (n floats): for every target
// t > s ascending and node j != s, t ascending, acc[j] += 0.5 * sum over j's
// row entries of |p_j - p_e| * w. `row_offsets`, `row_targets`, `row_weights`:
// the adjacency rows in row order with their weights; `scratch` is working
// room kept from one source to the next.
std::vector<double> current_flow_source_throughput(std::size_t n, const DenseMatrix& c,
                                                   std::span<const std::uint64_t> row_offsets,
                                                   std::span<const std::uint32_t> row_targets,
                                                   std::span<const double> row_weights, std::size_t s,
                                                   std::vector<double>& scratch);

// Plain edge current-flow betweenness: one score per edge of `edges_ordered`
// order, each the sum over pairs s < t of |p_u - p_v| * w; the key pair holds
// the byte-wise smaller key first. Empty for n <= 1 or a singular Laplacian.
// When normalized, times 2 / (n (n-1)).
struct EdgeScore {
  std::uint32_t first = 0;  // node index of the byte-wise smaller key
  std::uint32_t second = 0;
  double score = 0.0;
};
std::vector<EdgeScore> edge_current_flow_betweenness(const vko_classes::Graph& g, bool normalized,
                                                     std::string_view weight);

// Ordered node current-flow betweenness, scores by node index; `pos` from
// ordering_positions. Nothing when the grounded Laplacian is singular.
std::optional<std::vector<double>> current_flow_betweenness_ordered(const vko_classes::Graph& g,
                                                                    std::span<const std::uint32_t> pos,
                                                                    bool normalized, WeightName weight);

// Ordered edge current-flow betweenness: one row per non-loop edge in
// reference edge order, (index at the smaller position, index at the larger,
// score). Empty for n <= 1; nothing when the grounded Laplacian is singular.
struct OrderedEdgeScore {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  double score = 0.0;
};
std::optional<std::vector<OrderedEdgeScore>> edge_current_flow_betweenness_ordered(
    const vko_classes::Graph& g, std::span<const std::uint32_t> pos, bool normalized, WeightName weight);

// Current-flow closeness by ordering position: 1 / (summed effective
// resistance to every node). One node: +inf. Nothing when singular.
std::optional<std::vector<double>> current_flow_closeness_ordered(const vko_classes::Graph& g,
                                                                  std::span<const std::uint32_t> pos,
                                                                  WeightName weight);

// The start node of the ordering: repeated breadth-first searches from node
// 0, each from the first node of least degree at the last one's greatest
// distance, until the eccentricity stops growing. Nothing for an empty store.
std::optional<std::size_t> pseudo_peripheral_node(const vko_classes::Graph& g);

// Second-order centrality by node index (the standard deviation of a
// degree-regularised random walk's return times), from one Gauss-Jordan
// inverse of I - P + J/n; edge attributes are not read. Empty store: none;
// one node: 0.0; a singular matrix: all 0.0. Nothing for a store of two or
// more nodes that is not connected (the values would mean nothing).
std::optional<std::vector<double>> second_order_centrality(const vko_classes::Graph& g);

// Communicability betweenness by node index: for node v, the sum over pairs
// s < t (neither v) with E[s][t] > 1e-15 of (E[s][t] - E'[s][t]) / E[s][t],
// E = exp(A) of the 0/1 adjacency matrix (a self-loop sets its diagonal
// entry), E' = exp of A with v's row and column zeroed (matrix_exp_symmetric);
// when normalized, divided by (n-1)(n-2)/2. At most two nodes: all 0.0. Nodes
// are shared out over scoped workers from 24 on (one exponential each).
NodeScores communicability_betweenness(const vko_classes::Graph& g, bool normalized);

// The value of node v; `cut` is working room kept from one node to the next.
double communicability_node_value(const DenseMatrix& a, std::size_t n, const DenseMatrix& expa, bool normalized,
                                  std::size_t v, DenseMatrix& cut);

}  // namespace vko_algorithms::current_flow
