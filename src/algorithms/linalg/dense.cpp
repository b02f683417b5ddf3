#include "algorithms/linalg/dense.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "algorithms/common/scoped_workers.hpp"

namespace vko_algorithms {
namespace {

// dst[c] = dst[c] - src[c] * f for c in [0, len): independent lanes.
// Written four lanes wide so that the compiler's straight-line vectoriser
// takes it at -O2.
inline void sub_scaled(double* __restrict dst, const double* __restrict src, double f, std::size_t len) noexcept {
  std::size_t c = 0;
  for (; c + 4 <= len; c += 4) {
    for (std::size_t k = 0; k < 4; ++k) dst[c + k] = dst[c + k] - src[c + k] * f;
  }
  for (; c < len; ++c) dst[c] = dst[c] - src[c] * f;
}

// The pivot of column `col` over rows [col, n) of a row-major block with
// rows `width` long: the first row of strictly greatest magnitude (a NaN
// never replaces the best), with that magnitude.
inline std::pair<std::size_t, double> pivot_row(const double* a, std::size_t width, std::size_t col,
                                                std::size_t n) noexcept {
  std::size_t best = col;
  double best_mag = std::fabs(a[col * width + col]);
  for (std::size_t r = col + 1; r < n; ++r) {
    const double mag = std::fabs(a[r * width + col]);
    if (mag > best_mag) {
      best = r;
      best_mag = mag;
    }
  }
  return {best, best_mag};
}

inline void swap_rows(double* a, std::size_t r, std::size_t s, std::size_t width) noexcept {
  double* x = a + r * width;
  double* y = a + s * width;
  for (std::size_t c = 0; c < width; ++c) std::swap(x[c], y[c]);
}

}  // namespace

std::optional<PivotList> lu_factor(double* a, std::size_t n) {
  PivotList piv(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto [best, best_mag] = pivot_row(a, n, i, n);
    if (best_mag == 0.0) return std::nullopt;
    piv[i] = best;
    if (best != i) swap_rows(a, i, best, n);
    const double inv = 1.0 / a[i * n + i];
    const double* pivot_row = a + i * n;
    for (std::size_t j = i + 1; j < n; ++j) {
      double* row = a + j * n;
      const double l = row[i] * inv;
      row[i] = l;
      if (l == 0.0) continue;
      sub_scaled(row + i + 1, pivot_row + i + 1, l, n - i - 1);
    }
  }
  return piv;
}

void lu_solve(const double* lu, const PivotList& piv, double* b, std::size_t n, std::size_t k) {
  for (std::size_t i = 0; i < n; ++i) {
    if (piv[i] != i) swap_rows(b, i, piv[i], k);
  }
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t r = j + 1; r < n; ++r) {
      const double l = lu[r * n + j];
      if (l == 0.0) continue;
      sub_scaled(b + r * k, b + j * k, l, k);
    }
  }
  for (std::size_t i = n; i-- > 0;) {
    const double inv = 1.0 / lu[i * n + i];
    double* row = b + i * k;
    for (std::size_t c = 0; c < k; ++c) row[c] = row[c] * inv;
    for (std::size_t r = 0; r < i; ++r) {
      const double u = lu[r * n + i];
      if (u == 0.0) continue;
      sub_scaled(b + r * k, row, u, k);
    }
  }
}

std::optional<DenseMatrix> dense_lu_inverse(DenseMatrix a, std::size_t n) {
  if (n == 0) return DenseMatrix{};
  auto piv = lu_factor(a.data(), n);
  if (!piv) return std::nullopt;
  DenseMatrix inv(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) inv[i * n + i] = 1.0;
  lu_solve(a.data(), *piv, inv.data(), n, n);
  return inv;
}

namespace {

// Gauss-Jordan on the n x 2n block w, one step per column g: the pivot step
// (`pivot_step`: search, exchange, division of the pivot row) then the
// elimination of column g from rows [lo, hi) (`eliminate`).
struct GaussJordan {
  double* w;
  std::size_t n;
  std::size_t width;

