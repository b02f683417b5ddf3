// Dense kernels at n = 500 on one core: items are floating-point operations
// (2 n^3 for the product, 2/3 n^3 for the factorisation, 4/3 n^3 for the
// tridiagonal reduction the symmetric solver spends its time in, and for the
// exponential 2 n^3 per product: six plus one per squaring, the solve
// counted as 8/3 n^3), so the rate column reads as FLOP/s.
#include <benchmark/benchmark.h>

#include <random>

#include "algorithms/linalg/dense.hpp"

namespace {

vko_algorithms::DenseMatrix random_matrix(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  vko_algorithms::DenseMatrix m(n * n);
  for (double& v : m) v = d(rng);
  return m;
}

void BM_matmul_rowmajor(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto a = random_matrix(n, 1), b = random_matrix(n, 2);
  for (auto _ : state) benchmark::DoNotOptimize(vko_algorithms::matmul_rowmajor(a.data(), b.data(), n));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(2 * n * n * n));
}
BENCHMARK(BM_matmul_rowmajor)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_lu_factor(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto a = random_matrix(n, 3);
  for (auto _ : state) {
    auto m = a;
    benchmark::DoNotOptimize(vko_algorithms::lu_factor(m.data(), n));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(2 * n * n * n / 3));
}
BENCHMARK(BM_lu_factor)->Arg(500)->Unit(benchmark::kMillisecond);

vko_algorithms::DenseMatrix random_symmetric(std::size_t n, unsigned seed) {
  auto m = random_matrix(n, seed);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < i; ++j) m[j * n + i] = m[i * n + j];
  return m;
}

void BM_symmetric_eigvals(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto a = random_symmetric(n, 4);
  for (auto _ : state) benchmark::DoNotOptimize(vko_algorithms::symmetric_eigvals(a, n));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(4 * n * n * n / 3));
}
BENCHMARK(BM_symmetric_eigvals)->Arg(500)->Unit(benchmark::kMillisecond);

// A symmetric matrix of 1-norm about 8: one halving, so seven products.
void BM_matrix_exp_symmetric(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  auto a = random_symmetric(n, 5);
  for (double& v : a) v *= 16.0 / static_cast<double>(n);
  for (auto _ : state) benchmark::DoNotOptimize(vko_algorithms::matrix_exp_symmetric(a.data(), n));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(7 * 2 * n * n * n + 8 * n * n * n / 3));
}
BENCHMARK(BM_matrix_exp_symmetric)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
