// Planarity kernels on stores built here: the test's answers on the small
// classics, rotations of a triangle and K4, and the Kuratowski subgraph of K5
// with a pendant edge and a self-loop.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "algorithms/planarity/planarity.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms {
namespace {

// Nodes are named by the decimal text of their number, which is how later lookups such as has_edge
// find them.
vko_classes::Graph store(const std::vector<std::pair<int, int>>& edges) {
  vko_classes::Graph g(vko_runtime::CompatibilityMode::strict);
  for (auto [u, v] : edges) EXPECT_TRUE(static_cast<bool>(g.add_edge_with_attrs(std::to_string(u), std::to_string(v), {})));
  return g;
}

// Each pair appears once with a < b, giving n(n - 1)/2 edges: 6 for K4, 10 for K5.
std::vector<std::pair<int, int>> complete(int n) {
  std::vector<std::pair<int, int>> out;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b) out.emplace_back(a, b);
  return out;
}

TEST(PlanarityTests, LeftRightAnswers) {
  std::vector<std::pair<int, int>> k33;
  for (int a = 0; a < 3; ++a)
    for (int b = 3; b < 6; ++b) k33.emplace_back(a, b);
  //  0 - 1 - 2          a 3x3 grid with loops on its corners
  //  |   |   |
  //  3 - 4 - 5
  //  |   |   |
  //  6 - 7 - 8
  const std::vector<std::pair<int, int>> grid = {{0, 1}, {1, 2}, {3, 4}, {4, 5}, {6, 7}, {7, 8}, {0, 3}, {3, 6},
                                                 {1, 4}, {4, 7}, {2, 5}, {5, 8}, {0, 0}, {2, 2}, {6, 6}, {8, 8}};
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> edges;
    bool planar;
  };
  const std::vector<Case> cases = {
      {"K4", complete(4), true}, {"K5", complete(5), false}, {"K3,3", k33, false}, {"grid with loops", grid, true}};
  for (const auto& c : cases) {
    const vko_classes::Graph g = store(c.edges);
    // A loop can be drawn beside its node without crossing anything, so the looped grid must still
    // count as planar.
    EXPECT_EQ(is_planar_lr(g), c.planar) << c.name;
    // An embedding must exist exactly when the yes-or-no test says planar, which holds the two
    // entry points to the same answer.
    EXPECT_EQ(planar_embedding_data(g).has_value(), c.planar) << c.name;
  }
}

TEST(PlanarityTests, Rotations) {
  struct Case {
    std::vector<std::pair<int, int>> edges;
    std::vector<std::uint32_t> offset, neighbours;
  };
  // Node i's neighbours lie from offset[i] up to offset[i + 1], in rotation order: in K4, node 1
  // owns entries 3 to 5, which are 0, 2, 3. The comparison is exact, so the same rotation begun at
  // another neighbour would fail.
  const std::vector<Case> cases = {
      {{{0, 1}, {1, 2}, {2, 0}}, {0, 2, 4, 6}, {1, 2, 0, 2, 1, 0}},
      {complete(4), {0, 3, 6, 9, 12}, {1, 3, 2, 0, 2, 3, 1, 0, 3, 2, 0, 1}},
  };
  for (const auto& c : cases) {
    const auto emb = planar_embedding_data(store(c.edges));
    ASSERT_TRUE(emb.has_value());
    EXPECT_EQ(emb->offset, c.offset);
    EXPECT_EQ(emb->neighbours, c.neighbours);
  }
}

TEST(PlanarityTests, KuratowskiDropsPendantAndLoop) {
  auto edges = complete(5);
  edges.emplace_back(0, 9);
  edges.emplace_back(2, 2);
  const auto k = kuratowski_subgraph(store(edges));
  ASSERT_TRUE(k.has_value());
  // K5 becomes planar once any edge is removed, so the subgraph must keep all 5 nodes and 10
  // edges, while node 9 and the loop on 2 add nothing to the obstruction.
  EXPECT_EQ(k->node_count(), 5u);
  EXPECT_EQ(k->edge_count(), 10u);
  EXPECT_FALSE(k->has_edge("0", "9"));
  // K4 is planar, so there is no subgraph to return.
  EXPECT_FALSE(kuratowski_subgraph(store(complete(4))).has_value());
}

}  // namespace
}  // namespace vko_algorithms