  // False when the column's best magnitude is below the tolerance.
  bool pivot_step(std::size_t g) const {
    const auto [best, best_mag] = pivot_row(w, width, g, n);
    if (best_mag < 1e-15) return false;
    if (best != g) swap_rows(w, g, best, width);
    // Columns left of g + 1 in the left half are never read again: the
    // pivot column becomes a unit column, the ones before it already are.
    double* prow = w + g * width;
    const double pivot = prow[g];
    for (std::size_t c = g + 1; c < width; ++c) prow[c] = prow[c] / pivot;
    return true;
  }

  void eliminate(std::size_t g, std::size_t lo, std::size_t hi) const {
    const double* prow = w + g * width;
    for (std::size_t l = lo; l < hi; ++l) {
      if (l == g) continue;
      double* row = w + l * width;
      sub_scaled(row + g + 1, prow + g + 1, row[g], width - g - 1);
    }
  }
};

// Below this order the steps are too short to share out.
constexpr std::size_t kGaussJordanTeamMinOrder = 128;
// Rows a team member eliminates per claim.
constexpr std::size_t kGaussJordanChunkRows = 8;

// The Gauss-Jordan team: each member owns a range of rows, cut into chunks
// of kGaussJordanChunkRows. At every step a member claims and eliminates its
// own chunks first, then any chunk still unclaimed in the others' ranges, so
// a member slowed by other work on its core holds up at most one chunk, not
// its whole range. Whoever finishes the step's last chunk makes the next
// pivot step and opens the next step's chunks. The same rows see the same
// operations as on one thread; only who does them changes.
class GaussJordanTeam {
 public:
  GaussJordanTeam(const GaussJordan& gj, std::size_t members)
      : gj_(gj), ranges_(scoped_workers::worker_ranges(gj.n, members)), claims_(ranges_.size()) {
    for (const auto& r : ranges_) total_chunks_ += chunks_of(r);
  }

  // Column 0's pivot step, then every member (member(k) on its own thread).
  // False when a pivot step found the matrix singular.
  bool run() {
    if (!gj_.pivot_step(0)) return false;
    open_step(0);
    if (!scoped_workers::run_team(ranges_.size(), [&](std::size_t k) { member(k); })) {
      for (std::size_t g = 0; g < gj_.n; ++g) {
        if (g > 0 && !gj_.pivot_step(g)) return false;
        gj_.eliminate(g, 0, gj_.n);
      }
      return true;
    }
    return !singular_.load(std::memory_order_acquire);
  }

 private:
  static constexpr std::uint64_t kStepShift = 32;

  static std::size_t chunks_of(const scoped_workers::IndexRange& r) {
    return r.end > r.start ? (r.end - r.start + kGaussJordanChunkRows - 1) / kGaussJordanChunkRows : 0;
  }

  // Every range's claim word holds (step << 32) | next chunk.
  void open_step(std::size_t g) {
    done_.store(0, std::memory_order_relaxed);
    for (auto& c : claims_) c.word.store(std::uint64_t{g} << kStepShift, std::memory_order_release);
    step_.store(static_cast<std::uint32_t>(g), std::memory_order_release);
    step_.notify_all();
  }

  // Claims the next chunk of range j: its step and chunk, or false.
  bool claim(std::size_t j, std::size_t& g, std::size_t& chunk) {
    const std::size_t chunks = chunks_of(ranges_[j]);
    std::atomic<std::uint64_t>& claims = claims_[j].word;
    std::uint64_t word = claims.load(std::memory_order_acquire);
    for (;;) {
      if ((word >> kStepShift) >= gj_.n || (word & 0xffffffffU) >= chunks) return false;
      if (claims.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
        g = static_cast<std::size_t>(word >> kStepShift);
        chunk = static_cast<std::size_t>(word & 0xffffffffU);
        return true;
      }
    }
  }

  // After the last chunk of step g: the next pivot step, or the end.
  void finish_step(std::size_t g) {
    const std::size_t next = g + 1;
    if (next < gj_.n && !gj_.pivot_step(next)) singular_.store(true, std::memory_order_release);
    open_step(next < gj_.n && !singular_.load(std::memory_order_relaxed) ? next : gj_.n);
  }

