// Degree, directed degree and numeric assortativity: Pearson coefficients
// from running sums over one edge walk.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <span>

#include "algorithms/assortativity/assortativity.hpp"
#include "algorithms/common/pool_ranges.hpp"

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

// Each node's number numbered among the distinct ones, sorted by their bit
// patterns read as unsigned integers (into `x_bits`); kNoValue where the node
// lacks the attribute. Each value read once; the distinct patterns found
// through an open-addressing table kept at most half full, so only they are
// sorted.
std::vector<std::uint32_t> value_numbers(NodeNumbers values, std::vector<std::uint64_t>& x_bits) {
  const std::size_t n = values.size();
  std::vector<std::uint32_t> index(n, kNoValue);
  x_bits.clear();
  // Slot s holds distinct pattern slot[s] - 1, or nothing while 0.
  std::vector<std::uint32_t> slot;
  std::size_t mask = 0;
  int shift = 0;
  auto home = [&](std::uint64_t b) {
    std::size_t s = static_cast<std::size_t>((b * 0x9e3779b97f4a7c15ULL) >> shift);
    while (slot[s] != 0 && x_bits[slot[s] - 1] != b) s = (s + 1) & mask;
    return s;
  };
  auto resize = [&](std::size_t size) {
    slot.assign(size, 0);
    mask = size - 1;
    shift = 64 - std::countr_zero(size);
    for (std::size_t d = 0; d < x_bits.size(); ++d) slot[home(x_bits[d])] = static_cast<std::uint32_t>(d + 1);
  };
  resize(256);
  for (std::size_t i = 0; i < n; ++i) {
    if (!values[i]) continue;
    const std::uint64_t b = std::bit_cast<std::uint64_t>(*values[i]);
    const std::size_t s = home(b);
    if (slot[s] != 0) {
      index[i] = slot[s] - 1;
      continue;
    }
    index[i] = static_cast<std::uint32_t>(x_bits.size());
    x_bits.push_back(b);
    slot[s] = static_cast<std::uint32_t>(x_bits.size());
    if (2 * x_bits.size() > slot.size()) resize(2 * slot.size());
  }
  // Renumber by sorted pattern.
  const std::size_t f = x_bits.size();
  std::vector<std::uint32_t> order(f);
  for (std::size_t d = 0; d < f; ++d) order[d] = static_cast<std::uint32_t>(d);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return x_bits[a] < x_bits[b]; });
  std::vector<std::uint32_t> rank(f);
  std::vector<std::uint64_t> sorted(f);
  for (std::size_t r = 0; r < f; ++r) {
    rank[order[r]] = static_cast<std::uint32_t>(r);
    sorted[r] = x_bits[order[r]];
  }
  x_bits = std::move(sorted);
  for (std::uint32_t& v : index)
    if (v != kNoValue) v = rank[v];
  return index;
}

// One column of a row of the value-pair counts: its value number and count.
// C: a type that holds any count (the counts total the row entries plus
// the self-loops).
template <class C>
struct CountCell {
  std::uint32_t column;
  C count;
};

// From this many row entries on, the rows of the counts are counted on the
// pool, in pieces of at least kEntriesPerColumn entries per value (each
// piece clears a count per value once).
constexpr std::uint64_t kPooledCountsFrom = std::uint64_t{1} << 18;
constexpr std::uint64_t kEntriesPerColumn = 4;
constexpr std::size_t kMostCountPieces = 64;

// `numerator` plus, over t in order, (row[t] - ai * b[t]) * (x[t] * xi);
// `row` left all zeros (cleared in the shadow of the additions). Kept out of
// line: inlined into a loop that calls out, the running sum would live on
// the stack, and every addition of the chain would wait for a store and a
// load.
[[gnu::noinline]] double add_numerator_row(double numerator, std::span<double> row, std::span<const double> b,
                                           std::span<const double> x, double ai, double xi) {
  for (std::size_t t = 0; t < row.size(); ++t) {
    numerator += (row[t] - ai * b[t]) * (x[t] * xi);
    row[t] = 0.0;
  }
  return numerator;
}

