// Hop distances from many sources: all pairs and dense length matrices, one
// stamped breadth-first search per source over compressed rows, serially or
// on the work-stealing pool.
#include <limits>
#include <new>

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

std::vector<std::int32_t> matrix_storage(std::size_t rows, std::size_t n) {
  return std::vector<std::int32_t>(checked_table_entries(rows, n, sizeof(std::int32_t)), kUnreachedHops);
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
    row[v] = h > static_cast<std::uint64_t>(kMaxHops) ? kMaxHops : static_cast<std::int32_t>(h);
  });
}

std::vector<std::int32_t> shortest_path_length_matrix_indexed_csr(
    const AllPairsBfsCsr& csr, std::size_t n, std::span<const std::size_t> sources,
    HopCutoff cutoff) {
  if (n == 0 || sources.empty()) return {};
  std::vector<std::int32_t> matrix = matrix_storage(sources.size(), n);
  const std::uint64_t work = saturating_product(sources.size(), csr.targets.size());
  const bool serial = sources.size() <= kMatrixSerialMaxSources ||
                      work < kMatrixParallelMinWork || (cutoff && *cutoff == 0);
  auto row_of = [&](std::size_t r) { return std::span<std::int32_t>(matrix.data() + r * n, n); };
  // Rows are disjoint: every piece writes only its own rows.
  for_pool_ranges(sources.size(), !serial, [&](std::size_t lo, std::size_t hi) {
    AllPairsBfsScratch scratch(n);
    for (std::size_t r = lo; r != hi; ++r) {
      shortest_path_length_matrix_source(scratch, csr, sources[r], cutoff, row_of(r));
    }
  });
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
