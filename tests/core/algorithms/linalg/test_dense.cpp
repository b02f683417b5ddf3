// Dense kernels: the worked matrices (pivots, singular cases, ties, skipped
// zeros), and on seeded random matrices A * inverse(A) near I, P A = L U
// rebuilt, the product against a plain triple loop in the same order, and
// the determinant against the product of U's diagonal.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "algorithms/linalg/dense.hpp"

namespace vko_algorithms::testing {
namespace {

TEST(DenseLu, WorkedMatrices) {
  DenseMatrix one = {4.0};
  EXPECT_EQ(lu_factor(one.data(), 1), PivotList{0});
  EXPECT_EQ(dense_lu_inverse({4.0}, 1), DenseMatrix{0.25});
  DenseMatrix swap = {0, 1, 1, 0};
  EXPECT_EQ(lu_factor(swap.data(), 2), (PivotList{1, 1}));
  EXPECT_EQ(dense_lu_inverse({0, 1, 1, 0}, 2), (DenseMatrix{0, 1, 1, 0}));
  DenseMatrix singular = {1, 2, 2, 4};
  EXPECT_FALSE(lu_factor(singular.data(), 2));
  EXPECT_FALSE(dense_lu_inverse({1, 2, 2, 4}, 2));
  DenseMatrix tie = {2, 1, 0, -2, 1, 1, 2, 0, 1};  // equal magnitudes below the diagonal: no exchange
  EXPECT_EQ(lu_factor(tie.data(), 3).value()[0], 0u);
  EXPECT_EQ(dense_lu_inverse({}, 0), DenseMatrix{});
  DenseMatrix tiny = {1e-300};  // no tolerance on pivots
  EXPECT_TRUE(lu_factor(tiny.data(), 1));
}

TEST(DenseMatmul, SkipsZeroEntriesOfA) {
  const double inf = std::numeric_limits<double>::infinity();
  const DenseMatrix a = {0, 1, 1, 0};
  const DenseMatrix b = {inf, 1, 2, 3};
  EXPECT_EQ(matmul_rowmajor(a.data(), b.data(), 2), (DenseMatrix{2, 3, inf, 1}));
  const DenseMatrix nan_a = {std::nan(""), 0, 0, 1};
  EXPECT_TRUE(std::isnan(matmul_rowmajor(nan_a.data(), b.data(), 2)[0]));
}

struct DetCase {
  std::vector<std::vector<double>> m;
  double expected;
};

TEST(Determinant, WorkedMatrices) {
  const std::vector<DetCase> cases = {
      {{}, 1.0},
      {{{0, 1}, {1, 0}}, -1.0},
      {{{2, 1}, {4, 3}}, 2.0},
      {{{1e-13, 1}, {-1e-13, 2}}, 0.0},
      {{{1e-13}}, 0.0},
      {{{-5}}, -5.0},
      {{{1, 1}, {1e-13, 1}}, 1.0},
      {{{1e-6, 0}, {0, 1e-7}}, 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(determinant(c.m), c.expected);
}

DenseMatrix random_matrix(std::mt19937& rng, std::size_t n) {
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  DenseMatrix m(n * n);
  for (std::size_t i = 0; i < n * n; ++i) m[i] = i % (n + 1) != 0 && rng() % 5 == 0 ? 0.0 : d(rng);
  return m;
}

TEST(DenseKernels, RandomMatricesAgreeWithDefinitions) {
  std::mt19937 rng(7);
  for (std::size_t n : {1u, 2u, 3u, 7u, 16u, 33u}) {
    SCOPED_TRACE(n);
    const DenseMatrix a = random_matrix(rng, n);
    const DenseMatrix b = random_matrix(rng, n);
    // Product: the plain loop in the stated order.
    DenseMatrix want(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t k = 0; k < n; ++k)
        if (a[i * n + k] != 0.0)
          for (std::size_t j = 0; j < n; ++j) want[i * n + j] = b[k * n + j] * a[i * n + k] + want[i * n + j];
    EXPECT_EQ(matmul_rowmajor(a.data(), b.data(), n), want);
    // Inverse.
    auto inv = dense_lu_inverse(a, n);
    ASSERT_TRUE(inv);
    const DenseMatrix id = matmul_rowmajor(a.data(), inv->data(), n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) EXPECT_NEAR(id[i * n + j], i == j ? 1.0 : 0.0, 1e-8);
    // P A = L U, and the determinant is the signed product of U's diagonal.
    DenseMatrix lu = a;
    const PivotList piv = *lu_factor(lu.data(), n);
    DenseMatrix pa = a;
    double sign = 1.0, diag = 1.0;
    for (std::size_t i = 0; i < n; ++i) {
      if (piv[i] != i) {
        for (std::size_t c = 0; c < n; ++c) std::swap(pa[i * n + c], pa[piv[i] * n + c]);
        sign = -sign;
      }
      diag *= lu[i * n + i];
    }
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        double s = 0.0;
        for (std::size_t k = 0; k <= std::min(i, j); ++k) s += (k == i ? 1.0 : lu[i * n + k]) * lu[k * n + j];
        EXPECT_NEAR(s, pa[i * n + j], 1e-10);
      }
    std::vector<std::vector<double>> rows(n, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) rows[i][j] = a[i * n + j];
    EXPECT_NEAR(determinant(rows), sign * diag, 1e-9 * std::max(1.0, std::fabs(diag)));
  }
}

}  // namespace
}  // namespace vko_algorithms::testing
