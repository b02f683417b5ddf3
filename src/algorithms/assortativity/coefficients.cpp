// Degree, directed degree and numeric assortativity: Pearson coefficients
// from running sums over one edge walk.
#include <algorithm>
#include <bit>
#include <cmath>

#include "algorithms/assortativity/assortativity.hpp"

namespace vko_algorithms {

namespace {

using vko_classes::FlatRows;
using vko_classes::NodeIndex;

constexpr std::uint32_t kNoValue = 0xffffffffU;

// The sum of f(k) over k = 0 .. n-1 in order, starting with its k = 0 term.
template <class F>
double ordered_sum(std::size_t n, F&& f) {
  if (n == 0) return 0.0;
  double s = f(std::size_t{0});
  for (std::size_t k = 1; k < n; ++k) s += f(k);
  return s;
}

// The position of `key` in the sorted `values` that hold it: a binary search
// whose steps are selects, not branches (the keys come in no order).
std::size_t position_in(const std::vector<std::uint64_t>& values, std::uint64_t key) {
  const std::uint64_t* base = values.data();
  std::size_t n = values.size();
  while (n > 1) {
    const std::size_t half = n / 2;
    base += static_cast<std::size_t>(base[half - 1] < key) * half;
    n -= half;
  }
  return static_cast<std::size_t>(base - values.data());
}

}  // namespace

DegreeAssortativityResult degree_assortativity_coefficient(const vko_classes::Graph& g) {
  const FlatRows& rows = g.adjacency();
  const std::vector<std::uint8_t>& loops = g.self_loop_flags();
  std::vector<double> d(rows.size());
  for (std::size_t i = 0; i < d.size(); ++i)
    d[i] = static_cast<double>(rows.row_size(i) + (i < loops.size() ? loops[i] : 0));
  std::uint64_t edges = 0;
  double sx = 0.0, sx2 = 0.0, sxy = 0.0;
  // The reference edge walk without a branch per entry: an entry below its
  // row's node adds exact zeros (every sum is a non-negative +0.0 or more).
  // Every edge stands for (x, y) and (y, x), so the y sums take the same
  // terms in the same order as the x sums and equal them.
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const double x = d[k];
    for (const NodeIndex t : rows[k]) {
      const bool take = t >= k;
      const double m = static_cast<double>(take);
      const double y = d[t];
      edges += take;
      sx += m * (x + y);
      sx2 += m * (y * y + x * x);
      sxy += m * (x * y + x * y);
    }
  }
  const double sy = sx, sy2 = sx2;
  const std::uint64_t count = 2 * edges;
  DegreeAssortativityResult r;
  r.witness = {"degree_assortativity", "O(|E|)", rows.size(), edges, 0};
  if (count < 2) return r;
  const double n = static_cast<double>(count);
  const double numerator = sxy * n - sy * sx;
  const double denominator = std::sqrt(sy2 * n - sy * sy) * std::sqrt(sx2 * n - sx * sx);
  r.coefficient = std::fabs(denominator) < 1e-15 ? std::nan("") : numerator / denominator;
  return r;
}

DegreeAssortativityResult degree_assortativity_coefficient_directed(const vko_classes::digraph::DiGraph& g) {
  const FlatRows& succ = g.succ_rows();
  const FlatRows& pred = g.pred_rows();
  std::uint64_t edges = 0;
  double sx = 0.0, sy = 0.0, sx2 = 0.0, sy2 = 0.0, sxy = 0.0;
  for (std::size_t k = 0; k < succ.size(); ++k) {
    const auto row = succ[k];
    if (row.empty()) continue;
    const double x = static_cast<double>(row.size());
    for (NodeIndex t : row) {
      const double y = static_cast<double>(pred.row_size(t));
      sx += x;
      sy += y;
      sxy += x * y;
      sx2 += x * x;
      sy2 += y * y;
    }
    edges += row.size();
  }
  DegreeAssortativityResult r;
  r.witness = {"degree_assortativity_directed", "O(|E|)", succ.size(), edges, 0};
  if (edges == 0) {
    r.coefficient = std::nan("");
    return r;
  }
  const double n = static_cast<double>(edges);
  r.coefficient = (sxy * n - sy * sx) / (std::sqrt(sy2 * n - sy * sy) * std::sqrt(sx2 * n - sx * sx));
  return r;
}

