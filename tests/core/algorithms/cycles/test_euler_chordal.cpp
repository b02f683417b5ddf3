// Tour rows and walks, the bucketed maximum-cardinality search and the
// chordal kernels: small tables, a naive search as oracle, and a long path
// that a recursive walk could not take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../store_fixtures.hpp"
#include "algorithms/chordal/chordal.hpp"
#include "algorithms/euler/euler.hpp"

namespace vko_algorithms {
namespace {

using vko_classes::Graph;
using vko_classes::IndexPair;

Graph path_graph(std::size_t n) {
  std::vector<std::string> nodes;
  std::vector<std::pair<std::string, std::string>> edges;
  for (std::size_t i = 0; i < n; ++i) nodes.push_back(std::to_string(i));
  for (std::size_t i = 0; i + 1 < n; ++i) edges.emplace_back(nodes[i], nodes[i + 1]);
  Graph g(vko_runtime::CompatibilityMode::strict);
  g.extend_nodes_unrecorded(std::span<const std::string>(nodes));
  g.extend_edges_unrecorded(std::span<const std::pair<std::string, std::string>>(edges));
  return g;
}

// Every edge id in two rows (a self-loop in one), the degree sum twice the
// edge count, and ids dealt in discovery order.
TEST(TourRows, UndirectedRowsHoldEveryEdgeTwice) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    const Graph g = testing::seeded_store<Graph>(9, 16, seed);
    const TourRows r = tour_rows(g);
    ASSERT_EQ(r.edge_count, g.edge_count());
    std::vector<int> seen(r.edge_count, 0);
    std::uint64_t degrees = 0;
    for (std::size_t i = 0; i < r.node_count(); ++i) {
      EXPECT_EQ(r.degree(i), g.degree_by_index(i));
      degrees += r.degree(i);
      for (std::uint64_t e = r.offsets[i]; e < r.offsets[i + 1]; ++e)
        seen[r.entries[e].second] += r.entries[e].first == i ? 2 : 1;
    }
    EXPECT_EQ(degrees, 2 * r.edge_count);
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int c) { return c == 2; }));
  }
}

TEST(TourRows, MultigraphRowsCountEveryParallelEdge) {
  const auto g = testing::build_multigraph({"a", "b", "c"}, {{"a", "b"}, {"b", "a"}, {"c", "c"}, {"b", "c"}});
  const TourRows r = tour_rows(g);
  EXPECT_EQ(r.edge_count, 4u);
  EXPECT_EQ(r.degree(0), 2u);
  EXPECT_EQ(r.degree(1), 3u);
  EXPECT_EQ(r.degree(2), 3u);
}

// A path of 300 000 nodes: one pair per edge, in order, from node 0.
TEST(EulerWalk, LongPathNeedsNoDeepCalls) {
  const std::size_t n = 300000;
  const Graph g = path_graph(n);
  const auto path = eulerian_path(tour_rows(g), std::nullopt);
  ASSERT_TRUE(path.has_value());
  ASSERT_EQ(path->pairs.size(), n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i)
    ASSERT_EQ(path->pairs[i], IndexPair(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1)));
  EXPECT_FALSE(eulerian_circuit(tour_rows(g), std::nullopt).has_value());
}

// The naive search: scan for the highest weight, ties to the smallest index.
std::vector<std::uint32_t> naive_mcs(const Graph& g) {
  const std::size_t n = g.node_count();
  std::vector<int> weight(n, 0);
  std::vector<bool> done(n, false);
  std::vector<std::uint32_t> order;
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t best = n;
    for (std::size_t i = 0; i < n; ++i)
      if (!done[i] && (best == n || weight[i] > weight[best])) best = i;
    done[best] = true;
    order.push_back(static_cast<std::uint32_t>(best));
    for (std::uint32_t u : g.adjacency()[best])
      if (!done[u]) ++weight[u];
  }
  return order;
}

TEST(McsBuckets, PicksAsTheNaiveSearch) {
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    const Graph g = testing::seeded_store<Graph>(12, 5 + seed, seed);
    McsBuckets mcs(g.node_count());
    std::vector<std::uint32_t> order;
    for (std::size_t k = 0; k < g.node_count(); ++k) {
      const std::uint32_t v = mcs.pick();
      mcs.number(v);
      order.push_back(v);
      for (std::uint32_t u : g.adjacency()[v])
        if (!mcs.numbered(u)) mcs.raise(u);
    }
    EXPECT_EQ(order, naive_mcs(g)) << seed;
  }
}

// Complete graphs: one clique, treewidth k - 1; a path: treewidth 1.
TEST(Chordal, CompleteGraphsAndPaths) {
  for (std::size_t k = 1; k <= 7; ++k) {
    std::vector<std::string> nodes;
    std::vector<std::pair<std::string, std::string>> edges;
    for (std::size_t i = 0; i < k; ++i) nodes.push_back(std::to_string(i));
    for (std::size_t i = 0; i < k; ++i)
      for (std::size_t j = i + 1; j < k; ++j) edges.emplace_back(nodes[i], nodes[j]);
    Graph g(vko_runtime::CompatibilityMode::strict);
    g.extend_nodes_unrecorded(std::span<const std::string>(nodes));
    g.extend_edges_unrecorded(std::span<const std::pair<std::string, std::string>>(edges));
    EXPECT_TRUE(is_chordal(g));
    EXPECT_EQ(chordal_graph_treewidth(g), k - 1);
    EXPECT_EQ(chordal_graph_cliques(g).size(), 1u);
    EXPECT_TRUE(is_at_free(g));
  }
  const Graph p = path_graph(1000);
  EXPECT_EQ(chordal_graph_treewidth(p), 1u);
  EXPECT_EQ(chordal_graph_cliques(p).size(), 999u);
}

}  // namespace
}  // namespace vko_algorithms
