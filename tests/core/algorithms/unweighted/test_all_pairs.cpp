// All-pairs hop distances and dense length matrices: worked examples, the
// serial and parallel runs against a plain search, thread-count independence
// and the size check before any search.
#include <oneapi/tbb/task_arena.h>

#include <functional>
#include <new>
#include <string_view>
#include <type_traits>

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

std::string_view name_at(const Graph& g, std::size_t i) { return g.node_name(i); }
std::string_view name_at(const DiGraph& g, std::size_t i) { return g.node_key(i); }

// A plain per-source search gives the row the kernels must produce (a source
// outside the graph a row of -1).
template <class G>
Matrix oracle_matrix(const G& g, const Sources& sources, HopCutoff cutoff) {
  const std::size_t n = g.node_count();
  Matrix out(sources.size() * n, -1);
  for (std::size_t r = 0; r < sources.size(); ++r) {
    if (sources[r] >= n) continue;
    for (const auto& [key, d] : bfs_oracle(g, std::string(name_at(g, sources[r])))) {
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

// Sources searched together (up to 64 at once, in batches whose width
// follows the pool's size) against one plain search per source: repeated
// sources across batch ends, sources outside the graph, cutoffs, a dense
// graph where every source reaches every node early in a level, a directed
// graph, and a graph too large for batches. The rows written into a buffer
// of other contents are the same, whatever the number of threads.
TEST(UnweightedAllPairs, BatchedMatrixMatchesOracle) {
  Sources many;
  for (std::size_t i = 0; i < 150; ++i) many.push_back((i * 37) % 90);
  many.insert(many.begin() + 63, {5, 5, 5, 1000});  // repeats and an outsider around the first batch end
  std::vector<E> dense;
  for (int u = 0; u < 40; ++u) {
    for (int v = u + 1; v < 40; ++v) {
      if ((u * 7 + v * 3) % 4 != 0) dense.push_back({std::to_string(u), std::to_string(v)});
    }
  }
  std::vector<E> long_path;
  const int long_n = static_cast<int>(kMatrixBatchMaxNodes) + 10;
  for (int i = 0; i + 1 < long_n; ++i) long_path.push_back({std::to_string(i), std::to_string(i + 1)});
  const Graph sparse = ugraph(random_int_edges(11, 90, 120), int_nodes(90));
  const Graph packed = ugraph(dense, int_nodes(40));
  const DiGraph arcs = dgraph(random_int_edges(12, 90, 200), int_nodes(90));
  const Graph path = ugraph(long_path);
  struct Case {
    const char* name;
    std::function<Matrix(const Sources&, HopCutoff)> run;
    std::function<Matrix(const Sources&, HopCutoff)> want;
    Sources sources;
  };
  auto into = [](auto& g) {
    return [&g](const Sources& sources, HopCutoff cutoff) {
      Matrix out(sources.size() * g.node_count(), 7);
      if constexpr (std::is_same_v<std::decay_t<decltype(g)>, DiGraph>) {
        shortest_path_length_matrix_directed_into(g, sources, cutoff, out);
      } else {
        shortest_path_length_matrix_into(g, sources, cutoff, out);
      }
      return out;
    };
  };
  auto oracle = [](auto& g) {
    return [&g](const Sources& sources, HopCutoff cutoff) { return oracle_matrix(g, sources, cutoff); };
  };
  const Case cases[] = {
      {"sparse", into(sparse), oracle(sparse), many},
      {"sparse, four sources", into(sparse), oracle(sparse), Sources{3, 3, 89, 2000}},
      {"dense", into(packed), oracle(packed), Sources(many.begin(), many.begin() + 70)},
      {"directed", into(arcs), oracle(arcs), many},
      {"too large for batches", into(path), oracle(path), Sources{0, 5, 40000, 33000, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (HopCutoff cutoff : {HopCutoff{}, HopCutoff{0}, HopCutoff{1}, HopCutoff{3}}) {
      const Matrix want = c.want(c.sources, cutoff);
      for (int threads : {1, 3, 8}) {
        tbb::task_arena arena(threads);
        Matrix got;
        arena.execute([&] { got = c.run(c.sources, cutoff); });
        EXPECT_EQ(got, want) << threads << " threads";
      }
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
