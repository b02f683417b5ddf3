// Triangle census, local clustering and transitivity over one chunked pass.
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "algorithms/clustering/clustering.hpp"
#include "algorithms/common/pool_ranges.hpp"

namespace vko_algorithms {

namespace {

using vko_classes::FlatRows;
using vko_classes::RowView;

// Scratch budget of all chunks together, in bytes.
constexpr std::uint64_t kChunkScratchBytes = std::uint64_t{1} << 28;

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// Runs `run(acc, lo, hi)` over node indices [0, n). Below
// kParallelCensusNodes, or where the pool may not be used (pool_allowed), once
// on the calling thread into one `make()`; else on the pool, in blocks of
// indices handed out on demand, each worker folding its blocks into its own
// accumulator. At most
// e = max(1, min(W, floor(2^28 / (bytes_per_node * n)))) accumulators exist,
// so all scratch stays within 2^28 bytes. The work per index is uneven (a
// node's share grows with the square of its upward row), so equal contiguous
// ranges could leave one worker with most of it.
// The accumulators are combined with join(left, right) (which must treat a
// default Acc as the zero); every join is an integer addition, so the result
// does not depend on the schedule.
template <class Acc, class Make, class Run, class Join>
Acc chunked_pass(std::size_t n, std::uint64_t bytes_per_node, Make&& make, Run&& run, Join&& join) {
  if (!pool_allowed(n >= kParallelCensusNodes)) {
    Acc acc = make();
    run(acc, std::size_t{0}, n);
    return acc;
  }
  const auto workers = static_cast<std::uint64_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  const std::uint64_t fit = std::max<std::uint64_t>(1, kChunkScratchBytes / saturating_mul(bytes_per_node, n));
  const auto slots = static_cast<int>(std::max<std::uint64_t>(1, std::min(workers, fit)));
  // Blocks small enough to even out the uneven work, large enough to keep
  // the hand-out cheap.
  const std::size_t grain = std::max<std::size_t>(64, n / (static_cast<std::size_t>(slots) * 64));
  tbb::enumerable_thread_specific<Acc> per_worker([&] { return make(); });
  const auto pass = [&] {
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, n, grain),
        [&](const tbb::blocked_range<std::size_t>& r) { run(per_worker.local(), r.begin(), r.end()); },
        tbb::simple_partitioner());
  };
  if (static_cast<std::uint64_t>(slots) < workers) {
    tbb::task_arena arena(slots);
    arena.execute(pass);
  } else {
    pass();
  }
  Acc out{};
  for (Acc& acc : per_worker) out = join(std::move(out), std::move(acc));
  return out;
}

// The graph's edges but the self-loops, each once, numbered by rank: nodes
// ranked by row size, then by index. Row r holds the ranks above r among
// its node's neighbours, in the store's row order. The three edges of a
// triangle then run upward from its lowest node through its middle one, so
// the census meets each triangle once, and a node of high degree keeps few
// upward entries: its row is not read again for each of its many
// neighbours. Numbering by rank keeps the rows read most often (those of the
// high ranks) together.
struct UpwardRows {
  struct Stretch {
    std::size_t begin, end;  // into `to`
  };
  std::vector<std::uint32_t> rank;  // by node index
  std::vector<Stretch> rows;        // by rank; row r lies in the room of its node's store row
  std::unique_ptr<std::uint32_t[]> to;
  std::vector<std::uint64_t> degree;  // by node index, the self-loop left out
  std::uint64_t s2 = 0;               // sum of degree * (degree - 1)

  static constexpr bool kAllUpward = true;
  RowView operator[](std::size_t r) const noexcept {
    return RowView(to.get() + rows[r].begin, rows[r].end - rows[r].begin);
  }
  void prefetch(std::uint32_t r) const noexcept { __builtin_prefetch(&rows[r]); }
};

