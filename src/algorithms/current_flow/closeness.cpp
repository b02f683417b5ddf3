// Current-flow closeness, the pseudo-peripheral start node of the ordered
// kernels and second-order centrality.
#include <algorithm>
#include <cmath>
#include <limits>

#include "algorithms/rows/rows.hpp"
#include "algorithms/common/table_size.hpp"
#include "algorithms/current_flow/current_flow.hpp"

namespace vko_algorithms::current_flow {

namespace {

// Breadth-first search over `rows` from `start`: `dist` (all kUnvisited on
// entry) gets the distances of the nodes reached, `visited` lists them in
// visit order; returns the greatest distance.
constexpr std::uint32_t kUnvisited = std::numeric_limits<std::uint32_t>::max();

std::uint32_t bfs(RowView rows, std::size_t start, std::vector<std::uint32_t>& dist,
                  std::vector<std::uint32_t>& visited) {
  visited.clear();
  dist[start] = 0;
  visited.push_back(static_cast<std::uint32_t>(start));
  std::uint32_t far = 0;
  // The visited list is also the queue, so nodes leave it by non-decreasing distance. It is walked
  // by index because push_back may move its storage.
  for (std::size_t head = 0; head < visited.size(); ++head) {
    const std::uint32_t u = visited[head];
    for (const std::uint32_t v : rows.row(u)) {
      if (dist[v] != kUnvisited) continue;
      dist[v] = dist[u] + 1;
      far = std::max(far, dist[v]);
      visited.push_back(v);
    }
  }
  return far;
}

}  // namespace

std::optional<std::vector<double>> current_flow_closeness_ordered(const vko_classes::Graph& g,
                                                                  std::span<const std::uint32_t> pos,
                                                                  WeightName weight) {
  const std::size_t n = g.node_count();
  if (n == 0) return std::vector<double>{};
  if (n == 1) return std::vector<double>{std::numeric_limits<double>::infinity()};
  const std::vector<WeightedEdge> edges = weighted_edges(g, weight);
  const auto ginv = grounded_laplacian_inverse(n, edges, pos);
  if (!ginv) return std::nullopt;
  const std::size_t k1 = n - 1;
  std::vector<double> d(n, 0.0), r(n, 0.0), c(n, 0.0);
  // Position j owns row j - 1 of the grounded inverse; position 0 has no row, so its d and r stay
  // 0.0.
  for (std::size_t j = 1; j < n; ++j) {
    const double* row = ginv->data() + (j - 1) * k1;
    d[j] = row[j - 1];
    double sum = 0.0;
    for (std::size_t x = 0; x < k1; ++x) sum = sum + row[x];
    r[j] = sum;
  }
  const double nf = static_cast<double>(n);
  // The resistance between i and j is G[i][i] + G[j][j] - 2 G[i][j]. Summed over j that is n *
  // d[i] - 2 * r[i] plus the sum of all d, which the inner loop spreads over every entry. For two
  // nodes joined with weight 2, d[1] = r[1] = 0.5, both sums come to 0.5 and both scores to 2.
  for (std::size_t j = 0; j < n; ++j) {
    c[j] = (d[j] * nf - (r[j] + r[j])) + c[j];
    for (double& x : c) x = x + d[j];
  }
  for (double& x : c) x = 1.0 / x;
  return c;
}

std::optional<std::size_t> pseudo_peripheral_node(const vko_classes::Graph& g) {
  const std::size_t n = g.node_count();
  if (n == 0) return std::nullopt;
  const CompressedRows rows = compress_rows(g);
  const RowView view = rows.view();
  std::vector<std::uint32_t> dist(n, kUnvisited), visited;
  std::size_t start = 0;
  std::uint32_t best = 0;
  // Ends because best rises strictly on each further round and stays below n. Only the component
  // of node 0 is ever searched.
  for (;;) {
    const std::uint32_t e = bfs(view, start, dist, visited);
    if (best >= e) return start;
    best = e;
    std::size_t next = n;
    // The strict comparison keeps the earliest visited node among equal degrees.
    for (const std::uint32_t v : visited) {
      if (dist[v] != e) continue;
      if (next == n || view.row(v).size() < view.row(next).size()) next = v;
    }
    // bfs needs every distance unvisited on entry; resetting just the reached nodes is enough.
    for (const std::uint32_t v : visited) dist[v] = kUnvisited;
    start = next;
  }
}

std::optional<std::vector<double>> second_order_centrality(const vko_classes::Graph& g) {
  const std::size_t n = g.node_count();
  if (n == 0) return std::vector<double>{};
  if (n == 1) return std::vector<double>{0.0};
  const CompressedRows rows = compress_rows(g);
  const RowView view = rows.view();
  {
    // With two or more nodes, being connected also means dmax is at least 1, so the division below
    // is by a non-zero number.
    std::vector<std::uint32_t> dist(n, kUnvisited), visited;
    bfs(view, 0, dist, visited);
    if (visited.size() != n) return std::nullopt;
  }
  std::size_t dmax = 0;
  for (std::size_t k = 0; k < n; ++k) dmax = std::max(dmax, view.row(k).size());
  const double dm = static_cast<double>(dmax);
  const double r = 1.0 / dm;
  checked_table_entries(n, n, 4 * sizeof(double));  // P, the n x 2n elimination, the inverse
  DenseMatrix p(n * n, 0.0);
  // Padding the diagonal makes each row of p sum to 1. On a path of three nodes dm is 2, so an end
  // node moves with 0.5 and stays with 0.5.
  for (std::size_t k = 0; k < n; ++k) {
    for (const std::uint32_t j : view.row(k)) p[k * n + j] = p[k * n + j] + r;
    const double deg = static_cast<double>(view.row(k).size());
    p[k * n + k] = (dm - deg) / dm + p[k * n + k];
  }
  const double inv_n = 1.0 / static_cast<double>(n);
  // Turns p into I - P + J/n in place; I - P alone is singular, as its rows sum to 0.
  for (std::size_t l = 0; l < n; ++l)
    for (std::size_t k = 0; k < n; ++k) {
      const double x = inv_n - p[l * n + k];
      p[l * n + k] = l == k ? x + 1.0 : x;
    }
  const auto z = gauss_jordan_inverse(p, n);
  std::vector<double> scores(n, 0.0);
  if (!z) return scores;
  const double nf = static_cast<double>(n);
  for (std::size_t i = 0; i < n; ++i) {
    // For two joined nodes the diagonal of z is 0.75, giving 0.75 * 8 - 6 = 0: the walk returns
    // after exactly 2 steps.
    const double v = (*z)[i * n + i] * ((nf + nf) * nf) - (1.0 + nf) * nf;
    // The clamp absorbs rounding below zero. NaN is tested first, since std::max(0.0, v) would
    // turn it into 0.0.
    scores[i] = std::isnan(v) ? v : std::sqrt(std::max(0.0, v));
  }
  return scores;
}

}  // namespace vko_algorithms::current_flow
