// Operator kernels on stores built here: the incidence-list line graph
// against the plain pair loop, the complement's pair lists, and the refusal
// a set operation passes on.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/operators/operators.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms::operators {
namespace {

using vko_classes::IndexPair;

Graph store(const std::vector<std::pair<int, int>>& edges, int nodes) {
  Graph g(vko_runtime::CompatibilityMode::strict);
  for (int i = 0; i < nodes; ++i) g.add_node_with_attrs(std::to_string(i), {});
  for (auto [u, v] : edges) EXPECT_TRUE(static_cast<bool>(g.add_edge_with_attrs(std::to_string(u), std::to_string(v), {})));
  return g;
}

Graph seeded(unsigned seed, int n, int m) {
  std::mt19937 rng(seed);
  std::vector<std::pair<int, int>> edges;
  for (int k = 0; k < m; ++k) edges.emplace_back(static_cast<int>(rng() % n), static_cast<int>(rng() % n));
  return store(edges, n);  // repeats and self-loops included: the store keeps one edge per pair
}

TEST(OperatorTests, LineGraphPairsEqualThePairLoop) {
  for (unsigned seed = 0; seed < 300; ++seed) {
    const Graph g = seeded(seed, 3 + static_cast<int>(seed % 12), static_cast<int>(seed % 40));
    const auto edges = g.edges_ordered_indices();
    std::vector<IndexPair> loop;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      for (std::size_t j = i + 1; j < edges.size(); ++j) {
        const auto [a, b] = edges[i];
        const auto [c, d] = edges[j];
        if (a == c || a == d || b == c || b == d) loop.emplace_back(i, j);
      }
    }
    EXPECT_EQ(line_graph_pairs(edges, g.node_count()), loop) << "seed " << seed;
  }
}

TEST(OperatorTests, ComplementPairs) {
  const Graph g = store({{0, 1}, {2, 2}, {1, 3}}, 4);
  EXPECT_EQ(complement_edges(g), (std::vector<IndexPair>{{0, 2}, {0, 3}, {1, 2}, {2, 3}}));
  EXPECT_TRUE(complement_edges(store({}, 1)).empty());
  DiGraph d(vko_runtime::CompatibilityMode::strict);
  for (const char* k : {"a", "b", "c"}) d.add_node_with_attrs(k, {});
  ASSERT_TRUE(static_cast<bool>(d.add_edge_with_attrs("a", "b", {})));
  ASSERT_TRUE(static_cast<bool>(d.add_edge_with_attrs("c", "c", {})));
  EXPECT_EQ(complement_edges_directed(d),
            (std::vector<IndexPair>{{0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}}));
}

TEST(OperatorTests, LineGraphNamesQuoteTheKeys) {
  EXPECT_EQ(line_graph_node_name("10", "9"), "(\"10\", \"9\")");
  EXPECT_EQ(line_graph_node_name("a\"b", "t\tx"), "(\"a\\\"b\", \"t\\tx\")");
}

TEST(OperatorTests, ARefusedEdgeEndsTheKernelWithTheStoresError) {
  Graph g = store({{0, 1}}, 2);
  vko_runtime::AttrMap bad;
  bad.insert_or_assign("__vko_incompatible_x", vko_runtime::RoveVazir(std::int64_t{1}));
  ASSERT_TRUE(g.replace_edge_attrs("0", "1", std::move(bad)));
  const Graph h = store({}, 0);
  for (auto kernel : {graph_union, graph_difference, graph_symmetric_difference}) {
    auto r = kernel(g, h);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "operation `add_edge` failed closed: incompatible edge metadata");
  }
  EXPECT_TRUE(graph_intersection(g, h).ok());  // h holds no edge: nothing to copy
}

}  // namespace
}  // namespace vko_algorithms::operators
