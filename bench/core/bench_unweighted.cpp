// Micro-benchmarks of the unweighted path kernels: single-source hop counts
// on a seeded random graph of 10^5 nodes and 10^6 edges (level search over
// the store's rows, the stamped search over compressed rows, a 64-source
// matrix), 1000 random bidirectional pairs, and all-pairs hop counts on a
// graph of 10^4 edges at 1, 2, 4 and 8 threads.
#include <benchmark/benchmark.h>
#include <oneapi/tbb/task_arena.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "algorithms/unweighted/unweighted.hpp"

namespace {

using vko_algorithms::Graph;
using vko_classes::IndexEdgeAttrs;
using vko_runtime::CompatibilityMode;

// Distinct random edges without self-loops, no attributes.
std::vector<IndexEdgeAttrs> random_edges(std::size_t nodes, std::size_t edges, std::uint64_t seed) {
  // The sequence of mt19937_64 is fixed by the standard, but the mapping done by
  // uniform_int_distribution is not, so one seed gives the same graph only under the same standard
  // library.
  std::mt19937_64 rng(seed);
  // The bounds are inclusive; nodes must be at least 1, since nodes - 1 would wrap at 0.
  std::uniform_int_distribution<std::size_t> pick(0, nodes - 1);
  std::unordered_set<std::uint64_t> seen;
  seen.reserve(edges * 2);
  std::vector<IndexEdgeAttrs> out;
  out.reserve(edges);
  // Rejected draws are simply repeated, so this ends only if edges is at most nodes * (nodes - 1)
  // / 2: for 2'000 nodes that is 1'999'000, far above the 10'000 asked for.
  while (out.size() < edges) {
    const std::size_t u = pick(rng), v = pick(rng);
    // The key packs the smaller index above the larger, so 3,7 and 7,3 both give 3 * 2^32 + 7 and
    // count as one edge. It stays unique while indices are below 2^32.
    if (u == v || !seen.insert(std::min(u, v) << 32 | std::max(u, v)).second) continue;
    out.push_back({u, v, {}});
  }
  return out;
}

Graph make_graph(std::size_t nodes, std::size_t edges, std::uint64_t seed) {
  std::vector<std::string> names;
  names.reserve(nodes);
  // Name i stands at position i, so the decimal texts used as sources and targets below match the
  // drawn indices.
  for (std::size_t i = 0; i < nodes; ++i) names.push_back(std::to_string(i));
  Graph g(CompatibilityMode::strict);
  g.extend_fresh_index_edges_with_attrs_unrecorded(std::move(names),
                                                  random_edges(nodes, edges, seed));
  return g;
}

const Graph& big_graph() {
  // Built on the first call and shared afterwards; callers fetch it before their timed loop, so
  // construction is not measured.
  static const Graph g = make_graph(100'000, 1'000'000, 42);
  return g;
}

const Graph& small_graph() {
  static const Graph g = make_graph(2'000, 10'000, 7);
  return g;
}

void BM_SingleSourceLengthBorrowed(benchmark::State& state) {
  const Graph& g = big_graph();
  for (auto _ : state) {
    auto r = vko_algorithms::single_source_shortest_path_length_borrowed(g, "0", std::nullopt);
    benchmark::DoNotOptimize(r);
  }
  // Each of the 10^6 edges counts once from either end. The figure is a constant and must follow
  // the edge count in big_graph.
  state.SetItemsProcessed(state.iterations() * 2'000'000);
}
BENCHMARK(BM_SingleSourceLengthBorrowed)->Unit(benchmark::kMillisecond);

void BM_SingleSourceLengthOwned(benchmark::State& state) {
  const Graph& g = big_graph();
  for (auto _ : state) {
    auto r = vko_algorithms::single_source_shortest_path_length(g, "0", std::nullopt);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * 2'000'000);
}
BENCHMARK(BM_SingleSourceLengthOwned)->Unit(benchmark::kMillisecond);

// The search alone: one matrix row over compressed rows built once.
void BM_SingleSourceStampedRow(benchmark::State& state) {
  const Graph& g = big_graph();
  const auto csr = vko_algorithms::AllPairsBfsCsr::of(g);
  vko_algorithms::AllPairsBfsScratch scratch(g.node_count());
  std::vector<std::int32_t> row(g.node_count());
  for (auto _ : state) {
    // The refill clears the previous iteration's distances and is part of the measured time.
    std::fill(row.begin(), row.end(), -1);
    vko_algorithms::shortest_path_length_matrix_source(scratch, csr, 0, std::nullopt, row);
    benchmark::DoNotOptimize(row.data());
  }
  state.SetItemsProcessed(state.iterations() * 2'000'000);
}
BENCHMARK(BM_SingleSourceStampedRow)->Unit(benchmark::kMillisecond);

// Copying the store's rows into compressed form.
void BM_CompressRows(benchmark::State& state) {
  const Graph& g = big_graph();
  for (auto _ : state) {
    auto csr = vko_algorithms::AllPairsBfsCsr::of(g);
    benchmark::DoNotOptimize(csr.targets.data());
  }
}
BENCHMARK(BM_CompressRows)->Unit(benchmark::kMillisecond);

void BM_Matrix64Sources(benchmark::State& state) {
  const Graph& g = big_graph();
  std::vector<std::size_t> sources;
  // The last source is 63 * 1'500 = 94'500, which must stay below the node count of big_graph.
  for (std::size_t i = 0; i < 64; ++i) sources.push_back(i * 1'500);
  tbb::task_arena arena(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Parallel work started inside execute stays in this arena, which caps its threads at the
    // benchmark argument.
    arena.execute([&] {
      auto r = vko_algorithms::shortest_path_length_matrix_indexed(g, sources, std::nullopt);
      benchmark::DoNotOptimize(r);
    });
  }
}
// Wall time is used because the default CPU time covers the main thread and would miss work done
// on pool threads.
BENCHMARK(BM_Matrix64Sources)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Bidirectional1000Pairs(benchmark::State& state) {
  const Graph& g = big_graph();
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<std::size_t> pick(0, g.node_count() - 1);
  std::vector<std::pair<std::string, std::string>> pairs;
  // The two draws are arguments of one call, so their order is up to the compiler; a pair may also
  // hold the same node twice.
  for (int i = 0; i < 1000; ++i) pairs.emplace_back(std::to_string(pick(rng)), std::to_string(pick(rng)));
  for (auto _ : state) {
    // One iteration runs all 1000 pairs, so a reported 1 ms means 1 microsecond per pair.
    for (const auto& [s, t] : pairs) {
      auto r = vko_algorithms::bidirectional_shortest_path_index_meta(g, s, t);
      benchmark::DoNotOptimize(r);
    }
  }
}
BENCHMARK(BM_Bidirectional1000Pairs)->Unit(benchmark::kMillisecond);

void BM_AllPairsLengths(benchmark::State& state) {
  const Graph& g = small_graph();
  tbb::task_arena arena(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    arena.execute([&] {
      auto r = vko_algorithms::all_pairs_shortest_path_length_indexed(g, std::nullopt);
      benchmark::DoNotOptimize(r);
    });
  }
}
BENCHMARK(BM_AllPairsLengths)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
// Must stay outside the unnamed namespace, as it defines the program's main.
BENCHMARK_MAIN();
