// Micro-benchmarks of the distance kernels: eccentricity and average path
// length on every arm and 1 to 8 threads, global efficiency, on two
// connected graphs of about 10^4 edges: a random tree plus random edges
// (2,000 nodes) and a 71 x 71 lattice. The route each arm took is reported as
// the counter "route" (1 per-source, 2 one batch, 3 pool batches).
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/distance/distance.hpp"
#include "random_edges.hpp"

namespace {

using namespace vko_algorithms;
using Edge = std::pair<std::string, std::string>;

Graph build(const std::vector<Edge>& edges) {
  Graph g(vko_runtime::CompatibilityMode::strict);
  g.extend_edges_unrecorded(std::span<const Edge>(edges));
  return g;
}

// Random tree on 2,000 nodes plus random edges up to 10^4.
const Graph& random_graph() {
  static const Graph g = [] {
    return build(vko_bench::random_tree_plus_edges(2000, 10000));
  }();
  return g;
}

const Graph& grid_graph() {
  static const Graph g = [] {
    constexpr std::size_t k = 71;
    std::vector<Edge> edges;
    for (std::size_t r = 0; r < k; ++r) {
      for (std::size_t c = 0; c < k; ++c) {
        const std::string here = std::to_string(r * k + c);
        if (c + 1 < k) edges.emplace_back(here, std::to_string(r * k + c + 1));
        if (r + 1 < k) edges.emplace_back(here, std::to_string((r + 1) * k + c));
      }
    }
    return build(edges);
  }();
  return g;
}

const Graph& pick(std::int64_t which) { return which == 0 ? random_graph() : grid_graph(); }

// range(0): graph (0 random, 1 grid); range(1): arm; range(2): threads.
template <class Kernel>
void run_arm(benchmark::State& state, Kernel&& kernel) {
  const Graph& g = pick(state.range(0));
  tbb::task_arena arena(static_cast<int>(state.range(2)));
  const auto arm = static_cast<BitParArm>(state.range(1));
  BitParRoute route{};
  for (auto _ : state) {
    arena.execute([&] {
      auto r = kernel(g, arm);
      route = r.route;
      benchmark::DoNotOptimize(r);
    });
  }
  state.counters["route"] = static_cast<double>(route);
}

void BM_Eccentricity(benchmark::State& state) { run_arm(state, distance_measures_arm); }
void BM_AverageShortestPathLength(benchmark::State& state) {
  run_arm(state, average_shortest_path_length_arm);
}

void ArmsAndThreads(benchmark::internal::Benchmark* b) {
  b->ArgNames({"grid", "arm", "threads"});
  for (int graph : {0, 1}) {
    for (int arm : {0, 1, 2}) {
      for (int threads : {1, 2, 4, 8}) b->Args({graph, arm, threads});
    }
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_Eccentricity)->Apply(ArmsAndThreads);
BENCHMARK(BM_AverageShortestPathLength)->Apply(ArmsAndThreads);

void BM_GlobalEfficiency(benchmark::State& state) {
  const Graph& g = pick(state.range(0));
  tbb::task_arena arena(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    arena.execute([&] { benchmark::DoNotOptimize(global_efficiency(g).value); });
  }
}
BENCHMARK(BM_GlobalEfficiency)
    ->ArgNames({"grid", "threads"})
    ->ArgsProduct({{0, 1}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