// The numeric coefficient from each node's value number (kNone where it
// has none; V holds every number below kNone) and the distinct values'
// bit patterns in number order; C holds every count (see CountCell).
template <class V, class C>
double numeric_from_numbers(const vko_classes::Graph& g, const std::vector<V>& index,
                            const std::vector<std::uint64_t>& x_bits) {
  constexpr V kNone = std::numeric_limits<V>::max();
  const std::size_t n = index.size();
  const std::size_t f = x_bits.size();
  const FlatRows& adjacency = g.adjacency();
  const std::vector<std::uint8_t>& loops = g.self_loop_flags();
  auto loop_at = [&](std::size_t k) -> std::size_t { return k < loops.size() ? loops[k] : 0; };
  // One walk over the rows in node order files the value number of every
  // entry (kNone included) met from the nodes of value i in bucket i, and
  // for a self-loop the value i once more: bucket i holds the columns of row
  // i of the counts, each as often as it counts (each edge between two
  // nodes with values in both orientations, a self-loop twice), beside the
  // entries without a value.
  std::vector<std::uint64_t> bucket(f + 1, 0);
  for (std::size_t k = 0; k < n; ++k)
    if (index[k] != kNone) bucket[index[k] + 1] += adjacency.row_size(k) + loop_at(k);
  for (std::size_t i = 0; i < f; ++i) bucket[i + 1] += bucket[i];
  const std::uint64_t work = bucket[f];
  // Many entries: the walk and the counts in pieces on the pool, each piece
  // with a count per value (at least kEntriesPerColumn entries a piece per
  // value). The walk's pieces are ranges of nodes with about equal entries;
  // piece r files its entries into its own stretch of each bucket, after
  // those of the pieces before it, so every bucket holds the same entries in
  // the same order however many pieces there are.
  const std::size_t pieces = work < kPooledCountsFrom
                                 ? 1
                                 : std::clamp<std::size_t>(work / (kEntriesPerColumn * (f + 1)), 1, kMostCountPieces);
  std::vector<std::size_t> node_bound(pieces + 1, n);
  node_bound[0] = 0;
  {
    std::uint64_t so_far = 0;
    std::size_t p = 1;
    for (std::size_t k = 0; k < n && p < pieces; ++k) {
      if (index[k] != kNone) so_far += adjacency.row_size(k) + loop_at(k);
      while (p < pieces && so_far * pieces >= work * p) node_bound[p++] = k + 1;
    }
  }
  // cursor[r * f + i]: where piece r files its next entry of bucket i.
  std::vector<std::uint64_t> cursor(pieces * f, 0);
  for_pool_ranges(pieces, pieces > 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r)
      for (std::size_t k = node_bound[r]; k < node_bound[r + 1]; ++k)
        if (index[k] != kNone) cursor[r * f + index[k]] += adjacency.row_size(k) + loop_at(k);
  });
  for (std::size_t i = 0; i < f; ++i) {
    std::uint64_t at = bucket[i];
    for (std::size_t r = 0; r < pieces; ++r) {
      const std::uint64_t size = cursor[r * f + i];
      cursor[r * f + i] = at;
      at += size;
    }
  }
  std::vector<V> met(work);
  for_pool_ranges(pieces, pieces > 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r)
      for (std::size_t k = node_bound[r]; k < node_bound[r + 1]; ++k) {
        const V i = index[k];
        if (i == kNone) continue;
        V* out = met.data() + cursor[r * f + i];
        std::size_t c = 0;
        for (const NodeIndex t : adjacency[static_cast<NodeIndex>(k)]) out[c++] = index[t];
        if (loop_at(k)) out[c++] = i;
        cursor[r * f + i] += c;
      }
  });

  // Row i of the counts from bucket i. Rows are counted in pieces of
  // consecutive values with about equal entries, each piece into its own
  // cells (columns in no order); a piece's rows follow one another there,
  // row i ending at cell_end[i].
  std::vector<std::size_t> bound(pieces + 1, f);
  bound[0] = 0;
  for (std::size_t i = 0, p = 1; i < f && p < pieces; ++i)
    while (p < pieces && bucket[i + 1] * pieces >= work * p) bound[p++] = i + 1;
  using Cell = CountCell<C>;
  std::vector<std::vector<Cell>> piece_cells(pieces);
  std::vector<std::size_t> cell_end(f);
  std::vector<std::uint64_t> piece_counted(pieces, 0);
  for_pool_ranges(pieces, pieces > 1, [&](std::size_t lo, std::size_t hi) {
    // Counts by value number, the last slot taking the entries without a
    // value; `touched` lists the columns met first in the row being counted.
    std::vector<std::uint64_t> count(f + 1, 0);
    std::vector<std::uint32_t> touched(f + 2);
    const auto none = static_cast<std::uint32_t>(f);
    for (std::size_t p = lo; p < hi; ++p) {
      std::vector<Cell>& cells = piece_cells[p];
      std::uint64_t counted = 0;
      // A cell stands for one entry at least, and a row holds f at most.
      cells.reserve(std::min<std::uint64_t>(bucket[bound[p + 1]] - bucket[bound[p]], (bound[p + 1] - bound[p]) * f));
      for (std::size_t i = bound[p]; i < bound[p + 1]; ++i) {
        // First meetings written without a branch: a row meets at most f + 1
        // columns (and the slot after them takes the writes that do not count).
        std::size_t fresh = 0;
        for (std::uint64_t e = bucket[i]; e < bucket[i + 1]; ++e) {
          const V v = met[e];
          const std::uint32_t j = v == kNone ? none : static_cast<std::uint32_t>(v);
          touched[fresh] = j;
          fresh += count[j]++ == 0;
        }
        for (std::size_t t = 0; t < fresh; ++t) {
          const std::uint32_t j = touched[t];
          if (j != none) {
            cells.push_back({j, static_cast<C>(count[j])});
            counted += count[j];
          }
          count[j] = 0;
        }
        cell_end[i] = cells.size();
      }
      piece_counted[p] = counted;
    }
  });
  // The cells of row i (rows asked for in increasing order).
  std::size_t piece = 0;
  auto cells_of = [&](std::size_t i) -> std::span<const Cell> {
    if (i < bound[piece]) piece = 0;
    while (i >= bound[piece + 1]) ++piece;
    const std::size_t begin = i == bound[piece] ? 0 : cell_end[i - 1];
    return std::span<const Cell>(piece_cells[piece]).subspan(begin, cell_end[i] - begin);
  };
  std::uint64_t counted = 0;
  for (const std::uint64_t c : piece_counted) counted += c;
  if (counted == 0) return 0.0;

  // Row i of the counts: calls cell(j, p) for each column j it holds, with p
  // its count over the total (the quotients of the small counts, which most
  // cells hold, from a table), columns in no order.
  const double total = static_cast<double>(counted);
  std::array<double, 64> small;
  for (std::size_t c = 0; c < small.size(); ++c) small[c] = static_cast<double>(c) / total;
  auto for_each_cell = [&](std::size_t i, auto&& cell) {
    for (const Cell& c : cells_of(i))
      cell(c.column, c.count < small.size() ? small[c.count] : static_cast<double>(c.count) / total);
  };
  std::vector<double> x(f);
  for (std::size_t k = 0; k < f; ++k) x[k] = std::bit_cast<double>(x_bits[k]);

  // Column sums a, each over the rows in order (zero cells leave a sum of
  // non-negative terms as it is). The counts are symmetric, so the row sums
  // b, each over the columns in order, take the same terms in the same order
  // and equal them.
  std::vector<double> a(f, 0.0);
  for (std::size_t i = 0; i < f; ++i) for_each_cell(i, [&](std::uint32_t j, double p) { a[j] += p; });
  const std::vector<double>& b = a;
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
    for_each_cell(i, [&](std::uint32_t j, double p) { row[slot[j]] = p; });
    numerator = add_numerator_row(numerator, row, bu, xu, a[i], x[i]);
  }
  return numerator / d;
}

