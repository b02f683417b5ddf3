// Load centrality over hop counts or weights, for Graph and DiGraph stores,
// on the source-parallel runner: from each source every reached node holds
// one unit, and the units flow back towards the source, each node splitting
// what it holds equally among its shortest-path predecessors. A node passes
// nothing on when the source is among its predecessors (the walk over the
// list stops at the source, which heads any list it is in). A node's score
// is what passed through it, its own unit not counted.
#include <algorithm>

#include "algorithms/centrality/betweenness.hpp"
#include "algorithms/centrality/brandes_pass.hpp"
#include "algorithms/centrality/source_parallel.hpp"

namespace vko_algorithms {

namespace {

using vko_classes::Graph;
using vko_classes::digraph::DiGraph;
using namespace brandes;

// The load pass works on the breadth-first scratch: distances and visit
// order from bfs_count, the load itself in `delta`.
using LoadScratch = BrandesScratch;

// Undirected the source is only ever the sole predecessor of its neighbours,
// so the nodes one hop out pass nothing and no share reaches the source.
PassCounters load_source(LoadScratch& sc, const HopRows& rows, std::uint32_t s, std::span<double> out) {
  const PassCounters c = bfs_count(sc, rows.fwd(), s);
  const RowView rev = rows.rev();
  const std::int64_t* dist = sc.dist.data();
  double* load = sc.delta.data();
  const auto& order = sc.queue;
  for (const std::uint32_t v : order) load[v] = 1.0;
  for (std::size_t k = order.size(); k-- > 0;) {
    const std::uint32_t v = order[k];
    const std::int64_t hv = dist[v];
    if (hv <= 1) continue;
    const std::uint64_t lo = rev.offsets[v], hi = rev.offsets[v + 1];
    std::uint64_t preds = 0;
    for (std::uint64_t i = lo; i < hi; ++i) preds += dist[rev.targets[i]] == hv - 1;
    const double share = load[v] / static_cast<double>(preds);
    for (std::uint64_t i = lo; i < hi; ++i) {
      const std::uint32_t u = rev.targets[i];
      if (dist[u] == hv - 1) load[u] = load[u] + share;
    }
  }
  for (const std::uint32_t v : order) out[v] += load[v] + (-1.0);
  return c;
}

// Weighted: the nodes settled at a positive distance pass their load from the
// farthest down, equal distances by value rank, larger first (the stable
// ascending sort keeps settle order among equal ranks). Nodes at distance 0.0
// (the source, or reached over zero-weight edges only) pass nothing.
PassCounters weighted_load_source(WeightedScratch& sc, const WeightedCsrView& rows,
                                  std::span<const std::uint64_t> value_rank, std::uint32_t s,
                                  std::span<double> out) {
  weighted_search(sc, rows, s);
  const double* dist = sc.dist.data();
  double* load = sc.delta.data();
  std::vector<std::uint32_t> order;
  order.reserve(sc.stack.size());
  for (const std::uint32_t v : sc.stack) {
    load[v] = 1.0;
    if (dist[v] > 0.0) order.push_back(v);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (dist[a] < dist[b]) return true;
    if (dist[b] < dist[a]) return false;
    return value_rank[a] < value_rank[b];
  });
  for (std::size_t k = order.size(); k-- > 0;) {
    const std::uint32_t v = order[k];
    const auto& preds = sc.preds[v];
    if (preds.empty()) continue;
    const double share = load[v] / static_cast<double>(preds.size());
    for (const std::uint32_t p : preds) {
      if (p == s) break;
      load[p] = load[p] + share;
    }
  }
  for (const std::uint32_t v : sc.stack) out[v] += load[v] + (-1.0);
  return {};
}

// normalized from three nodes on: 1 / ((n - 1)(n - 2)); else 1.0.
double load_scale(std::size_t n, bool normalized) { return normalized && n >= 3 ? pair_factor(n - 1) : 1.0; }

template <class Store>
BetweennessCentralityResult hop_load(const Store& g, bool normalized) {
  BetweennessCentralityResult out;
  out.witness.algorithm = "newman_load_centrality";
  out.witness.complexity_claim = "O(|V| * |E|)";
  const std::size_t n = g.node_count();
  if (n == 0) return out;
  const HopRows rows(g);
  const RunPlan plan{n, n >= kParallelMinNodes, Fold::serial};
  const auto totals = run_sources(
      all_sources(n), plan, [n] { return LoadScratch(n); },
      [&](LoadScratch& sc, std::uint32_t s, std::span<double> row) { return load_source(sc, rows, s, row); });
  take_counters(totals, out.witness);
  emit(g, totals.scores, load_scale(n, normalized), out);
  return out;
}

template <class Store>
std::optional<BetweennessCentralityResult> weighted_load(const Store& g, std::optional<std::string_view> weight,
                                                         std::span<const std::uint64_t> value_rank,
                                                         bool normalized) {
  const std::size_t n = g.node_count();
  if (value_rank.size() < n) return std::nullopt;
  BetweennessCentralityResult out;
  out.witness.algorithm = "newman_load_centrality_weighted";
  out.witness.complexity_claim = "O(|V| * (|E| + |V| log |V|))";
  if (n == 0) return out;
  const WeightedRows rows = weighted_rows(g, weight);
  const WeightedCsrView view = rows.view();
  const auto totals = run_weighted_all(n, [&](WeightedScratch& sc, std::uint32_t s, std::span<double> row) {
    return weighted_load_source(sc, view, value_rank, s, row);
  });
  emit(g, totals.scores, load_scale(n, normalized), out);
  return out;
}

}  // namespace

BetweennessCentralityResult load_centrality(const Graph& g, bool normalized) { return hop_load(g, normalized); }
BetweennessCentralityResult load_centrality_directed(const DiGraph& g, bool normalized) {
  return hop_load(g, normalized);
}
std::optional<BetweennessCentralityResult> load_centrality_weighted(const Graph& g,
                                                                    std::optional<std::string_view> weight,
                                                                    std::span<const std::uint64_t> value_rank,
                                                                    bool normalized) {
  return weighted_load(g, weight, value_rank, normalized);
}
std::optional<BetweennessCentralityResult> load_centrality_weighted_directed(
    const DiGraph& g, std::optional<std::string_view> weight, std::span<const std::uint64_t> value_rank,
    bool normalized) {
  return weighted_load(g, weight, value_rank, normalized);
}

}  // namespace vko_algorithms