// The store's own rows, numbered by node index, where no row is longer than
// kShortRows: the entries above a row's index are its upward ones. No hub
// is there to step around, so the census reads the rows where they lie and
// builds no copy.
constexpr std::size_t kShortRows = 8;

struct StoreRows {
  const FlatRows& rows;

  static constexpr bool kAllUpward = false;
  RowView operator[](std::size_t v) const noexcept { return v < rows.size() ? rows[v] : RowView{}; }
  void prefetch(std::uint32_t) const noexcept {}
};

// The reduced degrees (self-loop left out) and S2 = sum of d'(d' - 1) when
// no row is longer than kShortRows; nothing otherwise (known at the first
// longer row).
std::optional<std::pair<std::vector<std::uint64_t>, std::uint64_t>> short_row_degrees(const FlatRows& rows,
                                                                                       std::size_t n) {
  std::vector<std::uint64_t> d;
  d.reserve(n);
  std::uint64_t s2 = 0;
  for (std::size_t v = 0; v < n; ++v) {
    std::uint64_t k = 0;
    if (v < rows.size()) {
      const RowView row = rows[v];
      if (row.size() > kShortRows) return std::nullopt;
      for (const std::uint32_t x : row) k += x != v;
    }
    d.push_back(k);
    if (k > 0) s2 += k * (k - 1);
  }
  return std::pair{std::move(d), s2};
}

UpwardRows upward_rows(const FlatRows& store, std::size_t n) {
  const auto row_size = [&](std::size_t v) -> std::size_t { return v < store.size() ? store.row_size(v) : 0; };
  UpwardRows up;
  // Counting sort by row size; within one size, by index. Each rank's row
  // gets the room of its store row, the rooms laid out in rank order: the
  // ranks of one size k take k places each, after the rooms of the smaller sizes.
  std::size_t widest = 0;
  for (std::size_t v = 0; v < n; ++v) widest = std::max(widest, row_size(v));
  std::vector<std::size_t> next(widest + 2, 0);  // by size: the next rank to hand out
  for (std::size_t v = 0; v < n; ++v) ++next[row_size(v) + 1];
  std::vector<std::size_t> room_before(widest + 1, 0);  // by size: the rooms of the smaller sizes
  std::size_t room = 0;
  for (std::size_t k = 0; k <= widest; ++k) {
    room_before[k] = room;
    room += next[k + 1] * k;
    next[k + 1] += next[k];
  }
  up.rank.resize(n);
  up.rows.resize(n);
  for (std::size_t v = 0; v < n; ++v) {
    const std::size_t k = row_size(v);
    const std::size_t r = next[k]++;
    up.rank[v] = static_cast<std::uint32_t>(r);
    up.rows[r].begin = room_before[k];
    room_before[k] += k;
  }
  up.degree.assign(n, 0);
  up.to.reset(new std::uint32_t[std::max<std::size_t>(room, 1)]);
  // The store's rows read in index order, each written to its rank's room.
  for_pool_ranges(
      n, n >= kParallelCensusNodes,
      [&](std::size_t lo, std::size_t hi) {
        std::uint32_t* out = up.to.get();
        const std::uint32_t* rank = up.rank.data();
        for (std::size_t v = lo; v < hi; ++v) {
          const std::uint32_t r = rank[v];
          std::size_t at = up.rows[r].begin;
          if (v < store.size()) {
            const RowView row = store[v];
            std::uint64_t loops = 0;
            // Every entry is written and only the upward ones kept: no branch on the rank test.
            for (const std::uint32_t x : row) {
              const std::uint32_t rx = rank[x];
              out[at] = rx;
              at += rx > r;
              loops += x == v;
            }
            up.degree[v] = row.size() - loops;
          }
          up.rows[r].end = at;
        }
      },
      256);
  for (std::size_t v = 0; v < n; ++v) {
    const std::uint64_t d = up.degree[v];
    if (d > 0) up.s2 += d * (d - 1);
  }
  return up;
}

