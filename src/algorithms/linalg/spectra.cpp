/*
 * Turns a graph's rows or edges into dense or compressed matrices and reads node-indexed spectral
 * results from them. The two dense kernels fill an n x n matrix and hand it to the exponential or
 * to the eigenvalue solver. The Lanczos kernel checks the graph, builds a centred start vector,
 * and grows an orthonormal basis with the two diagonals of a small tridiagonal matrix. Jacobi
 * rotations diagonalise that matrix, and the chosen column of rotations weights the basis vectors
 * back into node space. Nothing is kept between calls, and an empty optional leaves the decision
 * to the caller.
 */
#include "algorithms/linalg/spectra.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "algorithms/common/table_size.hpp"
#include "algorithms/linalg/dense.hpp"

namespace vko_algorithms {

std::vector<double> subgraph_centrality_expdiag(const RowView& rows) {
  const std::size_t n = rows.node_count();
  if (n == 0) return {};
  // One check covers the adjacency matrix here plus the matrices counted for the exponential,
  // before the first is allocated.
  checked_table_entries(n, n, (1 + kMatrixExpLiveMatrices) * sizeof(double));
  DenseMatrix a(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::uint32_t j : rows.row(i)) a[i * n + j] = 1.0;
  const DenseMatrix e = matrix_exp_symmetric(a.data(), n);
  std::vector<double> diag(n);
  for (std::size_t i = 0; i < n; ++i) diag[i] = e[i * n + i];
  return diag;
}

std::optional<std::vector<double>> unweighted_laplacian_spectrum(const vko_classes::Graph& g,
                                                                 std::optional<std::string_view> weight_attr,
                                                                 std::uint64_t max_n) {
  const std::size_t n = g.node_count();
  if (n == 0 || n > max_n) return std::nullopt;
  const std::vector<vko_classes::IndexPair> edges = g.endpoint_pairs();
  if (weight_attr) {
    vko_runtime::RoveVazir scratch;
    // The presence of the attribute decides, not its value: an edge carrying weight 1 still ends
    // the unweighted path.
    for (std::size_t p = 0; p < edges.size(); ++p)
      if (g.edge_attr_at(p, *weight_attr, scratch)) return std::nullopt;
  }
  checked_table_entries(n, n, sizeof(double));  // max_n is the caller's: size it first
  DenseMatrix lap(n * n, 0.0);
  for (const auto& [u, v] : edges) {
    // A self-loop would add to the degree and to the adjacency alike, so it cancels in D - A. A
    // single edge 0-1 gives rows (1, -1) and (-1, 1), with eigenvalues 0 and 2.
    if (u == v) continue;
    lap[u * n + u] += 1.0;
    lap[v * n + v] += 1.0;
    lap[u * n + v] -= 1.0;
    lap[v * n + u] -= 1.0;
  }
  return symmetric_eigvals(lap, n);
}

namespace {

constexpr double kTiny = 2.220446049250313e-16;  // 2^-52

double sum_from_negative_zero(std::span<const double> v) {
  // -0.0 is the true neutral element of IEEE addition: from +0.0, a sum of negative zeros would
  // come out as +0.0.
  double s = -0.0;
  for (double x : v) s = s + x;
  return s;
}

double dot(std::span<const double> a, std::span<const double> b) {
  double s = -0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s = s + a[i] * b[i];
  return s;
}

double norm(std::span<const double> v) { return std::sqrt(dot(v, v)); }

void remove_mean(std::span<double> v) {
  const double mean = sum_from_negative_zero(v) / static_cast<double>(v.size());
  for (double& x : v) x = x - mean;
}

// A NaN length fails the first comparison, so the finiteness test is what catches it.
bool degenerate(double length) { return length <= kTiny || !std::isfinite(length); }

}  // namespace

bool normalize(std::span<double> v) {
  const double length = norm(v);
  if (degenerate(length)) return false;
  for (double& x : v) x = x / length;
  return true;
}

// x and y must not overlap, since later rows still read entries of x after y[i] is written.
void fiedler_laplacian_product(const FiedlerLaplacian& lap, std::span<const double> x, std::span<double> y) {
  const RowView rows = lap.rows.view();
  const std::size_t n = lap.degree.size();
  for (std::size_t i = 0; i < n; ++i) {
    double acc = lap.degree[i] * x[i];
    for (std::uint32_t e : rows.row(i)) acc = acc - x[e];
    y[i] = acc;
  }
  // Each row of L sums to zero, so the exact product is already centred. Rounding is not, and a
  // leftover constant part would let eigenvalue 0 back into the Lanczos run.
  remove_mean(y);
}

std::vector<std::size_t> ritz_value_order(std::span<const double> values) {
  const auto key = [&](std::size_t p) {
    const auto b = std::bit_cast<std::int64_t>(values[p]);
    // For a negative value the shifts build a mask of 63 ones, which flips all bits but the sign,
    // so larger magnitudes sort lower. -0.0 becomes -1 and +0.0 stays 0. Keys stay comparable for
    // NaN, which a plain < on doubles would not give std::sort.
    return b ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(b >> 63) >> 1);
  };
  std::vector<std::size_t> order(values.size());
  for (std::size_t p = 0; p < order.size(); ++p) order[p] = p;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  return order;
}

