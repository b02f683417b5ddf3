// Dense eigenvalue solvers: symmetric (tridiagonal reduction, implicit-shift
// QL) and real general (Hessenberg reduction, Francis double-shift QR),
// eigenvalues only. Every sum runs in the order its comment states, so
// results are reproducible to the last bit.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "algorithms/linalg/dense.hpp"

namespace vko_algorithms {

std::optional<std::size_t> square_size(std::uint64_t n) noexcept {
  std::uint64_t nn = 0;
  if (__builtin_mul_overflow(n, n, &nn) || nn > SIZE_MAX) return std::nullopt;
  return static_cast<std::size_t>(nn);
}

namespace {

bool holds_square(std::span<const double> a, std::uint64_t n) {
  const auto nn = square_size(n);
  return nn && a.size() == *nn;
}

// Householder reduction of the symmetric matrix `a` (full and kept
// symmetric: the lower triangle holds the values, the upper their mirror) to
// tridiagonal form: diagonal d, off-diagonal e[1..n-1] (e[i] beside d[i-1]).
// Row i of step i is reduced over its entries k < i; the inner products
// g[j] = sum_{k<=j} a[j][k] a[i][k] + sum_{j<k<i} a[k][j] a[i][k] run over
// k ascending for every j at once (row k of the mirror), which keeps each
// sum's order and runs along contiguous rows.
void tridiagonalise(std::vector<double>& a, std::size_t n, std::vector<double>& d, std::vector<double>& e) {
  std::vector<double> g(n);
  for (std::size_t i = n - 1; i >= 2; --i) {
    const std::size_t l = i - 1;
    double* ri = a.data() + i * n;
    double scale = 0.0;
    for (std::size_t k = 0; k < i; ++k) scale = scale + std::fabs(ri[k]);
    if (scale == 0.0) {
      e[i] = ri[l];
      continue;
    }
    double h = 0.0;
    for (std::size_t k = 0; k < i; ++k) {
      ri[k] = ri[k] / scale;
      h = h + ri[k] * ri[k];
    }
    const double f = ri[l];
    const double gg = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
    e[i] = scale * gg;
    h = h - f * gg;
    ri[l] = f - gg;
    std::fill(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(i), 0.0);
    for (std::size_t k = 0; k < i; ++k) {
      const double aik = ri[k];
      const double* __restrict rk = a.data() + k * n;
      double* __restrict gp = g.data();
      for (std::size_t j = 0; j < i; ++j) gp[j] = gp[j] + rk[j] * aik;
    }
    double big_f = 0.0;
    for (std::size_t j = 0; j < i; ++j) {
      e[j] = g[j] / h;
      big_f = big_f + e[j] * ri[j];
    }
    const double hh = big_f / (h + h);
    for (std::size_t j = 0; j < i; ++j) e[j] = e[j] - hh * ri[j];
    // a[j][k] -= a[i][j] e[k] + e[j] a[i][k] over whole rows: the entry above
    // the diagonal receives its mirror's update (the two products swapped,
    // which addition does not notice).
    for (std::size_t j = 0; j < i; ++j) {
      const double fj = ri[j], gj = e[j];
      double* __restrict rj = a.data() + j * n;
      const double* __restrict ep = e.data();
      const double* __restrict ai = ri;
      for (std::size_t k = 0; k < i; ++k) rj[k] = rj[k] - (fj * ep[k] + gj * ai[k]);
    }
  }
  if (n >= 2) e[1] = a[n];
  e[0] = 0.0;
  for (std::size_t i = 0; i < n; ++i) d[i] = a[i * n + i];
}

// Implicit-shift QL on the tridiagonal (d, e); false when an eigenvalue
// would need a 51st iteration.
bool tridiagonal_ql(std::vector<double>& d, std::vector<double>& e, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i) e[i - 1] = e[i];
  e[n - 1] = 0.0;
  for (std::size_t l = 0; l < n; ++l) {
    int iter = 0;
    for (;;) {
      std::size_t m = l;
      for (; m + 1 < n; ++m) {
        const double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
        if (std::fabs(e[m]) + dd == dd) break;
      }
      if (m == l) break;
      if (iter == 50) return false;
      ++iter;
      double g = (d[l + 1] - d[l]) / (2.0 * e[l]);
      double r = std::hypot(g, 1.0);
      g = d[m] - d[l] + e[l] / (g + (g >= 0.0 ? std::fabs(r) : -std::fabs(r)));
      double s = 1.0, c = 1.0, p = 0.0;
      bool deflated = false;
      for (std::size_t i = m; i-- > l;) {
        const double f = s * e[i];
        const double b = c * e[i];
        r = std::hypot(f, g);
        e[i + 1] = r;
        if (r == 0.0) {
          d[i + 1] = d[i + 1] - p;
          e[m] = 0.0;
          deflated = true;
          break;
        }
        s = f / r;
        c = g / r;
        g = d[i + 1] - p;
        r = (d[i] - g) * s + (2.0 * c) * b;
        p = s * r;
        d[i + 1] = g + p;
        g = c * r - b;
      }
      if (deflated) continue;
      d[l] = d[l] - p;
      e[l] = g;
      e[m] = 0.0;
    }
  }
  return true;
}

}  // namespace

