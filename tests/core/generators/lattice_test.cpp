// grid_2d_graph_core, grid_graph_core and kneser_graph_core: revisions,
// endpoint pairs as the builders name them, records, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "classes/graph.hpp"
#include "generators/lattice.hpp"

namespace vko_generators {
namespace {

using vko_classes::Graph;
using vko_classes::IndexPair;
using vko_classes::NodeIndex;
using vko_runtime::CompatibilityMode;

// Checks the lattice builders by node names, endpoint pairs, revisions and decision records. Small
// grids and Kneser graphs are compared with lists worked by hand. Random grids of up to four axes
// are compared with ModelProduct, a slow product built edge by edge, and large grids with rows
// rebuilt from their own endpoint pairs. Throughout, the first axis varies fastest in the node
// index, and the revision of a finished graph is its node count plus its edge count.
std::vector<std::string> names(const Graph& g) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < g.node_count(); ++i) out.emplace_back(g.node_name(i));
  return out;
}

TEST(GraphLattice, Grid2dNamesPairsAndRevision) {
  const Graph g = grid_2d_graph_core(CompatibilityMode::strict, 2, 2);
  EXPECT_EQ(names(g), (std::vector<std::string>{"(0, 0)", "(0, 1)", "(1, 0)", "(1, 1)"}));
  // (1, 0)-(0, 0), (1, 1)-(0, 1), (0, 1)-(0, 0), (1, 1)-(1, 0), first endpoint first.
  EXPECT_EQ(g.endpoint_pairs(), (std::vector<IndexPair>{{2, 0}, {3, 1}, {1, 0}, {3, 2}}));
  // Four nodes and four edges, one step for each.
  EXPECT_EQ(g.revision(), 8u);
  ASSERT_EQ(g.runtime_policy().decision_log.records.size(), 1u);
  EXPECT_EQ(g.runtime_policy().decision_log.records[0].operation, "grid_2d_bulk");

  // A zero side gives no nodes and leaves the revision at 0, yet the call is still recorded.
  const Graph empty = grid_2d_graph_core(CompatibilityMode::strict, 0, 5);
  EXPECT_EQ(empty.node_count(), 0u);
  EXPECT_EQ(empty.revision(), 0u);
  EXPECT_EQ(empty.runtime_policy().decision_log.records.size(), 1u);
}

TEST(GraphLattice, GridNdRefusalsComeFirst) {
  const std::uint64_t dims[] = {2, 2};
  const bool one[] = {true};
  // Two dimensions but one flag: the mismatch is refused before a graph is made.
  auto r = grid_graph_core(CompatibilityMode::strict, dims, one);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "operation `grid_nd` failed closed: periodic flag count 1 does not match dimension count 2");
  // 2^32 * 2^32 is 2^64, one more than 64 bits can hold.
  const std::uint64_t huge[] = {std::uint64_t{1} << 32, std::uint64_t{1} << 32};
  const bool two[] = {false, false};
  r = grid_graph_core(CompatibilityMode::strict, huge, two);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().reason, "node count overflow during cartesian product");
  // A zero axis makes the whole product empty, so the wide second axis must not be reported as an
  // overflow.
  const std::uint64_t none_wide[] = {0, ~std::uint64_t{0}};
  r = grid_graph_core(CompatibilityMode::strict, none_wide, two);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value().node_count(), 0u);
  EXPECT_EQ(r.value().runtime_policy().decision_log.records.size(), 1u);
}

TEST(GraphLattice, GridNdPeriodicAxes) {
  const std::uint64_t dims[] = {4};
  const bool wrap[] = {true};
  auto r = grid_graph_core(CompatibilityMode::strict, dims, wrap);
  ASSERT_TRUE(r);
  const Graph& g = r.value();
  // With a single axis the names are bare numbers, not tuples.
  EXPECT_EQ(names(g), (std::vector<std::string>{"0", "1", "2", "3"}));
  // The closing edge 3-0 is listed as {0, 3}, in the row of its lower end, and so comes before {1,
  // 2}.
  EXPECT_EQ(g.endpoint_pairs(), (std::vector<IndexPair>{{0, 1}, {0, 3}, {1, 2}, {2, 3}}));
  EXPECT_EQ(g.revision(), 8u);
  // A path of three times a wrapped axis of length one: each node gains a self-loop, giving two
  // path edges and three loops.
  const std::uint64_t loops[] = {3, 1};
  const bool unit[] = {false, true};
  r = grid_graph_core(CompatibilityMode::strict, loops, unit);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value().endpoint_pairs(), (std::vector<IndexPair>{{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}}));
  // Node 1 has two path neighbours and a loop that counts twice.
  EXPECT_EQ(r.value().degree("(0, 1)"), 4u);
}