std::optional<double> next_finite_ritz_value(std::span<const std::size_t> order, std::span<const double> values) {
  // Starts at 1 because order[0] is the smallest value, which the caller tests itself.
  for (std::size_t i = 1; i < order.size(); ++i)
    if (std::isfinite(values[order[i]])) return values[order[i]];
  return std::nullopt;
}

std::optional<std::size_t> greatest_component_index(std::span<const double> v) {
  std::optional<std::size_t> best;
  std::uint64_t best_bits = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto bits = std::bit_cast<std::uint64_t>(std::fabs(v[i]));
    if (!best || bits >= best_bits) {
      best = i;
      best_bits = bits;
    }
  }
  return best;
}

namespace {

// Neighbour rows from the reference edge order; nothing at a self-loop.
std::optional<FiedlerLaplacian> fiedler_laplacian(const vko_classes::Graph& g, std::size_t n) {
  const std::vector<vko_classes::IndexPair> edges = g.edges_ordered_indices();
  FiedlerLaplacian lap;
  lap.degree.assign(n, 0.0);
  std::vector<std::uint64_t>& off = lap.rows.offsets;
  off.assign(n + 1, 0);
  for (const auto& [u, v] : edges) {
    if (u == v) return std::nullopt;
    // Counts go one slot late so that the running sum below turns them into row starts.
    ++off[u + 1];
    ++off[v + 1];
  }
  for (std::size_t i = 0; i < n; ++i) {
    // The degree must be read before the addition, while the slot still holds a bare count. Counts
    // 1, 2, 1 give offsets 0, 1, 3, 4.
    lap.degree[i] = static_cast<double>(off[i + 1]);
    off[i + 1] += off[i];
  }
  lap.rows.targets.resize(off[n]);
  // A separate write cursor per row, so the offsets themselves stay intact while targets are
  // placed.
  std::vector<std::uint64_t> fill(off.begin(), off.end() - 1);
  for (const auto& [u, v] : edges) {
    lap.rows.targets[fill[u]++] = v;
    lap.rows.targets[fill[v]++] = u;
  }
  return lap;
}

// Whether two nodes share one neighbour set (two isolated nodes included).
bool has_twins(const RowView& rows) {
  // For twins i and j, the vector with +1 at i and -1 at j is an eigenvector whose eigenvalue is
  // their shared degree. In the path 0-1-2 the end nodes are twins. Sorting the rows, then the
  // list of rows, makes equal sets neighbours.
  std::vector<std::vector<std::uint32_t>> sets(rows.node_count());
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const auto row = rows.row(i);
    sets[i].assign(row.begin(), row.end());
    std::sort(sets[i].begin(), sets[i].end());
  }
  std::sort(sets.begin(), sets.end());
  return std::adjacent_find(sets.begin(), sets.end()) != sets.end();
}

