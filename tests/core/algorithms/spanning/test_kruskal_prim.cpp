// The raw weights of the Kruskal and Prim kernels read in one pass over the
// stored edges: every adjacency position against the per-pair reader, on
// stores whose rows left their storage order, and Kruskal's order against a
// short serial model that reads each pair on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "algorithms/spanning/spanning.hpp"

namespace vko_algorithms::testing {
namespace {

using vko_classes::Graph;
using vko_classes::NodeIndex;
using vko_runtime::AttrMap;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Seeded graph of 10 nodes: numbers, NaN, infinities, parsable and
// unparsable text, no value; then a third of the edges removed and added back
// the other way round with new values, and one node removed, so that rows no
// longer follow the storage order.
Graph reshuffled(unsigned seed) {
  std::mt19937 rng(seed);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const std::vector<vko_runtime::RoveVazir> values{1.0, 2.5, -3.0, nan, inf, -inf, std::string("4.5"),
                                                   std::string("x"), std::int64_t{7}};
  Graph g(vko_runtime::CompatibilityMode::strict);
  for (int i = 0; i < 10; ++i) g.add_node_with_attrs(std::to_string(i), {});
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < 10; ++i)
    for (int j = i; j < 10; ++j)
      if (rng() % 5 < 2) pairs.emplace_back(std::to_string(i), std::to_string(j));
  auto attrs = [&] {
    const std::size_t k = rng() % (values.size() + 1);
    return k == values.size() ? AttrMap{} : AttrMap{{"weight", values[k]}};
  };
  for (const auto& [u, v] : pairs) (void)g.add_edge_with_attrs(u, v, attrs());
  for (std::size_t k = 0; k < pairs.size(); k += 3) {
    g.remove_edge(pairs[k].first, pairs[k].second);
    (void)g.add_edge_with_attrs(pairs[k].second, pairs[k].first, attrs());
  }
  g.remove_node(std::to_string(rng() % 10));
  return g;
}

// Kruskal's gathering and stable sort, each pair read on its own.
std::vector<std::pair<std::string, std::string>> kruskal_model(const Graph& g, bool maximum, bool drop_nan) {
  struct Cand {
    double w;
    NodeIndex i, j;
  };
  std::vector<Cand> cands;
  const auto& adj = g.adjacency();
  for (std::size_t i = 0; i < g.node_count(); ++i)
    for (NodeIndex j : adj[i]) {
      if (j <= i) continue;
      double w = raw_spanning_weight(g, i, j, "weight");
      if (std::isnan(w) && drop_nan) continue;
      if (!std::isfinite(w)) w = 1.0;
      cands.push_back({w, static_cast<NodeIndex>(i), j});
    }
  std::stable_sort(cands.begin(), cands.end(),
                   [&](const Cand& a, const Cand& b) { return maximum ? a.w > b.w : a.w < b.w; });
  DisjointSets sets(g.node_count());
  std::vector<std::pair<std::string, std::string>> out;
  for (const Cand& c : cands)
    if (sets.unite(c.i, c.j)) out.emplace_back(g.node_name(c.i), g.node_name(c.j));
  return out;
}

TEST(SpanningRawWeights, EveryPositionMatchesThePairReader) {
  for (unsigned seed = 0; seed < 12; ++seed) {
    const Graph g = reshuffled(seed);
    const RawRowWeights raw = raw_row_weights(g, "weight");
    const auto& adj = g.adjacency();
    ASSERT_EQ(raw.offsets.size(), g.node_count() + 1);
    for (std::size_t i = 0; i < g.node_count(); ++i) {
      ASSERT_EQ(raw.offsets[i + 1] - raw.offsets[i], adj[i].size());
      for (std::size_t k = 0; k < adj[i].size(); ++k)
        EXPECT_TRUE(same_bits(raw.weights[raw.offsets[i] + k], raw_spanning_weight(g, i, adj[i][k], "weight")))
            << seed << " " << i << " " << k;
    }
    // a pair's own weight replaces the store's
    if (!adj.empty() && g.node_count() > 0) {
      for (std::size_t i = 0; i < g.node_count(); ++i) {
        if (adj[i].empty()) continue;
        const NodeIndex j = adj[i][0];
        const PairWeights own{{vko_classes::IndexPair{std::min<NodeIndex>(i, j), std::max<NodeIndex>(i, j)}, -9.0}};
        EXPECT_EQ(raw_row_weights(g, "weight", &own).weights[raw.offsets[i]], -9.0);
        break;
      }
    }
  }
}

TEST(SpanningRawWeights, LowerEdgesFollowTheReferenceOrderWithTheirPositions) {
  for (unsigned seed = 0; seed < 12; ++seed) {
    const Graph g = reshuffled(seed);
    const LowerEdges lower = lower_edges(g, "weight");
    std::vector<vko_classes::IndexPair> ends;
    const auto& adj = g.adjacency();
    for (std::size_t i = 0; i < g.node_count(); ++i)
      for (NodeIndex j : adj[i])
        if (j >= i) ends.emplace_back(static_cast<NodeIndex>(i), j);
    ASSERT_EQ(lower.ends, ends) << seed;
    ASSERT_EQ(lower.weights.size(), ends.size());
    ASSERT_EQ(lower.positions.size(), ends.size());
    const auto& stored = g.edge_map().values_container();
    for (std::size_t r = 0; r < ends.size(); ++r) {
      EXPECT_TRUE(same_bits(lower.weights[r], raw_spanning_weight(g, ends[r].first, ends[r].second, "weight")))
          << seed << " " << r;
      ASSERT_LT(lower.positions[r], stored.size());
      EXPECT_EQ(stored[lower.positions[r]].first, ends[r]) << seed << " " << r;
    }
    if (!ends.empty()) {
      const PairWeights own{{ends.back(), -9.0}};
      EXPECT_EQ(lower_edges(g, "weight", &own).weights.back(), -9.0);
    }
  }
}

TEST(SpanningRawWeights, KruskalOrdersAndFirstNanMatchTheModel) {
  for (unsigned seed = 0; seed < 12; ++seed) {
    const Graph g = reshuffled(seed);
    const LowerEdges lower = lower_edges(g, "weight");
    for (bool maximum : {false, true})
      for (bool drop_nan : {false, true}) {
        const SpanningTreeResult got =
            kruskal_spanning_tree(g, lower, KruskalInput{"weight", nullptr, drop_nan}, maximum);
        std::vector<std::pair<std::string, std::string>> names;
        for (const MstEdge& e : got.edges) {
          names.emplace_back(e.left, e.right);
          EXPECT_EQ(g.node_name(e.lo), e.left);
          EXPECT_EQ(g.node_name(e.hi), e.right);
        }
        EXPECT_EQ(names, kruskal_model(g, maximum, drop_nan)) << seed;
      }
    std::optional<vko_classes::IndexPair> nan_edge;
    const auto& adj = g.adjacency();
    for (std::size_t i = 0; i < g.node_count() && !nan_edge; ++i)
      for (NodeIndex j : adj[i])
        if (j >= i && std::isnan(raw_spanning_weight(g, i, j, "weight"))) {
          nan_edge = vko_classes::IndexPair{static_cast<NodeIndex>(i), j};
          break;
        }
    EXPECT_EQ(first_nan_edge(lower), nan_edge) << seed;
  }
}

// Enough edges for the radix passes, with weights drawn from few values
// (both zeros among them, which compare equal): long runs of ties that must
// keep their gathering order both ways.
TEST(SpanningRawWeights, KruskalTiesKeepTheGatheringOrderOnLargeGraphs) {
  const std::vector<double> values{0.0, -0.0, 1.5, -2.0, 1e300, -1e-300, 3.0};
  for (unsigned seed = 0; seed < 4; ++seed) {
    std::mt19937 rng(seed);
    Graph g(vko_runtime::CompatibilityMode::strict);
    const int n = 60;
    for (int i = 0; i < n; ++i) g.add_node_with_attrs(std::to_string(i), {});
    for (int k = 0; k < 600; ++k) {
      const int u = static_cast<int>(rng() % n), v = static_cast<int>(rng() % n);
      (void)g.add_edge_with_attrs(std::to_string(u), std::to_string(v),
                                  AttrMap{{"weight", values[rng() % values.size()]}});
    }
    for (bool maximum : {false, true}) {
      const SpanningTreeResult got = kruskal_spanning_tree(g, KruskalInput{"weight", nullptr, false}, maximum);
      std::vector<std::pair<std::string, std::string>> names;
      for (const MstEdge& e : got.edges) names.emplace_back(e.left, e.right);
      EXPECT_EQ(names, kruskal_model(g, maximum, false)) << seed << " " << maximum;
    }
  }
}

// Enough candidates for the sort to be shared out over the pool (more than
// 2^17): the tree and its order as the serial model gives them, with long
// runs of ties among spread weights.
TEST(SpanningRawWeights, KruskalOnTheSharedSortMatchesTheModel) {
  const std::vector<double> values{0.0, -0.0, 0.25, 7.0, -1e-300};
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> spread(-1e6, 1e6);
  Graph g(vko_runtime::CompatibilityMode::strict);
  const int n = 20000;
  for (int i = 0; i < n; ++i) g.add_node_with_attrs(std::to_string(i), {});
  for (int k = 0; k < 150000; ++k) {
    const int u = static_cast<int>(rng() % n), v = static_cast<int>(rng() % n);
    const double w = rng() % 2 ? values[rng() % values.size()] : spread(rng);
    (void)g.add_edge_with_attrs(std::to_string(u), std::to_string(v), AttrMap{{"weight", w}});
  }
  ASSERT_GT(g.edge_count(), std::size_t{1} << 17);
  for (bool maximum : {false, true}) {
    const SpanningTreeResult got = kruskal_spanning_tree(g, KruskalInput{"weight", nullptr, false}, maximum);
    std::vector<std::pair<std::string, std::string>> names;
    for (const MstEdge& e : got.edges) names.emplace_back(e.left, e.right);
    EXPECT_EQ(names, kruskal_model(g, maximum, false)) << maximum;
  }
}

}  // namespace
}  // namespace vko_algorithms::testing
