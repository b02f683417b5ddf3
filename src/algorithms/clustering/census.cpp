// Triangle census, local clustering and transitivity over one chunked pass.
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <limits>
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
// so all scratch stays within 2^28 bytes. The census routines find each
// triangle at its smallest index, so the work per index falls steeply with
// the index: equal contiguous ranges would leave one worker with most of it.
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
  // Blocks small enough to even out the falling work, large enough to keep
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

// Per-node counts and the summed census counter of one worker or a fold;
// `mark` is the worker's scratch (all zero between nodes).
struct CensusCounts {
  std::vector<std::uint64_t> counts;  // empty: all zero
  std::vector<std::uint8_t> mark;
  std::uint64_t counter = 0;
};

CensusCounts join_counts(CensusCounts left, CensusCounts right) {
  if (left.counts.empty()) {
    right.counter += left.counter;
    return right;
  }
  if (!right.counts.empty())
    for (std::size_t i = 0; i < left.counts.size(); ++i) left.counts[i] += right.counts[i];
  left.counter += right.counter;
  return left;
}

template <auto CensusNode>
CensusCounts census(const vko_classes::Graph& g, std::size_t n) {
  CensusCounts out = chunked_pass<CensusCounts>(
      n, 9,
      [&] {
        CensusCounts c;
        c.counts.assign(n, 0);
        c.mark.assign(n, 0);
        return c;
      },
      [&](CensusCounts& c, std::size_t lo, std::size_t hi) {
        for (std::size_t u = lo; u < hi; ++u) CensusNode(g, u, c.counts.data(), c.mark.data(), c.counter);
      },
      join_counts);
  if (out.counts.empty()) out.counts.assign(n, 0);
  return out;
}

// The wedge scan shared by both census routines and the transitivity pass:
// hit(v, w) for every v in row(u) with u < v and w in row(v) with v < w and
// mark[w] set; each_v() before each such v's tests.
template <class EachV, class Hit>
void scan_wedges(const FlatRows& rows, std::size_t u, RowView row_u, const std::uint8_t* mark, EachV&& each_v,
                 Hit&& hit) {
  for (const std::uint32_t v : row_u) {
    if (v <= u) continue;
    each_v();
    if (v >= rows.size()) continue;
    for (const std::uint32_t w : rows[v])
      if (w > v && mark[w]) hit(v, w);
  }
}

// Reduced degrees (self-loop left out) and S2 = sum of d'(d' - 1).
std::pair<std::vector<std::uint64_t>, std::uint64_t> reduced_degrees(const FlatRows& rows, std::size_t n) {
  std::vector<std::uint64_t> d(n, 0);
  std::uint64_t s2 = 0;
  for (std::size_t v = 0; v < n && v < rows.size(); ++v) {
    std::uint64_t k = 0;
    for (const std::uint32_t x : rows[v]) k += x != v;
    d[v] = k;
    if (k > 0) s2 += k * (k - 1);
  }
  return {std::move(d), s2};
}

}  // namespace

void clustering_census_node(const vko_classes::Graph& g, std::size_t u, std::uint64_t* count, std::uint8_t* mark,
                            std::uint64_t& counter) {
  const FlatRows& rows = g.adjacency();
  if (u >= rows.size() || rows[u].empty()) return;
  const RowView row = rows[u];
  for (const std::uint32_t x : row)
    if (x != u) mark[x] = 1;
  scan_wedges(rows, u, row, mark, [] {}, [&](std::uint32_t v, std::uint32_t w) {
    ++count[u];
    ++count[v];
    ++count[w];
    ++counter;
  });
  for (const std::uint32_t x : row)
    if (x != u) mark[x] = 0;
}

void triangles_census_node(const vko_classes::Graph& g, std::size_t u, std::uint64_t* count, std::uint8_t* mark,
                           std::uint64_t& counter) {
  const FlatRows& rows = g.adjacency();
  if (u >= rows.size() || rows[u].empty()) return;
  const RowView row = rows[u];
  for (const std::uint32_t x : row) mark[x] = 1;
  scan_wedges(rows, u, row, mark, [&] { ++counter; }, [&](std::uint32_t v, std::uint32_t w) {
    ++count[u];
    ++count[v];
    ++count[w];
  });
  for (const std::uint32_t x : row) mark[x] = 0;
}

TrianglesResult triangles(const vko_classes::Graph& g) {
  const std::size_t n = g.node_map().size();
  TrianglesResult out;
  out.witness = {"triangle_count", "O(|V| * deg^2)", 0, 0, 0};
  if (n == 0) return out;
  CensusCounts c = census<&triangles_census_node>(g, n);
  out.counts = std::move(c.counts);
  out.witness.nodes_touched = n;
  out.witness.edges_scanned = c.counter;
  return out;
}

ClusteringCoefficientResult clustering_coefficient(const vko_classes::Graph& g) {
  const std::size_t n = g.node_map().size();
  ClusteringCoefficientResult out;
  out.witness = {"clustering_coefficient", "O(|V| * d_max^2)", 0, 0, 0};
  if (n == 0) return out;
  const auto [degree, s2] = reduced_degrees(g.adjacency(), n);
  const CensusCounts c = census<&clustering_census_node>(g, n);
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
  out.witness.edges_scanned = c.counter;
  return out;
}

double transitivity(const vko_classes::Graph& g) {
  const std::size_t n = g.node_map().size();
  if (n == 0) return 0.0;
  const FlatRows& rows = g.adjacency();
  const std::uint64_t s2 = reduced_degrees(rows, n).second;
  if (s2 == 0) return 0.0;
  struct Tally {
    std::vector<std::uint8_t> mark;
    std::uint64_t tally = 0;
  };
  const std::uint64_t b = chunked_pass<Tally>(
                              n, 1, [&] { return Tally{std::vector<std::uint8_t>(n, 0), 0}; },
                              [&](Tally& t, std::size_t lo, std::size_t hi) {
                                std::uint8_t* mark = t.mark.data();
                                for (std::size_t j = lo; j < hi && j < rows.size(); ++j) {
                                  const RowView row = rows[j];
                                  for (const std::uint32_t x : row)
                                    if (x != j) mark[x] = 1;
                                  scan_wedges(rows, j, row, mark, [] {},
                                              [&](std::uint32_t, std::uint32_t) { t.tally += 3; });
                                  for (const std::uint32_t x : row)
                                    if (x != j) mark[x] = 0;
                                }
                              },
                              [](Tally a, Tally c) {
                                a.tally += c.tally;
                                return a;
                              })
                              .tally;
  const double bd = static_cast<double>(b);
  return (bd + bd) / static_cast<double>(s2);
}

}  // namespace vko_algorithms
