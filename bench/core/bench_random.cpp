// Micro-benchmarks of the seeded random source the generators draw from:
// one draw per iteration (random(), a 32-bit output, randbelow of a small and
// of a two-word bound), so the reported time is the cost of one draw with
// the block regenerated every 624 outputs. std::mt19937 is the peer of the
// 32-bit output.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "runtime/python_random.hpp"

namespace {

using vko_runtime::PythonRandom;

void BM_random(benchmark::State& state) {
  PythonRandom rng(42);
  for (auto _ : state) benchmark::DoNotOptimize(rng.random());
}
BENCHMARK(BM_random);

void BM_next_u32(benchmark::State& state) {
  PythonRandom rng(42);
  for (auto _ : state) benchmark::DoNotOptimize(rng.next_u32());
}
BENCHMARK(BM_next_u32);

void BM_std_mt19937(benchmark::State& state) {
  std::mt19937 rng(42);
  for (auto _ : state) benchmark::DoNotOptimize(rng());
}
BENCHMARK(BM_std_mt19937);

void BM_randbelow(benchmark::State& state) {
  PythonRandom rng(42);
  const std::uint64_t bound = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(rng.randbelow(bound));
}
BENCHMARK(BM_randbelow)->Arg(1000)->Arg(std::int64_t{3} << 40);

}  // namespace

BENCHMARK_MAIN();
