// Long chains: every enumeration and search keeps its own stack, so depth is
// bounded by memory, not by the call stack.
#include "uw_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

// 0 - 1 - 2 - ... - (n - 1)
template <class G>
G chain(int n) {
  G g(CompatibilityMode::strict);
  std::vector<std::pair<std::string, std::string>> edges;
  // A chain of n nodes takes n - 1 edges: chain(4) yields 0-1, 1-2 and 2-3. Nodes come only from
  // these pairs, so an n of 0 or 1 gives a store without nodes.
  for (int i = 0; i + 1 < n; ++i) edges.emplace_back(std::to_string(i), std::to_string(i + 1));
  g.extend_edges_unrecorded(std::span<const std::pair<std::string, std::string>>(edges));
  return g;
}

TEST(UnweightedDeep, LongChains) {
  const int n = 200'000;
  const std::string first = "0", last = std::to_string(n - 1);
  const Graph g = chain<Graph>(n);
  const DiGraph d = chain<DiGraph>(n);

  const auto simple = all_simple_paths(g, first, last, std::nullopt).paths;
  // A chain has one simple path between its ends. Stopping here on a wrong count keeps simple[0]
  // from reading an empty result; the list then serves as the expected value for the searches
  // below.
  ASSERT_EQ(simple.size(), 1U);
  EXPECT_EQ(simple[0].size(), static_cast<std::size_t>(n));
  EXPECT_EQ(all_simple_paths_directed(d, first, last, std::nullopt).paths, simple);
  EXPECT_EQ(all_shortest_paths(g, first, last), simple);
  EXPECT_EQ(all_shortest_paths_weighted_directed(d, first, last, "weight"), simple);
  EXPECT_EQ(shortest_simple_paths_directed(d, first, last, std::nullopt), simple);

  const auto bidi = bidirectional_shortest_path_meta(g, first, last);
  ASSERT_TRUE(bidi);
  EXPECT_EQ(bidi->size(), static_cast<std::size_t>(n));
  EXPECT_EQ(astar_path(d, first, last, "weight").path, simple[0]);
  EXPECT_TRUE(is_path_graph(g));
  EXPECT_TRUE(is_simple_path(g, simple[0]));
  // The edges carry no weight attribute, so each counts 1 and the total is the edge count,
  // 199,999.
  EXPECT_EQ(path_weight(g, simple[0], "weight"), n - 1.0);
}

}  // namespace
}  // namespace vko_algorithms::testing