// The product built as the rules say, edge by edge: rows in insertion
// order, a pair set refusing repeats, the edge view walking the rows; each
// new axis the slow factor. The store's rows are then rebuilt from the final
// edge view.
struct ModelProduct {
  std::vector<std::vector<std::uint64_t>> row;
  // Keys are (smaller, larger), so u-v and v-u are the same edge.
  std::set<std::pair<std::uint64_t, std::uint64_t>> pairs;

  // A repeat returns before the rows are touched, so the first mention alone fixes the order. A
  // self-loop enters its row once.
  void add_edge(std::uint64_t u, std::uint64_t v) {
    if (!pairs.insert({std::min(u, v), std::max(u, v)}).second) return;
    row[u].push_back(v);
    if (u != v) row[v].push_back(u);
  }
  // Lists an edge once, from the row of its lower end; p >= i rather than p > i keeps self-loops.
  // The order follows the rows, not the insertions: a ring of four gives 0-1, 0-3, 1-2, 2-3.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> edges_view() const {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (std::uint64_t i = 0; i < row.size(); ++i)
      for (std::uint64_t p : row[i])
        if (p >= i) out.emplace_back(i, p);
    return out;
  }
  // Writing i + 1 < length avoids the wrap of length - 1 at zero. For a periodic axis of two the
  // closing edge 1-0 repeats 0-1 and is dropped, so one edge remains.
  static ModelProduct axis(std::uint64_t length, bool periodic) {
    ModelProduct s;
    s.row.resize(length);
    for (std::uint64_t i = 0; i + 1 < length; ++i) s.add_edge(i, i + 1);
    if (periodic && length >= 2) s.add_edge(length - 1, 0);
    if (periodic && length == 1) s.add_edge(0, 0);
    return s;
  }
  // Node h of copy g gets index g * ny + h. The edges between copies go in first, then those
  // inside each copy; swapping the loops would change the row order and with it the edge view.
  // With ny = 3, outer edge 0-1 at h = 2 joins nodes 2 and 5.
  ModelProduct times(const ModelProduct& outer) const {
    ModelProduct p;
    const std::uint64_t ny = row.size();
    p.row.resize(outer.row.size() * ny);
    for (const auto& [a, b] : outer.edges_view())
      for (std::uint64_t h = 0; h < ny; ++h) p.add_edge(a * ny + h, b * ny + h);
    for (std::uint64_t g = 0; g < outer.row.size(); ++g)
      for (const auto& [a, b] : edges_view()) p.add_edge(g * ny + a, g * ny + b);
    return p;
  }
};

TEST(GraphLattice, GridNdMatchesTheProductBuiltEdgeByEdge) {
  // A fixed seed with plain remainders draws the same grids on any platform, as the standard fixes
  // mt19937's output.
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    const std::size_t k = 1 + rng() % 4;
    std::vector<std::uint64_t> dims(k);
    // A plain array, because std::vector<bool> has no contiguous bools for a span to view. Its
    // four entries match the largest k, and the call below passes the first k.
    bool wrap[4];
    for (std::size_t t = 0; t < k; ++t) {
      dims[t] = 1 + rng() % 5;
      wrap[t] = rng() % 2 == 1;
    }
    ModelProduct y = ModelProduct::axis(dims[0], wrap[0]);
    // The new axis is passed as the outer factor, so the axes already joined keep varying faster.
    for (std::size_t t = 1; t < k; ++t) y = y.times(ModelProduct::axis(dims[t], wrap[t]));
    const auto edges = y.edges_view();
    // The rows are refilled from the edge view because insertion order can differ. In a ring of
    // four, row 3 was built as 2, 0, but the view lists 0-3 before 2-3, so the store must hold 0,
    // 2.
    std::vector<std::vector<NodeIndex>> want(y.row.size());
    std::vector<IndexPair> pairs;
    for (const auto& [a, b] : edges) {
      pairs.emplace_back(static_cast<NodeIndex>(a), static_cast<NodeIndex>(b));
      want[a].push_back(static_cast<NodeIndex>(b));
      if (a != b) want[b].push_back(static_cast<NodeIndex>(a));
    }
    auto r = grid_graph_core(CompatibilityMode::strict, dims, std::span<const bool>(wrap, k));
    ASSERT_TRUE(r);
    const Graph& g = r.value();
    ASSERT_EQ(g.node_count(), y.row.size());
    EXPECT_EQ(g.endpoint_pairs(), pairs) << "round " << round;
    std::vector<std::vector<NodeIndex>> got;
    for (const auto& row : g.adjacency()) got.emplace_back(row.begin(), row.end());
    EXPECT_EQ(got, want) << "round " << round;
    EXPECT_EQ(g.revision(), y.row.size() + edges.size());
  }
}