std::optional<std::vector<double>> symmetric_eigvals(std::span<const double> a, std::uint64_t n64) {
  if (n64 == 0) return std::vector<double>{};
  if (!holds_square(a, n64)) return std::nullopt;
  const auto n = static_cast<std::size_t>(n64);
  std::vector<double> m(a.begin(), a.end());
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < i; ++j) m[j * n + i] = m[i * n + j];
  std::vector<double> d(n), e(n);
  tridiagonalise(m, n, d, e);
  if (!tridiagonal_ql(d, e, n)) return std::nullopt;
  std::stable_sort(d.begin(), d.end(), [](double x, double y) { return x < y; });
  return d;
}

namespace {

// Householder reduction to upper Hessenberg form (n >= 3); entries below the
// subdiagonal are left for the QR stage to clear.
void hessenberg(std::vector<double>& h, std::size_t n) {
  std::vector<double> u(n), f(n);
  for (std::size_t m = 1; m + 1 < n; ++m) {
    double scale = 0.0;
    for (std::size_t i = m; i < n; ++i) scale = scale + std::fabs(h[i * n + m - 1]);
    if (scale == 0.0) continue;
    double big_h = 0.0;
    for (std::size_t i = n; i-- > m;) {
      u[i] = h[i * n + m - 1] / scale;
      big_h = big_h + u[i] * u[i];
    }
    const double g = u[m] >= 0.0 ? -std::sqrt(big_h) : std::sqrt(big_h);
    big_h = big_h - u[m] * g;
    u[m] = u[m] - g;
    // Left: f[j] = sum over i descending of u[i] h[i][j], for all columns at once.
    std::fill(f.begin() + static_cast<std::ptrdiff_t>(m), f.end(), 0.0);
    for (std::size_t i = n; i-- > m;) {
      const double ui = u[i];
      const double* __restrict row = h.data() + i * n;
      double* __restrict fp = f.data();
      for (std::size_t j = m; j < n; ++j) fp[j] = fp[j] + ui * row[j];
    }
    for (std::size_t j = m; j < n; ++j) f[j] = f[j] / big_h;
    for (std::size_t i = m; i < n; ++i) {
      const double ui = u[i];
      double* __restrict row = h.data() + i * n;
      const double* __restrict fp = f.data();
      for (std::size_t j = m; j < n; ++j) row[j] = row[j] - fp[j] * ui;
    }
    // Right: per row, f = sum over j descending of u[j] h[i][j].
    for (std::size_t i = 0; i < n; ++i) {
      double* row = h.data() + i * n;
      double fi = 0.0;
      for (std::size_t j = n; j-- > m;) fi = fi + u[j] * row[j];
      fi = fi / big_h;
      for (std::size_t j = m; j < n; ++j) row[j] = row[j] - fi * u[j];
    }
    h[m * n + m - 1] = scale * g;
  }
}

}  // namespace