  void member(std::size_t k) {
    const std::size_t count = ranges_.size();
    for (;;) {
      const std::uint32_t seen = step_.load(std::memory_order_acquire);
      if (seen >= gj_.n) return;
      bool worked = false;
      for (std::size_t d = 0; d < count; ++d) {
        const std::size_t j = (k + d) % count;
        std::size_t g = 0, chunk = 0;
        while (claim(j, g, chunk)) {
          const std::size_t lo = ranges_[j].start + chunk * kGaussJordanChunkRows;
          gj_.eliminate(g, lo, std::min(ranges_[j].end, lo + kGaussJordanChunkRows));
          worked = true;
          if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == total_chunks_) finish_step(g);
        }
      }
      if (worked) continue;
      // Nothing left to claim: the step's last chunks are being eliminated.
      constexpr unsigned kSpins = 1u << 12;
      for (unsigned spins = 0; spins < kSpins && step_.load(std::memory_order_acquire) == seen; ++spins) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      }
      step_.wait(seen, std::memory_order_acquire);
    }
  }

  // One cache line per range's word: members claim their own ranges at once.
  struct alignas(64) Claims {
    std::atomic<std::uint64_t> word{0};
  };

  const GaussJordan& gj_;
  const std::vector<scoped_workers::IndexRange> ranges_;
  std::vector<Claims> claims_;
  std::size_t total_chunks_ = 0;
  std::atomic<std::size_t> done_{0};
  std::atomic<std::uint32_t> step_{0};
  std::atomic<bool> singular_{false};
};

}  // namespace

std::optional<DenseMatrix> gauss_jordan_inverse(const DenseMatrix& a, std::size_t n, std::size_t workers) {
  const std::size_t width = n + n;
  DenseMatrix w(n * width, 0.0);
  for (std::size_t r = 0; r < n; ++r) {
    std::copy(a.begin() + static_cast<std::ptrdiff_t>(r * n), a.begin() + static_cast<std::ptrdiff_t>((r + 1) * n),
              w.begin() + static_cast<std::ptrdiff_t>(r * width));
    w[r * width + n + r] = 1.0;
  }
  const GaussJordan gj{w.data(), n, width};
  bool singular = false;
  bool done = false;
  if (workers > 1 && n >= kGaussJordanTeamMinOrder) {
    singular = !GaussJordanTeam(gj, workers).run();
    done = true;
  }
  if (!done) {
    for (std::size_t g = 0; g < n && !singular; ++g) {
      if (!gj.pivot_step(g)) {
        singular = true;
      } else {
        gj.eliminate(g, 0, n);
      }
    }
  }
  if (singular) return std::nullopt;
  DenseMatrix inv(n * n);
  for (std::size_t r = 0; r < n; ++r)
    std::copy(w.begin() + static_cast<std::ptrdiff_t>(r * width + n),
              w.begin() + static_cast<std::ptrdiff_t>((r + 1) * width), inv.begin() + static_cast<std::ptrdiff_t>(r * n));
  return inv;
}

DenseMatrix matmul_rowmajor(const double* a, const double* b, std::size_t n) {
  DenseMatrix c(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    double* __restrict out = c.data() + i * n;
    for (std::size_t k = 0; k < n; ++k) {
      const double x = a[i * n + k];
      if (x == 0.0) continue;
      const double* __restrict brow = b + k * n;
      for (std::size_t j = 0; j < n; ++j) out[j] = brow[j] * x + out[j];
    }
  }
  return c;
}

double determinant(std::vector<std::vector<double>> a) {
  constexpr double kZero = 1e-12;
  const std::size_t n = a.size();
  double det = 1.0;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t j = c + 1; j < n; ++j) {
      if (std::fabs(a[j][c]) > std::fabs(a[pivot][c])) pivot = j;
    }
    if (std::fabs(a[pivot][c]) <= kZero) return 0.0;
    if (pivot != c) {
      std::swap(a[pivot], a[c]);
      det = -det;
    }
    const double v = a[c][c];
    for (std::size_t k = c + 1; k < n; ++k) {
      const double f = a[k][c] / v;
      if (std::fabs(f) <= kZero) continue;
      sub_scaled(a[k].data() + c + 1, a[c].data() + c + 1, f, n - c - 1);
    }
    det = det * v;
  }
  return std::fabs(det) <= kZero ? 0.0 : det;
}

}  // namespace vko_algorithms
