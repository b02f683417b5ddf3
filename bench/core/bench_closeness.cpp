// Micro-benchmarks of closeness and harmonic centrality on a random tree plus
// random edges (5,000 nodes, 10^4 edges): the closeness batches at lane
// widths W = 1, 2, 4, 8, and the drivers on 1 to 8 threads.
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/centrality/closeness.hpp"
#include "random_edges.hpp"

namespace {

using namespace vko_algorithms;
using Edge = std::pair<std::string, std::string>;
constexpr std::size_t kNodes = 5000, kEdges = 10000;

const Graph& random_graph() {
  static const Graph g = [] {
    const std::vector<Edge> edges = vko_bench::random_tree_plus_edges(kNodes, kEdges);
    Graph out(vko_runtime::CompatibilityMode::strict);
    out.extend_edges_unrecorded(std::span<const Edge>(edges));
    return out;
  }();
  return g;
}

// Every source in closeness batches of width W (range(0)) on range(1) threads.
void BM_ClosenessBatches(benchmark::State& state) {
  static const BitParRows rows = *bitpar_rows(random_graph());
  tbb::task_arena arena(static_cast<int>(state.range(1)));
  std::vector<std::uint64_t> reach(kNodes), sums(kNodes);
  for (auto _ : state) {
    arena.execute([&] {
      benchmark::DoNotOptimize(bitpar_reverse_bfs_run_parallel_width<ClosenessSink>(
          static_cast<unsigned>(state.range(0)), rows.offsets, rows.targets, kNodes, reach, sums));
    });
  }
}
BENCHMARK(BM_ClosenessBatches)
    ->ArgNames({"W", "threads"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({4, 1})
    ->Args({8, 1})
    ->Args({8, 2})->Args({8, 4})->Args({8, 8})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The drivers: closeness on its automatic and per-source arms (range(0): 0
// auto, 1 per source), harmonic in node order; on range(1) threads.
void BM_ClosenessDriver(benchmark::State& state) {
  tbb::task_arena arena(static_cast<int>(state.range(1)));
  const auto arm = static_cast<BitParArm>(state.range(0));
  for (auto _ : state) {
    arena.execute([&] { benchmark::DoNotOptimize(closeness_centrality_generic_arm(random_graph(), arm)); });
  }
}
BENCHMARK(BM_ClosenessDriver)
    ->ArgNames({"arm", "threads"})
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HarmonicSourceOrdered(benchmark::State& state) {
  std::vector<std::string> sources;
  for (std::size_t i = 0; i < kNodes; ++i) sources.emplace_back(random_graph().node_name(i));
  tbb::task_arena arena(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    arena.execute([&] {
      benchmark::DoNotOptimize(harmonic_centrality_source_ordered(random_graph(), sources));
    });
  }
}
BENCHMARK(BM_HarmonicSourceOrdered)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
