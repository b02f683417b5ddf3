// Graph::grid_2d, Graph::grid_nd and Graph::kneser: revisions, endpoint pairs
// as the builders name them, records, and the refusals.
#include <string>
#include <vector>

#include "test_graph_util.hpp"

namespace vko_classes::testing {
namespace {

using vko_runtime::CompatibilityMode;

std::vector<std::string> names(const Graph& g) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < g.node_count(); ++i) out.emplace_back(g.node_name(i));
  return out;
}

// Node indices run row by row, so (1, 0) is index 2. Pairs along the first coordinate come before
// those along the second.
TEST(GraphLattice, Grid2dNamesPairsAndRevision) {
  const Graph g = Graph::grid_2d(CompatibilityMode::strict, 2, 2);
  EXPECT_EQ(names(g), (std::vector<std::string>{"(0, 0)", "(0, 1)", "(1, 0)", "(1, 1)"}));
  // (1, 0)-(0, 0), (1, 1)-(0, 1), (0, 1)-(0, 0), (1, 1)-(1, 0), first endpoint first.
  EXPECT_EQ(g.endpoint_pairs(), (std::vector<IndexPair>{{2, 0}, {3, 1}, {1, 0}, {3, 2}}));
  // Four node insertions and four edge insertions take one step each: 4 + 4 = 8.
  EXPECT_EQ(g.revision(), 8u);
  ASSERT_EQ(g.runtime_policy().decision_log.records.size(), 1u);
  EXPECT_EQ(g.runtime_policy().decision_log.records[0].operation, "grid_2d_bulk");

  // One zero side leaves no nodes and no revision steps, yet the call is still recorded.
  const Graph empty = Graph::grid_2d(CompatibilityMode::strict, 0, 5);
  EXPECT_EQ(empty.node_count(), 0u);
  EXPECT_EQ(empty.revision(), 0u);
  EXPECT_EQ(empty.runtime_policy().decision_log.records.size(), 1u);
}

TEST(GraphLattice, GridNdRefusalsComeFirst) {
  const std::uint64_t dims[] = {2, 2};
  const bool one[] = {true};
  auto r = Graph::grid_nd(CompatibilityMode::strict, dims, one);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "operation `grid_nd` failed closed: periodic flag count 1 does not match dimension count 2");
  // 2^32 * 2^32 is 2^64, one more than 64 bits can hold, so the count is refused before anything
  // is built.
  const std::uint64_t huge[] = {std::uint64_t{1} << 32, std::uint64_t{1} << 32};
  const bool two[] = {false, false};
  r = Graph::grid_nd(CompatibilityMode::strict, huge, two);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().reason, "node count overflow during cartesian product");
  // A zero axis makes the product zero, so the huge axis beside it must not count as overflow.
  const std::uint64_t none_wide[] = {0, ~std::uint64_t{0}};
  r = Graph::grid_nd(CompatibilityMode::strict, none_wide, two);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value().node_count(), 0u);
  EXPECT_EQ(r.value().runtime_policy().decision_log.records.size(), 1u);
}

// With one axis the names are bare numbers. The wrap edge between 3 and 0 is listed as {0, 3},
// smaller index first.
TEST(GraphLattice, GridNdPeriodicAxes) {
  const std::uint64_t dims[] = {4};
  const bool wrap[] = {true};
  auto r = Graph::grid_nd(CompatibilityMode::strict, dims, wrap);
  ASSERT_TRUE(r);
  const Graph& g = r.value();
  EXPECT_EQ(names(g), (std::vector<std::string>{"0", "1", "2", "3"}));
  EXPECT_EQ(g.endpoint_pairs(), (std::vector<IndexPair>{{0, 1}, {0, 3}, {1, 2}, {2, 3}}));
  EXPECT_EQ(g.revision(), 8u);
  // Wrapping an axis of length 1 joins each node to itself, hence the pairs {0, 0}, {1, 1} and {2,
  // 2}.
  const std::uint64_t loops[] = {3, 1};
  const bool unit[] = {false, true};
  r = Graph::grid_nd(CompatibilityMode::strict, loops, unit);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value().endpoint_pairs(), (std::vector<IndexPair>{{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}}));
  // The name puts the length-3 axis last, so "(0, 1)" is the middle node: two for its loop plus
  // two path neighbours.
  EXPECT_EQ(r.value().degree("(0, 1)"), 4u);
}

TEST(GraphLattice, KneserRevisionsAndNoRecord) {
  // Any two 2-subsets of three items overlap, so there are three nodes, no edges, and revision 3.
  const Graph k32 = Graph::kneser(CompatibilityMode::strict, 3, 2);
  EXPECT_EQ(names(k32), (std::vector<std::string>{"(0, 1)", "(0, 2)", "(1, 2)"}));
  EXPECT_EQ(k32.revision(), 3u);
  // The one empty subset is disjoint from itself, which gives a self-loop: one node plus one edge
  // is revision 2.
  const Graph k40 = Graph::kneser(CompatibilityMode::strict, 4, 0);
  EXPECT_EQ(names(k40), (std::vector<std::string>{"()"}));
  EXPECT_EQ(k40.edge_count(), 1u);
  EXPECT_EQ(k40.revision(), 2u);
  const Graph k41 = Graph::kneser(CompatibilityMode::strict, 4, 1);
  EXPECT_EQ(names(k41), (std::vector<std::string>{"(0,)", "(1,)", "(2,)", "(3,)"}));
  // Ten 2-subsets, each disjoint from three others: 10 * 3 / 2 = 15 edges, and 10 + 15 = 25 steps.
  const Graph k52 = Graph::kneser(CompatibilityMode::strict, 5, 2);
  EXPECT_EQ(k52.edge_count(), 15u);
  EXPECT_EQ(k52.revision(), 25u);
  EXPECT_TRUE(k52.runtime_policy().decision_log.records.empty());
  // No 3-subset exists in two items, so the result is empty rather than an error.
  EXPECT_EQ(Graph::kneser(CompatibilityMode::strict, 2, 3).node_count(), 0u);
}

}  // namespace
}  // namespace vko_classes::testing
