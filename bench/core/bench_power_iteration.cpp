// The Katz and eigenvector power iterations on one core, the canonical rows
// built once outside the timing: items are iterations, so the rate column
// reads as iterations per second (the time per iteration is its inverse).
// Katz on the road-like grid (side x side, about 1e5 and 1e6 edges), where it
// converges; eigenvector on a seeded random tree plus edges (n = m / 5), the
// bench's int kind, with max_iter 100 and tol 1e-6.
#include <benchmark/benchmark.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/centrality/power_iteration.hpp"
#include "random_edges.hpp"

namespace {

using vko_classes::Graph;
using vko_classes::IndexEdgeAttrs;

std::vector<std::string> decimal_names(std::size_t nodes) {
  std::vector<std::string> out;
  out.reserve(nodes);
  for (std::size_t i = 0; i < nodes; ++i) out.push_back(std::to_string(i));
  return out;
}

Graph grid(std::size_t edges) {
  std::size_t side = 2;
  while ((side + 1) * (side + 1) * 2 <= edges) ++side;
  const std::size_t n = side * side;
  std::vector<IndexEdgeAttrs> list;
  for (std::size_t i = 0; i < n; ++i) {
    if ((i + 1) % side) list.push_back({i, i + 1, {}});
    if (i + side < n) list.push_back({i, i + side, {}});
  }
  Graph g(vko_runtime::CompatibilityMode::strict);
  g.extend_fresh_index_edges_with_attrs_unrecorded(decimal_names(n), std::move(list));
  return g;
}

Graph random_graph(std::size_t edges) {
  using Edge = std::pair<std::string, std::string>;
  const std::vector<Edge> list = vko_bench::random_tree_plus_edges(edges / 5, edges);
  Graph g(vko_runtime::CompatibilityMode::strict);
  g.extend_edges_unrecorded(std::span<const Edge>(list));
  return g;
}

void report(benchmark::State& state, std::uint64_t iterations, std::size_t n) {
  state.SetItemsProcessed(static_cast<std::int64_t>(iterations));
  state.counters["iterations per call"] =
      benchmark::Counter(static_cast<double>(iterations) / static_cast<double>(state.iterations()));
  state.counters["nodes"] = static_cast<double>(n);
}

void BM_katz_power_iteration_grid(benchmark::State& state) {
  const Graph g = grid(static_cast<std::size_t>(state.range(0)));
  const vko_algorithms::CanonicalRows rows = vko_algorithms::canonical_rows(g, true);
  std::uint64_t iterations = 0;
  for (auto _ : state) {
    const auto run = vko_algorithms::katz_power_iteration(rows);
    iterations += run.witness.nodes_touched / g.node_count();
    benchmark::DoNotOptimize(run.scores.data());
  }
  report(state, iterations, g.node_count());
}
BENCHMARK(BM_katz_power_iteration_grid)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_eigenvector_power_iteration_random(benchmark::State& state) {
  const Graph g = random_graph(static_cast<std::size_t>(state.range(0)));
  const vko_algorithms::CanonicalRows rows = vko_algorithms::canonical_rows(g, false);
  std::uint64_t iterations = 0;
  for (auto _ : state) {
    const auto run = vko_algorithms::eigenvector_power_iteration(rows, 100, 1e-6);
    iterations += run.witness.nodes_touched / g.node_count();
    benchmark::DoNotOptimize(run.scores.data());
  }
  report(state, iterations, g.node_count());
}
BENCHMARK(BM_eigenvector_power_iteration_random)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
