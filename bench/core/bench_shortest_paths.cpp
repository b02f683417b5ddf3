// Micro-benchmarks of the weighted shortest-path kernels: single-source
// Dijkstra on a seeded random graph of 10^5 nodes and 10^6 weighted edges
// (store kernel, typed compressed-row kernel, single pair with early exit),
// and the typed all-pairs driver on a small graph at 1, 2, 4 and 8 threads.
#include <benchmark/benchmark.h>
#include <oneapi/tbb/task_arena.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "algorithms/shortest_paths/shortest_paths.hpp"

namespace {

using vko_algorithms::DiGraph;
using vko_algorithms::Graph;
using vko_classes::IndexEdgeAttrs;
using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;
using vko_runtime::RoveVazir;

// Distinct random edges without self-loops, Float weights in [1, 100).
std::vector<IndexEdgeAttrs> random_edges(std::size_t nodes, std::size_t edges, std::uint64_t seed) {
  // The engine's sequence is fixed by the seed, but the two distributions are
  // implementation-defined, so a seed repeats its graph only under the same standard library.
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<std::size_t> pick(0, nodes - 1);
  std::uniform_real_distribution<double> weight(1.0, 100.0);
  std::unordered_set<std::uint64_t> seen;
  seen.reserve(edges * 2);
  std::vector<IndexEdgeAttrs> out;
  out.reserve(edges);
  // Rejected draws are simply retried, so edges must not exceed nodes * (nodes - 1) / 2, or the
  // loop never ends. The small graph asks for 6 000 of 179 700 possible pairs.
  while (out.size() < edges) {
    const std::size_t u = pick(rng), v = pick(rng);
    // The key packs the smaller index into the high half and the larger into the low half, so 5-3
    // and 3-5 both give 3 << 32 | 5 and count as one undirected edge. Indices must stay below 2^32
    // for keys to be unique.
    if (u == v || !seen.insert(std::min(u, v) << 32 | std::max(u, v)).second) continue;
    out.push_back({u, v, AttrMap{{"weight", RoveVazir(weight(rng))}}});
  }
  return out;
}

// Position i holds the decimal text of i, which ties the edge indices to the names the searches
// use: index 99999 is "99999".
std::vector<std::string> names(std::size_t nodes) {
  std::vector<std::string> out;
  out.reserve(nodes);
  for (std::size_t i = 0; i < nodes; ++i) out.push_back(std::to_string(i));
  return out;
}

// Built on the first call and then shared; the cases fetch it before their timing loop, so
// construction is never timed.
const Graph& big_graph() {
  static const Graph g = [] {
    Graph g(CompatibilityMode::strict);
    g.extend_fresh_index_edges_with_attrs_unrecorded(names(100'000),
                                                     random_edges(100'000, 1'000'000, 42));
    return g;
  }();
  return g;
}

const Graph& small_graph() {
  static const Graph g = [] {
    Graph g(CompatibilityMode::strict);
    g.extend_fresh_index_edges_with_attrs_unrecorded(names(600), random_edges(600, 6'000, 7));
    return g;
  }();
  return g;
}

void BM_MultiSourceDijkstra(benchmark::State& state) {
  const Graph& g = big_graph();
  const std::vector<std::string> sources{"0"};
  for (auto _ : state) {
    // The result dies inside the loop body, so freeing it is part of the measured time.
    auto r = vko_algorithms::multi_source_dijkstra(g, sources, "weight");
    benchmark::DoNotOptimize(r);
  }
  // The item rate counts each undirected edge of the graph once per search.
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_MultiSourceDijkstra)->Unit(benchmark::kMillisecond);

void BM_TypedCsrDijkstra(benchmark::State& state) {
  const Graph& g = big_graph();
  for (auto _ : state) {
    auto r = vko_algorithms::single_source_dijkstra_path_length_typed_with_pred(g, "0", "weight",
                                                                              std::nullopt);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_TypedCsrDijkstra)->Unit(benchmark::kMillisecond);

void BM_IndexedSearchOnly(benchmark::State& state) {
  const Graph& g = big_graph();
  // The rows are built once ahead of the loop, so the iterations time the search alone, unlike the
  // typed case, which hands over the graph on every call.
  auto rows = vko_algorithms::WeightedRows::undirected(g, "weight",
                                                      vko_algorithms::WeightRule::dijkstra);
  for (auto _ : state) {
    auto r = vko_algorithms::single_source_dijkstra_indexed_csr(0, rows.view());
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_IndexedSearchOnly)->Unit(benchmark::kMillisecond);

void BM_PathToTarget(benchmark::State& state) {
  const Graph& g = big_graph();
  for (auto _ : state) {
    // Same endpoints as the bidirectional case, so the two times compare directly.
    auto r = vko_algorithms::dijkstra_path_to_target(g, "0", "99999", "weight");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PathToTarget)->Unit(benchmark::kMillisecond);

void BM_BidirectionalDijkstra(benchmark::State& state) {
  const Graph& g = big_graph();
  for (auto _ : state) {
    auto r = vko_algorithms::bidirectional_dijkstra_undirected(g, "0", "99999", "weight");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_BidirectionalDijkstra)->Unit(benchmark::kMillisecond);

void BM_AllPairsTyped(benchmark::State& state) {
  const Graph& g = small_graph();
  // The arena caps the threads available to work started inside execute; the call must stay within
  // it for the argument to take effect.
  tbb::task_arena arena(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    arena.execute([&] {
      auto r = vko_algorithms::all_pairs_dijkstra_path_length_indexed_with_pred(g, "weight");
      benchmark::DoNotOptimize(r);
    });
  }
}
// Wall-clock time is needed here because the default CPU time covers only the main thread and
// would miss the workers' share.
BENCHMARK(BM_AllPairsTyped)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FloydWarshallDense(benchmark::State& state) {
  const std::size_t n = 300;
  // Row-major matrix with infinity for no edge: the entry from 2 to 5 is at 2 * 300 + 5 = 605.
  std::vector<double> base(n * n, std::numeric_limits<double>::infinity());
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> w(1.0, 10.0);
  for (std::size_t i = 0; i < n; ++i) {
    base[i * n + i] = 0;
    for (int k = 0; k < 5; ++k) base[i * n + rng() % n] = w(rng);
  }
  for (auto _ : state) {
    // The kernel overwrites its input, so each iteration starts from a fresh copy; otherwise later
    // ones would run on finished distances. The copy of 90 000 doubles is timed too.
    std::vector<double> m = base;
    vko_algorithms::floyd_warshall_dense_inplace(m, n);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_FloydWarshallDense)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
