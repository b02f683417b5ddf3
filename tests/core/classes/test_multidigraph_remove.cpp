// Directed multigraph store: bulk node removal against one node at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "multidigraph_test_util.hpp"

namespace {

using namespace mdg_test;
using vko_runtime::RoveVazir;

// A seeded random graph on nodes "0".."n-1" with parallel arcs, self-loops
// and an attribute per arc.
MultiDiGraph random_store(unsigned seed, int n, int m) {
  MultiDiGraph g = strict_store();
  std::mt19937 rng(seed);
  for (int i = 0; i < n; ++i) g.add_node_with_attrs(std::to_string(i), {});
  for (int i = 0; i < m; ++i) {
    const std::string s = std::to_string(rng() % n), t = std::to_string(rng() % n);
    add(g, s, t, std::nullopt, AttrMap{{"w", RoveVazir(static_cast<std::int64_t>(i))}});
  }
  return g;
}

struct Snapshot {
  std::vector<std::string> nodes, succ, pred, edges;
  std::vector<std::int64_t> weights;
  std::uint64_t edge_count = 0;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const MultiDiGraph& g) {
  Snapshot s;
  s.nodes = node_order(g);
  for (const std::string& n : s.nodes) {
    s.succ.push_back(row_text(g.succ(), n));
    s.pred.push_back(row_text(g.pred(), n));
  }
  s.edges = edge_list(g);
  for (const auto& e : g.edges_ordered_borrowed()) s.weights.push_back(*e.attrs->begin()->second.if_int());
  s.edge_count = g.edge_count();
  return s;
}

// Removing 2 of 40 nodes walks their rows; removing 25 filters every map.
// Both leave what removing the nodes one by one leaves, and the revision
// moves by the number of nodes.
TEST(MultiDiGraphRemove, BulkMatchesOneByOne) {
  for (unsigned seed = 0; seed < 6; ++seed) {
    for (int k : {1, 2, 10, 11, 25, 40}) {
      MultiDiGraph bulk = random_store(seed, 40, 150);
      MultiDiGraph single = random_store(seed, 40, 150);
      std::vector<std::string> doomed;
      std::mt19937 rng(seed + 100);
      std::vector<int> order(40);
      for (int i = 0; i < 40; ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), rng);
      for (int i = 0; i < k; ++i) doomed.push_back(std::to_string(order[i]));
      const std::uint64_t before = bulk.edge_count();
      const std::uint64_t rev = bulk.revision();
      const std::uint64_t removed = bulk.remove_nodes(doomed);
      for (const std::string& x : doomed) ASSERT_TRUE(single.remove_node(x));
      EXPECT_EQ(snapshot(bulk), snapshot(single)) << "seed " << seed << " k " << k;
      EXPECT_EQ(removed, before - bulk.edge_count());
      EXPECT_EQ(bulk.revision(), rev + static_cast<std::uint64_t>(k));
      // The stores stay usable: a new arc between survivors and a pair lookup.
      if (k < 40) {
        const std::string a = bulk.nodes().begin()->first;
        add(bulk, a, a);
        EXPECT_TRUE(bulk.has_edge(a, a));
      }
    }
  }
}

TEST(MultiDiGraphRemove, EmptyListChangesNothing) {
  MultiDiGraph g = random_store(1, 5, 10);
  const Snapshot before = snapshot(g);
  const std::uint64_t rev = g.revision();
  EXPECT_EQ(g.remove_nodes({}), 0u);
  EXPECT_EQ(snapshot(g), before);
  EXPECT_EQ(g.revision(), rev);
}

}  // namespace
