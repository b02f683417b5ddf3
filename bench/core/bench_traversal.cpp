// Micro-benchmarks of the traversal kernels on one fixed random undirected
// graph of 10^5 nodes and 10^6 edges (2 * 10^6 row entries).
//
// The bit-parallel cases report "source_edges" per second: sources searched
// times row entries, the work a per-source BFS would do for the same sources.
// Their peer is BM_PlainBfsPerSource, one ordinary BFS per source over the same
// rows. Each case runs three times and reports mean, median and spread.
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/traversal/traversal.hpp"

namespace {

using namespace vko_algorithms;

constexpr std::size_t kNodes = 100'000;
constexpr std::size_t kEdges = 1'000'000;
// Sources of the runner cases: a prefix of the node range, so one case stays
// short; 4096 sources make 8 batches at W = 8 and 64 at W = 1.
constexpr std::size_t kRunnerSources = 4096;

struct Rows {
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> targets;
  AllPairsBfsCsr plain;
  Graph graph{vko_runtime::CompatibilityMode::strict};
};

// Deterministic edge list: a 64-bit LCG picks endpoints; rows list both ends.
const Rows& rows() {
  static const Rows r = [] {
    Rows out;
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    auto next = [&x] {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<std::uint32_t>((x >> 33) % kNodes);
    };
    std::vector<std::vector<std::uint32_t>> lists(kNodes);
    std::vector<std::pair<std::string, std::string>> named;
    named.reserve(kEdges);
    for (std::size_t e = 0; e < kEdges; ++e) {
      const std::uint32_t u = next();
      const std::uint32_t v = next();
      lists[u].push_back(v);
      lists[v].push_back(u);
      named.emplace_back(std::to_string(u), std::to_string(v));
    }
    out.offsets.push_back(0);
    for (const auto& row : lists) {
      out.targets.insert(out.targets.end(), row.begin(), row.end());
      out.offsets.push_back(static_cast<std::uint32_t>(out.targets.size()));
      out.plain.targets.insert(out.plain.targets.end(), row.begin(), row.end());
      out.plain.offsets.push_back(out.plain.targets.size());
    }
    out.graph.extend_edges_unrecorded(std::span<const std::pair<std::string, std::string>>(named));
    return out;
  }();
  return r;
}

void Trials(benchmark::internal::Benchmark* b) { b->Repetitions(3)->ReportAggregatesOnly(true); }

void set_source_edges(benchmark::State& state, std::size_t sources) {
  const double work = static_cast<double>(sources) * static_cast<double>(rows().targets.size());
  state.counters["source_edges"] =
      benchmark::Counter(work, benchmark::Counter::kIsIterationInvariantRate);
}

// One forward batch of 64 W sources.
template <unsigned W>
void BM_BitParBatch(benchmark::State& state) {
  const Rows& r = rows();
  BitParBfsScratch<W> scratch(kNodes);
  BitParBfsBatchResult result;
  for (auto _ : state) {
    result = bitpar_bfs_batch<W>(scratch, r.offsets, r.targets, 0, 64 * W);
    benchmark::DoNotOptimize(result);
  }
  set_source_edges(state, 64 * W);
  // Row entries the batch stepped over (each costs one W-word mask operation).
  state.counters["scanned"] = static_cast<double>(result.edges_scanned);
}
BENCHMARK(BM_BitParBatch<1>)->Unit(benchmark::kMillisecond)->Apply(Trials);
BENCHMARK(BM_BitParBatch<2>)->Unit(benchmark::kMillisecond)->Apply(Trials);
BENCHMARK(BM_BitParBatch<4>)->Unit(benchmark::kMillisecond)->Apply(Trials);
BENCHMARK(BM_BitParBatch<8>)->Unit(benchmark::kMillisecond)->Apply(Trials);

// The peer: 64 plain searches, one per source, on one scratch.
void BM_PlainBfsPerSource(benchmark::State& state) {
  const Rows& r = rows();
  AllPairsBfsScratch scratch(kNodes);
  for (auto _ : state) {
    for (std::size_t s = 0; s < 64; ++s) {
      benchmark::DoNotOptimize(all_pairs_bfs_histogram_source(scratch, r.plain, s));
    }
  }
  set_source_edges(state, 64);
}
BENCHMARK(BM_PlainBfsPerSource)->Unit(benchmark::kMillisecond)->Apply(Trials);

// The machine's own ceiling for source-parallel searches: the same plain
// searches, 512 sources spread over range(0) threads, each thread on its own
// scratch and nothing shared but the read-only rows. A threaded kernel cannot
// scale better than this on the machine it runs on.
void BM_PlainBfsPerSourceThreads(benchmark::State& state) {
  const Rows& r = rows();
  constexpr std::size_t kSources = 512;
  tbb::task_arena arena(static_cast<int>(state.range(0)));
  tbb::enumerable_thread_specific<AllPairsBfsScratch> scratches([] { return AllPairsBfsScratch(kNodes); });
  for (auto _ : state) {
    arena.execute([&] {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, kSources, 8), [&](const auto& range) {
        AllPairsBfsScratch& scratch = scratches.local();
        for (std::size_t s = range.begin(); s < range.end(); ++s) {
          benchmark::DoNotOptimize(all_pairs_bfs_histogram_source(scratch, r.plain, s));
        }
      });
    });
  }
  set_source_edges(state, kSources);
}
BENCHMARK(BM_PlainBfsPerSourceThreads)
    ->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(Trials);

// The reverse runner with the harmonic sink over the first kRunnerSources
// sources, at width W (range(0)) and thread count range(1); rates are per
// wall-clock second.
void BM_ReverseRunner(benchmark::State& state) {
  const Rows& r = rows();
  const unsigned width = static_cast<unsigned>(state.range(0));
  tbb::task_arena arena(static_cast<int>(state.range(1)));
  std::vector<std::uint64_t> reach(kRunnerSources);
  std::vector<double> harmonic(kRunnerSources);
  for (auto _ : state) {
    arena.execute([&] {
      benchmark::DoNotOptimize(bitpar_reverse_bfs_run_parallel_width<HarmonicSink>(
          width, r.offsets, r.targets, kNodes, reach, harmonic));
    });
  }
  set_source_edges(state, kRunnerSources);
}
BENCHMARK(BM_ReverseRunner)
    ->ArgNames({"W", "threads"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({4, 1})
    ->Args({8, 1})
    ->Args({4, 2})
    ->Args({4, 4})
    ->Args({4, 8})
    ->Args({8, 2})
    ->Args({8, 4})
    ->Args({8, 8})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime()
    ->Apply(Trials);

// Plain breadth-first tree edges over the store (keys copied per pair).
void BM_BfsEdgesStore(benchmark::State& state) {
  const Rows& r = rows();
  for (auto _ : state) benchmark::DoNotOptimize(bfs_edges(r.graph, "0"));
  state.counters["per_edge"] = benchmark::Counter(
      static_cast<double>(r.graph.edge_count()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BfsEdgesStore)->Unit(benchmark::kMillisecond)->Apply(Trials);

// Depth-first tree edges over the store.
void BM_DfsEdgesStore(benchmark::State& state) {
  const Rows& r = rows();
  for (auto _ : state) benchmark::DoNotOptimize(dfs_edges(r.graph, "0"));
  state.counters["per_edge"] = benchmark::Counter(
      static_cast<double>(r.graph.edge_count()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DfsEdgesStore)->Unit(benchmark::kMillisecond)->Apply(Trials);

}  // namespace

BENCHMARK_MAIN();