// Large grids take the other ways of laying rows out (rows sampled for
// scatter from 2^16 rows, several fill threads from 2^20 entries) and file
// their names beside the rows: each row still lists its edges in edge order,
// and node x is named (x / L0, x % L0).
TEST(GraphLattice, LargeGridNdRowsFollowTheEdgesAndNamesTheOdometer) {
  struct Case {
    std::uint64_t dims[2];
    bool wrap[2];
  };
  const Case cases[] = {
      {{300, 300}, {true, true}},    // 90,000 nodes: rows sampled for scatter
      {{600, 600}, {true, true}},    // 1,440,000 entries: filled by row ranges
      {{1, 70000}, {true, true}},    // a self-loop at every node
      {{70000, 2}, {false, true}},   // an axis of two: one edge across
  };
  for (const Case& c : cases) {
    auto r = grid_graph_core(CompatibilityMode::strict, c.dims, c.wrap);
    ASSERT_TRUE(r);
    const Graph& g = r.value();
    const std::uint64_t n = c.dims[0] * c.dims[1];
    ASSERT_EQ(g.node_count(), n);
    std::vector<std::vector<NodeIndex>> want(n);
    for (const auto& [a, b] : g.endpoint_pairs()) {
      // Grid pairs carry the lower index first; a self-loop has equal ends and goes into its row
      // once.
      ASSERT_LE(a, b);
      want[a].push_back(b);
      if (a != b) want[b].push_back(a);
    }
    std::size_t x = 0;
    for (const auto& row : g.adjacency()) {
      // The four-iterator form also fails when the lengths differ, so a missing or extra entry is
      // caught.
      ASSERT_TRUE(std::equal(row.begin(), row.end(), want[x].begin(), want[x].end())) << "row " << x;
      ++x;
    }
    for (std::uint64_t v = 0; v < n; ++v) {
      // The first axis is the remainder and stands last in the name: with dims 70000 and 2, node
      // 70001 is (1, 1).
      const std::string name = "(" + std::to_string(v / c.dims[0]) + ", " + std::to_string(v % c.dims[0]) + ")";
      ASSERT_EQ(g.node_name(v), name);
    }
    const std::string last = "(" + std::to_string(c.dims[1] - 1) + ", " + std::to_string(c.dims[0] - 1) + ")";
    const auto loops = std::count(want[n - 1].begin(), want[n - 1].end(), static_cast<NodeIndex>(n - 1));
    // A loop fills one row entry but counts twice in the degree. In the {1, 70000} grid the last
    // node's row has three entries, one of them itself, so its degree is 4.
    EXPECT_EQ(g.degree(last), want[n - 1].size() + static_cast<std::size_t>(loops));
  }
}

TEST(GraphLattice, KneserRevisionsAndNoRecord) {
  // Any two 2-subsets of three items share one, so there are no edges and the revision counts the
  // three nodes.
  const Graph k32 = kneser_graph_core(CompatibilityMode::strict, 3, 2);
  EXPECT_EQ(names(k32), (std::vector<std::string>{"(0, 1)", "(0, 2)", "(1, 2)"}));
  EXPECT_EQ(k32.revision(), 3u);
  // The one empty subset is disjoint from itself, which gives the single node a self-loop.
  const Graph k40 = kneser_graph_core(CompatibilityMode::strict, 4, 0);
  EXPECT_EQ(names(k40), (std::vector<std::string>{"()"}));
  EXPECT_EQ(k40.edge_count(), 1u);
  EXPECT_EQ(k40.degree("()"), 2u);  // its self-loop counts twice
  EXPECT_EQ(k40.revision(), 2u);
  const Graph k41 = kneser_graph_core(CompatibilityMode::strict, 4, 1);
  // One-item names keep the trailing comma of a Python tuple.
  EXPECT_EQ(names(k41), (std::vector<std::string>{"(0,)", "(1,)", "(2,)", "(3,)"}));
  const Graph k52 = kneser_graph_core(CompatibilityMode::strict, 5, 2);
  // Ten 2-subsets, each disjoint from the three pairs of the other three items: 10 * 3 / 2 = 15
  // edges, and 10 + 15 = 25 steps.
  EXPECT_EQ(k52.edge_count(), 15u);
  EXPECT_EQ(k52.revision(), 25u);
  EXPECT_TRUE(k52.runtime_policy().decision_log.records.empty());
  // No subset of three can be drawn from two items, so the graph is empty rather than refused.
  EXPECT_EQ(kneser_graph_core(CompatibilityMode::strict, 2, 3).node_count(), 0u);
}

}  // namespace
}  // namespace vko_generators
