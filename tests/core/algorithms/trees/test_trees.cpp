// Tree kernels on stores built here: the counts that decide the tree tests,
// the Pruefer round trip, and the spanner store (nodes, kept edges with their
// attributes, refusals answered with the store's text).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "algorithms/rows/rows.hpp"
#include "algorithms/trees/trees.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms {
namespace {

// Builds small string-keyed graphs and checks the tree tests, the Pruefer coding in both
// directions and the spanner against worked results. The graph is built first, its rows are
// compressed from it, and the tree and encoding kernels take both. Kernels that can refuse return
// a variant with the result at index 0 and the error at index 1. The builder adds the listed nodes
// before the edges, and edges bring in endpoints not yet present.
vko_classes::Graph store(std::vector<std::pair<std::string, std::string>> edges, std::vector<std::string> nodes = {}) {
  vko_classes::Graph g(vko_runtime::CompatibilityMode::strict);
  for (const auto& v : nodes) g.add_node_with_attrs(v, {});
  for (auto& [u, v] : edges) EXPECT_TRUE(static_cast<bool>(g.add_edge_with_attrs(u, v, {})));
  return g;
}

TEST(TreeTests, CountsThenOneSearch) {
  struct Case {
    vko_classes::Graph g;
    bool tree, forest;
  };
  std::vector<Case> cases;
  cases.push_back({store({}, {"a"}), true, true});
  cases.push_back({store({{"a", "a"}}), false, false});
  cases.push_back({store({}, {"a", "b"}), false, true});
  // Three edges on four nodes is the count of a tree, yet the triangle leaves node 3 apart, so
  // counts alone cannot settle this case.
  cases.push_back({store({{"0", "1"}, {"1", "2"}, {"2", "0"}}, {"0", "1", "2", "3"}), false, false});
  cases.push_back({store({{"0", "1"}, {"2", "3"}}), false, true});
  // The store without nodes counts as a forest but not as a tree.
  cases.push_back({store({}), false, true});
  for (const auto& c : cases) {
    const CompressedRows rows = compress_rows(c.g);
    EXPECT_EQ(is_tree(c.g, rows.view()).answer, c.tree);
    EXPECT_EQ(is_forest(c.g, rows.view()).answer, c.forest);
    EXPECT_EQ(is_tree(c.g, rows.view()).witness.algorithm, "is_tree");
  }
}

TEST(Prufer, RoundTripAndTexts) {
  const auto g = store({{"0", "2"}, {"0", "3"}, {"0", "1"}, {"1", "4"}});
  const auto rows = compress_rows(g);
  const auto seq = std::get<0>(to_prufer_sequence(g, rows.view()));
  // The smallest leaf goes first and its neighbour is written down: 2 gives 0, 3 gives 0, then 0
  // is itself a leaf and gives 1. Nodes 1 and 4 remain, so five nodes yield three entries.
  EXPECT_EQ(seq, (std::vector<std::uint64_t>{0, 0, 1}));
  const auto edges = std::get<0>(from_prufer_sequence(seq));
  EXPECT_EQ(edges, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 2}, {0, 3}, {0, 1}, {1, 4}}));
  const auto bad = store({{"+0", "1"}, {"1", "x"}});
  EXPECT_EQ(std::get<1>(to_prufer_sequence(bad, compress_rows(bad).view())),
            vko_runtime::Error(vko_runtime::ErrorKind::key, kPruferBadLabels));
  // Three entries mean 3 + 2 = 5 nodes, so values run from 0 to 4. Both 5 and 9 are outside, and
  // the error names the first.
  const std::vector<std::uint64_t> big{1, 5, 9};
  EXPECT_EQ(std::get<1>(from_prufer_sequence(big)),
            vko_runtime::Error::general("Invalid Prufer sequence: Values must be between 0 and 4, got 5"));
}

TEST(Spanner, StoreKeepsNodesAndEdgeAttributes) {
  auto g = store({}, {"0", "1", "2", "3", "9"});
  const std::vector<std::pair<std::string, std::string>> k4{{"0", "1"}, {"0", "2"}, {"0", "3"},
                                                            {"1", "2"}, {"1", "3"}, {"2", "3"}};
  for (const auto& [u, v] : k4) {
    vko_runtime::AttrMap attrs;
    // The tag spells the edge's endpoints, so the lookup of "02" below shows that a kept edge
    // carries its own attributes.
    attrs.insert_or_assign("tag", vko_runtime::RoveVazir(std::string(u + v)));
    ASSERT_TRUE(static_cast<bool>(g.add_edge_with_attrs(u, v, std::move(attrs))));
  }
  auto out = spanner(g, 3.0, std::nullopt, 1);
  ASSERT_EQ(out.index(), 0u);
  const auto& s = std::get<0>(out);
  EXPECT_EQ(s.node_count(), 5u);
  // Four connected nodes need at least three edges to stay connected, so this is the smallest
  // possible result; node 9 stays isolated.
  EXPECT_EQ(s.edge_count(), 3u);
  const vko_runtime::AttrMapRef attrs = s.edge_attrs("0", "2");
  ASSERT_TRUE(static_cast<bool>(attrs));
  EXPECT_EQ(attrs->find("tag")->second, vko_runtime::RoveVazir(std::string("02")));
  EXPECT_EQ(std::get<1>(spanner(g, 0.5, std::nullopt, std::nullopt)), vko_runtime::Error::value(kStretchTooSmall));
  // NaN is not refused like 0.5, and all six edges stay.
  EXPECT_EQ(std::get<0>(spanner(g, std::nan(""), std::nullopt, std::nullopt)).edge_count(), 6u);
  // An unbounded stretch ends.
  EXPECT_EQ(spanner(g, std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt).index(), 0u);
}

}  // namespace
}  // namespace vko_algorithms