// Degree sums are sums of whole numbers: while the largest stays within
// 2^53, every partial sum of the edge walk is exact in a double, so the sums
// taken in any order, in integers, are those the walk would reach. Then they
// come from the nodes and their rows alone, without the walk's chain of
// dependent additions.
constexpr unsigned __int128 kExactSums = static_cast<unsigned __int128>(1) << 53;

// Calls f(k, sum of values[t] over the entries t of row k) for every row k
// in order. Rows that follow one another in the entry array are one stretch
// of entries: its running sums come in one loop, and each row's sum is the
// difference at its ends (a loop per row would pay for a mispredicted branch
// at every row's end). A row longer than a stretch, or away from the one
// before, starts anew. The sums stay below 2^64 (fewer than 2^32 entries a
// row, values below 2^32).
template <class V, class F>
void for_each_row_sum(const FlatRows& rows, const std::vector<V>& values, F&& f) {
  constexpr std::size_t kStretch = 4096;
  std::vector<std::uint64_t> running(kStretch + 1, 0);
  const std::size_t n = rows.size();
  for (std::size_t k = 0; k < n;) {
    const NodeIndex* start = rows[k].data();
    std::size_t end = k, length = 0;
    while (end < n && rows[end].data() == start + length && length + rows.row_size(end) <= kStretch)
      length += rows.row_size(end++);
    if (end == k) {
      std::uint64_t sum = 0;
      for (const NodeIndex t : rows[k]) sum += values[t];
      f(k++, sum);
      continue;
    }
    for (std::size_t j = 0; j < length; ++j) running[j + 1] = running[j] + values[start[j]];
    for (; k < end; ++k) {
      const std::size_t at = static_cast<std::size_t>(rows[k].data() - start);
      f(k, running[at + rows.row_size(k)] - running[at]);
    }
  }
}

