// Depth: every depth-first kernel on paths and cycles of a million nodes. A
// search that recursed would overflow the call stack here.
#include <gtest/gtest.h>

#include "components_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

constexpr std::size_t kDeep = 1'000'000;

const Names& deep_names() {
  static const Names names = [] {
    Names out;
    out.reserve(kDeep + 1);
    for (std::size_t i = 0; i <= kDeep; ++i) out.push_back(std::to_string(i));
    return out;
  }();
  return names;
}

// 0 - 1 - 2 - ... - (n-1), by index; `closing` adds (n-1, 0), `tail` adds a
// node n with the edge (n, 0).
std::vector<vko_classes::IndexEdgeAttrs> path_edges(bool closing, bool tail) {
  std::vector<vko_classes::IndexEdgeAttrs> edges;
  edges.reserve(kDeep + 1);
  for (std::size_t i = 0; i + 1 < kDeep; ++i) edges.push_back({i, i + 1, {}});
  if (closing) edges.push_back({kDeep - 1, 0, {}});
  if (tail) edges.push_back({kDeep, 0, {}});
  return edges;
}

Names first_names(std::size_t n) { return Names(deep_names().begin(), deep_names().begin() + n); }

const Graph& deep_path() {
  static const Graph g = [] {
    Graph out(CompatibilityMode::strict);
    out.extend_fresh_index_edges_with_attrs_unrecorded(first_names(kDeep), path_edges(false, false));
    return out;
  }();
  return g;
}

const DiGraph& deep_dipath() {
  static const DiGraph g = [] {
    DiGraph out(CompatibilityMode::strict);
    out.extend_fresh_index_edges_with_attrs_unrecorded(first_names(kDeep), path_edges(false, false));
    return out;
  }();
  return g;
}

// The cycle 0 -> 1 -> ... -> n-1 -> 0 and a node n with n -> 0.
const DiGraph& deep_cycle_with_tail() {
  static const DiGraph g = [] {
    DiGraph out(CompatibilityMode::strict);
    out.extend_fresh_index_edges_with_attrs_unrecorded(first_names(kDeep + 1),
                                                       path_edges(true, true));
    return out;
  }();
  return g;
}

TEST(DeepGraphs, UndirectedPath) {
  const Graph& g = deep_path();
  const ConnectivityAnalysis a = dfs_connectivity_analysis(g);
  EXPECT_EQ(a.articulation_points.size(), kDeep - 2);
  EXPECT_EQ(a.bridges.size(), kDeep - 1);
  EXPECT_EQ(a.bridges.front(), (NamePair{"0", "1"}));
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
  for (std::size_t i = 0; i + 1 < kDeep; ++i) {
    rows[i].push_back(i + 1);
    rows[i + 1].push_back(i);
  }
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
  EXPECT_EQ(attracting_components(g), (std::vector<Names>{{std::to_string(kDeep - 1)}}));
}

TEST(DeepGraphs, DirectedCycleWithTail) {
  const DiGraph& g = deep_cycle_with_tail();
  EXPECT_EQ(number_strongly_connected_components(g), 2u);
  EXPECT_EQ(kosaraju_strongly_connected_components(g).size(), 2u);
  const auto pz = strongly_connected_components_pz_ordered(g);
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