// The start vector: ((37 i + 17) mod n) / n + degree, centred, unit length;
// the alternating +-1 vector when that degenerates.
std::optional<std::vector<double>> start_vector(const std::vector<double>& degree) {
  const std::size_t n = degree.size();
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i)
    x[i] = static_cast<double>((37 * static_cast<std::uint64_t>(i) + 17) % n) / static_cast<double>(n) + degree[i];
  remove_mean(x);
  // With n = 37 the modular term is 17/37 for every node, so a regular graph leaves only rounding
  // after centring. The alternating vector needs centring too: for odd n its mean is 1/n.
  if (degenerate(norm(x))) {
    for (std::size_t i = 0; i < n; ++i) x[i] = i % 2 == 0 ? 1.0 : -1.0;
    remove_mean(x);
    if (degenerate(norm(x))) return std::nullopt;
  }
  const double length = norm(x);
  for (double& v : x) v = v / length;
  return x;
}

// Jacobi rotations on the symmetric k x k matrix a (row-major), v the
// accumulated rotations; at most max(20 k^2, 1) of them, ending once the
// largest off-diagonal magnitude is below 1e-13.
void jacobi(std::vector<double>& a, std::vector<double>& v, std::size_t k) {
  const std::size_t cap = std::max<std::size_t>(20 * k * k, 1);
  for (std::size_t rot = 0; rot < cap; ++rot) {
    std::size_t p = 0, q = 1;
    double largest = 0.0;
    for (std::size_t i = 0; i < k; ++i)
      for (std::size_t j = i + 1; j < k; ++j) {
        const double mag = std::fabs(a[i * k + j]);
        if (mag > largest) largest = mag, p = i, q = j;
      }
    // With k = 1 there is no off-diagonal entry, so this returns before q = 1 is used as an index.
    if (largest < 1e-13) return;
    const double app = a[p * k + p], aqq = a[q * k + q], apq = a[p * k + q];
    if (apq == 0.0) continue;
    // t is the smaller root of t^2 + 2 theta t - 1 = 0, which keeps the angle within 45 degrees.
    // For the matrix (2, 1; 1, 2), theta is 0, t is 1, tau is 1, and the diagonal becomes 1 and 3.
    const double theta = (aqq - app) / (apq + apq);
    const double t =
        theta == 0.0 ? 1.0 : std::copysign(1.0, theta) / (std::sqrt(theta * theta + 1.0) + std::fabs(theta));
    const double c = 1.0 / std::sqrt(t * t + 1.0);
    const double s = t * c;
    for (std::size_t r = 0; r < k; ++r) {
      if (r == p || r == q) continue;
      const double arp = a[r * k + p], arq = a[r * k + q];
      a[r * k + p] = a[p * k + r] = c * arp - s * arq;
      a[r * k + q] = a[q * k + r] = c * arq + s * arp;
    }
    const double tau = apq * ((s + s) * c);
    a[p * k + p] = (app * (c * c) - tau) + aqq * (s * s);
    a[q * k + q] = (app * (s * s) + tau) + aqq * (c * c);
    // The rotation cancels this pair in exact arithmetic; storing zero drops the rounding residue.
    a[p * k + q] = a[q * k + p] = 0.0;
    for (std::size_t r = 0; r < k; ++r) {
      // Columns of v turn along with a, so column j stays paired with diagonal entry j.
      const double vrp = v[r * k + p], vrq = v[r * k + q];
      v[r * k + p] = c * vrp - s * vrq;
      v[r * k + q] = s * vrp + c * vrq;
    }
  }
}

}  // namespace