double numeric_assortativity_coefficient(const vko_classes::Graph& g, NodeValues values) {
  const std::size_t n = values.size();
  // Each node's value read once; its bit pattern, or none.
  std::vector<std::uint64_t> bits(n);
  std::vector<std::uint8_t> has(n, 0);
  std::vector<std::uint64_t> x_bits;
  for (std::size_t i = 0; i < n; ++i) {
    if (!values[i]) continue;
    bits[i] = std::bit_cast<std::uint64_t>(values[i]->as_f64().value_or(0.0));
    has[i] = 1;
    x_bits.push_back(bits[i]);
  }
  std::sort(x_bits.begin(), x_bits.end());
  x_bits.erase(std::unique(x_bits.begin(), x_bits.end()), x_bits.end());
  const std::size_t f = x_bits.size();
  if (f == 0) return 0.0;
  std::vector<std::uint32_t> index(n, kNoValue);
  for (std::size_t i = 0; i < n; ++i)
    if (has[i])
      index[i] = static_cast<std::uint32_t>(position_in(x_bits, bits[i]));

  // An edge counts when both ends hold a value, in both orientations; a
  // self-loop twice (its row entry, then once more).
  PairCounts counts(f, 2 * std::uint64_t{g.edge_count()});
  for_each_row_entry(g, [&](NodeIndex u, NodeIndex v) {
    const std::uint32_t i = index[u];
    const std::uint32_t j = index[v];
    if (i == kNoValue || j == kNoValue) return;
    counts.add(i, j);
  });
  const std::vector<std::uint8_t>& loops = g.self_loop_flags();
  for (std::size_t k = 0; k < loops.size() && k < n; ++k)
    if (loops[k] && index[k] != kNoValue) counts.add(index[k], index[k]);
  if (counts.empty()) return 0.0;

  const double total = static_cast<double>(counts.total());
  const PairCounts::Rows rows = counts.rows();
  std::vector<double> p(rows.entries.size());
  for (std::size_t e = 0; e < p.size(); ++e) p[e] = static_cast<double>(rows.entries[e].second) / total;
  std::vector<double> x(f);
  for (std::size_t k = 0; k < f; ++k) x[k] = std::bit_cast<double>(x_bits[k]);

  // Column sums a (rows in order) and row sums b (columns in order); zero
  // entries leave a sum of non-negative terms as it is.
  std::vector<double> a(f, 0.0);
  std::vector<double> b(f, 0.0);
  for (std::size_t i = 0; i < f; ++i)
    for (std::size_t e = rows.offsets[i]; e < rows.offsets[i + 1]; ++e) {
      a[rows.entries[e].first] += p[e];
      b[i] += p[e];
    }
  const double s1 = ordered_sum(f, [&](std::size_t k) { return a[k] * x[k]; });
  const double s2 = ordered_sum(f, [&](std::size_t k) { return (a[k] * x[k]) * x[k]; });
  const double t1 = ordered_sum(f, [&](std::size_t k) { return b[k] * x[k]; });
  const double t2 = ordered_sum(f, [&](std::size_t k) { return (b[k] * x[k]) * x[k]; });
  const double vara = s2 - s1 * s1;
  const double varb = t2 - t1 * t1;
  const double d = std::sqrt(varb * vara);
  if (std::fabs(d) < 1e-15) return std::nan("");

  // Every pair (i, j) adds (p[i][j] - a[i] * b[j]) * (x[j] * x[i]) in row
  // order. A value at no counted edge has a zero row and column (the counts
  // are symmetric) and a[i] = b[i] = +0.0, so each of its pairs adds
  // +0.0 * (x[j] * x[i]): a signed zero, which leaves the sum as it is (a sum
  // from +0.0 is never -0.0), unless that product overflows or is NaN. Those
  // values are passed over when the largest |x| squared is finite.
  std::vector<std::uint32_t> used;
  used.reserve(f);
  double largest = 0.0;
  bool finite = true;
  for (std::size_t k = 0; k < f; ++k) {
    if (a[k] != 0.0) used.push_back(static_cast<std::uint32_t>(k));
    finite = finite && std::isfinite(x[k]);
    largest = std::max(largest, std::fabs(x[k]));
  }
  if (!finite || !std::isfinite(largest * largest)) {
    used.resize(f);
    for (std::size_t k = 0; k < f; ++k) used[k] = static_cast<std::uint32_t>(k);
  }
  // The kept values' b and x side by side, and row i of P spread over them
  // (0.0 where a pair never occurs), so the inner loop only streams.
  const std::size_t u = used.size();
  std::vector<std::uint32_t> slot(f, 0);
  std::vector<double> bu(u), xu(u), row(u, 0.0);
  for (std::size_t t = 0; t < u; ++t) {
    slot[used[t]] = static_cast<std::uint32_t>(t);
    bu[t] = b[used[t]];
    xu[t] = x[used[t]];
  }
  double numerator = 0.0;
  for (const std::uint32_t i : used) {
    const std::size_t lo = rows.offsets[i], hi = rows.offsets[i + 1];
    for (std::size_t e = lo; e < hi; ++e) row[slot[rows.entries[e].first]] = p[e];
    const double ai = a[i], xi = x[i];
    for (std::size_t t = 0; t < u; ++t) numerator += (row[t] - ai * bu[t]) * (xu[t] * xi);
    for (std::size_t e = lo; e < hi; ++e) row[slot[rows.entries[e].first]] = 0.0;
  }
  return numerator / d;
}

}  // namespace vko_algorithms
