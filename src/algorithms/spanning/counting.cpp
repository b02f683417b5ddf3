/*
 * Counts spanning trees, or arborescences from a given root, as the determinant of a Laplacian
 * matrix without the first row and column (the matrix-tree theorem). Both functions settle tiny
 * and disconnected inputs first, then add each edge's weight into the matrix. With weights, the
 * result is the sum over all trees of the product of their edge weights. Explicit pair weights
 * take precedence over the named attribute and are used unchecked, while a non-finite attribute
 * reading counts as 1.
 */
#include <algorithm>
#include <cmath>

#include "algorithms/common/table_size.hpp"
#include "algorithms/components/components.hpp"
#include "algorithms/linalg/dense.hpp"
#include "algorithms/shortest_paths/weight_rows.hpp"
#include "algorithms/spanning/spanning.hpp"

namespace vko_algorithms {

using vko_classes::Graph;
using vko_classes::IndexPair;
using vko_classes::NodeIndex;

double counting_weight(const Graph& g, std::size_t i, std::size_t j, std::optional<std::string_view> name) {
  if (!name) return 1.0;
  const double w = raw_spanning_weight(g, i, j, *name);
  return std::isfinite(w) ? w : 1.0;
}

double number_of_spanning_trees_arm(const Graph& g, std::optional<std::string_view> weight, bool /*use_contraction*/,
                                    const PairWeights* pair_weights) {
  const std::size_t n = g.node_count();
  if (n == 0) return 0.0;
  if (n == 1) return 1.0;
  if (!is_connected(g).connected) return 0.0;
  // Every edge once, in (smaller key, larger key) order: that order fixes
  // the summation order of the weighted degrees.
  struct Edge {
    std::string_view lo, hi;
    NodeIndex i, j;
  };
  std::vector<Edge> edges;
  edges.reserve(g.edge_count());
  const auto& adj = g.adjacency();
  for (std::size_t i = 0; i < n; ++i) {
    for (NodeIndex j : adj[i]) {
      // Each undirected edge appears in two rows; keeping only j > i takes it once.
      if (j <= i) continue;  // self-loops never count
      std::string_view a = g.node_name(i), b = g.node_name(j);
      if (b < a) std::swap(a, b);
      edges.push_back({a, b, static_cast<NodeIndex>(i), j});
    }
  }
  std::sort(edges.begin(), edges.end(),
            [](const Edge& x, const Edge& y) { return x.lo != y.lo ? x.lo < y.lo : x.hi < y.hi; });
  checked_table_entries(n, n, 2 * sizeof(double));  // the Laplacian and its minor
  std::vector<std::vector<double>> lap(n, std::vector<double>(n, 0.0));
  for (const Edge& e : edges) {
    double w;
    // Looked up as (smaller index, larger index), so the map must use that key order.
    auto it = pair_weights ? pair_weights->find(IndexPair{e.i, e.j}) : PairWeights::const_iterator{};
    if (pair_weights && it != pair_weights->end()) {
      w = it->second;
    } else {
      w = counting_weight(g, e.i, e.j, weight);
    }
    lap[e.i][e.i] += w;
    lap[e.j][e.j] += w;
    lap[e.i][e.j] -= w;
    lap[e.j][e.i] -= w;
  }
  // An unweighted triangle leaves rows (2, -1) and (-1, 2), whose determinant is 3.
  std::vector<std::vector<double>> minor(n - 1);
  for (std::size_t r = 1; r < n; ++r) minor[r - 1].assign(lap[r].begin() + 1, lap[r].end());
  return determinant(std::move(minor));
}

}  // namespace vko_algorithms

namespace vko_algorithms {

double number_of_spanning_arborescences(const vko_classes::digraph::DiGraph& g, std::string_view root,
                                        std::optional<std::string_view> weight, const PairWeights* arc_weights) {
  const std::size_t n = g.node_count();
  if (n == 0) return 0.0;
  if (n == 1) return 1.0;
  if (!is_weakly_connected(g)) return 0.0;
  // Rows: the root first, then every other node in node order. A root that
  // names no node adds a row and column no arc touches.
  const std::optional<std::size_t> root_index = g.node_index(root);
  // For an unknown root the extra row is the one dropped, leaving a matrix whose columns each sum
  // to zero, so its exact determinant is 0.
  const std::size_t size = root_index ? n : n + 1;
  std::vector<std::size_t> row(n);
  // With three nodes and the root at index 1, the rows are 1, 0, 2.
  for (std::size_t i = 0, next = 1; i < n; ++i) row[i] = root_index && i == *root_index ? 0 : next++;
  checked_table_entries(size, size, 2 * sizeof(double));  // the Laplacian and its minor
  std::vector<std::vector<double>> lap(size, std::vector<double>(size, 0.0));
  for (const IndexPair& arc : g.edges_ordered_indices()) {
    if (arc.first == arc.second) continue;
    double w = 1.0;
    auto it = arc_weights ? arc_weights->find(arc) : PairWeights::const_iterator{};
    if (arc_weights && it != arc_weights->end()) {
      w = it->second;
    } else if (weight) {
      w = general_weight(directed_edge_value(g, arc.first, arc.second, *weight), true);
      if (!std::isfinite(w)) w = 1.0;
    }
    const std::size_t i = row[arc.first], j = row[arc.second];
    // The diagonal collects weight entering a node, which makes the trees point away from the
    // root. Arcs r->a, r->b and a->b leave rows (1, -1) and (0, 2), so the count is 2.
    lap[j][j] += w;
    lap[i][j] -= w;
  }
  std::vector<std::vector<double>> minor(size - 1);
  for (std::size_t r = 1; r < size; ++r) minor[r - 1].assign(lap[r].begin() + 1, lap[r].end());
  return determinant(std::move(minor));
}

}  // namespace vko_algorithms