std::optional<std::vector<std::pair<double, double>>> real_general_eigvals(std::span<const double> a,
                                                                           std::uint64_t n64) {
  using Pairs = std::vector<std::pair<double, double>>;
  if (n64 == 0) return Pairs{};
  if (!holds_square(a, n64)) return std::nullopt;
  for (double v : a)
    if (!std::isfinite(v)) return std::nullopt;
  const auto n = static_cast<std::size_t>(n64);
  std::vector<double> h(a.begin(), a.end());
  if (n >= 3) hessenberg(h, n);
  const auto at = [&](std::ptrdiff_t i, std::ptrdiff_t j) -> double& {
    return h[static_cast<std::size_t>(i) * n + static_cast<std::size_t>(j)];
  };
  const auto sn = static_cast<std::ptrdiff_t>(n);

  double norm = 0.0;
  for (std::ptrdiff_t i = 0; i < sn; ++i)
    for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(i - 1, 0); j < sn; ++j) norm = norm + std::fabs(at(i, j));
  Pairs out(n, {0.0, 0.0});
  if (norm == 0.0) {
    for (std::size_t i = 0; i < n; ++i) out[i] = {h[i * n + i], 0.0};
    return out;
  }

  constexpr double kEps = 2.220446049250313e-16;
  std::vector<double> wr(n), wi(n);
  std::uint64_t budget = 30 * static_cast<std::uint64_t>(n);
  double t = 0.0;
  std::ptrdiff_t nn = sn - 1;
  while (nn >= 0) {
    int its = 0;
    for (;;) {
      std::ptrdiff_t l = nn;
      for (; l >= 1; --l) {
        double s = std::fabs(at(l - 1, l - 1)) + std::fabs(at(l, l));
        if (s == 0.0) s = norm;
        if (std::fabs(at(l, l - 1)) <= kEps * s) break;
      }
      double x = at(nn, nn);
      if (l == nn) {
        wr[nn] = x + t;
        wi[nn] = 0.0;
        nn -= 1;
        break;
      }
      double y = at(nn - 1, nn - 1);
      double w = at(nn, nn - 1) * at(nn - 1, nn);
      if (l == nn - 1) {
        const double p = (y - x) * 0.5;
        const double q = p * p + w;
        double z = std::sqrt(std::fabs(q));
        x = x + t;
        if (q >= 0.0) {
          z = p >= 0.0 ? p + z : p - z;
          wr[nn - 1] = x + z;
          wr[nn] = z != 0.0 ? x - w / z : x + z;
          wi[nn - 1] = wi[nn] = 0.0;
        } else {
          wr[nn - 1] = wr[nn] = x + p;
          wi[nn - 1] = z;
          wi[nn] = -z;
        }
        nn -= 2;
        break;
      }
      if (budget == 0) return std::nullopt;
      if (its == 10 || its == 20) {
        t = t + x;
        for (std::ptrdiff_t i = 0; i <= nn; ++i) at(i, i) = at(i, i) - x;
        const double s = std::fabs(at(nn, nn - 1)) + std::fabs(at(nn - 1, nn - 2));
        x = y = 0.75 * s;
        w = (s * -0.4375) * s;
      }
      // The start m of the sweep; p0, q0, r0 as formed there before scaling.
      std::ptrdiff_t m = nn - 2;
      double p0 = 0.0, q0 = 0.0, r0 = 0.0;
      for (;; --m) {
        const double z = at(m, m);
        double p = ((x - z) * (y - z) - w) / at(m + 1, m) + at(m, m + 1);
        double q = at(m + 1, m + 1) - z - (x - z) - (y - z);
        double r = at(m + 2, m + 1);
        const double s = (std::fabs(p) + std::fabs(q)) + std::fabs(r);
        p0 = p, q0 = q, r0 = r;
        if (m == l) break;
        if (at(m + 1, m) == 0.0 || s == 0.0) continue;
        p = p / s, q = q / s, r = r / s;
        const double u = std::fabs(at(m, m - 1)) * (std::fabs(q) + std::fabs(r));
        const double v = std::fabs(p) * (std::fabs(at(m - 1, m - 1)) + std::fabs(z) + std::fabs(at(m + 1, m + 1)));
        if (v + u == v) break;
      }
      for (std::ptrdiff_t i = m + 2; i <= nn; ++i) at(i, i - 2) = 0.0;
      for (std::ptrdiff_t i = m + 3; i <= nn; ++i) at(i, i - 3) = 0.0;
      ++its;
      --budget;
      for (std::ptrdiff_t k = m; k <= nn - 1; ++k) {
        double p, q, r;
        if (k != m) {
          p = at(k, k - 1);
          q = at(k + 1, k - 1);
          r = k != nn - 1 ? at(k + 2, k - 1) : 0.0;
        } else {
          if (at(m + 1, m) == 0.0) continue;
          p = p0, q = q0, r = r0;
        }
        x = (std::fabs(p) + std::fabs(q)) + std::fabs(r);
        if (x == 0.0) continue;
        p = p / x, q = q / x, r = r / x;
        double s = std::sqrt((p * p + q * q) + r * r);
        if (p < 0.0) s = -s;
        if (k != m) {
          at(k, k - 1) = -s * x;
        } else if (l != m) {
          at(k, k - 1) = -at(k, k - 1);
        }
        if (s == 0.0 || p + s == 0.0) continue;
        p = p + s;
        x = p / s;
        y = q / s;
        const double z = r / s;
        q = q / p;
        r = r / p;
        for (std::ptrdiff_t j = k; j <= nn; ++j) {
          double big_p = at(k, j) + q * at(k + 1, j);
          if (k != nn - 1) {
            big_p = big_p + r * at(k + 2, j);
            at(k + 2, j) = at(k + 2, j) - big_p * z;
          }
          at(k + 1, j) = at(k + 1, j) - big_p * y;
          at(k, j) = at(k, j) - big_p * x;
        }
        const std::ptrdiff_t last = std::min(nn, k + 3);
        for (std::ptrdiff_t i = l; i <= last; ++i) {
          double big_p = x * at(i, k) + y * at(i, k + 1);
          if (k != nn - 1) {
            big_p = big_p + z * at(i, k + 2);
            at(i, k + 2) = at(i, k + 2) - big_p * r;
          }
          at(i, k + 1) = at(i, k + 1) - big_p * q;
          at(i, k) = at(i, k) - big_p;
        }
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) out[i] = {wr[i], wi[i]};
  return out;
}

}  // namespace vko_algorithms
