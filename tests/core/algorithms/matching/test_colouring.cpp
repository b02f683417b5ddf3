// Greedy colouring kernels: the witness each strategy files in its result,
// the colour count, and the same colouring whether the caller hands over the
// name order or the kernel sorts the names itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "algorithms/rows/kernel_helpers.hpp"
#include "algorithms/colouring/colouring.hpp"
#include "../store_fixtures.hpp"

namespace vko_algorithms {
namespace {

using vko_classes::Graph;
using vko_classes::NodeIndex;

// One row of expectations: the name passed to the kernel, the complexity string its witness must
// carry, and whether edges_scanned must equal the total row length or 0.
struct StrategyWitness {
  const char* strategy;
  const char* claim;
  bool scans_rows;
};

constexpr StrategyWitness kStrategies[] = {
    {"largest_first", "O(|V| log |V| + |E|)", true},
    {"smallest_last", "O(|V| * deg)", true},
    {"random_sequential", "O(|V| * deg)", true},
    {"DSATUR", "O(|V|^2 * deg)", false},
    {"saturation_largest_first", "O(|V|^2 * deg)", false},
    {"connected_sequential", "O(|V| * deg)", true},
    {"", "O(|V| * deg)", true},
};

TEST(GreedyColouring, WitnessAndColourCountPerStrategy) {
  const Graph g = testing::seeded_store<Graph>(60, 150, 3);
  // Summed from the adjacency rows themselves rather than taken from an edge count, because the
  // witness is expected to report row entries.
  std::uint64_t row_entries = 0;
  for (std::size_t i = 0; i < g.node_count(); ++i) row_entries += g.adjacency()[i].size();
  for (const auto& s : kStrategies) {
    SCOPED_TRACE(s.strategy);
    const GreedyColoringResult r = greedy_color_with_strategy(g, s.strategy);
    ASSERT_EQ(r.coloring.size(), g.node_count());
    std::uint64_t top = 0;
    for (const auto& [v, c] : r.coloring) top = std::max(top, c);
    // Colours are numbered from 0, so a highest colour of 4 means five colours. This holds only
    // with at least one node: top also starts at 0, and an empty colouring would wrongly expect 1.
    EXPECT_EQ(r.num_colors, top + 1);
    EXPECT_EQ(r.witness, (ComplexityWitness{"greedy_color", s.claim, g.node_count(),
                                            s.scans_rows ? row_entries : 0, 0}));
  }
  const auto d = testing::seeded_store<vko_classes::digraph::DiGraph>(60, 150, 3);
  // For the directed kernel only successor rows count towards the expected scan; predecessor rows
  // are left out.
  std::uint64_t successors = 0;
  for (std::size_t i = 0; i < d.node_count(); ++i) successors += d.succ_rows()[i].size();
  EXPECT_EQ(greedy_color_directed_largest_first(d).witness,
            (ComplexityWitness{"greedy_color", "O(|V| log |V| + |E|)", d.node_count(), successors, 0}));
}

// With no nodes there is no highest colour to add one to, so the count must be 0 for each
// strategy, and the directed kernel must agree.
TEST(GreedyColouring, EmptyStoreForEveryStrategy) {
  const Graph g(vko_runtime::CompatibilityMode::strict);
  for (const auto& s : kStrategies) {
    const GreedyColoringResult r = greedy_color_with_strategy(g, s.strategy);
    EXPECT_TRUE(r.coloring.empty());
    EXPECT_EQ(r.num_colors, 0u);
    EXPECT_EQ(r.witness.nodes_touched, 0u);
    EXPECT_EQ(r.witness.edges_scanned, 0u);
  }
  const vko_classes::digraph::DiGraph d(vko_runtime::CompatibilityMode::strict);
  EXPECT_EQ(greedy_color_directed_largest_first(d).num_colors, 0u);
}

TEST(GreedyColouring, GivenNameOrderChangesNothing) {
  const Graph g = testing::seeded_store<Graph>(300, 900, 11);
  std::vector<NodeIndex> order(g.node_count());
  // The order has to start as a full list of node indices, since sorting only rearranges what is
  // there; each index must appear once.
  std::iota(order.begin(), order.end(), NodeIndex{0});
  sort_by_canonical_key(order, [&](NodeIndex i) { return g.node_name(i); });
  // The name "other" is not in kStrategies, so this also covers a strategy string the table does
  // not list.
  for (const char* s : {"smallest_last", "DSATUR", "other"}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(greedy_color_with_strategy(g, s).coloring, greedy_color_with_strategy(g, s, &order).coloring);
  }
}

}  // namespace
}  // namespace vko_algorithms
