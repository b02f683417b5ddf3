// Triangle census, local clustering and transitivity over one chunked pass.
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <limits>
#include <memory>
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
  std::uint64_t edges = 0;            // entries of all rows

  RowView operator[](std::size_t r) const noexcept { return RowView(to.get() + rows[r].begin, rows[r].end - rows[r].begin); }
};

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
  for (const UpwardRows::Stretch& row : up.rows) up.edges += row.end - row.begin;
  return up;
}

// Per-node counts and the triangle total of one worker or a fold; `mark` is
// the worker's scratch (all zero between nodes).
struct CensusCounts {
  std::vector<std::uint64_t> counts;  // empty: all zero
  std::vector<std::uint8_t> mark;
  std::uint64_t total = 0;
};

CensusCounts join_counts(CensusCounts left, CensusCounts right) {
  if (left.counts.empty()) {
    right.total += left.total;
    return right;
  }
  if (!right.counts.empty())
    for (std::size_t i = 0; i < left.counts.size(); ++i) left.counts[i] += right.counts[i];
  left.total += right.total;
  return left;
}

// The triangles whose lowest rank is u: the pairs v, w of its upward row
// with w in v's upward row. Adds one to count[x] (by rank) for each rank x
// of each such triangle when `count` is given, and returns their number.
// The passes visit the ranks from the top down: the rows read for one rank
// are mostly those read for the ranks just above it, still in the cache.
std::uint64_t upward_census_node(const UpwardRows& up, std::size_t u, std::uint8_t* mark, std::uint64_t* count) {
  const RowView row = up[u];
  if (row.size() < 2) return 0;
  for (const std::uint32_t x : row) {
    mark[x] = 1;
    __builtin_prefetch(&up.rows[x]);
  }
  std::uint64_t found = 0;
  for (const std::uint32_t v : row) {
    std::uint64_t through_v = 0;
    if (count) {
      for (const std::uint32_t w : up[v])
        if (mark[w]) {
          ++count[w];
          ++through_v;
        }
      count[v] += through_v;
    } else {
      for (const std::uint32_t w : up[v]) through_v += mark[w];
    }
    found += through_v;
  }
  if (count) count[u] += found;
  for (const std::uint32_t x : row) mark[x] = 0;
  return found;
}

// Triangles through every node (by node index) and their total.
CensusCounts census(const UpwardRows& up, std::size_t n) {
  CensusCounts out = chunked_pass<CensusCounts>(
      n, 9,
      [&] {
        CensusCounts c;
        c.counts.assign(n, 0);
        c.mark.assign(n, 0);
        return c;
      },
      [&](CensusCounts& c, std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; ++i)
          c.total += upward_census_node(up, n - 1 - i, c.mark.data(), c.counts.data());
      },
      join_counts);
  std::vector<std::uint64_t> by_index(n, 0);
  if (!out.counts.empty())
    for (std::size_t v = 0; v < n; ++v) by_index[v] = out.counts[up.rank[v]];
  out.counts = std::move(by_index);
  return out;
}

}  // namespace

TrianglesResult triangles(const vko_classes::Graph& g) {
  const std::size_t n = g.node_map().size();
  TrianglesResult out;
  out.witness = {"triangle_count", "O(|V| * deg^2)", 0, 0, 0};
  if (n == 0) return out;
  const UpwardRows up = upward_rows(g.adjacency(), n);
  CensusCounts c = census(up, n);
  out.counts = std::move(c.counts);
  out.witness.nodes_touched = n;
  out.witness.edges_scanned = up.edges;
  return out;
}

ClusteringCoefficientResult clustering_coefficient(const vko_classes::Graph& g) {
  const std::size_t n = g.node_map().size();
  ClusteringCoefficientResult out;
  out.witness = {"clustering_coefficient", "O(|V| * d_max^2)", 0, 0, 0};
  if (n == 0) return out;
  const UpwardRows up = upward_rows(g.adjacency(), n);
  const CensusCounts c = census(up, n);
  const std::vector<std::uint64_t>& degree = up.degree;
  const std::uint64_t s2 = up.s2;
  out.scores.resize(n);
  double sum = -0.0;
  double triangle_sum = 0.0;
  for (std::size_t v = 0; v < n; ++v) {
    const std::uint64_t d = degree[v];
    const double t = static_cast<double>(c.counts[v]);
    out.scores[v] = d < 2 ? 0.0 : t / static_cast<double>(d * (d - 1) / 2);
    sum += out.scores[v];
    triangle_sum += t;
  }
  out.average_clustering = sum / static_cast<double>(n);
  out.transitivity = s2 == 0 ? 0.0 : (triangle_sum + triangle_sum) / static_cast<double>(s2);
  out.witness.nodes_touched = n;
  out.witness.edges_scanned = c.total;
  return out;
}

double transitivity(const vko_classes::Graph& g) {
  const std::size_t n = g.node_map().size();
  if (n == 0) return 0.0;
  const UpwardRows up = upward_rows(g.adjacency(), n);
  if (up.s2 == 0) return 0.0;
  struct Tally {
    std::vector<std::uint8_t> mark;
    std::uint64_t triangles = 0;
  };
  const std::uint64_t t = chunked_pass<Tally>(
                              n, 1, [&] { return Tally{std::vector<std::uint8_t>(n, 0), 0}; },
                              [&](Tally& tally, std::size_t lo, std::size_t hi) {
                                for (std::size_t i = lo; i < hi; ++i)
                                  tally.triangles += upward_census_node(up, n - 1 - i, tally.mark.data(), nullptr);
                              },
                              [](Tally a, Tally c) {
                                a.triangles += c.triangles;
                                return a;
                              })
                              .triangles;
  const double bd = static_cast<double>(3 * t);
  return (bd + bd) / static_cast<double>(up.s2);
}

}  // namespace vko_algorithms