// The running sums of the undirected coefficient over the reference edge
// walk (each edge as (x, y) and (y, x), so the y sums equal the x sums).
struct DegreeSums {
  double sx = 0.0, sx2 = 0.0, sxy = 0.0;
  std::uint64_t edges = 0;
};

DegreeSums degree_sums_by_walk(const FlatRows& rows, const std::vector<std::uint8_t>& loops) {
  std::vector<double> d(rows.size());
  for (std::size_t i = 0; i < d.size(); ++i)
    d[i] = static_cast<double>(rows.row_size(i) + (i < loops.size() ? loops[i] : 0));
  DegreeSums s;
  // The reference edge walk without a branch per entry: each row's entries
  // t >= k first gathered (every entry written, the kept ones counted), then
  // summed, so the sums' chains of additions run over the edges alone.
  std::vector<double> ys;
  constexpr std::size_t kAhead = 4;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (k + kAhead < rows.size()) __builtin_prefetch(rows[k + kAhead].data());
    const auto row = rows[k];
    if (ys.size() < row.size()) ys.resize(row.size());
    std::size_t c = 0;
    for (const NodeIndex t : row) {
      ys[c] = d[t];
      c += t >= k;
    }
    const double x = d[k];
    for (std::size_t e = 0; e < c; ++e) {
      const double y = ys[e];
      s.sx += x + y;
      s.sx2 += y * y + x * x;
      s.sxy += x * y + x * y;
    }
    s.edges += c;
  }
  return s;
}

// The undirected kernel's whole-number sums (see degree_assortativity_coefficient)
// in `Acc`, the degrees read as `V`; the caller picks types that cannot wrap.
template <class Acc, class V>
void undirected_degree_sums(const FlatRows& rows, const std::vector<std::uint8_t>& loops, const std::vector<V>& deg,
                            Acc& sx, Acc& sx2, Acc& sxy) {
  for_each_row_sum(rows, deg, [&](std::size_t k, std::uint64_t around) {
    const Acc d = deg[k];
    const bool loop = k < loops.size() && loops[k];
    sx += d * d;
    sx2 += d * d * d;
    sxy += d * around + (loop ? d * d : 0);
  });
}

}  // namespace

