// Micro-benchmarks of the DiGraph store: bulk insertion, compressed-row
// builds and successor walks on a fixed random graph of 10^6 edges.
//
// Each case runs three times and reports mean, median and spread; the walks
// over the compressed rows and over the store's own rows are peers.
//
// Heap use is measured by counting live bytes in the global allocator; the
// "bytes_per_edge" counters are live heap bytes after a build divided by the
// edge count (node keys, rows and the edge map included).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "classes/digraph/digraph.hpp"

namespace {
std::atomic<std::int64_t> g_live_bytes{0};
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  g_live_bytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)),
                         std::memory_order_relaxed);
  return p;
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_live_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)),
                         std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

using vko_classes::digraph::DiGraph;
using vko_classes::IndexEdgeAttrs;
using vko_runtime::CompatibilityMode;

constexpr std::size_t kNodes = 100'000;
constexpr std::size_t kEdges = 1'000'000;

struct Input {
  std::vector<std::string> names;
  std::vector<std::pair<std::string_view, std::string_view>> named;  // may repeat pairs
  std::vector<std::pair<std::size_t, std::size_t>> indexed;
};

// Deterministic edge list: a 64-bit LCG picks endpoints among kNodes names.
const Input& input() {
  static const Input in = [] {
    Input r;
    r.names.reserve(kNodes);
    for (std::size_t i = 0; i < kNodes; ++i) r.names.push_back("node-" + std::to_string(i));
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    auto next = [&x] {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<std::size_t>((x >> 33) % kNodes);
    };
    r.named.reserve(kEdges);
    r.indexed.reserve(kEdges);
    for (std::size_t e = 0; e < kEdges; ++e) {
      const std::size_t s = next();
      const std::size_t t = next();
      r.named.emplace_back(r.names[s], r.names[t]);
      r.indexed.emplace_back(s, t);
    }
    return r;
  }();
  return in;
}

const DiGraph& built_graph() {
  static const DiGraph g = [] {
    DiGraph d(CompatibilityMode::strict);
    d.extend_edges_unrecorded(input().named);
    return d;
  }();
  return g;
}

// Three trials per case, reported as mean, median and spread.
void Trials(benchmark::internal::Benchmark* b) { b->Repetitions(3)->ReportAggregatesOnly(true); }

void set_edge_counters(benchmark::State& state, std::size_t edges) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * edges));
  // Printed as seconds per edge with an SI prefix ("250n" + "s" = 250 ns).
  state.counters["per_edge"] = benchmark::Counter(
      static_cast<double>(edges),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Name-based bulk insertion: endpoints looked up by key, created on first use.
void BM_ExtendEdgesByName(benchmark::State& state) {
  const Input& in = input();
  double bytes_per_edge = 0;
  std::size_t edges = 0;
  for (auto _ : state) {
    const std::int64_t before = g_live_bytes.load();
    DiGraph g(CompatibilityMode::strict);
    g.extend_edges_unrecorded(in.named);
    edges = g.edge_count();
    bytes_per_edge = static_cast<double>(g_live_bytes.load() - before) / static_cast<double>(edges);
    benchmark::DoNotOptimize(g);
    state.PauseTiming();
    { DiGraph drop = std::move(g); }
    state.ResumeTiming();
  }
  set_edge_counters(state, edges);
  state.counters["bytes_per_edge"] = bytes_per_edge;
}
BENCHMARK(BM_ExtendEdgesByName)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(Trials);

// Index-based fill of an empty store (names appended without lookups).
void BM_ExtendFreshIndexEdges(benchmark::State& state) {
  const Input& in = input();
  std::size_t edges = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> names = in.names;
    std::vector<IndexEdgeAttrs> batch;
    batch.reserve(in.indexed.size());
    for (const auto& [s, t] : in.indexed) batch.push_back({s, t, {}});
    state.ResumeTiming();
    DiGraph g(CompatibilityMode::strict);
    g.extend_fresh_index_edges_with_attrs_unrecorded(std::move(names), std::move(batch));
    edges = g.edge_count();
    benchmark::DoNotOptimize(g);
    state.PauseTiming();
    { DiGraph drop = std::move(g); }
    state.ResumeTiming();
  }
  set_edge_counters(state, edges);
}
BENCHMARK(BM_ExtendFreshIndexEdges)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(Trials);