// Per-node counts, the triangle total and the upward entries met, of one
// worker or a fold; `mark` is the worker's scratch (all zero between nodes).
// The counts start as a list of additions: most workers of a sparse graph
// meet a handful of triangles, and an array of every number for each of
// them would be made, cleared and added up for nothing. Past n / 16
// additions they become an array by number.
struct CensusCounts {
  std::vector<std::uint64_t> counts;                            // by the rows' numbering, once made
  std::vector<std::pair<std::uint32_t, std::uint64_t>> adds;  // (number, count) until then
  std::vector<std::uint8_t> mark;
  std::size_t n = 0;  // the numbers counted; 0 in the zero of the fold
  std::uint64_t total = 0;
  std::uint64_t edges = 0;

  // The array by number, or null while the additions are listed.
  std::uint64_t* dense() noexcept { return counts.empty() ? nullptr : counts.data(); }
  void add(std::uint32_t x, std::uint64_t k) {
    if (!counts.empty()) {
      counts[x] += k;
      return;
    }
    adds.emplace_back(x, k);
    if (adds.size() > n / 16) make_dense();
  }
  void make_dense() {
    if (!counts.empty()) return;
    counts.assign(n, 0);
    for (const auto& [x, k] : adds) counts[x] += k;
    std::vector<std::pair<std::uint32_t, std::uint64_t>>().swap(adds);
  }
};

CensusCounts join_counts(CensusCounts left, CensusCounts right) {
  if (left.n == 0 || (left.counts.empty() && !right.counts.empty())) std::swap(left, right);
  if (!right.counts.empty()) {
    for (std::size_t i = 0; i < left.counts.size(); ++i) left.counts[i] += right.counts[i];
  } else {
    for (const auto& [x, k] : right.adds) left.add(x, k);
  }
  left.total += right.total;
  left.edges += right.edges;
  return left;
}

// The triangles whose lowest number is u: the pairs v, w of u's upward
// entries with w among v's upward entries. Adds one to the count of x for
// each number x of each such triangle when `c` is given, adds u's upward
// entries to `edges`, and returns the triangles' number. The passes visit
// the ranks from the top down (the rows read for one rank are mostly those
// read for the ranks just above it, still in the cache), the store's rows
// in index order.
template <class Rows>
std::uint64_t census_node(const Rows& up, std::size_t u, std::uint8_t* mark, CensusCounts* c,
                          std::uint64_t& edges) {
  const auto upward = [](std::size_t from, std::uint32_t x) { return Rows::kAllUpward || x > from; };
  const RowView row = up[u];
  std::size_t marked = 0;
  for (const std::uint32_t x : row)
    if (upward(u, x)) {
      mark[x] = 1;
      up.prefetch(x);
      ++marked;
    }
  edges += marked;
  std::uint64_t found = 0;
  if (marked >= 2) {
    for (const std::uint32_t v : row) {
      if (!upward(u, v)) continue;
      std::uint64_t through_v = 0;
      if (c) {
        if (std::uint64_t* count = c->dense()) {
          for (const std::uint32_t w : up[v])
            if (upward(v, w) && mark[w]) {
              ++count[w];
              ++through_v;
            }
          count[v] += through_v;
        } else {
          for (const std::uint32_t w : up[v])
            if (upward(v, w) && mark[w]) {
              c->add(w, 1);
              ++through_v;
            }
          if (through_v > 0) c->add(v, through_v);
        }
      } else if (Rows::kAllUpward) {
        for (const std::uint32_t w : up[v]) through_v += mark[w];
      } else {
        for (const std::uint32_t w : up[v]) through_v += upward(v, w) && mark[w];
      }
      found += through_v;
    }
    if (c && found > 0) c->add(static_cast<std::uint32_t>(u), found);
  }
  for (const std::uint32_t x : row)
    if (upward(u, x)) mark[x] = 0;
  return found;
}

