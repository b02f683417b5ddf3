// Operator kernels on stores built here: the incidence-list line graph
// against the plain pair loop, the complement's pair lists, and the refusal
// a set operation passes on.
#include <gtest/gtest.h>

#include <algorithm>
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

// Both pair orders against plain loops over the incidence lists, on stores
// with hubs (long lists to merge), self-loops and edges sharing no node.
TEST(OperatorTests, LineGraphPairOrdersOnHubsAndLoops) {
  struct Case {
    std::vector<std::pair<int, int>> edges;
    int nodes;
  };
  std::vector<Case> cases = {
      {{}, 3},
      {{{0, 0}}, 1},
      {{{0, 1}, {2, 3}, {4, 4}}, 5},
      {{{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 0}}, 3},
      {{{5, 0}, {5, 1}, {5, 5}, {5, 2}, {3, 5}, {4, 5}, {1, 2}}, 6},
  };
  std::mt19937 rng(7);
  for (int k = 0; k < 40; ++k) {
    // Two hubs joined to many nodes in a shuffled order, plus random edges.
    Case c{{}, 30};
    for (int v = 0; v < 30; ++v) c.edges.emplace_back(static_cast<int>(rng() % 2), v);
    for (int e = 0; e < 40; ++e) c.edges.emplace_back(static_cast<int>(rng() % 30), static_cast<int>(rng() % 30));
    std::shuffle(c.edges.begin(), c.edges.end(), rng);
    cases.push_back(std::move(c));
  }
  for (std::size_t t = 0; t < cases.size(); ++t) {
    const Graph g = store(cases[t].edges, cases[t].nodes);
    const auto edges = g.edges_ordered_indices();
    std::vector<std::vector<std::size_t>> inc(g.node_count());
    for (std::size_t p = 0; p < edges.size(); ++p) {
      inc[edges[p].first].push_back(p);
      if (edges[p].second != edges[p].first) inc[edges[p].second].push_back(p);
    }
    std::vector<IndexPair> by_node;
    for (const auto& list : inc) {
      for (std::size_t i = 0; i < list.size(); ++i) {
        for (std::size_t j = i + 1; j < list.size(); ++j) by_node.emplace_back(list[i], list[j]);
      }
    }
    std::vector<IndexPair> by_edge = by_node;
    std::sort(by_edge.begin(), by_edge.end());
    EXPECT_EQ(line_graph_pairs(edges, g.node_count()), by_edge) << "case " << t;
    EXPECT_EQ(line_graph_pairs_by_node(edges, g.node_count()), by_node) << "case " << t;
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

// What a record tells, but its time.
std::vector<std::string> told(const Graph& g, std::size_t from) {
  std::vector<std::string> out;
  const auto& recs = g.runtime_policy().decision_log.records;
  for (std::size_t i = from; i < recs.size(); ++i) {
    std::string line = std::string(recs[i].operation.view()) + " " + std::to_string(recs[i].incompatibility_probability);
    for (const auto& t : recs[i].evidence) line += " " + t.signal.str() + "=" + t.observed_value.str();
    out.push_back(std::move(line));
  }
  return out;
}

// The kernels place nodes and edges in runs; their stores hold the records
// and revision the recorded single insertions give in the kernels' order
// (nodes with and without attributes mixed).
TEST(OperatorTests, SetOperatorRecordsEqualTheSingleInsertions) {
  Graph g = seeded(7, 9, 14);
  vko_runtime::AttrMap colour;
  colour.insert_or_assign("c", vko_runtime::RoveVazir(std::int64_t{2}));
  g.add_node_with_attrs("4", colour);
  Graph h = seeded(8, 12, 10);
  h.add_node_with_attrs("11", colour);
  const std::size_t from = g.runtime_policy().decision_log.records.size();
  const auto node_attrs = [](const Graph& s, std::size_t i) { return s.node_map().values_container()[i].second; };
  // union: G's nodes, G's edges, then H's new nodes and H's new edges.
  auto u = graph_union(g, h);
  ASSERT_TRUE(u.ok());
  Graph model = Graph::with_runtime_policy(g.runtime_policy());
  const Graph& r = u.value();
  for (std::size_t i = 0; i < r.node_count(); ++i) {
    if (i == g.node_count()) {
      for (std::size_t e = 0; e < g.edge_count(); ++e) {
        const auto [a, b] = r.edge_map().values_container()[e].first;
        ASSERT_TRUE(model.add_edge_with_attrs(r.node_name(a), r.node_name(b), {}).ok());
      }
    }
    model.add_node_with_attrs(r.node_name(i), node_attrs(r, i));
  }
  for (std::size_t e = g.edge_count(); e < r.edge_count(); ++e) {
    const auto [a, b] = r.edge_map().values_container()[e].first;
    ASSERT_TRUE(model.add_edge_with_attrs(r.node_name(a), r.node_name(b), {}).ok());
  }
  EXPECT_EQ(told(r, from), told(model, from));
  EXPECT_EQ(r.revision(), model.revision());
  // difference and intersection: the nodes, then the edges.
  for (auto kernel : {graph_difference, graph_intersection}) {
    auto d = kernel(g, h);
    ASSERT_TRUE(d.ok());
    const Graph& k = d.value();
    Graph m = Graph::with_runtime_policy(g.runtime_policy());
    for (std::size_t i = 0; i < k.node_count(); ++i) m.add_node_with_attrs(k.node_name(i), node_attrs(k, i));
    for (const auto& [pair, unused] : k.edge_map().values_container())
      ASSERT_TRUE(m.add_edge_with_attrs(k.node_name(pair.first), k.node_name(pair.second), {}).ok());
    EXPECT_EQ(told(k, from), told(m, from));
    EXPECT_EQ(k.revision(), m.revision());
  }
}

}  // namespace
}  // namespace vko_algorithms::operators