// Recorded single insertions (one decision record each) of the first 10^5 edges.
void BM_AddEdgeRecorded(benchmark::State& state) {
  const Input& in = input();
  constexpr std::size_t kCount = 100'000;
  for (auto _ : state) {
    DiGraph g(CompatibilityMode::strict);
    for (std::size_t e = 0; e < kCount; ++e) {
      benchmark::DoNotOptimize(g.add_edge_with_attrs(in.named[e].first, in.named[e].second, {}));
    }
    state.PauseTiming();
    { DiGraph drop = std::move(g); }
    state.ResumeTiming();
  }
  set_edge_counters(state, kCount);
}
BENCHMARK(BM_AddEdgeRecorded)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(Trials);

// Building the compressed rows from the store's rows (no cache).
void BM_CsrBuild(benchmark::State& state) {
  const DiGraph& g = built_graph();
  double bytes_per_edge = 0;
  for (auto _ : state) {
    const std::int64_t before = g_live_bytes.load();
    auto csr = vko_classes::digraph::build_di_csr(g.succ_rows(), g.pred_rows());
    bytes_per_edge =
        static_cast<double>(g_live_bytes.load() - before) / static_cast<double>(g.edge_count());
    benchmark::DoNotOptimize(csr);
  }
  set_edge_counters(state, g.edge_count());
  state.counters["bytes_per_edge"] = bytes_per_edge;
}
BENCHMARK(BM_CsrBuild)->Unit(benchmark::kMillisecond)->Apply(Trials);

// A cached csr() call: one read lock and one reference-count increment.
void BM_CsrCachedHit(benchmark::State& state) {
  const DiGraph& g = built_graph();
  benchmark::DoNotOptimize(g.csr());
  for (auto _ : state) benchmark::DoNotOptimize(g.csr());
}
BENCHMARK(BM_CsrCachedHit)->Apply(Trials);

// Walking every successor of every node through the compressed rows.
void BM_SuccessorWalkCsr(benchmark::State& state) {
  const DiGraph& g = built_graph();
  const auto csr = g.csr();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::size_t u = 0; u < csr->node_count(); ++u) {
      for (std::uint32_t v : csr->successors(u)) sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  set_edge_counters(state, g.edge_count());
}
BENCHMARK(BM_SuccessorWalkCsr)->Unit(benchmark::kMicrosecond)->Apply(Trials);

// The same walk over the store's own rows.
void BM_SuccessorWalkRows(benchmark::State& state) {
  const DiGraph& g = built_graph();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const auto& row : g.succ_rows()) {
      for (auto v : row) sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  set_edge_counters(state, g.edge_count());
}
BENCHMARK(BM_SuccessorWalkRows)->Unit(benchmark::kMicrosecond)->Apply(Trials);

// Successor keys by name: one key lookup per node, keys produced lazily.
void BM_SuccessorNamesIter(benchmark::State& state) {
  const DiGraph& g = built_graph();
  const Input& in = input();
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const std::string& name : in.names) {
      auto it = g.successors_iter(name);
      if (!it) continue;
      while (auto key = it->next()) bytes += key->size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  set_edge_counters(state, g.edge_count());
}
BENCHMARK(BM_SuccessorNamesIter)->Unit(benchmark::kMillisecond)->Apply(Trials);

// The out-edge list as index pairs (one edge-map probe per edge).
void BM_EdgesOrderedIndices(benchmark::State& state) {
  const DiGraph& g = built_graph();
  for (auto _ : state) benchmark::DoNotOptimize(g.edges_ordered_indices());
  set_edge_counters(state, g.edge_count());
}
BENCHMARK(BM_EdgesOrderedIndices)->Unit(benchmark::kMillisecond)->Apply(Trials);

}  // namespace

BENCHMARK_MAIN();
