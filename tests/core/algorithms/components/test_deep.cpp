// Depth: every depth-first kernel on paths and cycles of a million nodes. A
// search that recursed would overflow the call stack here.
#include <gtest/gtest.h>

#include "components_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

// On a path of n nodes the n - 2 inner ones are articulation points, since removing an end splits
// nothing, and all n - 1 edges are bridges.
TEST(DeepGraphs, UndirectedPath) {
  const Graph& g = deep_path();
  const ConnectivityAnalysis a = dfs_connectivity_analysis(g);
  EXPECT_EQ(a.articulation_points.size(), kDeep - 2);
  EXPECT_EQ(a.bridges.size(), kDeep - 1);
  EXPECT_EQ(a.bridges.front(), (NamePair{"0", "1"}));
  // With no cycle to join two edges, each edge is a biconnected component by itself; for the same
  // reason the chain decomposition below is empty.
  EXPECT_EQ(biconnected_component_edges_dfs(g.adjacency()).size(), kDeep - 1);
  EXPECT_EQ(biconnected_components(g).size(), kDeep - 1);
  EXPECT_FALSE(is_biconnected(g));
  EXPECT_TRUE(chain_decomposition(g, std::nullopt).empty());
  EXPECT_EQ(node_connected_component(g, "0").size(), kDeep);
  EXPECT_TRUE(is_connected(g).connected);
  EXPECT_EQ(local_bridges_list(g).size(), kDeep - 1);
}

TEST(DeepGraphs, IntegerRowPath) {
  IntAdjRows rows(kDeep);
  // Each edge goes into both rows, so inner row i ends up as {i - 1, i + 1}. The bound i + 1 <
  // kDeep keeps rows[i + 1] inside the vector.
  for (std::size_t i = 0; i + 1 < kDeep; ++i) {
    rows[i].push_back(i + 1);
    rows[i + 1].push_back(i);
  }
  // The views borrow the strings held by deep_names(), which must have at least kDeep entries.
  std::vector<std::string_view> names(deep_names().begin(), deep_names().begin() + kDeep);
  EXPECT_EQ(multigraph_articulation_points(names, rows).size(), kDeep - 2);
  EXPECT_EQ(biconnected_component_edges_dfs(rows).size(), kDeep - 1);
  EXPECT_FALSE(multigraph_is_biconnected(kDeep, rows));
  EXPECT_EQ(multigraph_node_connected_component(kDeep - 1, names, rows).size(), kDeep);
}

TEST(DeepGraphs, DirectedPath) {
  const DiGraph& g = deep_dipath();
  EXPECT_EQ(number_strongly_connected_components(g), kDeep);
  EXPECT_EQ(strongly_connected_components(g).size(), kDeep);
  EXPECT_EQ(kosaraju_strongly_connected_components(g).size(), kDeep);
  EXPECT_EQ(strongly_connected_components_pz_ordered(g).size(), kDeep);
  EXPECT_EQ(flow_hierarchy_directed(g), 1.0);
  EXPECT_TRUE(is_aperiodic(g));
  EXPECT_EQ(weakly_connected_components(g).size(), 1u);
  // Only the last node has no outgoing edge, so it alone forms an attracting component.
  EXPECT_EQ(attracting_components(g), (std::vector<Names>{{std::to_string(kDeep - 1)}}));
}

TEST(DeepGraphs, DirectedCycleWithTail) {
  const DiGraph& g = deep_cycle_with_tail();
  EXPECT_EQ(number_strongly_connected_components(g), 2u);
  EXPECT_EQ(kosaraju_strongly_connected_components(g).size(), 2u);
  const auto pz = strongly_connected_components_pz_ordered(g);
  // Stops the test before pz[0] is indexed if the count is wrong.
  ASSERT_EQ(pz.size(), 2u);
  EXPECT_EQ(pz[0].size(), kDeep);
  EXPECT_EQ(pz[0].front(), "0");
  EXPECT_FALSE(digraph_is_strongly_connected(g));
  EXPECT_FALSE(is_aperiodic(g));  // one cycle of length n
  EXPECT_EQ(number_attracting_components(g), 1u);
  const auto csr = g.csr();
  ASSERT_TRUE(csr.ok());
  EXPECT_EQ(multidigraph_strongly_connected_component_indices_pz_ordered(*csr).size(), 2u);
  EXPECT_EQ(multidigraph_number_strongly_connected_components(*csr), 2u);
}

}  // namespace
}  // namespace vko_algorithms::testing
