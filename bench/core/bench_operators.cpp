// Micro-benchmarks of the operator kernels alone (no Python objects): the
// set operators on two graphs over the same int nodes sharing about half
// their edges (m edges each, m / 5 nodes), the complement's pair list on
// 1000 nodes and m edges, and both line-graph pair lists (m edges, m / 5
// nodes). The stores are built once, their keys filed, before the timing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/operators/operators.hpp"
#include "random_edges.hpp"

namespace {

namespace vo = vko_algorithms::operators;
using vko_classes::Graph;
using vko_classes::IndexPair;
using Edge = std::pair<std::string, std::string>;

Graph store_of(std::size_t n, const std::vector<Edge>& edges) {
  Graph g(vko_runtime::CompatibilityMode::strict);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i) names.push_back(std::to_string(i));
  g.extend_nodes_unrecorded(std::span<const std::string>(names));
  g.extend_edges_unrecorded(std::span<const Edge>(edges));
  (void)g.edge_map();  // keys filed
  return g;
}

struct Pair {
  Graph g{vko_runtime::CompatibilityMode::strict};
  Graph h{vko_runtime::CompatibilityMode::strict};
};

// H: every other edge of G, then as many random pairs again.
const Pair& pair_of(std::size_t m) {
  static Pair p;
  static std::size_t made = 0;
  if (made != m) {
    const std::size_t n = m / 5;
    const std::vector<Edge> edges = vko_bench::random_tree_plus_edges(n, m);
    std::vector<Edge> h;
    for (std::size_t i = 0; i < edges.size(); i += 2) h.push_back(edges[i]);
    std::uint64_t x = 0x2545F4914F6CDD1DULL;
    while (h.size() < edges.size()) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      h.emplace_back(std::to_string((x >> 33) % n), std::to_string((x >> 13) % n));
    }
    p.g = store_of(n, edges);
    p.h = store_of(n, h);
    made = m;
  }
  return p;
}

template <auto Kernel>
void BM_SetOperator(benchmark::State& state) {
  const Pair& p = pair_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Kernel(p.g, p.h));
}

void BM_ComplementPairs(benchmark::State& state) {
  static const Graph g = store_of(1000, vko_bench::random_tree_plus_edges(1000, static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(vo::complement_edges(g));
}

template <bool kByNode>
void BM_LineGraphPairs(benchmark::State& state) {
  const Pair& p = pair_of(static_cast<std::size_t>(state.range(0)));
  const std::vector<IndexPair> edges = p.g.edges_ordered_indices();
  for (auto _ : state) {
    if constexpr (kByNode)
      benchmark::DoNotOptimize(vo::line_graph_pairs_by_node(edges, p.g.node_count()));
    else
      benchmark::DoNotOptimize(vo::line_graph_pairs(edges, p.g.node_count()));
  }
}

}  // namespace

BENCHMARK(BM_SetOperator<vo::graph_union>)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetOperator<vo::graph_intersection>)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetOperator<vo::graph_difference>)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComplementPairs)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineGraphPairs<true>)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineGraphPairs<false>)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