// Triangles through every number of `up` (n of them), their total and the
// upward entries; with `by_number` false, no per-number counts.
template <class Rows>
CensusCounts census(const Rows& up, std::size_t n, bool by_number) {
  CensusCounts out = chunked_pass<CensusCounts>(
      n, by_number ? 9 : 1,
      [&] {
        CensusCounts c;
        c.n = n;
        c.mark.assign(n, 0);
        return c;
      },
      [&](CensusCounts& c, std::size_t lo, std::size_t hi) {
        CensusCounts* counted = by_number ? &c : nullptr;
        for (std::size_t i = lo; i < hi; ++i)
          c.total += census_node(up, Rows::kAllUpward ? n - 1 - i : i, c.mark.data(), counted, c.edges);
      },
      join_counts);
  if (by_number) {
    out.n = n;
    out.make_dense();
  }
  return out;
}

// Triangles through every node by node index (with `by_node`), their total,
// the edges (self-loops left out), the reduced degrees and S2.
struct NodeCensus {
  std::vector<std::uint64_t> counts;
  std::uint64_t total = 0;
  std::uint64_t edges = 0;
  std::vector<std::uint64_t> degree;
  std::uint64_t s2 = 0;
};

NodeCensus node_census(const vko_classes::Graph& g, std::size_t n, bool by_node) {
  const FlatRows& rows = g.adjacency();
  NodeCensus out;
  if (auto short_rows = short_row_degrees(rows, n)) {
    CensusCounts c = census(StoreRows{rows}, n, by_node);
    out = {std::move(c.counts), c.total, c.edges, std::move(short_rows->first), short_rows->second};
    return out;
  }
  UpwardRows up = upward_rows(rows, n);
  const CensusCounts c = census(up, n, by_node);
  if (by_node) {
    out.counts.resize(n);
    for (std::size_t v = 0; v < n; ++v) out.counts[v] = c.counts[up.rank[v]];
  }
  out.total = c.total;
  out.edges = c.edges;
  out.degree = std::move(up.degree);
  out.s2 = up.s2;
  return out;
}

}  // namespace

TrianglesResult triangles(const vko_classes::Graph& g) {
  const std::size_t n = g.node_map().size();
  TrianglesResult out;
  out.witness = {"triangle_count", "O(|V| * deg^2)", 0, 0, 0};
  if (n == 0) return out;
  NodeCensus c = node_census(g, n, true);
  out.counts = std::move(c.counts);
  out.witness.nodes_touched = n;
  out.witness.edges_scanned = c.edges;
  return out;
}

ClusteringCoefficientResult clustering_coefficient(const vko_classes::Graph& g) {
  const std::size_t n = g.node_map().size();
  ClusteringCoefficientResult out;
  out.witness = {"clustering_coefficient", "O(|V| * d_max^2)", 0, 0, 0};
  if (n == 0) return out;
  const NodeCensus c = node_census(g, n, true);
  out.scores.resize(n);
  double sum = -0.0;
  double triangle_sum = 0.0;
  for (std::size_t v = 0; v < n; ++v) {
    const std::uint64_t d = c.degree[v];
    const double t = static_cast<double>(c.counts[v]);
    out.scores[v] = d < 2 ? 0.0 : t / static_cast<double>(d * (d - 1) / 2);
    sum += out.scores[v];
    triangle_sum += t;
  }
  out.average_clustering = sum / static_cast<double>(n);
  out.transitivity = c.s2 == 0 ? 0.0 : (triangle_sum + triangle_sum) / static_cast<double>(c.s2);
  out.witness.nodes_touched = n;
  out.witness.edges_scanned = c.total;
  return out;
}

double transitivity(const vko_classes::Graph& g) {
  const std::size_t n = g.node_map().size();
  if (n == 0) return 0.0;
  const NodeCensus c = node_census(g, n, false);
  if (c.s2 == 0) return 0.0;
  const double bd = static_cast<double>(3 * c.total);
  return (bd + bd) / static_cast<double>(c.s2);
}

}  // namespace vko_algorithms
