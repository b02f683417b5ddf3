// Edge walks: sketched fixtures and properties on seeded random graphs.
#include <gtest/gtest.h>

#include "algorithms/traversal/traversal.hpp"
#include "traversal_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

TEST(EdgeWalks, Cases) {
  // Rows a: [b, c], b: [a, c], c: [b, a]  (edges a-b, b-c, a-c... in row order)
  //   a --- b
  //    \   /
  //      c
  const Graph tri = undirected({{"a", "b"}, {"b", "c"}, {"c", "a"}});
  ASSERT_EQ(*tri.neighbors("c"), (std::vector<std::string_view>{"b", "a"}));
  EXPECT_EQ(edge_bfs(tri, "a"),
            (KeyPairs{{"a", "b"}, {"a", "c"}, {"b", "a"}, {"b", "c"}, {"c", "b"}, {"c", "a"}}));
  EXPECT_EQ(edge_dfs(tri, "a"), (KeyPairs{{"a", "b"}, {"b", "c"}, {"c", "a"}}));

  // Self-loop at a: rows a: [a, b], b: [a].
  const Graph loop = undirected({{"a", "a"}, {"a", "b"}});
  EXPECT_EQ(edge_bfs(loop, "a"), (KeyPairs{{"a", "a"}, {"a", "b"}, {"b", "a"}}));
  EXPECT_EQ(edge_dfs(loop, "a"), (KeyPairs{{"a", "a"}, {"a", "b"}}));

  // Directed rows a: [b, c], b: [a], c: [].
  const DiGraph d = directed({{"a", "b"}, {"a", "c"}, {"b", "a"}});
  EXPECT_EQ(edge_bfs_directed(d, "a"), (KeyPairs{{"a", "b"}, {"a", "c"}, {"b", "a"}}));
  EXPECT_EQ(edge_dfs_directed(d, "a"), (KeyPairs{{"a", "b"}, {"b", "a"}, {"a", "c"}}));
  // Predecessors are never followed.
  const DiGraph ab = directed({{"a", "b"}});
  EXPECT_TRUE(edge_bfs_directed(ab, "b").empty());
  EXPECT_TRUE(edge_dfs_directed(ab, "b").empty());

  // Absent source and a source without edges.
  const Graph bare = undirected({}, {"s"});
  for (const char* source : {"s", "missing"}) {
    EXPECT_TRUE(edge_bfs(bare, source).empty());
    EXPECT_TRUE(edge_dfs(bare, source).empty());
    EXPECT_TRUE(edge_bfs_directed(ab, source).empty());
    EXPECT_TRUE(edge_dfs_directed(ab, source).empty());
  }
  // Other components are never listed.
  const Graph two = undirected({{"1", "2"}, {"3", "4"}});
  EXPECT_EQ(edge_bfs(two, "1"), (KeyPairs{{"1", "2"}, {"2", "1"}}));
  EXPECT_EQ(edge_dfs(two, "1"), (KeyPairs{{"1", "2"}}));
}

TEST(EdgeWalks, RandomGraphProperties) {
  for (std::uint32_t seed : {41u, 42u, 43u}) {
    const Edges edges = random_edges(seed, 50, 80);
    const Graph g = undirected(edges);
    const DiGraph d = directed(edges);
    const std::string src = graph_nodes(g).front();
    // Reached nodes from the reference BFS (the source included).
    std::set<std::string> reach_u{src};
    for (const auto& [u, v] : reference_bfs(neighbours_of(g), src)) reach_u.insert(v);
    std::set<std::string> reach_d{src};
    for (const auto& [u, v] : reference_bfs(successors_of(d), src)) reach_d.insert(v);

    // edge_bfs: every row entry of every reached node, grouped by tail in BFS order.
    KeyPairs expected_bfs;
    std::vector<std::string> tails{src};
    for (const auto& [u, v] : reference_bfs(neighbours_of(g), src)) tails.push_back(v);
    for (const auto& t : tails) {
      const auto row = g.neighbors(t);
      for (auto v : *row) expected_bfs.emplace_back(t, std::string(v));
    }
    EXPECT_EQ(edge_bfs(g, src), expected_bfs);

    // edge_dfs: each edge of the component exactly once, both directed orders
    // of an undirected edge counting as one.
    std::set<std::pair<std::string, std::string>> listed;
    for (const auto& [u, v] : edge_dfs(g, src)) {
      EXPECT_TRUE(reach_u.contains(u) && reach_u.contains(v));
      EXPECT_TRUE(listed.insert(std::minmax(u, v)).second) << u << " " << v;
    }
    std::set<std::pair<std::string, std::string>> component_edges;
    for (const auto& e : g.edges_ordered_borrowed()) {
      if (reach_u.contains(std::string(e.left))) {
        component_edges.insert(std::minmax(std::string(e.left), std::string(e.right)));
      }
    }
    EXPECT_EQ(listed, component_edges);

    // Directed: both walks list every out-edge of every reached node once.
    using EdgeBag = std::multiset<std::pair<std::string, std::string>>;
    EdgeBag out_edges;
    for (const auto& e : d.edges_ordered_borrowed()) {
      if (reach_d.contains(std::string(e.left))) out_edges.emplace(e.left, e.right);
    }
    const KeyPairs db = edge_bfs_directed(d, src);
    const KeyPairs dd = edge_dfs_directed(d, src);
    EXPECT_EQ(EdgeBag(db.begin(), db.end()), out_edges);
    EXPECT_EQ(EdgeBag(dd.begin(), dd.end()), out_edges);
  }
}

}  // namespace
}  // namespace vko_algorithms::testing
