// Eigenvalue solvers: the worked matrices (empty, 1 x 1, wrong lengths, a
// size whose square wraps, lower triangle only, the rotation, zero and
// upper-triangular general matrices, non-finite entries, the QL iteration
// limit), and on seeded matrices the trace and the Frobenius norm (symmetric)
// or the trace and the sum of squares of the eigenvalues (general).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "algorithms/linalg/dense.hpp"

namespace vko_algorithms::testing {
namespace {

using Pairs = std::vector<std::pair<double, double>>;
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(Eigvals, WorkedMatrices) {
  const std::vector<double> none;
  EXPECT_EQ(symmetric_eigvals(none, 0), std::vector<double>{});
  EXPECT_EQ(real_general_eigvals(std::vector<double>{1, 2, 3}, 0), Pairs{});
  EXPECT_EQ(symmetric_eigvals(std::vector<double>{-2.5}, 1), std::vector<double>{-2.5});
  EXPECT_EQ(real_general_eigvals(std::vector<double>{-2.5}, 1), (Pairs{{-2.5, 0.0}}));
  EXPECT_FALSE(symmetric_eigvals(std::vector<double>{1, 2}, 2));
  EXPECT_FALSE(real_general_eigvals(std::vector<double>{1, 2}, 2));
  // 2^32 squared wraps to 0 in 64 bits: an empty list must not pass for it.
  EXPECT_FALSE(symmetric_eigvals(none, std::uint64_t{1} << 32));
  EXPECT_FALSE(real_general_eigvals(none, std::uint64_t{1} << 32));
  EXPECT_FALSE(square_size(std::uint64_t{1} << 32));
  EXPECT_EQ(square_size(3), 9u);

  const auto two = symmetric_eigvals(std::vector<double>{2, 1, 1, 2}, 2).value();
  EXPECT_NEAR(two[0], 1.0, 1e-15);
  EXPECT_NEAR(two[1], 3.0, 1e-15);
  // Only the lower triangle counts: [[2, 99], [1, 2]] is [[2, 1], [1, 2]].
  EXPECT_EQ(symmetric_eigvals(std::vector<double>{2, 99, 1, 2}, 2), two);

  EXPECT_EQ(real_general_eigvals(std::vector<double>{0, -1, 1, 0}, 2), (Pairs{{0.0, 1.0}, {0.0, -1.0}}));
  EXPECT_EQ(real_general_eigvals(std::vector<double>(9, 0.0), 3), Pairs(3, {0.0, 0.0}));
  EXPECT_EQ(real_general_eigvals(std::vector<double>{3, 1, 2, 0, -1, 5, 0, 0, 2}, 3),
            (Pairs{{3.0, 0.0}, {-1.0, 0.0}, {2.0, 0.0}}));
  EXPECT_FALSE(real_general_eigvals(std::vector<double>{1, kNan, 0, 1}, 2));
  EXPECT_FALSE(real_general_eigvals(std::vector<double>{1, 0, kInf, 1}, 2));
  // A NaN never splits the tridiagonal: the 51st iteration is refused.
  EXPECT_FALSE(symmetric_eigvals(std::vector<double>{1, 0, kNan, 1}, 2));
}

TEST(Eigvals, RandomMatricesKeepTraceAndNorm) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  for (std::size_t n : {2u, 3u, 6u, 17u, 40u}) {
    SCOPED_TRACE(n);
    std::vector<double> sym(n * n), gen(n * n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        gen[i * n + j] = d(rng);
        if (j <= i) sym[i * n + j] = sym[j * n + i] = d(rng);
      }
    double trace_s = 0, frob = 0, trace_g = 0, tr_g2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
      trace_s += sym[i * n + i];
      trace_g += gen[i * n + i];
      for (std::size_t j = 0; j < n; ++j) {
        frob += sym[i * n + j] * sym[i * n + j];
        tr_g2 += gen[i * n + j] * gen[j * n + i];  // trace of A^2
      }
    }
    const auto ev = symmetric_eigvals(sym, n).value();
    double sum = 0, sq = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i) {
        EXPECT_LE(ev[i - 1], ev[i]);
      }
      sum += ev[i];
      sq += ev[i] * ev[i];
    }
    EXPECT_NEAR(sum, trace_s, 1e-11);
    EXPECT_NEAR(sq, frob, 1e-10);
    const auto gv = real_general_eigvals(gen, n).value();
    double re = 0, re2 = 0, im = 0;
    for (std::size_t i = 0; i < n; ++i) {
      re += gv[i].first;
      im += gv[i].second;
      re2 += gv[i].first * gv[i].first - gv[i].second * gv[i].second;
      if (gv[i].second > 0) {
        EXPECT_EQ(gv[i + 1].second, -gv[i].second);
      }
    }
    EXPECT_NEAR(re, trace_g, 1e-11);
    EXPECT_NEAR(im, 0.0, 1e-11);
    EXPECT_NEAR(re2, tr_g2, 1e-10);
  }
}

}  // namespace
}  // namespace vko_algorithms::testing
