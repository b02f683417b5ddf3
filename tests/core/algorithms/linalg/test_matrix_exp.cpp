// Matrix exponential: closed forms (zero, 1 x 1, the swap and rotation
// generators, a nilpotent block), the squaring rule (a norm just past the
// unscaled limit costs exactly one squaring of the unscaled result), a
// non-finite input that must end rather than square four billion times, and
// exp(A) exp(-A) = I on seeded symmetric matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "algorithms/linalg/dense.hpp"

namespace vko_algorithms::testing {
namespace {

void expect_near_matrix(const DenseMatrix& got, const DenseMatrix& want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "entry " << i;
}

TEST(MatrixExp, ClosedForms) {
  EXPECT_TRUE(matrix_exp_symmetric(nullptr, 0).empty());
  // The zero matrix (either sign of zero) is the identity exactly: the solve
  // would give b0 * (1 / b0), one unit in the last place below 1.
  for (std::size_t n : {1u, 3u}) {
    DenseMatrix eye(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) eye[i * n + i] = 1.0;
    const DenseMatrix zero(n * n, 0.0), negative_zero(n * n, -0.0);
    EXPECT_EQ(matrix_exp_symmetric(zero.data(), n), eye);
    EXPECT_EQ(matrix_exp_symmetric(negative_zero.data(), n), eye);
  }
  // Any other matrix takes the approximant: a lone subnormal entry leaves
  // the untouched diagonal entries at b0 * (1 / b0).
  const double b0 = 64764752532480000.0, short_of_one = b0 * (1.0 / b0);
  ASSERT_LT(short_of_one, 1.0);
  DenseMatrix tiny(4, 0.0);
  tiny[1] = std::numeric_limits<double>::denorm_min();
  EXPECT_EQ(matrix_exp_symmetric(tiny.data(), 2)[3], short_of_one);
  for (double a : {-3.0, 0.5, 1.0, 7.5}) {
    const DenseMatrix m = {a};
    EXPECT_NEAR(matrix_exp_symmetric(m.data(), 1)[0], std::exp(a), 1e-13 * std::exp(a)) << a;
  }
  const DenseMatrix swap = {0, 1, 1, 0};
  expect_near_matrix(matrix_exp_symmetric(swap.data(), 2),
                     {std::cosh(1.0), std::sinh(1.0), std::sinh(1.0), std::cosh(1.0)}, 1e-15);
  const double t = 10.0;  // 1-norm 10: two halvings
  const DenseMatrix rot = {0, -t, t, 0};
  expect_near_matrix(matrix_exp_symmetric(rot.data(), 2),
                     {std::cos(t), -std::sin(t), std::sin(t), std::cos(t)}, 1e-13);
  const DenseMatrix nil = {0, 1, 0, 0};
  expect_near_matrix(matrix_exp_symmetric(nil.data(), 2), {1, 1, 0, 1}, 1e-15);
}

TEST(MatrixExp, OneHalvingIsOneSquaring) {
  // 1-norm 5 (no scaling), doubled to 10 (one halving back to the same A).
  const DenseMatrix a = {1, 2, 0.5, 2, -1, 1, 2, 2, 1};
  DenseMatrix twice(a);
  for (double& v : twice) v *= 2.0;
  const DenseMatrix e = matrix_exp_symmetric(a.data(), 3);
  EXPECT_EQ(matrix_exp_symmetric(twice.data(), 3), matmul_rowmajor(e.data(), e.data(), 3));
}

TEST(MatrixExp, NonFiniteInputEnds) {
  const DenseMatrix inf = {std::numeric_limits<double>::infinity()};
  EXPECT_TRUE(std::isnan(matrix_exp_symmetric(inf.data(), 1)[0]));
}

TEST(MatrixExp, InverseOfNegatedOnRandomSymmetric) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> d(-1.5, 1.5);
  for (std::size_t n : {2u, 5u, 12u}) {
    SCOPED_TRACE(n);
    DenseMatrix a(n * n), neg(n * n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j <= i; ++j) a[i * n + j] = a[j * n + i] = d(rng);
    for (std::size_t i = 0; i < n * n; ++i) neg[i] = -a[i];
    const DenseMatrix e = matrix_exp_symmetric(a.data(), n);
    const DenseMatrix f = matrix_exp_symmetric(neg.data(), n);
    DenseMatrix eye(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) eye[i * n + i] = 1.0;
    expect_near_matrix(matmul_rowmajor(e.data(), f.data(), n), eye, 1e-9);
  }
}

}  // namespace
}  // namespace vko_algorithms::testing
