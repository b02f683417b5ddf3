// Hop-distance histograms of plain breadth-first searches from every source.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "algorithms/common/pool_ranges.hpp"
#include "algorithms/traversal/traversal.hpp"

namespace vko_algorithms {

// Searches level by level from one source and counts the nodes at each distance, the row entries
// examined and the largest level after the source. The scratch is reused between searches: start()
// must run first, and a node counts as seen when its entry equals the current stamp. The
// all-sources function gives each range of sources its own scratch and calls the single-source
// search once per source, storing each result at that source's index.
BfsHistogramRow all_pairs_bfs_histogram_source(AllPairsBfsScratch& scratch,
                                               const AllPairsBfsCsr& rows, std::size_t source) {
  const std::size_t n = rows.node_count();
  if (scratch.seen.size() != n || source >= n) {
    throw std::out_of_range("hop histogram: source or scratch outside the rows");
  }
  scratch.start();
  const std::uint32_t mark = scratch.stamp;
  std::vector<std::uint32_t>& current = scratch.current;
  std::vector<std::uint32_t>& next = scratch.next;
  scratch.seen[source] = mark;
  current.push_back(static_cast<std::uint32_t>(source));

  BfsHistogramRow row;
  row.histogram.push_back(1);
  if (n < 2) return row;
  std::size_t reached = 1;
  bool all_found = false;
  while (!all_found) {
    next.clear();
    for (const std::uint32_t v : current) {
      const std::size_t b = rows.offsets[v];
      const std::size_t e = rows.offsets[v + 1];
      if (b > e || e > rows.targets.size()) {
        throw std::out_of_range("hop histogram: row outside the targets");
      }
      for (std::size_t k = b; k < e; ++k) {
        const std::size_t u = rows.targets[k];
        if (u >= n) throw std::out_of_range("hop histogram: row entry outside the nodes");
        if (scratch.seen[u] == mark) continue;
        scratch.seen[u] = mark;
        next.push_back(static_cast<std::uint32_t>(u));
        // Entries are counted up to and including the last one read: a row spanning 10 to 20 that
        // completes the search at k = 12 adds 3, not 10.
        if (++reached == n) {
          // Every node is found: the rest of this level is not examined.
          row.edges_scanned += k - b + 1;
          all_found = true;
          break;
        }
      }
      // This leaves the level, not the search: `next` holds the final level and must still be
      // added to the histogram below.
      if (all_found) break;
      row.edges_scanned += e - b;
    }
    if (next.empty()) break;
    row.histogram.push_back(next.size());
    row.peak_frontier = std::max(row.peak_frontier, next.size());
    current.swap(next);
  }
  return row;
}

std::vector<BfsHistogramRow> all_sources_bfs_histograms(const AllPairsBfsCsr& rows,
                                                        std::size_t n) {
  const std::size_t nodes = rows.node_count();
  n = std::min(n, nodes);
  std::vector<BfsHistogramRow> out(n);
  const std::size_t entries = rows.targets.size();
  // The division guards the product against overflow, and the zero test guards the division. With
  // 200 sources, 1,000 entries make 200,000, below the bound, so the flag passed on is false;
  // 2,000 entries make it true.
  const bool product_small =
      entries == 0 || n <= std::numeric_limits<std::size_t>::max() / entries
          ? n * entries < 262'144
          : false;
  for_pool_ranges(n, !(n < 128 || product_small), [&](std::size_t lo, std::size_t hi) {
    AllPairsBfsScratch scratch(nodes);
    for (std::size_t s = lo; s < hi; ++s) out[s] = all_pairs_bfs_histogram_source(scratch, rows, s);
  });
  return out;
}

}  // namespace vko_algorithms
