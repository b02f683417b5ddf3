// Directed multigraph store: bulk node removal against one node at a time;
// one-at-a-time removals whose entries stay marked until the maps close up.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "alloc_fault.hpp"
#include "multidigraph_test_util.hpp"

namespace {

using namespace mdg_test;
using vko_runtime::RoveVazir;

AttrMap weight(std::int64_t w) { return AttrMap{{"w", RoveVazir(w)}}; }

// A seeded random graph on nodes "0".."n-1" with parallel arcs, self-loops
// and an attribute per arc.
MultiDiGraph random_store(unsigned seed, int n, int m) {
  MultiDiGraph g = strict_store();
  std::mt19937 rng(seed);
  for (int i = 0; i < n; ++i) g.add_node_with_attrs(std::to_string(i), {});
  for (int i = 0; i < m; ++i) {
    const std::string s = std::to_string(rng() % n), t = std::to_string(rng() % n);
    add(g, s, t, std::nullopt, weight(i));
  }
  return g;
}

struct Snapshot {
  std::vector<std::string> nodes, succ, pred, edges;
  std::vector<std::int64_t> weights;
  std::vector<std::uint64_t> counts;  // out and in arcs by position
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
  for (std::size_t i = 0; i <= s.nodes.size(); ++i) {
    s.counts.push_back(g.out_key_count_at(i));
    s.counts.push_back(g.in_key_count_at(i));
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

// Nodes removed one at a time, read by name before the maps close up (as a
// caller removing more nodes reads them), then by position: through const
// readers, a copy, and readers on several threads at once, each seeing
// what a store closed up after every removal shows.
TEST(MultiDiGraphRemove, MarkedRemovalsReadAsRemoved) {
  MultiDiGraph g = random_store(3, 60, 200);
  MultiDiGraph ref = random_store(3, 60, 200);
  for (const char* loop : {"5", "17", "59"}) {
    add(g, loop, loop, std::nullopt, weight(-1));
    add(ref, loop, loop, std::nullopt, weight(-1));
  }
  const auto remove = [&](const std::string& x) {
    SCOPED_TRACE(x);
    EXPECT_TRUE(g.remove_node(x));
    EXPECT_FALSE(g.remove_node(x));
    EXPECT_TRUE(ref.remove_node(x));
    (void)snapshot(ref);  // read whole: closed up after each removal
    EXPECT_FALSE(g.has_node_now(x));
    EXPECT_EQ(g.row_now(x, true), nullptr);
    EXPECT_EQ(g.row_now(x, false), nullptr);
    // Readers by name and the count see the marked maps as closed up.
    EXPECT_FALSE(g.contains(x));
    EXPECT_EQ(g.node_index(x), std::nullopt);
    EXPECT_EQ(g.node_count(), ref.node_count());
    const std::vector<std::string> order = node_order(ref);
    for (std::size_t i = 0; i < order.size(); ++i) {
      ASSERT_TRUE(g.contains(order[i]));
      ASSERT_EQ(g.node_index(order[i]), std::optional<std::size_t>(i)) << order[i];
    }
    for (const std::string& n : order) {
      ASSERT_TRUE(g.has_node_now(n));
      for (const bool out : {true, false}) {
        const MultiDiGraph::NeighbourRow* row = g.row_now(n, out);
        ASSERT_NE(row, nullptr);
        std::string text;
        for (const auto& [v, keys] : *row) text += v + ":" + std::to_string(keys.size()) + " ";
        std::string want;
        for (const auto& [v, keys] : (out ? ref.succ() : ref.pred()).find(n)->second)
          want += v + ":" + std::to_string(keys.size()) + " ";
        EXPECT_EQ(text, want) << n << (out ? " out" : " in");
      }
    }
  };
  // Scattered, a self-loop's node, the last node (of maps with marks).
  for (const char* x : {"7", "0", "17", "31", "59", "8"}) remove(x);
  EXPECT_EQ(g.node_count(), 54u);
  EXPECT_EQ(snapshot(g), snapshot(ref));
  for (const char* x : {"44", "5", "12"}) remove(x);
  const MultiDiGraph copy = g.clone_with_fresh_policy();
  EXPECT_EQ(snapshot(copy), snapshot(ref));
  EXPECT_EQ(g.revision(), ref.revision());

  for (const char* x : {"1", "2", "40", "58"}) remove(x);
  const MultiDiGraph& cg = g;
  const Snapshot expected = snapshot(ref);
  std::vector<std::thread> threads;
  std::vector<int> ok(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      bool good = true;
      for (int k = 0; k < 10; ++k) {
        // Readers by name first: some run before the maps close up, some
        // while a reader by position closes them up.
        for (std::size_t i = 0; i < expected.nodes.size(); ++i)
          good = good && cg.node_index(expected.nodes[i]) == std::optional<std::size_t>(i);
        good = good && cg.node_count() == expected.nodes.size();
        const std::size_t i = static_cast<std::size_t>(t + k) % expected.nodes.size();
        good = good && cg.node_key(i) == expected.nodes[i];
        good = good && cg.contains(expected.nodes[i]) && !cg.contains("40");
        good = good && snapshot(cg) == expected;
      }
      ok[t] = good ? 1 : 0;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 6; ++t) EXPECT_EQ(ok[t], 1) << t;
  EXPECT_EQ(snapshot(copy), snapshot(copy.clone_with_fresh_policy()));  // the copy kept its own maps

  // A removed name comes back as a new node, last; past half the map removed
  // the maps close up by themselves.
  remove("3");
  g.add_node_with_attrs("7", {});
  ref.add_node_with_attrs("7", {});
  add(g, "7", "9", std::nullopt, weight(-2));
  add(ref, "7", "9", std::nullopt, weight(-2));
  for (int i = 13; i < 50; ++i)
    if (ref.contains(std::to_string(i))) remove(std::to_string(i));
  EXPECT_EQ(snapshot(g), snapshot(ref));
  EXPECT_EQ(g.edge_count(), ref.edge_count());
}

// A removal that fails to allocate leaves the store as it was, marks of
// earlier removals included; the maps closing up when short of memory drop
// their marked entries one at a time instead. The earlier removals leave a
// few marks (listed, closed up in place), four (the removal makes the fifth,
// each map's flags) or more (the maps rebuilt on closing up).
TEST(MultiDiGraphRemove, AllocationFailuresLeaveMarkedStoresWhole) {
  using vko_classes::testing::throws_failing_at;
  const std::vector<std::vector<std::string>> earlier_sets = {
      {"11", "2"}, {"11", "2", "17", "20"}, {"11", "2", "17", "20", "25"}};
  for (const auto& earlier : earlier_sets) {
    SCOPED_TRACE(std::to_string(earlier.size()) + " earlier removals");
    const auto prepared = [&] {
      MultiDiGraph g = random_store(5, 30, 90);
      add(g, "4", "4", std::nullopt, weight(-1));
      for (const std::string& x : earlier) g.remove_node(x);
      return g;
    };
    const Snapshot before = snapshot(prepared());
    MultiDiGraph after_ref = prepared();
    after_ref.remove_node("4");
    const Snapshot after = snapshot(after_ref);
    bool completed = false;
    for (std::int64_t fail_at = 0; fail_at < 200 && !completed; ++fail_at) {
      MultiDiGraph g = prepared();
      const bool threw = throws_failing_at(fail_at, [&] { g.remove_node("4"); }, completed);
      EXPECT_EQ(snapshot(g), threw ? before : after) << fail_at;
    }
    EXPECT_TRUE(completed);
    completed = false;
    for (std::int64_t fail_at = 0; fail_at < 200 && !completed; ++fail_at) {
      MultiDiGraph g = prepared();
      g.remove_node("4");
      std::size_t count = 0;
      EXPECT_FALSE(throws_failing_at(fail_at, [&] { count = g.node_count(); }, completed)) << fail_at;
      EXPECT_EQ(count, after.nodes.size());
      EXPECT_EQ(snapshot(g), after) << fail_at;
    }
    EXPECT_TRUE(completed);
  }
}

}  // namespace
