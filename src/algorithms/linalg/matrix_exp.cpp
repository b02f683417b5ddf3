// The matrix exponential: scaling and squaring around the degree-13 Pade
// approximant, with a Taylor series when the approximant's denominator does
// not factor. Every product is matmul_rowmajor, every entrywise combination
// runs in the order written, so the result is reproducible to the last bit.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "algorithms/linalg/dense.hpp"

namespace vko_algorithms {
namespace {

// Numerator coefficients b0..b13 of the degree-13 Pade approximant (b13 = 1).
constexpr double kB0 = 64764752532480000.0, kB1 = 32382376266240000.0, kB2 = 7771770303897600.0,
                 kB3 = 1187353796428800.0, kB4 = 129060195264000.0, kB5 = 10559470521600.0,
                 kB6 = 670442572800.0, kB7 = 33522128640.0, kB8 = 1323241920.0, kB9 = 40840800.0,
                 kB10 = 960960.0, kB11 = 16380.0, kB12 = 182.0;
// The largest 1-norm the approximant takes unscaled.
constexpr double kTheta13 = 5.371920351148152;

// ceil(log2(ratio)) clamped to [0, 2^32 - 1] (a NaN ratio gives 0).
std::uint64_t halvings(double ratio) {
  const double s = std::ceil(std::log2(ratio));
  if (!(s > 0.0)) return 0;
  if (s >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint64_t>(s);
}

// 2.0 raised to -s as repeated squaring then a reciprocal forms it: an
// exponent past the range of doubles gives 0.0.
double two_to_minus(std::uint64_t s) { return s >= 1024 ? 0.0 : 1.0 / std::ldexp(1.0, static_cast<int>(s)); }

// Largest of the column sums (`columns`) or row sums of |a|, each sum from
// 0.0 in ascending index order; NaN sums are passed over.
double largest_abs_sum(const DenseMatrix& a, std::size_t n, bool columns) {
  DenseMatrix sums(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double* row = a.data() + i * n;
    if (columns) {
      for (std::size_t j = 0; j < n; ++j) sums[j] = sums[j] + std::fabs(row[j]);
    } else {
      for (std::size_t j = 0; j < n; ++j) sums[i] = sums[i] + std::fabs(row[j]);
    }
  }
  double best = 0.0;
  for (double s : sums)
    if (s > best) best = s;
  return best;
}

void scale_in_place(DenseMatrix& a, double f) {
  for (double& v : a) v = v * f;
}

// X squared `times` times; once a square equals its input bit for bit, the
// rest would too, so it stops there.
void square_repeatedly(DenseMatrix& x, std::size_t n, std::uint64_t times) {
  for (std::uint64_t k = 0; k < times; ++k) {
    DenseMatrix y = matmul_rowmajor(x.data(), x.data(), n);
    const bool fixed = std::memcmp(y.data(), x.data(), x.size() * sizeof(double)) == 0;
    x = std::move(y);
    if (fixed) break;
  }
}

DenseMatrix identity(std::size_t n) {
  DenseMatrix m(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) m[i * n + i] = 1.0;
  return m;
}

DenseMatrix taylor_exp(const double* a, std::size_t n) {
  DenseMatrix b(a, a + n * n);
  const double norm = largest_abs_sum(b, n, false);
  const std::uint64_t s2 = norm <= 0.5 ? 0 : halvings(2.0 * norm);
  scale_in_place(b, two_to_minus(s2));
  DenseMatrix sum = identity(n), term = identity(n);
  for (int k = 1; k <= 30; ++k) {
    term = matmul_rowmajor(term.data(), b.data(), n);
    scale_in_place(term, 1.0 / k);
    double largest = 0.0;
    for (std::size_t i = 0; i < sum.size(); ++i) {
      const double mag = std::fabs(term[i]);
      if (mag > largest) largest = mag;
      sum[i] = term[i] + sum[i];
    }
    if (largest < 1e-15) break;
  }
  square_repeatedly(sum, n, s2);
  return sum;
}

}  // namespace

DenseMatrix matrix_exp_symmetric(const double* a, std::size_t n) {
  if (n == 0) return {};
  const std::size_t nn = n * n;
  // exp(0) = I. The approximant gives b0 * (1 / b0) on the diagonal, one
  // unit in the last place short of 1, so the zero matrix is answered here.
  bool zero = true;
  for (std::size_t i = 0; i < nn && zero; ++i) zero = a[i] == 0.0;
  if (zero) return identity(n);
  DenseMatrix as(a, a + nn);
  const double norm = largest_abs_sum(as, n, true);
  const std::uint64_t s = norm <= kTheta13 ? 0 : halvings(norm / kTheta13);
  scale_in_place(as, two_to_minus(s));

  const DenseMatrix a2 = matmul_rowmajor(as.data(), as.data(), n);
  const DenseMatrix a4 = matmul_rowmajor(a2.data(), a2.data(), n);
  const DenseMatrix a6 = matmul_rowmajor(a4.data(), a2.data(), n);

  DenseMatrix t(nn);
  for (std::size_t i = 0; i < nn; ++i) t[i] = (a6[i] + kB11 * a4[i]) + kB9 * a2[i];
  DenseMatrix u0 = matmul_rowmajor(a6.data(), t.data(), n);
  for (std::size_t i = 0; i < nn; ++i) u0[i] = ((kB7 * a6[i] + kB5 * a4[i]) + kB3 * a2[i]) + u0[i];
  for (std::size_t i = 0; i < n; ++i) u0[i * n + i] = u0[i * n + i] + kB1;
  const DenseMatrix u = matmul_rowmajor(as.data(), u0.data(), n);

  for (std::size_t i = 0; i < nn; ++i) t[i] = (kB12 * a6[i] + kB10 * a4[i]) + kB8 * a2[i];
  DenseMatrix v = matmul_rowmajor(a6.data(), t.data(), n);
  for (std::size_t i = 0; i < nn; ++i) v[i] = ((kB6 * a6[i] + kB4 * a4[i]) + kB2 * a2[i]) + v[i];
  for (std::size_t i = 0; i < n; ++i) v[i * n + i] = v[i * n + i] + kB0;

  // P = V - U is factored in place of t; Q = V + U becomes the solution.
  for (std::size_t i = 0; i < nn; ++i) t[i] = v[i] - u[i];
  for (std::size_t i = 0; i < nn; ++i) v[i] = v[i] + u[i];
  const auto piv = lu_factor(t.data(), n);
  if (!piv) return taylor_exp(a, n);
  lu_solve(t.data(), *piv, v.data(), n, n);
  square_repeatedly(v, n, s);
  return v;
}

}  // namespace vko_algorithms
