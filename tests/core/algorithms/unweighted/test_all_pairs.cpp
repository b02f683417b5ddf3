// All-pairs hop distances and dense length matrices: worked examples, the
// serial and parallel runs against a plain search, thread-count independence
// and the size check before any search.
#include <oneapi/tbb/task_arena.h>

#include <new>

#include "uw_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

using Matrix = std::vector<std::int32_t>;
using Sources = std::vector<std::size_t>;
using Row = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

TEST(UnweightedAllPairs, MatrixExamples) {
  // 0 - 1 - 2 - 3, and an isolated 4.
  const Graph path = ugraph({{"0", "1"}, {"1", "2"}, {"2", "3"}}, {"0", "1", "2", "3", "4"});
  EXPECT_EQ(shortest_path_length_matrix_indexed(path, Sources{0, 3}, std::nullopt),
            (Matrix{0, 1, 2, 3, -1, 3, 2, 1, 0, -1}));
  EXPECT_EQ(shortest_path_length_matrix_indexed(path, Sources{0}, 2), (Matrix{0, 1, 2, -1, -1}));
  EXPECT_EQ(shortest_path_length_matrix_indexed(path, Sources{1, 1}, 0),
            (Matrix{-1, 0, -1, -1, -1, -1, 0, -1, -1, -1}));
  EXPECT_TRUE(shortest_path_length_matrix_indexed(path, Sources{}, std::nullopt).empty());
  EXPECT_TRUE(shortest_path_length_matrix_indexed(ugraph({}), Sources{}, std::nullopt).empty());
  // A source index outside the graph reaches nothing (never a crash).
  EXPECT_EQ(shortest_path_length_matrix_indexed(path, Sources{7, 0}, 1),
            (Matrix{-1, -1, -1, -1, -1, 0, 1, -1, -1, -1}));
  // 0 -> 1 and an isolated 2.
  const DiGraph arc = dgraph({{"0", "1"}}, {"0", "1", "2"});
  EXPECT_EQ(shortest_path_length_matrix_directed_indexed(arc, Sources{0, 1, 2}, std::nullopt),
            (Matrix{0, 1, -1, -1, 0, -1, -1, -1, 0}));
}

TEST(UnweightedAllPairs, RowExamples) {
  const Graph two = ugraph({}, {"a", "b"});
  EXPECT_EQ(all_pairs_shortest_path_length_indexed(two, std::nullopt),
            (std::vector<AllPairsHopRow>{{0, Row{{0, 0}}}, {1, Row{{1, 0}}}}));
  // Square 0-1, 0-2, 1-3, 2-3 with cutoff 1: the source and its row.
  const Graph sq = ugraph({{"0", "1"}, {"0", "2"}, {"1", "3"}, {"2", "3"}});
  const auto rows = all_pairs_shortest_path_length_indexed(sq, 1);
  EXPECT_EQ(rows[0], (AllPairsHopRow{0, Row{{0, 0}, {1, 1}, {2, 1}}}));
  EXPECT_EQ(rows[3], (AllPairsHopRow{3, Row{{3, 0}, {1, 1}, {2, 1}}}));
  const DiGraph arc = dgraph({{"0", "1"}});
  EXPECT_EQ(all_pairs_shortest_path_length_directed_indexed(arc, std::nullopt),
            (std::vector<AllPairsHopRow>{{0, Row{{0, 0}, {1, 1}}}, {1, Row{{1, 0}}}}));
}

// A plain per-source search gives the row the kernels must produce.
Matrix oracle_matrix(const Graph& g, const Sources& sources, HopCutoff cutoff) {
  const std::size_t n = g.node_count();
  Matrix out(sources.size() * n, -1);
  for (std::size_t r = 0; r < sources.size(); ++r) {
    for (const auto& [key, d] : bfs_oracle(g, std::string(g.node_name(sources[r])))) {
      if (!cutoff || d <= *cutoff) out[r * n + *g.node_index(key)] = static_cast<std::int32_t>(d);
    }
  }
  return out;
}

