// Hop distances from many sources: all pairs, one stamped breadth-first
// search per source, and dense length matrices, up to 64 sources searched at
// once with one bit each; over compressed rows, serially or on the
// work-stealing pool.
#include <algorithm>
#include <bit>
#include <limits>
#include <new>

#include <tbb/task_arena.h>

#include "algorithms/common/pool_ranges.hpp"
#include "algorithms/common/table_size.hpp"
#include "algorithms/unweighted/uw_internal.hpp"

namespace vko_algorithms {
namespace {

constexpr std::uint32_t kMaxStamp = std::numeric_limits<std::uint32_t>::max();
constexpr std::int32_t kMaxHops = std::numeric_limits<std::int32_t>::max();

template <class Rows>
AllPairsBfsCsr compress(std::size_t n, Rows rows) {
  AllPairsBfsCsr csr;
  csr.offsets.reserve(n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    const auto row = rows(i);
    csr.targets.insert(csr.targets.end(), row.begin(), row.end());
    csr.offsets.push_back(csr.targets.size());
  }
  return csr;
}

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

// The search shared by the matrix row and the (node, distance) row:
// visit(v, h) for every node reached at depth h >= 1, in discovery order.
// Stops as soon as all n nodes are reached. A node without a compressed row
// has no neighbours; a source not below n reaches nothing.
template <class Visit>
void stamped_search(AllPairsBfsScratch& scratch, const AllPairsBfsCsr& csr, std::size_t source,
                    HopCutoff cutoff, Visit&& visit) {
  const std::size_t n = scratch.seen.size();
  const std::size_t rows = csr.node_count();
  scratch.start();
  if (source >= n) return;
  const std::uint32_t stamp = scratch.stamp;
  scratch.seen[source] = stamp;
  scratch.current.push_back(static_cast<std::uint32_t>(source));
  if (cutoff && *cutoff == 0) return;
  std::size_t reached = 1;
  if (reached == n) return;
  for (std::uint64_t h = 1;; ++h) {
    const auto& level = scratch.current;
    for (std::size_t i = 0; i < level.size(); ++i) {
      // Overlap the misses of the rows to come (offsets far ahead, targets
      // near ahead).
      if (i + 8 < level.size() && level[i + 8] < rows) {
        __builtin_prefetch(csr.offsets.data() + level[i + 8]);
      }
      if (i + 4 < level.size() && level[i + 4] < rows) {
        __builtin_prefetch(csr.targets.data() + csr.offsets[level[i + 4]]);
      }
      const std::uint32_t u = level[i];
      if (u >= rows) continue;
      for (const std::uint32_t v : csr.row(u)) {
        if (v >= n || scratch.seen[v] == stamp) continue;
        scratch.seen[v] = stamp;
        visit(v, h);
        scratch.next.push_back(v);
        if (++reached == n) return;
      }
    }
    scratch.current.swap(scratch.next);
    scratch.next.clear();
    if (scratch.current.empty() || (cutoff && h >= *cutoff)) return;
  }
}

std::int32_t saturated_hops(std::uint64_t h) noexcept {
  return h > static_cast<std::uint64_t>(kMaxHops) ? kMaxHops : static_cast<std::int32_t>(h);
}

// Sources searched together: one bit of a 64-bit word each.
constexpr std::size_t kBatchWidth = 64;

// State of one batch search after another over n nodes: per node the sources
// that have reached it, that reach it at the level being expanded, and that
// reach it at the next one; the nodes of the level being expanded and the
// nodes the next level touches. `next` is all zero between levels.
struct BatchScratch {
  explicit BatchScratch(std::size_t n) : seen(n), visit(n), next(n, 0) {
    level.reserve(n);
    touched.reserve(n);
  }
  std::vector<std::uint64_t> seen;
  std::vector<std::uint64_t> visit;
  std::vector<std::uint64_t> next;
  std::vector<std::uint32_t> level;
  std::vector<std::uint32_t> touched;
};

// The matrix rows of up to 64 sources at once (a multi-source breadth-first
// search: a level is expanded once for every source that reaches its node at
// that depth, rather than once per source). `rows` holds sources.size() rows
// of n entries, written whole. Hop distances are unique, so the rows equal
// one plain search per source whatever the sources searched together.
void search_batch(BatchScratch& s, const AllPairsBfsCsr& csr, std::size_t n,
                  std::span<const std::size_t> sources, HopCutoff cutoff, std::int32_t* rows) {
  std::fill(rows, rows + sources.size() * n, kUnreachedHops);
  std::fill(s.seen.begin(), s.seen.end(), 0);
  std::fill(s.visit.begin(), s.visit.end(), 0);
  s.level.clear();
  // (source, node) pairs reached so far and in all: the search stops as soon
  // as every source has reached every node.
  std::uint64_t reached = 0;
  std::uint64_t all = 0;
  for (std::size_t r = 0; r < sources.size(); ++r) {
    const std::size_t source = sources[r];
    if (source >= n) continue;
    ++reached;
    all += n;
    rows[r * n + source] = 0;
    if (s.visit[source] == 0) s.level.push_back(static_cast<std::uint32_t>(source));
    s.seen[source] |= std::uint64_t{1} << r;
    s.visit[source] |= std::uint64_t{1} << r;
  }
  const std::size_t with_rows = csr.node_count();
  for (std::uint64_t h = 1; !s.level.empty() && reached < all && !(cutoff && h > *cutoff); ++h) {
    s.touched.clear();
    for (std::size_t i = 0; i < s.level.size() && reached < all; ++i) {
      if (i + 4 < s.level.size() && s.level[i + 4] < with_rows) {
        __builtin_prefetch(csr.targets.data() + csr.offsets[s.level[i + 4]]);
      }
      const std::uint32_t u = s.level[i];
      const std::uint64_t bits = s.visit[u];
      s.visit[u] = 0;
      if (u >= with_rows) continue;
      for (const std::uint32_t v : csr.row(u)) {
        if (v >= n) continue;
        const std::uint64_t fresh = bits & ~s.seen[v] & ~s.next[v];
        if (fresh == 0) continue;
        if (s.next[v] == 0) s.touched.push_back(v);
        s.next[v] |= fresh;
        reached += static_cast<std::uint64_t>(std::popcount(fresh));
        if (reached == all) break;
      }
    }
    s.level.clear();
    const std::int32_t d = saturated_hops(h);
    for (const std::uint32_t v : s.touched) {
      std::uint64_t fresh = s.next[v];
      s.next[v] = 0;
      s.seen[v] |= fresh;
      s.visit[v] = fresh;
      s.level.push_back(v);
      for (; fresh != 0; fresh &= fresh - 1) rows[static_cast<std::size_t>(std::countr_zero(fresh)) * n + v] = d;
    }
  }
}

// Sources per batch: 64, fewer when that leaves the pool's threads too few
// batches to share (at least two each), never fewer than 8.
std::size_t batch_width(std::size_t sources, bool parallel) {
  if (!parallel) return kBatchWidth;
  const std::size_t threads = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  const std::size_t even = (sources + 2 * threads - 1) / (2 * threads);
  return std::clamp<std::size_t>(even, 8, kBatchWidth);
}

}  // namespace

AllPairsBfsCsr AllPairsBfsCsr::of(const Graph& g) {
  return compress(g.node_count(), uw_detail::forward_rows(g));
}

AllPairsBfsCsr AllPairsBfsCsr::of(const DiGraph& g) {
  return compress(g.node_count(), uw_detail::forward_rows(g));
}

AllPairsBfsCsr AllPairsBfsCsr::of_predecessors(const DiGraph& g) {
  return compress(g.node_count(), uw_detail::reverse_rows(g));
}

AllPairsBfsScratch::AllPairsBfsScratch(std::size_t n) : seen(n, 0) {
  current.reserve(n);
  next.reserve(n);
}

void AllPairsBfsScratch::start() noexcept {
  if (stamp == kMaxStamp) {
    std::fill(seen.begin(), seen.end(), 0U);
    stamp = 1;
  } else {
    ++stamp;
  }
  current.clear();
  next.clear();
}

void shortest_path_length_matrix_source(AllPairsBfsScratch& scratch, const AllPairsBfsCsr& csr,
                                        std::size_t source, HopCutoff cutoff,
                                        std::span<std::int32_t> row) {
  if (source >= row.size()) return;
  row[source] = 0;
  stamped_search(scratch, csr, source, cutoff, [&](std::uint32_t v, std::uint64_t h) {
    row[v] = saturated_hops(h);
  });
}

void shortest_path_length_matrix_into(const AllPairsBfsCsr& csr, std::size_t n,
                                      std::span<const std::size_t> sources, HopCutoff cutoff,
                                      std::span<std::int32_t> out) {
  if (n == 0 || sources.empty()) return;
  const std::uint64_t work = saturating_product(sources.size(), csr.targets.size());
  const bool serial = sources.size() <= kMatrixSerialMaxSources ||
                      work < kMatrixParallelMinWork || (cutoff && *cutoff == 0);
  auto row_of = [&](std::size_t r) { return out.subspan(r * n, n); };
  if (sources.size() <= kMatrixSerialMaxSources || n > kMatrixBatchMaxNodes) {
    // Rows are disjoint: every piece writes only its own rows.
    for_pool_ranges(sources.size(), !serial, [&](std::size_t lo, std::size_t hi) {
      AllPairsBfsScratch scratch(n);
      for (std::size_t r = lo; r != hi; ++r) {
        std::fill(row_of(r).begin(), row_of(r).end(), kUnreachedHops);
        shortest_path_length_matrix_source(scratch, csr, sources[r], cutoff, row_of(r));
      }
    });
    return;
  }
  const std::size_t width = batch_width(sources.size(), pool_allowed(!serial));
  const std::size_t batches = (sources.size() + width - 1) / width;
  // Batches are disjoint runs of rows: every piece writes only its own.
  for_pool_ranges(batches, !serial, [&](std::size_t lo, std::size_t hi) {
    BatchScratch scratch(n);
    for (std::size_t b = lo; b != hi; ++b) {
      const std::size_t first = b * width;
      const std::size_t count = std::min(width, sources.size() - first);
      search_batch(scratch, csr, n, sources.subspan(first, count), cutoff, out.data() + first * n);
    }
  });
}

std::vector<std::int32_t> shortest_path_length_matrix_indexed_csr(
    const AllPairsBfsCsr& csr, std::size_t n, std::span<const std::size_t> sources,
    HopCutoff cutoff) {
  if (n == 0 || sources.empty()) return {};
  std::vector<std::int32_t> matrix(checked_table_entries(sources.size(), n, sizeof(std::int32_t)));
  shortest_path_length_matrix_into(csr, n, sources, cutoff, matrix);
  return matrix;
}

std::vector<std::int32_t> shortest_path_length_matrix_indexed(const Graph& g,
                                                              std::span<const std::size_t> sources,
                                                              HopCutoff cutoff) {
  const std::size_t n = g.node_count();
  if (n == 0 || sources.empty()) return {};
  checked_table_entries(sources.size(), n, sizeof(std::int32_t));
  return shortest_path_length_matrix_indexed_csr(AllPairsBfsCsr::of(g), n, sources, cutoff);
}

std::vector<std::int32_t> shortest_path_length_matrix_directed_indexed(
    const DiGraph& g, std::span<const std::size_t> sources, HopCutoff cutoff) {
  const std::size_t n = g.node_count();
  if (n == 0 || sources.empty()) return {};
  checked_table_entries(sources.size(), n, sizeof(std::int32_t));
  return shortest_path_length_matrix_indexed_csr(AllPairsBfsCsr::of(g), n, sources, cutoff);
}

void shortest_path_length_matrix_into(const Graph& g, std::span<const std::size_t> sources,
                                      HopCutoff cutoff, std::span<std::int32_t> out) {
  shortest_path_length_matrix_into(AllPairsBfsCsr::of(g), g.node_count(), sources, cutoff, out);
}

void shortest_path_length_matrix_directed_into(const DiGraph& g, std::span<const std::size_t> sources,
                                               HopCutoff cutoff, std::span<std::int32_t> out) {
  shortest_path_length_matrix_into(AllPairsBfsCsr::of(g), g.node_count(), sources, cutoff, out);
}

AllPairsHopRow all_pairs_bfs_source(AllPairsBfsScratch& scratch, const AllPairsBfsCsr& csr,
                                    std::size_t source, HopCutoff cutoff) {
  AllPairsHopRow out{source, {}};
  if (source >= scratch.seen.size()) return out;
  out.second.emplace_back(static_cast<std::uint32_t>(source), 0U);
  stamped_search(scratch, csr, source, cutoff, [&](std::uint32_t v, std::uint64_t h) {
    out.second.emplace_back(v, static_cast<std::uint32_t>(h));
  });
  return out;
}

std::vector<AllPairsHopRow> all_pairs_shortest_path_length_indexed_csr(const AllPairsBfsCsr& csr,
                                                                       std::size_t n,
                                                                       HopCutoff cutoff) {
  std::vector<AllPairsHopRow> out(n);
  const std::uint64_t work = saturating_product(n, csr.targets.size());
  const bool parallel = n >= kAllPairsParallelMinNodes && !(cutoff && *cutoff == 0) &&
                        work >= kAllPairsParallelMinWork;
  // Every source writes only its own slot.
  for_pool_ranges(n, parallel, [&](std::size_t lo, std::size_t hi) {
    AllPairsBfsScratch scratch(n);
    for (std::size_t i = lo; i != hi; ++i) out[i] = all_pairs_bfs_source(scratch, csr, i, cutoff);
  });
  return out;
}

std::vector<AllPairsHopRow> all_pairs_shortest_path_length_indexed(const Graph& g,
                                                                   HopCutoff cutoff) {
  return all_pairs_shortest_path_length_indexed_csr(AllPairsBfsCsr::of(g), g.node_count(), cutoff);
}

std::vector<AllPairsHopRow> all_pairs_shortest_path_length_directed_indexed(const DiGraph& g,
                                                                            HopCutoff cutoff) {
  return all_pairs_shortest_path_length_indexed_csr(AllPairsBfsCsr::of(g), g.node_count(), cutoff);
}

}  // namespace vko_algorithms
