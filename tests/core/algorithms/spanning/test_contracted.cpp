// Contracted multigraphs and the edge-by-edge random spanning-tree draw: the
// worked contractions and counts, and the draw's thresholds on the triangle
// and the path.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/spanning/spanning.hpp"

namespace vko_algorithms::testing {
namespace {

using vko_classes::Graph;

Graph weighted(const std::vector<std::string>& nodes, const std::vector<std::tuple<std::string, std::string, double>>& edges) {
  Graph g(vko_runtime::CompatibilityMode::strict);
  for (const std::string& n : nodes) g.add_node_with_attrs(n, {});
  for (const auto& [u, v, w] : edges) (void)g.add_edge_with_attrs(u, v, vko_runtime::AttrMap{{"weight", w}});
  return g;
}

std::set<NamePair> all_pairs(const Graph& g) {
  std::set<NamePair> out;
  for (const auto& e : g.edges_ordered_indices()) {
    std::string a(g.node_name(e.first)), b(g.node_name(e.second));
    if (b < a) std::swap(a, b);
    out.emplace(a, b);
  }
  return out;
}

TEST(ContractedGraph, BuildMergesContractedPairs) {
  const Graph path = weighted({"a", "b", "c"}, {{"a", "b", 2.0}, {"b", "c", 5.0}});
  auto [merged, m] = build_contracted_undirected_graph(path, "weight", all_pairs(path), {{"a", "b"}});
  EXPECT_EQ(m.nodes, (std::vector<std::string>{"a", "c"}));
  ASSERT_EQ(m.edges.size(), 1u);
  EXPECT_EQ(m.edges.begin()->first, NamePair("a", "c"));
  EXPECT_EQ(m.edges.begin()->second.multiplicity, 1u);
  EXPECT_EQ(m.edges.begin()->second.weight_total, 5.0);
  EXPECT_EQ(merged_node_representative(merged, "b"), "a");

  const Graph tri = weighted({"a", "b", "c"}, {{"a", "b", 2.0}, {"a", "c", 3.0}, {"b", "c", 7.0}});
  auto [merged2, t] = build_contracted_undirected_graph(tri, "weight", all_pairs(tri), {{"b", "c"}});
  EXPECT_EQ(t.nodes, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(t.edges.size(), 1u);
  EXPECT_EQ(t.edges.begin()->second.multiplicity, 2u);
  EXPECT_EQ(t.edges.begin()->second.weight_total, 5.0);
  EXPECT_EQ(contracted_graph_spanning_tree_count(t, false), 2.0);
  EXPECT_EQ(contracted_graph_spanning_tree_count(t, true), 5.0);

  // an edge outside `allowed` is left out though both ends are there
  std::set<NamePair> allowed = all_pairs(tri);
  allowed.erase({"a", "b"});
  auto [merged3, missing] = build_contracted_undirected_graph(tri, std::nullopt, allowed, {});
  EXPECT_EQ(missing.edges.count({"a", "b"}), 0u);
  EXPECT_EQ(missing.edges.size(), 2u);
}

TEST(ContractedGraph, ContractEdgeAndCounts) {
  const Graph tri = weighted({"a", "b", "c"}, {{"a", "b", 1.0}, {"a", "c", 1.0}, {"b", "c", 1.0}});
  auto [merged, m] = build_contracted_undirected_graph(tri, std::nullopt, all_pairs(tri), {});
  EXPECT_EQ(contracted_graph_spanning_tree_count(m, false), 3.0);
  // u twice or a v that is no node: an equal copy
  for (const auto& [u, v] : std::vector<std::pair<std::string, std::string>>{{"a", "a"}, {"a", "z"}}) {
    const ContractedUndirectedGraph same = m.contract_edge(u, v);
    EXPECT_EQ(same.nodes, m.nodes);
    EXPECT_EQ(same.edges.size(), m.edges.size());
  }
  const ContractedUndirectedGraph two = m.contract_edge("a", "b");
  EXPECT_EQ(two.nodes, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(two.edges.at({"a", "c"}).multiplicity, 2u);
  const ContractedUndirectedGraph one = two.contract_edge("a", "c");
  EXPECT_TRUE(one.edges.empty());
  EXPECT_EQ(contracted_graph_spanning_tree_count(one, false), 1.0);
  // a u that is no node goes first
  EXPECT_EQ(m.contract_edge("z", "c").nodes, (std::vector<std::string>{"z", "a", "b"}));
  EXPECT_EQ(contracted_graph_spanning_tree_count(ContractedUndirectedGraph{}, true), 0.0);
  // additive totals: a single edge weighs itself; the triangle 3 trees of weight 2
  EXPECT_EQ(random_spanning_tree_total_weight(m, false), 6.0);
  EXPECT_EQ(random_spanning_tree_total_weight(two.contract_edge("a", "c"), false), 0.0);
}

struct DrawCase {
  std::vector<double> samples;
  bool multiplicative;
  std::vector<std::pair<std::string, std::string>> expected;  // or empty with `error`
  std::optional<RandomSpanningTreeError> error;
};

TEST(RandomSpanningTree, TriangleThresholds) {
  const Graph tri = weighted({"a", "b", "c"}, {{"a", "b", 1.0}, {"a", "c", 1.0}, {"b", "c", 1.0}});
  const std::vector<NamePair> cands = {{"a", "b"}, {"a", "c"}, {"b", "c"}};
  const std::vector<DrawCase> cases = {
      {{0.9, 0.5, 0.5}, true, {{"a", "c"}, {"b", "c"}}, std::nullopt},
      {{0.5, 0.5, 0.9}, true, {{"a", "b"}, {"a", "c"}}, std::nullopt},
      {{0.5, 0.6, 0.9}, true, {{"a", "b"}, {"b", "c"}}, std::nullopt},
      {{0.5, 0.5}, true, {{"a", "b"}, {"a", "c"}}, std::nullopt},  // the third sample is never read
      {{0.9}, true, {}, RandomSpanningTreeError::missing_sample},
  };
  for (const DrawCase& c : cases) {
    RandomSpanningTreeResult r = random_spanning_tree_from_samples(tri, "weight", c.multiplicative, cands, c.samples);
    if (c.error) {
      EXPECT_FALSE(r.tree);
      EXPECT_EQ(r.error, *c.error);
      continue;
    }
    ASSERT_TRUE(r.tree);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& e : r.tree->edges_ordered_indices())
      got.emplace_back(r.tree->node_name(e.first), r.tree->node_name(e.second));
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(r.tree->node_count(), 3u);
  }
}

TEST(RandomSpanningTree, DegenerateInputs) {
  const Graph two_edges = weighted({"a", "b", "c", "d"}, {{"a", "b", 1.0}, {"c", "d", 1.0}});
  for (bool mult : {true, false}) {
    auto r = random_spanning_tree_from_samples(two_edges, std::nullopt, mult, {{"a", "b"}, {"c", "d"}}, {0.5, 0.5});
    EXPECT_EQ(r.error, RandomSpanningTreeError::division_by_zero);
    EXPECT_FALSE(r.tree);
  }
  const Graph lone = weighted({"a", "b"}, {});
  EXPECT_EQ(random_spanning_tree_from_samples(lone, std::nullopt, true, {}, {}).error,
            RandomSpanningTreeError::assembly_failed);
  const Graph one = weighted({"a"}, {});
  auto r = random_spanning_tree_from_samples(one, std::nullopt, true, {}, {});
  ASSERT_TRUE(r.tree);
  EXPECT_EQ(r.tree->node_count(), 1u);
  // a single edge in a larger multigraph: the sum draw's own rule gives it
  // threshold 0.0 (turned down, then nothing is left), the product draw
  // divides by the zero count
  const Graph edge_and_lone = weighted({"a", "b", "c"}, {{"a", "b", 1.0}});
  EXPECT_EQ(random_spanning_tree_from_samples(edge_and_lone, std::nullopt, false, {{"a", "b"}}, {0.5}).error,
            RandomSpanningTreeError::assembly_failed);
  EXPECT_EQ(random_spanning_tree_from_samples(edge_and_lone, std::nullopt, true, {{"a", "b"}}, {0.5}).error,
            RandomSpanningTreeError::division_by_zero);
  // the accepted edge keeps the source's attributes
  const Graph path = weighted({"b", "a"}, {{"b", "a", 4.0}});
  auto p = random_spanning_tree_from_samples(path, "weight", true, {{"b", "a"}}, {0.5});
  ASSERT_TRUE(p.tree);
  ASSERT_TRUE(p.tree->has_edge("a", "b"));
  const auto attrs = p.tree->edge_attrs("a", "b");
  ASSERT_TRUE(attrs.get());
  EXPECT_EQ(attrs.get()->find("weight")->second, vko_runtime::RoveVazir(4.0));
}

std::vector<NamePair> tree_edges(const RandomSpanningTreeResult& r) {
  std::vector<NamePair> out;
  if (r.tree)
    for (const auto& e : r.tree->edges_ordered_indices())
      out.emplace_back(r.tree->node_name(e.first), r.tree->node_name(e.second));
  return out;
}

// Without a weight the sum draw decides by the product draw's two counts
// instead of recounting every entry. Its oracle is the recount itself, run
// with every edge's weight named and 1.0 (the same sums, term for term), on
// seeded graphs (some disconnected, some with a self-loop) with uniform
// samples and samples put exactly on likely thresholds (those go to the
// recount). On connected graphs with untied samples the product draw
// agrees too.
TEST(RandomSpanningTree, UnitSumDrawMatchesRecount) {
  std::mt19937_64 rng(4127);
  const std::vector<double> ties = {0.0, 0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0, 0.75, 1.0};
  int trees = 0;
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = 2 + rng() % 9;
    const double p = 0.2 + 0.1 * static_cast<double>(rng() % 8);
    std::vector<std::string> nodes;
    for (std::size_t i = 0; i < n; ++i) nodes.push_back("n" + std::to_string(i));
    std::vector<std::tuple<std::string, std::string, double>> edges;
    std::vector<NamePair> cands;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + (round % 10 == 0 ? 0 : 1); j < n; ++j)
        if (std::uniform_real_distribution<double>(0.0, 1.0)(rng) < p) {
          edges.emplace_back(nodes[i], nodes[j], 1.0);
          cands.emplace_back(nodes[i], nodes[j]);
        }
    const Graph g = weighted(nodes, edges);
    std::shuffle(cands.begin(), cands.end(), rng);
    // Every other round puts a third of the samples on ties.
    std::vector<double> samples;
    const bool tied = round % 2 == 1;
    for (std::size_t k = 0; k < cands.size(); ++k)
      samples.push_back(tied && rng() % 3 == 0 ? ties[rng() % ties.size()]
                                               : std::uniform_real_distribution<double>(0.0, 1.0)(rng));
    const RandomSpanningTreeResult fast = random_spanning_tree_from_samples(g, std::nullopt, false, cands, samples);
    const RandomSpanningTreeResult slow = random_spanning_tree_from_samples(g, "weight", false, cands, samples);
    ASSERT_EQ(fast.tree.has_value(), slow.tree.has_value()) << round;
    EXPECT_EQ(tree_edges(fast), tree_edges(slow)) << round;
    if (!fast.tree) {
      EXPECT_EQ(fast.error, slow.error) << round;
      continue;
    }
    ++trees;
    EXPECT_EQ(fast.tree->edge_count(), n - 1) << round;
    // On a tie the product draw's quotient and the recount's may part in
    // the last bit.
    if (tied) continue;
    const RandomSpanningTreeResult product = random_spanning_tree_from_samples(g, std::nullopt, true, cands, samples);
    EXPECT_EQ(tree_edges(product), tree_edges(fast)) << round;
  }
  EXPECT_GT(trees, 100);
}

}  // namespace
}  // namespace vko_algorithms::testing