Graph cycle(int n) {
  std::vector<E> edges;
  for (int i = 0; i < n; ++i) edges.push_back({std::to_string(i), std::to_string((i + 1) % n)});
  return ugraph(edges);
}

// A cycle of 1000 nodes (2000 row entries) takes the pool for all pairs and
// for a matrix of all sources; a cycle of 100 nodes stays serial. Both agree
// with a plain search, and the pool's results do not depend on its size.
TEST(UnweightedAllPairs, SerialAndParallelRunsAgree) {
  for (int n : {100, 1000}) {
    SCOPED_TRACE(n);
    const Graph g = cycle(n);
    Sources all(n);
    for (int i = 0; i < n; ++i) all[i] = i;
    for (HopCutoff cutoff : {HopCutoff{}, HopCutoff{7}}) {
      const Matrix want = oracle_matrix(g, all, cutoff);
      Matrix at[2];
      std::vector<AllPairsHopRow> rows_at[2];
      int k = 0;
      for (int threads : {1, 8}) {
        tbb::task_arena arena(threads);
        arena.execute([&] {
          at[k] = shortest_path_length_matrix_indexed(g, all, cutoff);
          rows_at[k] = all_pairs_shortest_path_length_indexed(g, cutoff);
        });
        ++k;
      }
      EXPECT_EQ(at[0], want);
      EXPECT_EQ(at[1], want);
      EXPECT_EQ(rows_at[0], rows_at[1]);
      for (const auto& [source, row] : rows_at[0]) {
        for (const auto& [node, d] : row) EXPECT_EQ(want[source * n + node], static_cast<int>(d));
      }
    }
  }
}

TEST(UnweightedAllPairs, RandomGraphsMatchOracle) {
  for (std::uint32_t seed = 3; seed < 7; ++seed) {
    const int n = 60;
    const Graph g = ugraph(random_int_edges(seed, n, 90), int_nodes(n));
    const Sources sources{0, 5, 5, 17, 59, 33};
    for (HopCutoff cutoff : {HopCutoff{}, HopCutoff{0}, HopCutoff{2}}) {
      EXPECT_EQ(shortest_path_length_matrix_indexed(g, sources, cutoff),
                oracle_matrix(g, sources, cutoff));
    }
  }
}

TEST(UnweightedAllPairs, StampWrapClearsTheMarks) {
  const AllPairsBfsCsr csr = AllPairsBfsCsr::of(ugraph({{"0", "1"}}, {"0", "1", "2"}));
  AllPairsBfsScratch scratch(3);
  scratch.stamp = 4294967294U;
  std::vector<std::int32_t> row(3, -1);
  shortest_path_length_matrix_source(scratch, csr, 0, std::nullopt, row);  // stamp at the top
  EXPECT_EQ(row, (Matrix{0, 1, -1}));
  std::fill(row.begin(), row.end(), -1);
  shortest_path_length_matrix_source(scratch, csr, 2, std::nullopt, row);  // wraps to 1
  EXPECT_EQ(scratch.stamp, 1U);
  EXPECT_EQ(row, (Matrix{-1, -1, 0}));
}

// A matrix that cannot be had fails with std::bad_alloc before any row is
// read or searched.
TEST(UnweightedAllPairs, OversizedMatrixThrowsBadAlloc) {
  const AllPairsBfsCsr empty;  // never reached: the size is checked first
  const Sources sources(1 << 16, 0);
  EXPECT_THROW(shortest_path_length_matrix_indexed_csr(empty, std::size_t{1} << 40, sources,
                                                       std::nullopt),
               std::bad_alloc);
  EXPECT_THROW(shortest_path_length_matrix_indexed_csr(empty, std::size_t{1} << 62, sources,
                                                       std::nullopt),
               std::bad_alloc);
}

}  // namespace
}  // namespace vko_algorithms::testing
