// Reaching, VoteRank, group degree and closeness, and dispersion: worked
// examples, and dispersion's two forms against a plain set-based count.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "algorithms/centrality/closeness.hpp"

namespace vko_algorithms {
namespace {

using vko_runtime::CompatibilityMode;
using Edge = std::pair<std::string, std::string>;
using Edges = std::vector<Edge>;
using Keys = std::vector<std::string>;

// Listed nodes go in before the edges, so a node list fixes the indices whatever order the edges
// name them in. BothFormsMatchPlainCount depends on this when it uses u both as an index and as a
// position in its key list.
Graph undirected(const Edges& edges, const Keys& nodes = {}) {
  Graph g(CompatibilityMode::strict);
  g.extend_nodes_unrecorded(std::span<const std::string>(nodes));
  g.extend_edges_unrecorded(std::span<const Edge>(edges));
  return g;
}

DiGraph directed(const Edges& edges, const Keys& nodes = {}) {
  DiGraph g(CompatibilityMode::strict);
  g.extend_nodes_unrecorded(std::span<const std::string>(nodes));
  g.extend_edges_unrecorded(std::span<const Edge>(edges));
  return g;
}

TEST(ReachingCentrality, Examples) {
  const DiGraph path = directed({{"a", "b"}, {"b", "c"}});
  // The local score is the share of the other n - 1 nodes that can be reached: 2 / 2 from a, 1 / 2
  // from b and 0 / 2 from c. An unknown key scores 0 instead of failing.
  EXPECT_EQ(local_reaching_centrality_directed(path, "a"), 1.0);
  EXPECT_EQ(local_reaching_centrality_directed(path, "b"), 0.5);
  EXPECT_EQ(local_reaching_centrality_directed(path, "c"), 0.0);
  EXPECT_EQ(local_reaching_centrality_directed(path, "zz"), 0.0);
  // The global score sums the gaps to the largest local score and divides by n - 1: (0 + 0.5 + 1)
  // / 2 = 0.75.
  EXPECT_EQ(global_reaching_centrality_directed(path), 0.75);
  EXPECT_EQ(global_reaching_centrality_directed(directed({{"a", "b"}})), 1.0);
  const Graph upath = undirected({{"a", "b"}, {"b", "c"}});
  EXPECT_EQ(local_reaching_centrality(upath, "c"), 1.0);
  // In a connected undirected graph every node reaches all others, so all gaps are zero.
  EXPECT_EQ(global_reaching_centrality(upath), 0.0);
  // A self-loop does not count as reaching another node.
  EXPECT_EQ(local_reaching_centrality(undirected({{"a", "a"}}, {"a", "b"}), "a"), 0.0);
  // With a single node n - 1 is zero, and the expected result is 0.
  EXPECT_EQ(global_reaching_centrality(undirected({}, {"x"})), 0.0);
}

// The elected lists hold node indices in order of election, not keys, so the expected numbers
// depend on the order in which the edges introduce the nodes.
TEST(Voterank, Examples) {
  // a - b - c: b, then every vote goes to the elected b.
  EXPECT_EQ(voterank(undirected({{"a", "b"}, {"b", "c"}}), std::nullopt).elected,
            (std::vector<std::uint32_t>{1}));
  // a->b, a->c, b->c: c, then b.
  EXPECT_EQ(voterank_directed(directed({{"a", "b"}, {"a", "c"}, {"b", "c"}}), std::nullopt).elected,
            (std::vector<std::uint32_t>{2, 1}));
  // Equal totals go to the smaller key text: "10" before "2".
  EXPECT_EQ(voterank(undirected({{"2", "10"}}), std::nullopt).elected, (std::vector<std::uint32_t>{1}));
  // Without edges nobody receives a vote, so the election ends empty even with no limit set. A
  // limit of 0 also elects nobody.
  EXPECT_TRUE(voterank(undirected({}, {"a", "b"}), std::nullopt).elected.empty());
  EXPECT_TRUE(voterank(undirected({{"a", "b"}}), 0).elected.empty());
  // A self-loop lets a node vote for itself, which is enough to be elected.
  EXPECT_EQ(voterank(undirected({{"u", "u"}}), std::nullopt).elected, (std::vector<std::uint32_t>{0}));
}

// Degree is the number of non-members next to the group over n minus the group size, and closeness
// is n minus the group size over the summed distances. For {a} on the four-node path that gives 1
// / 3 and 3 / (1 + 2 + 3) = 0.5.
TEST(GroupCentrality, Table) {
  const Graph path4 = undirected({{"a", "b"}, {"b", "c"}, {"c", "d"}});
  const Graph path3 = undirected({{"a", "b"}, {"b", "c"}});
  const Graph star = undirected({{"c", "1"}, {"c", "2"}, {"c", "3"}, {"c", "4"}, {"c", "5"}});
  struct Case {
    const char* name;
    const Graph* g;
    Keys group;
    double degree;
    // An empty optional is a different answer from 0: the empty group scores 0, while a group with
    // more distinct keys than nodes has no closeness at all.
    std::optional<double> closeness;
  };
  // Group size is measured in two ways. For {a, a} on three nodes, degree counts the repeat and
  // gives 1 / (3 - 2), while closeness counts distinct keys and gives 2 / 3. A key that names no
  // node still counts for both, so {a, x} has closeness 1 / 3.
  const std::vector<Case> cases = {
      {"end of a path", &path4, {"a"}, 1.0 / 3.0, 0.5},
      {"both ends", &path4, {"a", "d"}, 1.0, 1.0},
      {"star centre", &star, {"c"}, 1.0, 1.0},
      {"duplicate", &path3, {"a", "a"}, 1.0, 2.0 / 3.0},
      {"key naming no node", &path3, {"a", "x"}, 1.0, 1.0 / 3.0},
      {"every node", &path3, {"a", "b", "c"}, 0.0, 1.0},
      {"empty group", &path3, {}, 0.0, 0.0},
      {"more distinct keys than nodes", &path3, {"a", "x", "y", "z"}, 0.0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(group_degree_centrality(*c.g, c.group), c.degree);
    EXPECT_EQ(group_closeness_centrality(*c.g, c.group), c.closeness);
  }
  // The unreachable c adds no distance but still counts as a non-member, so the result is 2 / 1
  // and closeness can exceed 1. In the next check no distance is added at all, and the result is 0
  // instead of a division by zero.
  EXPECT_EQ(group_closeness_centrality(undirected({{"a", "b"}}, {"a", "b", "c"}), Keys{"a"}), 2.0);
  EXPECT_EQ(group_closeness_centrality(undirected({}, {"a", "b"}), Keys{"a"}), 0.0);
  const DiGraph into_b = directed({{"a", "b"}, {"c", "b"}});
  // Both non-members point to b, so the in-degree form gives 2 / 2. No edge leaves b, so the
  // out-degree form gives 0.
  EXPECT_EQ(group_in_degree_centrality(into_b, Keys{"b"}), 1.0);
  EXPECT_EQ(group_out_degree_centrality(into_b, Keys{"b"}), 0.0);
}

// Count by the definition, with sets: pairs (s, t) of the common neighbours in
// node order, t not in X(s) and X(s) disjoint from N(t).
double plain_dispersion(const Graph& g, std::uint32_t u, std::uint32_t v, double alpha, double b, double c) {
  const auto& adj = g.adjacency();
  const auto nb = [&](std::uint32_t x) {
    const auto r = adj[x];
    return std::set<std::uint32_t>(r.begin(), r.end());
  };
  const auto nu = nb(u), nv = nb(v);
  std::vector<std::uint32_t> st;
  for (const auto x : nu) {
    if (nv.count(x)) st.push_back(x);
  }
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < st.size(); ++i) {
    // X(s) holds the neighbours that s shares with u, leaving out v. The test graphs have no
    // self-loops, so u is not in its own neighbour set and cannot enter X(s) either.
    std::set<std::uint32_t> xs;
    for (const auto y : nb(st[i])) {
      if (nu.count(y) && y != v) xs.insert(y);
    }
    // The condition is symmetric in s and t, so starting at i + 1 counts each unordered pair once.
    for (std::size_t j = i + 1; j < st.size(); ++j) {
      if (xs.count(st[j])) continue;
      bool disjoint = true;
      for (const auto y : nb(st[j])) disjoint = disjoint && !xs.count(y);
      if (disjoint) ++count;
    }
  }
  const double p = std::pow(static_cast<double>(count) + b, alpha);
  const double d = static_cast<double>(st.size()) + c;
  // A zero divisor returns the power alone. For u and v in the kite below, one pair among two
  // common neighbours gives (1 + 0)^1 / (2 + 0) = 0.5.
  return d == 0.0 ? p : p / d;
}

TEST(Dispersion, Examples) {
  // u joined to v, s, t; v joined to s, t; s, t not joined.
  const Graph kite = undirected({{"u", "v"}, {"u", "s"}, {"u", "t"}, {"v", "s"}, {"v", "t"}});
  const auto node = dispersion_node(kite, "u", 1, 0, 0);
  ASSERT_TRUE(node.has_value());
  // Nodes are numbered as the edges introduce them, so u is 0 and v is 1. The first entry is
  // therefore the pair u, v, and row 0 of the full form belongs to u.
  EXPECT_EQ((*node)[0], (std::pair<std::uint32_t, double>{1, 0.5}));
  EXPECT_EQ(dispersion_full(kite, 1, 0, 0)[0], *node);
  const Graph joined = undirected({{"u", "v"}, {"u", "s"}, {"u", "t"}, {"v", "s"}, {"v", "t"}, {"s", "t"}});
  // The edge s - t puts t into X(s), so the only pair drops out and the score is 0 / 2.
  EXPECT_EQ((*dispersion_node(joined, "u", 1, 0, 0))[0].second, 0.0);
  const Graph triangle = undirected({{"x", "y"}, {"y", "z"}, {"z", "x"}});
  // Here x and y share just z, and a single common neighbour forms no pair.
  EXPECT_EQ((*dispersion_node(triangle, "x", 1, 0, 0))[0].second, 0.0);
  EXPECT_EQ(dispersion_full(undirected({{"a", "b"}}), 0, 0, 0)[0][0].second, 1.0);  // pow(0, 0), no division
  EXPECT_EQ((*dispersion_node(kite, "u", 1, 0, -2))[0].second, 1.0);                // d = 0: p alone
  EXPECT_FALSE(dispersion_node(kite, "zz", 1, 0, 0).has_value());
}

TEST(Dispersion, BothFormsMatchPlainCount) {
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    const std::size_t n = 70 + 30 * seed;  // more than 64 nodes: several words per row
    std::uniform_int_distribution<std::size_t> pick(0, n - 1);
    Keys nodes;
    for (std::size_t i = 0; i < n; ++i) nodes.push_back(std::to_string(i));
    Edges edges;
    for (std::size_t k = 0; k < 5 * n; ++k) {
      const auto a = pick(rng), b = pick(rng);
      // Self-loops are dropped because the plain count relies on u not being its own neighbour.
      // Repeated pairs may still be drawn.
      if (a != b) edges.emplace_back(nodes[a], nodes[b]);
    }
    const Graph g = undirected(edges, nodes);
    // The positive offsets keep both the base of the power and the divisor above zero, so the
    // zero-divisor branch is left to the examples above.
    const auto full = dispersion_full(g, 1.5, 0.5, 0.25);
    for (std::uint32_t u = 0; u < n; ++u) {
      const auto node = dispersion_node(g, nodes[u], 1.5, 0.5, 0.25);
      ASSERT_TRUE(node.has_value());
      // The two forms must agree exactly, including the order of neighbours within a row.
      EXPECT_EQ(full[u], *node);
      for (const auto& [v, value] : full[u]) EXPECT_EQ(value, plain_dispersion(g, u, v, 1.5, 0.5, 0.25));
    }
  }
}

}  // namespace
}  // namespace vko_algorithms
