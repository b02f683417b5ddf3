// One kernel case of a micro-benchmark file: a call on prebuilt stores, run
// in three trials (mean, median and spread reported), timed per call and
// reported per input edge. A file sets its edge count and names its cases:
//
//   VKO_KERNEL_CASE(kEdges, name, call);
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

namespace vko_bench {

inline void Trials(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
}

template <class Kernel>
void BM_Kernel(benchmark::State& state, Kernel kernel, std::size_t edges) {
  for (auto _ : state) kernel();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * edges));
  state.counters["per_edge"] = benchmark::Counter(
      static_cast<double>(edges), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace vko_bench

// Named BM_Kernel/<name> in the report.
#define VKO_KERNEL_CASE(edges, name, call)                                              \
  BENCHMARK_CAPTURE(BM_Kernel, name, [] { benchmark::DoNotOptimize(call); }, (edges)) \
      ->Apply(::vko_bench::Trials)
