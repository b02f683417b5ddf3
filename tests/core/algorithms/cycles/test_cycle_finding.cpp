// Cycle-finding kernels over plain index rows: the worked examples, deep
// inputs on explicit stacks, and the minimum cycle basis search with and
// without a chord order.
#include <gtest/gtest.h>

#include "algorithms/cycles/cycle_finding.hpp"
#include "algorithms/cycles/minimum_cycle_basis.hpp"

namespace vko_algorithms::cycles {
namespace {

using Rows = std::vector<std::vector<Index>>;
using Cycles = std::vector<std::vector<Index>>;

CompressedRows compress(const Rows& rows) {
  CompressedRows out;
  out.offsets.push_back(0);
  for (const auto& r : rows) {
    out.targets.insert(out.targets.end(), r.begin(), r.end());
    out.offsets.push_back(out.targets.size());
  }
  return out;
}

// Undirected rows from an edge list, each edge entered in both rows in order.
CompressedRows undirected(std::size_t n, const std::vector<std::pair<Index, Index>>& edges) {
  Rows rows(n);
  for (auto [u, v] : edges) {
    rows[u].push_back(v);
    if (u != v) rows[v].push_back(u);
  }
  return compress(rows);
}

TEST(CycleFinding, SortedSearchesCloseOnTheFirstMarkedNeighbour) {
  // a=0 b=1 c=2 d=3, edges a-d d-c c-a a-b b-d: rows in edge order.
  const auto g = undirected(4, {{0, 3}, {3, 2}, {2, 0}, {0, 1}, {1, 3}});
  const auto sorted = sorted_rows(g.view());
  EXPECT_EQ(find_cycle_undirected(sorted.view()), (std::vector<Index>{0, 1, 3, 0}));
  EXPECT_EQ(find_cycle_in_rows(g.view(), true),
            (std::vector<CycleStep>{{0, 3, 0}, {3, 2, 0}, {2, 0, 0}}));
  // a->b, c->b: b is finished before c reaches it.
  const auto d = compress({{1}, {}, {1}});
  EXPECT_FALSE(find_cycle_directed(d.view()));
  EXPECT_FALSE(find_cycle_in_rows(d.view(), false));
  // A self-loop closes on itself.
  const auto loop = undirected(2, {{0, 1}, {1, 1}});
  EXPECT_EQ(find_cycle_undirected(sorted_rows(loop.view()).view()), (std::vector<Index>{1, 1}));
}

TEST(CycleFinding, KeyedRowsTellParallelEdgesApart) {
  KeyedRows rows{{0, 2, 4}, {{1, 0}, {1, 1}, {0, 0}, {0, 1}}};
  EXPECT_EQ(find_cycle_in_keyed_rows(rows, true), (std::vector<CycleStep>{{0, 1, 0}, {1, 0, 1}}));
  KeyedRows single{{0, 1, 2}, {{1, 0}, {0, 0}}};
  EXPECT_FALSE(find_cycle_in_keyed_rows(single, true));
  EXPECT_TRUE(find_cycle_in_keyed_rows(single, false));
}

TEST(CycleFinding, BasisGirthAndCircuits) {
  const auto tri = undirected(3, {{0, 1}, {1, 2}, {2, 0}});
  EXPECT_EQ(cycle_basis(tri.view(), std::nullopt), (Cycles{{1, 0, 2}}));
  EXPECT_EQ(cycle_basis(tri.view(), Index{0}), (Cycles{{1, 2, 0}}));
  EXPECT_EQ(girth(tri.view()), 3u);
  EXPECT_FALSE(girth(undirected(3, {{0, 1}, {1, 2}}).view()));
  // Loop flags stand for the rows' own entries: a flagged loop is the shortest cycle.
  const std::vector<std::uint8_t> none(3, 0), last{0, 0, 1};
  EXPECT_EQ(girth(tri.view(), none), 3u);
  const auto looped = undirected(3, {{0, 1}, {1, 2}, {2, 0}, {2, 2}});
  EXPECT_EQ(girth(looped.view(), last), 1u);
  EXPECT_EQ(girth(looped.view()), 1u);
  const auto d = compress({{1, 2}, {2}, {0}});
  const std::vector<Index> rank{0, 1, 2};
  EXPECT_EQ(simple_cycles(d.view(), rank), (Cycles{{0, 1, 2}, {0, 2}}));
}

TEST(CycleFinding, LongCyclesRunOnExplicitStacks) {
  const std::size_t n = 200000;
  Rows ring(n);
  for (std::size_t i = 0; i < n; ++i) ring[i].push_back(static_cast<Index>((i + 1) % n));
  const auto d = compress(ring);
  EXPECT_EQ(find_cycle_directed(d.view())->size(), n + 1);
  EXPECT_EQ(find_cycle_in_rows(d.view(), false)->size(), n);
  std::vector<Index> rank(n);
  for (std::size_t i = 0; i < n; ++i) rank[i] = static_cast<Index>(i);
  const auto circuits = simple_cycles(d.view(), rank);
  ASSERT_EQ(circuits.size(), 1u);
  EXPECT_EQ(circuits[0].size(), n);
}

TEST(MinimumCycleBasis, FindCompressesTheWholePath) {
  std::vector<Index> parent{0, 0, 1, 2, 3};
  EXPECT_EQ(minimum_cycle_basis_find(parent, 4), 0u);
  EXPECT_EQ(parent, (std::vector<Index>{0, 0, 0, 0, 0}));
}

TEST(MinimumCycleBasis, TriangleLoopAndChordOrders) {
  const std::vector<WeightedPair> tri{{0, 1, 1}, {0, 2, 1}, {1, 2, 1}};
  EXPECT_EQ(minimum_cycle_basis_core_ordered(3, tri, nullptr).cycles, (Cycles{{1, 2, 0}}));
  const std::vector<WeightedPair> loop{{0, 0, 2.5}};
  EXPECT_EQ(minimum_cycle_basis_core_ordered(1, loop, nullptr).cycles, (Cycles{{0}}));
  EXPECT_TRUE(minimum_cycle_basis_core_ordered(0, {}, nullptr).cycles.empty());
  // Two triangles sharing the edge 1-2: the last chord listed is taken first.
  const std::vector<WeightedPair> two{{0, 1, 1}, {0, 2, 1}, {1, 2, 1}, {1, 3, 1}, {2, 3, 1}};
  const auto unordered = minimum_cycle_basis_core_ordered(4, two, nullptr).cycles;
  const std::vector<std::size_t> order{4, 2, 0, 99, 2};  // tree, unknown and repeated entries ignored
  const auto ordered = minimum_cycle_basis_core_ordered(4, two, &order).cycles;
  ASSERT_EQ(unordered.size(), 2u);
  ASSERT_EQ(ordered.size(), 2u);
  auto nodes = [](std::vector<Index> c) {
    std::sort(c.begin(), c.end());
    return c;
  };
  EXPECT_EQ(nodes(unordered[0]), (std::vector<Index>{1, 2, 3}));
  EXPECT_EQ(nodes(unordered[1]), (std::vector<Index>{0, 1, 2}));
  EXPECT_EQ(nodes(ordered[0]), (std::vector<Index>{0, 1, 2}));
  EXPECT_EQ(nodes(ordered[1]), (std::vector<Index>{1, 2, 3}));
}

}  // namespace
}  // namespace vko_algorithms::cycles
