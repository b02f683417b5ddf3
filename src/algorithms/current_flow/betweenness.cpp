// Node and edge current-flow betweenness, plain (pseudo-inverse, node order)
// and ordered (grounded inverse, ordering positions).
#include <algorithm>
#include <cmath>
#include <string_view>

#include "algorithms/rows/rows.hpp"
#include "algorithms/current_flow/current_flow.hpp"

namespace vko_algorithms::current_flow {

namespace {

// Targets per block of the per-source step: a block's stretch of C's rows
// and its sums by target stay in the core's cache together.
constexpr std::size_t kTargetBlock = 64;
// Sources of the node step that share one pass over C's blocks.
constexpr std::size_t kSourceGroup = 4;
constexpr std::size_t kNodeTargetBlock = 32;
// Edges whose scores the edge step folds side by side.
constexpr std::size_t kEdgeGroup = 8;

// The adjacency rows with the weight of every entry (the same reading as
// the Laplacian's), so a current is a potential difference times its
// conductance.
struct WeightedRows {
  CompressedRows rows;
  std::vector<double> weights;
};

WeightedRows weighted_rows(const vko_classes::Graph& g, WeightName weight) {
  WeightedRows out{compress_rows(g), {}};
  out.weights.resize(out.rows.targets.size());
  const std::size_t n = g.node_count();
  for (std::size_t j = 0; j < n; ++j)
    for (std::uint64_t k = out.rows.offsets[j]; k < out.rows.offsets[j + 1]; ++k)
      out.weights[k] = laplacian_weight(g, j, out.rows.targets[k], weight);
  return out;
}

// sums[x] = sums[x] + |(pj - cj[x]) - (pe - ce[x])| * w for x in [0, len):
// one independent lane per target, written four wide so it vectorises.
inline void add_currents(double* __restrict sums, const double* __restrict cj, const double* __restrict ce,
                         double pj, double pe, double w, std::size_t len) noexcept {
  std::size_t x = 0;
  for (; x + 4 <= len; x += 4) {
    for (std::size_t k = 0; k < 4; ++k)
      sums[x + k] = sums[x + k] + std::fabs((pj - cj[x + k]) - (pe - ce[x + k])) * w;
  }
  for (; x < len; ++x) sums[x] = sums[x] + std::fabs((pj - cj[x]) - (pe - ce[x])) * w;
}

// acc[j] = half[j] * 0.5 + acc[j] for every j.
inline void add_halves(double* __restrict acc, const double* __restrict half, std::size_t n) noexcept {
  std::size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    for (std::size_t k = 0; k < 4; ++k) acc[j + k] = half[j + k] * 0.5 + acc[j + k];
  }
  for (; j < n; ++j) acc[j] = half[j] * 0.5 + acc[j];
}

// R of a flow edge: R[0] = w * 0.0, R[k] = (G[p-1][k-1] - G[q-1][k-1]) * w,
// with 0.0 in place of the grounded row when p = 0.
void flow_row(const DenseMatrix& ginv, std::size_t n, const FlowEdge& e, std::vector<double>& r) {
  const std::size_t k1 = n - 1;
  r[0] = e.w * 0.0;
  const double* gq = ginv.data() + (e.q - 1) * k1;
  if (e.p == 0) {
    for (std::size_t k = 1; k < n; ++k) r[k] = (0.0 - gq[k - 1]) * e.w;
  } else {
    const double* gp = ginv.data() + (e.p - 1) * k1;
    for (std::size_t k = 1; k < n; ++k) r[k] = (gp[k - 1] - gq[k - 1]) * e.w;
  }
}

// The grounded inverse and the flow edges of an ordered kernel.
struct Grounded {
  DenseMatrix ginv;
  std::vector<FlowEdge> edges;
};
std::optional<Grounded> grounded(const vko_classes::Graph& g, std::span<const std::uint32_t> pos, WeightName weight) {
  const std::size_t n = g.node_count();
  const std::vector<WeightedEdge> edges = weighted_edges(g, weight);
  auto ginv = grounded_laplacian_inverse(n, edges, pos);
  if (!ginv) return std::nullopt;
  return Grounded{std::move(*ginv), flow_edges(edges, pos)};
}

double ordered_normaliser(std::size_t n, bool normalized) {
  return normalized ? static_cast<double>(n - 2) * static_cast<double>(n - 1) : 2.0;
}

}  // namespace