std::optional<std::vector<double>> fiedler_vector_unweighted_lanczos(const vko_classes::Graph& g,
                                                                     std::uint64_t max_iter, double tolerance) {
  const std::size_t n = g.node_count();
  if (n < 4 || g.edge_count() == 0) return std::nullopt;
  auto lap = fiedler_laplacian(g, n);
  if (!lap || has_twins(lap->rows.view())) return std::nullopt;
  auto start = start_vector(lap->degree);
  if (!start) return std::nullopt;

  // Lanczos with full reorthogonalisation against the stored basis.
  const std::size_t steps = static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(max_iter, 2), n));
  // The basis (steps vectors of n) and the steps x steps tridiagonal pair;
  // max_iter is the caller's: size them against this machine first.
  checked_table_entries(steps, n + 2 * steps, sizeof(double));
  std::vector<std::vector<double>> basis;
  std::vector<double> alpha, beta;
  std::vector<double> q = std::move(*start), q_prev, w(n);
  double beta_prev = 0.0;
  for (;;) {
    fiedler_laplacian_product(*lap, q, w);
    // On the first pass q_prev is still empty, and beta_prev = 0 keeps it from being read.
    if (beta_prev != 0.0)
      for (std::size_t i = 0; i < n; ++i) w[i] = w[i] - q_prev[i] * beta_prev;
    const double a = dot(q, w);
    for (std::size_t i = 0; i < n; ++i) w[i] = w[i] - q[i] * a;
    // The basis does not hold q yet; its share was removed with a just above.
    for (const auto& v : basis) {
      const double d = dot(v, w);
      if (d != 0.0)
        for (std::size_t i = 0; i < n; ++i) w[i] = w[i] - v[i] * d;
    }
    remove_mean(w);
    const double b = norm(w);
    basis.push_back(q);
    alpha.push_back(a);
    // Leaving before the push keeps beta one entry shorter than alpha, as the tridiagonal matrix
    // needs.
    if (b < tolerance || basis.size() == steps) break;
    beta.push_back(b);
    q_prev = std::move(q);
    // q was moved from, so it needs its size back; w can be reused because the next product
    // overwrites it.
    q.resize(n);
    for (std::size_t i = 0; i < n; ++i) q[i] = w[i] / b;
    beta_prev = b;
  }
  const std::size_t k = basis.size();
  if (k <= 1) return std::nullopt;

  std::vector<double> t(k * k, 0.0), v(k * k, 0.0);
  for (std::size_t i = 0; i < k; ++i) {
    t[i * k + i] = alpha[i];
    v[i * k + i] = 1.0;
    if (i + 1 < k) t[i * k + i + 1] = t[(i + 1) * k + i] = beta[i];
  }
  jacobi(t, v, k);
  std::vector<double> ritz(k);
  for (std::size_t j = 0; j < k; ++j) ritz[j] = t[j * k + j];
  const std::vector<std::size_t> order = ritz_value_order(ritz);
  const std::size_t f = order[0];
  const double lambda1 = ritz[f];
  // Centring has removed the zero eigenvalue of the constant vector, so the smallest Ritz value
  // has to be positive.
  if (!std::isfinite(lambda1) || !(lambda1 > 0.0)) return std::nullopt;
  const auto lambda2 = next_finite_ritz_value(order, ritz);
  // The gap is relative above 1: for values 2.9999999 and 3, the gap of 1e-7 is under 3e-7 and is
  // rejected.
  if (!lambda2 || *lambda2 - lambda1 <= 1e-7 * std::fmax(std::fabs(*lambda2), 1.0)) return std::nullopt;

  std::vector<double> y(n, 0.0);
  for (std::size_t j = 0; j < k; ++j) {
    const double coef = v[j * k + f];
    const std::vector<double>& bj = basis[j];
    for (std::size_t i = 0; i < n; ++i) y[i] = y[i] + bj[i] * coef;
  }
  remove_mean(y);
  if (!normalize(y)) return std::nullopt;
  // An eigenvector's sign is arbitrary, so this fixes one.
  if (const auto big = greatest_component_index(y); big && y[*big] < 0.0)
    for (double& x : y) x = -x;

  std::vector<double> r(n);
  fiedler_laplacian_product(*lap, y, r);
  for (std::size_t i = 0; i < n; ++i) r[i] = r[i] - y[i] * lambda1;
  // For lambda1 = 0.5 and tolerance 1e-8 the bound is 1e-4; at 1e-12 the floor of 1e-5 takes over.
  // A NaN residual fails the comparison and yields nothing.
  const double bound = std::fmax(std::fmax(lambda1, 1.0) * std::sqrt(tolerance), 1e-5);
  if (norm(r) <= bound) return y;
  return std::nullopt;
}

}  // namespace vko_algorithms
