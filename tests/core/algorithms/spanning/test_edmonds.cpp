// Edmonds' kernel on inputs no DiGraph store produces: parallel edges,
// self-loops, marks on chosen and circuit edges, keys that are not
// positions; and the circuit that has no edge to give up.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "algorithms/spanning/branchings.hpp"

namespace vko_algorithms::testing {
namespace {

constexpr PartitionState kOpen = PartitionState::open;
constexpr PartitionState kIn = PartitionState::included;
constexpr PartitionState kOut = PartitionState::excluded;

struct Case {
  const char* what;
  std::size_t nodes;
  std::vector<DirectedWeightedKeyEdge> edges;
  std::vector<std::uint64_t> keys;
};

TEST(EdmondsKernel, ChoicesOrdersAndMarks) {
  const std::vector<Case> cases = {
      {"no nodes", 0, {}, {}},
      {"weights 0 or less", 3, {{0, 1, 10, 0.0, kOpen}, {1, 2, 11, -1.0, kOpen}}, {}},
      {"worked circuit, entering edge not chosen", 3,
       {{0, 1, 0, 2.0, kOpen}, {1, 0, 1, 3.0, kOpen}, {2, 0, 2, 1.0, kOpen}}, {1}},
      {"worked circuit, entering edge chosen", 3,
       {{0, 1, 0, 2.0, kOpen}, {1, 0, 1, 3.0, kOpen}, {2, 0, 2, 2.0, kOpen}}, {0, 2}},
      {"parallel edges: the first of equal weights", 2, {{0, 1, 7, 2.0, kOpen}, {0, 1, 3, 2.0, kOpen}}, {7}},
      {"parallel edges: the heavier", 2, {{0, 1, 7, 1.0, kOpen}, {0, 1, 3, 2.0, kOpen}}, {3}},
      {"an open self-loop never stays", 2, {{0, 0, 0, 9.0, kOpen}, {1, 0, 1, 1.0, kOpen}}, {1}},
      {"an included edge beats a heavier one", 3, {{0, 2, 0, 9.0, kOpen}, {1, 2, 1, 1.0, kIn}}, {1}},
      {"an excluded edge is never chosen", 2, {{0, 1, 0, 9.0, kOut}}, {}},
      {"an included circuit opens where an edge enters", 3,
       {{0, 1, 0, 1.0, kIn}, {1, 0, 1, 1.0, kIn}, {2, 0, 2, 0.5, kOpen}}, {0, 2}},
  };
  for (const Case& c : cases) {
    EdmondsKeys r = edmonds_exact_maximum_branching_keys(c.nodes, c.edges);
    EXPECT_FALSE(r.error) << c.what;
    EXPECT_EQ(r.keys, c.keys) << c.what;
  }
}

TEST(EdmondsKernel, RootCircuitWithoutEdgeToGiveUpFails) {
  // All included, or all +inf (the entering edge then weighs NaN and is not chosen).
  const std::vector<std::vector<DirectedWeightedKeyEdge>> inputs = {
      {{0, 1, 0, 1.0, kIn}, {1, 0, 1, 1.0, kIn}},
      {{0, 1, 0, INFINITY, kOpen}, {1, 0, 1, INFINITY, kOpen}, {2, 1, 2, 5.0, kOpen}},
  };
  for (const auto& edges : inputs) {
    EdmondsKeys r = edmonds_exact_maximum_branching_keys(3, edges);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(*r.error, "cycle should have a minimum edge");
    EXPECT_TRUE(r.keys.empty());
  }
}

}  // namespace
}  // namespace vko_algorithms::testing