std::vector<std::vector<double>> current_flow_group_throughput(std::size_t n, const DenseMatrix& c,
                                                               std::span<const std::uint64_t> row_offsets,
                                                               std::span<const std::uint32_t> row_targets,
                                                               std::span<const double> row_weights,
                                                               std::size_t first, std::size_t count,
                                                               std::vector<double>& scratch) {
  std::vector<std::vector<double>> acc(count, std::vector<double>(n, 0.0));
  if (count == 0 || first + 1 >= n) return acc;
  // Pairs (s, t) by blocks of targets; for every node j its sums over its
  // row for the block's targets at once, filed by target, then folded into
  // acc target by target. j = s and j = t add 0.0, which changes nothing
  // (acc starts at +0.0 and so never holds -0.0). Each acc[j] receives its
  // terms by ascending target whatever the blocks, so the group's sources
  // share one set of blocks (from first + 1): a block's stretch of C is read
  // once for all of them, each source folding only its targets above it.
  // C[j][s] is read for every node and row entry: the group's columns are
  // gathered once, as straight from C each is a cache line apiece.
  scratch.resize(count * (kNodeTargetBlock * (n + 1) + n));
  double* const sums = scratch.data();
  double* const by_target = sums + count * kNodeTargetBlock;
  double* const cols = by_target + count * kNodeTargetBlock * n;
  for (std::size_t g = 0; g < count; ++g)
    for (std::size_t j = 0; j < n; ++j) cols[g * n + j] = c.data()[j * n + first + g];
  for (std::size_t lo = first + 1; lo < n; lo += kNodeTargetBlock) {
    const std::size_t len = std::min(kNodeTargetBlock, n - lo);
    for (std::size_t j = 0; j < n; ++j) {
      std::fill(sums, sums + count * kNodeTargetBlock, 0.0);
      const double* cj = c.data() + j * n;
      for (std::uint64_t k = row_offsets[j]; k < row_offsets[j + 1]; ++k) {
        const std::size_t e = row_targets[k];
        const double* ce = c.data() + e * n;
        for (std::size_t g = 0; g < count; ++g)
          add_currents(sums + g * kNodeTargetBlock, cj + lo, ce + lo, cols[g * n + j], cols[g * n + e], row_weights[k],
                       len);
      }
      for (std::size_t g = 0; g < count; ++g) {
        double* const filed = by_target + g * kNodeTargetBlock * n;
        const bool source = j == first + g;
        for (std::size_t x = 0; x < len; ++x) filed[x * n + j] = source ? 0.0 : sums[g * kNodeTargetBlock + x];
        if (j >= lo && j < lo + len) filed[(j - lo) * n + j] = 0.0;
      }
    }
    for (std::size_t g = 0; g < count; ++g) {
      const std::size_t s = first + g;
      const double* const filed = by_target + g * kNodeTargetBlock * n;
      for (std::size_t x = lo > s ? 0 : s + 1 - lo; x < len; ++x) add_halves(acc[g].data(), filed + x * n, n);
    }
  }
  return acc;
}

std::vector<double> current_flow_source_throughput(std::size_t n, const DenseMatrix& c,
                                                   std::span<const std::uint64_t> row_offsets,
                                                   std::span<const std::uint32_t> row_targets,
                                                   std::span<const double> row_weights, std::size_t s,
                                                   std::vector<double>& scratch) {
  if (s >= n) return std::vector<double>(n, 0.0);
  return std::move(current_flow_group_throughput(n, c, row_offsets, row_targets, row_weights, s, 1, scratch)[0]);
}

NodeScores current_flow_betweenness(const vko_classes::Graph& g, bool normalized, std::string_view weight) {
  const std::size_t n = g.node_count();
  NodeScores out{std::vector<double>(n, 0.0), std::nullopt};
  if (n <= 2) return out;
  const std::vector<WeightedEdge> edges = weighted_edges(g, weight);
  // From 24 nodes the inversion's rows are shared out too, so it does not
  // stay the serial part that bounds the speed-up.
  const std::size_t workers = n < scoped_workers::kScopedWorkersMinIndices ? 1 : scoped_workers::available_processors();
  const auto c = laplacian_pseudo_inverse(n, edges, workers);
  if (!c) return out;
  const WeightedRows rows = weighted_rows(g, weight);
  // Sources go in groups of up to kSourceGroup consecutive ones (one index
  // of the workers each), never fewer groups than the workers' threshold.
  // Source s pairs with the n - 1 - s targets above it, so the workers take
  // the costliest groups first and the cheap ones even out the end.
  const std::size_t group =
      std::clamp<std::size_t>(n / scoped_workers::kScopedWorkersMinIndices, 1, kSourceGroup);
  const std::size_t groups = (n + group - 1) / group;
  std::vector<std::vector<std::vector<double>>> per_group(groups);
  out.failure = scoped_workers::run_indexed<std::vector<std::vector<double>>, std::vector<double>>(
      groups, per_group,
      [&](std::size_t k, std::vector<double>& scratch) {
        const std::size_t first = k * group;
        return current_flow_group_throughput(n, *c, rows.rows.offsets, rows.rows.targets, rows.weights, first,
                                             std::min(group, n - first), scratch);
      });
  if (out.failure) return out;
  std::vector<std::vector<double>> per_source;
  per_source.reserve(n);
  for (auto& accs : per_group)
    for (auto& acc : accs) per_source.push_back(std::move(acc));
  for (std::size_t s = 0; s < n; ++s)
    for (std::size_t j = 0; j < n; ++j) out.scores[j] = per_source[s][j] + out.scores[j];
  if (normalized) {
    const double scale = 2.0 / static_cast<double>(static_cast<std::uint64_t>(n - 1) * (n - 2));
    for (double& x : out.scores) x *= scale;
  }
  return out;
}