DegreeAssortativityResult degree_assortativity_coefficient(const vko_classes::Graph& g) {
  const FlatRows& rows = g.adjacency();
  const std::vector<std::uint8_t>& loops = g.self_loop_flags();
  const std::size_t n = rows.size();
  // Degrees as 32 bits (a store holds at most 3 * 2^30 edges, so a degree
  // fits): half the memory the row walk gathers from.
  std::vector<std::uint32_t> deg(n);
  std::uint64_t ends = 0, most = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t d = rows.row_size(i) + (i < loops.size() ? loops[i] : 0);
    deg[i] = static_cast<std::uint32_t>(d);
    ends += d;
    most = std::max(most, d);
  }
  // Node k stands for its row's entries and, for a self-loop, the loop's
  // second end: sum x over the edge ends is the sum of deg^2, sum x^2 that of
  // deg^3, and sum 2xy over the edges that of deg[k] * deg[t] over the row
  // entries plus deg^2 once more for a self-loop. Each sum is at most
  // 2 * most^2 * ends (a row's sum is at most most * deg[k]), so while that
  // stays below 2^64 the sums run in 64 bits, else in 128.
  using Wide = unsigned __int128;
  Wide sx = 0, sx2 = 0, sxy = 0;
  if (Wide{2} * most * most * ends < (Wide{1} << 64)) {
    std::uint64_t nx = 0, nx2 = 0, nxy = 0;
    undirected_degree_sums(rows, loops, deg, nx, nx2, nxy);
    sx = nx;
    sx2 = nx2;
    sxy = nxy;
  } else {
    undirected_degree_sums(rows, loops, deg, sx, sx2, sxy);
  }
  // Every term and partial sum is at most sx2 (x + y <= x^2 + y^2 and
  // 2xy <= x^2 + y^2 for whole x, y >= 1).
  DegreeSums s;
  if (sx2 <= kExactSums) {
    s.sx = static_cast<double>(static_cast<std::uint64_t>(sx));
    s.sx2 = static_cast<double>(static_cast<std::uint64_t>(sx2));
    s.sxy = static_cast<double>(static_cast<std::uint64_t>(sxy));
    s.edges = static_cast<std::uint64_t>(ends / 2);
  } else {
    s = degree_sums_by_walk(rows, loops);
  }
  const double sx_ = s.sx, sx2_ = s.sx2, sxy_ = s.sxy;
  const double sy = sx_, sy2 = sx2_;
  const std::uint64_t count = 2 * s.edges;
  DegreeAssortativityResult r;
  r.witness = {"degree_assortativity", "O(|E|)", n, s.edges, 0};
  if (count < 2) return r;
  const double nn = static_cast<double>(count);
  const double numerator = sxy_ * nn - sy * sx_;
  const double denominator = std::sqrt(sy2 * nn - sy * sy) * std::sqrt(sx2_ * nn - sx_ * sx_);
  r.coefficient = std::fabs(denominator) < 1e-15 ? std::nan("") : numerator / denominator;
  return r;
}

