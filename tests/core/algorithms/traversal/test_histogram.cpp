// All-sources hop histograms: worked rows, serial against parallel, the
// wrap of the visit mark, and a plain BFS reference on seeded random rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "algorithms/traversal/traversal.hpp"

namespace vko_algorithms::testing {
namespace {

// Checks per-source hop histograms of a breadth-first search on small hand-made rows and on seeded
// random ones. Adjacency lists are packed into one targets array with offsets, and the tests run
// the all-sources call, the single-source call or both on them. A scratch must fit the node count
// and keeps its marks between searches, so reusing one is part of what is tested. Packing appends
// only row ends, so a default AllPairsBfsCsr has to hold the leading 0 already.
AllPairsBfsCsr csr_of(const std::vector<std::vector<std::size_t>>& lists) {
  AllPairsBfsCsr r;
  for (const auto& row : lists) {
    for (const std::size_t v : row) r.targets.push_back(static_cast<std::uint32_t>(v));
    r.offsets.push_back(r.targets.size());
  }
  return r;
}

// Each edge goes into both rows, so the rows are symmetric; repeats stay, and a self-loop enters
// its row twice. n must be at least 1, since n - 1 would wrap for 0.
AllPairsBfsCsr random_csr(std::uint32_t seed, std::size_t n, std::size_t m) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> pick(0, n - 1);
  std::vector<std::vector<std::size_t>> lists(n);
  for (std::size_t e = 0; e < m; ++e) {
    const std::size_t u = pick(rng), v = pick(rng);
    lists[u].push_back(v);
    lists[v].push_back(u);
  }
  return csr_of(lists);
}

using Row = BfsHistogramRow;
using H = std::vector<std::size_t>;

// Besides the histogram, the expected numbers match the row entries read until every node is
// reached or the rows run out, and the size of the widest level. From node 0 of the path 0 - 1 - 2
// that is 1 + 2 = 3 entries and width 1.
TEST(BfsHistogram, WorkedRows) {
  const auto rows_of = [](const AllPairsBfsCsr& r) {
    return all_sources_bfs_histograms(r, r.node_count());
  };
  EXPECT_EQ(rows_of(csr_of({{}})), (std::vector<Row>{{H{1}, 0, 1}}));
  // 0 - 1 - 2: source 2 stops at the first entry of 1's row.
  EXPECT_EQ(rows_of(csr_of({{1}, {0, 2}, {1}})),
            (std::vector<Row>{{H{1, 1, 1}, 3, 1}, {H{1, 2}, 2, 2}, {H{1, 1, 1}, 2, 1}}));
  // 0 - 1, 2 isolated: the second level's row is scanned without result.
  EXPECT_EQ(rows_of(csr_of({{1}, {0}, {}})),
            (std::vector<Row>{{H{1, 1}, 2, 1}, {H{1, 1}, 2, 1}, {H{1}, 0, 1}}));
  // Star, centre 0.
  const auto star = rows_of(csr_of({{1, 2, 3}, {0}, {0}, {0}}));
  EXPECT_EQ(star[0], (Row{H{1, 3}, 3, 3}));
  // Leaf 1 reads its own entry and all three of the centre's, 4 in total; leaf 3 meets the last
  // new node at the centre's second entry, so 1 + 2 = 3.
  EXPECT_EQ(star[1], (Row{H{1, 1, 2}, 4, 2}));
  EXPECT_EQ(star[3], (Row{H{1, 1, 2}, 3, 2}));
  EXPECT_TRUE(rows_of(AllPairsBfsCsr{}).empty());
}

TEST(BfsHistogram, ParallelRouteMatchesSerialAndReference) {
  const AllPairsBfsCsr r = random_csr(17, 900, 1200);
  const std::vector<Row> all = all_sources_bfs_histograms(r, r.node_count());
  ASSERT_EQ(all.size(), r.node_count());
  AllPairsBfsScratch scratch(r.node_count());
  for (std::size_t s = 0; s < r.node_count(); ++s) {
    ASSERT_EQ(all[s], all_pairs_bfs_histogram_source(scratch, r, s)) << s;
    // Reference levels from a plain BFS.
    std::vector<long> d(r.node_count(), -1);
    std::vector<std::size_t> queue{s};
    d[s] = 0;
    for (std::size_t h = 0; h < queue.size(); ++h) {
      for (std::size_t k = r.offsets[queue[h]]; k < r.offsets[queue[h] + 1]; ++k) {
        if (d[r.targets[k]] < 0) {
          d[r.targets[k]] = d[queue[h]] + 1;
          queue.push_back(r.targets[k]);
        }
      }
    }
    H expected;
    for (long x : d) {
      if (x < 0) continue;
      // Distances come in node order, not level order, so a far node may open several levels at
      // once; the skipped ones start at 0.
      if (expected.size() <= static_cast<std::size_t>(x)) expected.resize(x + 1, 0);
      ++expected[x];
    }
    EXPECT_EQ(all[s].histogram, expected) << s;
  }
}

TEST(BfsHistogram, MarkWrapClearsTheMarks) {
  const AllPairsBfsCsr r = csr_of({{1}, {0, 2}, {1}});
  AllPairsBfsScratch fresh(3);
  const Row expected = all_pairs_bfs_histogram_source(fresh, r, 1);
  AllPairsBfsScratch worn(3);
  worn.stamp = std::numeric_limits<std::uint32_t>::max() - 1;
  std::fill(worn.seen.begin(), worn.seen.end(), 1u);  // stale marks equal to the restart value
  EXPECT_EQ(all_pairs_bfs_histogram_source(worn, r, 1), expected);  // mark becomes max
  EXPECT_EQ(all_pairs_bfs_histogram_source(worn, r, 1), expected);  // wraps: cleared, mark 1
  EXPECT_EQ(worn.stamp, 1u);
  EXPECT_EQ(all_pairs_bfs_histogram_source(worn, r, 0), all_pairs_bfs_histogram_source(fresh, r, 0));
}

TEST(BfsHistogram, BrokenInputRaises) {
  const AllPairsBfsCsr r = csr_of({{1}, {0, 7}});
  AllPairsBfsScratch scratch(2);
  EXPECT_THROW(all_pairs_bfs_histogram_source(scratch, r, 5), std::out_of_range);
  AllPairsBfsScratch wrong(5);
  EXPECT_THROW(all_pairs_bfs_histogram_source(wrong, r, 0), std::out_of_range);
  AllPairsBfsCsr bad = csr_of({{1}, {0, 2}, {1}});
  // The targets are 1, 0, 2, 1, so index 1 is the first entry of row 1, the row that source 1
  // expands first.
  bad.targets[1] = 42;
  AllPairsBfsScratch s3(3);
  EXPECT_THROW(all_pairs_bfs_histogram_source(s3, bad, 1), std::out_of_range);
}

}  // namespace
}  // namespace vko_algorithms::testing