std::vector<EdgeScore> edge_current_flow_betweenness(const vko_classes::Graph& g, bool normalized,
                                                     std::string_view weight) {
  const std::size_t n = g.node_count();
  if (n <= 1) return {};
  const std::vector<WeightedEdge> edges = weighted_edges(g, weight);
  const auto c = laplacian_pseudo_inverse(n, edges);
  if (!c) return {};
  const std::size_t m = edges.size();
  // Pairs (s, t) by blocks of targets, as the node step: the currents of a
  // group of edges for the block's targets at once, then folded into the
  // group's scores target by target (one independent sum per edge).
  std::vector<double> acc(m, 0.0), currents(kEdgeGroup * kTargetBlock);
  for (std::size_t s = 0; s + 1 < n; ++s) {
    for (std::size_t lo = s + 1; lo < n; lo += kTargetBlock) {
      const std::size_t len = std::min(kTargetBlock, n - lo);
      for (std::size_t k0 = 0; k0 < m; k0 += kEdgeGroup) {
        const std::size_t group = std::min(kEdgeGroup, m - k0);
        for (std::size_t g = 0; g < group; ++g) {
          const WeightedEdge& e = edges[k0 + g];
          const double* cu = c->data() + std::size_t{e.u} * n;
          const double* cv = c->data() + std::size_t{e.v} * n;
          double* cur = currents.data() + g * kTargetBlock;
          std::fill(cur, cur + len, 0.0);
          add_currents(cur, cu + lo, cv + lo, cu[s], cv[s], e.w, len);
        }
        for (std::size_t x = 0; x < len; ++x)
          for (std::size_t g = 0; g < group; ++g) acc[k0 + g] = currents[g * kTargetBlock + x] + acc[k0 + g];
      }
    }
  }
  const double scale = normalized ? 2.0 / static_cast<double>(static_cast<std::uint64_t>(n) * (n - 1)) : 1.0;
  std::vector<EdgeScore> out;
  out.reserve(m);
  for (std::size_t k = 0; k < m; ++k) {
    std::uint32_t a = edges[k].u, b = edges[k].v;
    if (g.node_name(b) < g.node_name(a)) std::swap(a, b);
    out.push_back({a, b, normalized ? acc[k] * scale : acc[k]});
  }
  return out;
}

std::optional<std::vector<double>> current_flow_betweenness_ordered(const vko_classes::Graph& g,
                                                                    std::span<const std::uint32_t> pos,
                                                                    bool normalized, WeightName weight) {
  const std::size_t n = g.node_count();
  if (n < 3) return std::vector<double>(n, 0.0);
  auto gr = grounded(g, pos, weight);
  if (!gr) return std::nullopt;
  std::vector<double> acc(n, 0.0), up(n), down(n), r(n);
  for (std::size_t k = 0; k < n; ++k) {
    up[k] = static_cast<double>(k);
    down[k] = static_cast<double>(n - 1 - k);
  }
  for (const FlowEdge& e : gr->edges) {
    flow_row(gr->ginv, n, e, r);
    const std::vector<double> rank = descending_argsort_positions(r, false);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t k = 0; k < n; ++k) s1 = s1 + (up[k] - rank[k]) * r[k];
    for (std::size_t k = 0; k < n; ++k) s2 = s2 + (down[k] - rank[k]) * r[k];
    acc[e.p] = s1 + acc[e.p];
    acc[e.q] = s2 + acc[e.q];
  }
  const double nb = ordered_normaliser(n, normalized);
  std::vector<double> scores(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = acc[pos[i]] - static_cast<double>(pos[i]);
    scores[i] = (a + a) / nb;
  }
  return scores;
}

std::optional<std::vector<OrderedEdgeScore>> edge_current_flow_betweenness_ordered(
    const vko_classes::Graph& g, std::span<const std::uint32_t> pos, bool normalized, WeightName weight) {
  const std::size_t n = g.node_count();
  if (n <= 1) return std::vector<OrderedEdgeScore>{};
  auto gr = grounded(g, pos, weight);
  if (!gr) return std::nullopt;
  std::vector<std::uint32_t> at(n);  // node index by position
  for (std::size_t i = 0; i < n; ++i) at[pos[i]] = static_cast<std::uint32_t>(i);
  const double nb = ordered_normaliser(n, normalized);
  const double n1 = static_cast<double>(n + 1);
  std::vector<double> r(n);
  std::vector<OrderedEdgeScore> out;
  out.reserve(gr->edges.size());
  for (const FlowEdge& e : gr->edges) {
    flow_row(gr->ginv, n, e, r);
    const std::vector<double> rank = descending_argsort_positions(r, true);
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) sum = sum + (n1 - (rank[k] + rank[k])) * r[k];
    out.push_back({at[e.p], at[e.q], sum / nb});
  }
  return out;
}

}  // namespace vko_algorithms::current_flow
