// Micro-benchmarks of the triangle census on a random tree plus random edges
// (2 * 10^5 nodes, 10^6 edges): per-node triangle counts, local clustering
// and transitivity on 1 to 8 threads, without the Python dicts around them.
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/clustering/clustering.hpp"
#include "random_edges.hpp"

namespace {

using namespace vko_algorithms;
using Edge = std::pair<std::string, std::string>;
constexpr std::size_t kNodes = 200000, kEdges = 1000000;

const vko_classes::Graph& random_graph() {
  static const vko_classes::Graph g = [] {
    const std::vector<Edge> edges = vko_bench::random_tree_plus_edges(kNodes, kEdges);
    vko_classes::Graph out(vko_runtime::CompatibilityMode::strict);
    out.extend_edges_unrecorded(std::span<const Edge>(edges));
    return out;
  }();
  return g;
}

// range(0): 0 triangles, 1 clustering coefficients, 2 transitivity; on
// range(1) threads.
void BM_TriangleCensus(benchmark::State& state) {
  const vko_classes::Graph& g = random_graph();
  tbb::task_arena arena(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    arena.execute([&] {
      switch (state.range(0)) {
        case 0: benchmark::DoNotOptimize(triangles(g)); break;
        case 1: benchmark::DoNotOptimize(clustering_coefficient(g)); break;
        default: benchmark::DoNotOptimize(transitivity(g)); break;
      }
    });
  }
}
BENCHMARK(BM_TriangleCensus)
    ->ArgNames({"what", "threads"})
    ->ArgsProduct({{0, 1, 2}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