DegreeAssortativityResult degree_assortativity_coefficient_directed(const vko_classes::digraph::DiGraph& g) {
  const FlatRows& succ = g.succ_rows();
  const FlatRows& pred = g.pred_rows();
  const std::size_t n = succ.size();
  std::uint64_t edges = 0;
  double sx = 0.0, sy = 0.0, sx2 = 0.0, sy2 = 0.0, sxy = 0.0;
  // Per arc k -> t: x = out-degree of k, y = in-degree of t. Summed by node
  // (see kExactSums): node k is the source of out(k) arcs and the target of
  // in(k), so the x sums are those of out^2 and out^3, the y sums those of
  // in^2 and in^3, and only the products take the in-degrees along k's row.
  // In-degrees as 32 bits (see the undirected kernel); the sums in 64 bits
  // while most^2 * arcs, a bound on each, stays below 2^64 (a row's sum of
  // in-degrees is at most most * its length), else in 128.
  std::vector<std::uint32_t> in(n);
  std::uint64_t most = 0;
  for (std::size_t i = 0; i < n; ++i) {
    in[i] = static_cast<std::uint32_t>(pred.row_size(i));
    most = std::max<std::uint64_t>({most, pred.row_size(i), succ.row_size(i)});
  }
  using Wide = unsigned __int128;
  Wide wx = 0, wy = 0, wx2 = 0, wy2 = 0, wxy = 0;
  auto sums = [&](auto zero) {
    using Acc = decltype(zero);
    Acc ax = 0, ay = 0, ax2 = 0, ay2 = 0, axy = 0;
    for_each_row_sum(succ, in, [&](std::size_t k, std::uint64_t along) {
      const Acc x = succ.row_size(k);
      const Acc y = in[k];
      ax += x * x;
      ax2 += x * x * x;
      ay += y * y;
      ay2 += y * y * y;
      axy += x * along;
      edges += succ.row_size(k);
    });
    wx = ax, wy = ay, wx2 = ax2, wy2 = ay2, wxy = axy;
  };
  if (Wide{most} * most * succ.entry_count() < (Wide{1} << 64)) sums(std::uint64_t{0});
  else sums(Wide{0});
  if (wx <= kExactSums && wy <= kExactSums && wx2 <= kExactSums && wy2 <= kExactSums && wxy <= kExactSums) {
    sx = static_cast<double>(static_cast<std::uint64_t>(wx));
    sy = static_cast<double>(static_cast<std::uint64_t>(wy));
    sx2 = static_cast<double>(static_cast<std::uint64_t>(wx2));
    sy2 = static_cast<double>(static_cast<std::uint64_t>(wy2));
    sxy = static_cast<double>(static_cast<std::uint64_t>(wxy));
  } else {
    for (std::size_t k = 0; k < n; ++k) {
      const auto row = succ[k];
      if (row.empty()) continue;
      const double x = static_cast<double>(row.size());
      for (NodeIndex t : row) {
        const double y = static_cast<double>(in[t]);
        sx += x;
        sy += y;
        sxy += x * y;
        sx2 += x * x;
        sy2 += y * y;
      }
    }
  }
  DegreeAssortativityResult r;
  r.witness = {"degree_assortativity_directed", "O(|E|)", n, edges, 0};
  if (edges == 0) {
    r.coefficient = std::nan("");
    return r;
  }
  const double nn = static_cast<double>(edges);
  r.coefficient = (sxy * nn - sy * sx) / (std::sqrt(sy2 * nn - sy * sy) * std::sqrt(sx2 * nn - sx * sx));
  return r;
}

double numeric_assortativity_coefficient(const vko_classes::Graph& g, NodeValues values) {
  std::vector<std::optional<double>> numbers(values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i]) numbers[i] = values[i]->as_f64().value_or(0.0);
  return numeric_assortativity_coefficient(g, numbers);
}

double numeric_assortativity_coefficient(const vko_classes::Graph& g, NodeNumbers values) {
  std::vector<std::uint64_t> x_bits;
  const std::vector<std::uint32_t> index = value_numbers(values, x_bits);
  if (x_bits.empty()) return 0.0;
  // Counts in four bytes while the row entries and self-loops, which they
  // total, stay below 2^32.
  const bool narrow_counts =
      g.adjacency().entry_count() + g.self_loop_flags().size() < (std::uint64_t{1} << 32);
  // The numbers in two bytes while they fit: the walk reads them in no order
  // and files them, and half the bytes stay in cache longer.
  if (x_bits.size() < 0xffff) {
    std::vector<std::uint16_t> narrow(index.size());
    for (std::size_t k = 0; k < index.size(); ++k)
      narrow[k] = index[k] == kNoValue ? 0xffff : static_cast<std::uint16_t>(index[k]);
    return narrow_counts ? numeric_from_numbers<std::uint16_t, std::uint32_t>(g, narrow, x_bits)
                         : numeric_from_numbers<std::uint16_t, std::uint64_t>(g, narrow, x_bits);
  }
  return narrow_counts ? numeric_from_numbers<std::uint32_t, std::uint32_t>(g, index, x_bits)
                       : numeric_from_numbers<std::uint32_t, std::uint64_t>(g, index, x_bits);
}

}  // namespace vko_algorithms
