// Graph store: int nodes from with_int_nodes, whose names are filed when first
// needed, against the same nodes filed by name at once.
#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "alloc_fault.hpp"
#include "classes/decimal_order.hpp"
#include "test_graph_util.hpp"

namespace vko_classes::testing {
namespace {

std::vector<std::string> decimal_names(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(std::to_string(i));
  return out;
}

// The nodes "0".."n-1" filed by name.
Graph named_int_graph(std::size_t n) {
  Graph g = strict_graph();
  const std::vector<std::string> names = decimal_names(n);
  g.extend_nodes_unrecorded(std::span<const std::string>(names));
  return g;
}

std::vector<IndexPair> random_pairs(std::size_t n, std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<NodeIndex> pick(0, static_cast<NodeIndex>(n - 1));
  std::vector<IndexPair> out;
  for (std::size_t i = 0; i < count; ++i) out.emplace_back(pick(rng), pick(rng));
  return out;
}

std::vector<std::string> operations(const Graph& g) {
  std::vector<std::string> out;
  for (const auto& r : records(g)) out.emplace_back(r.operation.view());
  return out;
}

void expect_same_store(const Graph& got, const Graph& want) {
  expect_same_layout(got, want);
  EXPECT_EQ(operations(got), operations(want));
}

// Node counts around the digit changes, where the byte order of the names
// ("10" < "9") departs from the order of the indices: a large batch (rows laid
// out once) then a small one (edge by edge), self-loops and repeats included.
TEST(GraphIntNames, IndexBatchesOrientPairsByName) {
  for (std::size_t n : {1u, 2u, 9u, 10u, 11u, 99u, 100u, 101u, 1001u, 1234u}) {
    SCOPED_TRACE(n);
    const std::vector<IndexPair> large = random_pairs(n, 3 * n + 100, static_cast<unsigned>(n));
    const std::vector<IndexPair> small = random_pairs(n, 5, static_cast<unsigned>(n) + 1);
    Graph lazy = Graph::with_int_nodes(CompatibilityMode::strict, n, large.size());
    Graph named = named_int_graph(n);
    EXPECT_EQ(lazy.node_count(), n);
    EXPECT_EQ(lazy.revision(), named.revision());
    for (const auto* batch : {&large, &small}) {
      lazy.extend_existing_index_pairs_unrecorded(std::span<const IndexPair>(*batch));
      named.extend_existing_index_pairs_unrecorded(std::span<const IndexPair>(*batch));
    }
    expect_same_store(lazy, named);
  }
}

// Distinct edges handed over whole (with_int_edges: rows laid out from the
// batch, the keys filed when first needed) against the same batch put into
// a store of unnamed and of named nodes: paths, stars, cycles closed by a
// pair given higher index first, a self-loop, scattered pairs in both orders.
TEST(GraphIntNames, DistinctEdgesHandedOverWhole) {
  for (std::size_t n : {1u, 2u, 9u, 10u, 11u, 99u, 100u, 101u, 1001u, 1234u, 100001u}) {
    SCOPED_TRACE(n);
    std::vector<std::vector<IndexPair>> shapes(4);
    for (NodeIndex i = 0; i + 1 < n; ++i) shapes[0].emplace_back(i, i + 1);
    for (NodeIndex i = 1; i < n; ++i) shapes[1].emplace_back(0, i);
    shapes[2] = shapes[0];
    shapes[2].emplace_back(static_cast<NodeIndex>(n - 1), n > 2 ? 0 : static_cast<NodeIndex>(n - 1));
    std::set<IndexPair> seen;
    for (const auto& [l, r] : random_pairs(n, 3 * n, static_cast<unsigned>(n) + 7)) {
      if (seen.insert({std::min(l, r), std::max(l, r)}).second) shapes[3].emplace_back(l, r);
    }
    for (const auto& edges : shapes) {
      Graph whole = Graph::with_int_edges(CompatibilityMode::strict, n, edges);
      Graph lazy = Graph::with_int_nodes(CompatibilityMode::strict, n, edges.size());
      lazy.extend_existing_index_pairs_unrecorded(std::span<const IndexPair>(edges));
      Graph named = named_int_graph(n);
      named.extend_existing_index_pairs_unrecorded(std::span<const IndexPair>(edges));
      EXPECT_EQ(whole.edge_count(), edges.size());
      EXPECT_EQ(whole.revision(), named.revision());
      EXPECT_TRUE(whole.nodes_are_contiguous_int_prefix());
      expect_same_store(whole, lazy);
      expect_same_store(whole, named);
      // The same edges with their rows laid out by the caller, pushed in
      // edge order (rows that outgrow their room move to the array's end).
      const auto pushed_rows = [&] {
        FlatRows rows;
        rows.add_rows(n);
        for (const auto& [l, r] : edges) {
          rows.push(l, r);
          if (l != r) rows.push(r, l);
        }
        return rows;
      };
      Graph given = Graph::with_int_edges(CompatibilityMode::strict, pushed_rows(), edges);
      EXPECT_EQ(given.revision(), named.revision());
      expect_same_store(given, named);
      // And with the keys and their flags made by the caller too (no
      // self-loop among them).
      std::vector<IndexPair> keys;
      std::vector<bool> flipped;
      for (const auto& [l, r] : edges) {
        keys.emplace_back(std::min(l, r), std::max(l, r));
        flipped.push_back(!decimal_text_ordered(keys.back().first, keys.back().second));
      }
      if (std::any_of(keys.begin(), keys.end(), [](const IndexPair& e) { return e.first == e.second; })) continue;
      Graph flagged =
          Graph::with_int_edges(CompatibilityMode::strict, pushed_rows(), std::move(keys), std::move(flipped));
      EXPECT_EQ(flagged.revision(), named.revision());
      expect_same_store(flagged, named);
    }
  }
}

// Rows handed over whole (with_int_rows) against their edges handed over
// whole with each row then put in its order: rows in a random order of their
// entries, in the order the edges lay them out (lower neighbours ascending
// first: the row orders change nothing, no revision step), and so with one
// row's least lower neighbour moved to its end; around the digit changes of
// the names, self-loops among them, laid out three ways (fitted, with room to
// spare, and pushed entry by entry in a shuffled order, so that rows outgrow
// their room and move to the end of the array, out of index order).
TEST(GraphIntNames, RowsHandedOverWhole) {
  enum Order { shuffled, as_laid_out, one_row_off };
  for (std::size_t n : {0u, 1u, 2u, 9u, 10u, 11u, 101u, 1234u})
    for (Order order : {shuffled, as_laid_out, one_row_off}) {
      SCOPED_TRACE(::testing::Message() << "n " << n << " order " << order);
      std::mt19937 rng(static_cast<unsigned>(n) + 3);
      std::set<IndexPair> seen;
      std::vector<std::vector<NodeIndex>> lists(n);
      for (const auto& [l, r] : n ? random_pairs(n, 4 * n, static_cast<unsigned>(n) + 5) : std::vector<IndexPair>{}) {
        if (!seen.insert({std::min(l, r), std::max(l, r)}).second) continue;
        lists[l].push_back(r);
        if (l != r) lists[r].push_back(l);
      }
      for (auto& list : lists) std::shuffle(list.begin(), list.end(), rng);
      bool row_off = false;
      if (order != shuffled)
        for (NodeIndex u = 0; u < n; ++u) {
          auto& list = lists[u];
          const auto higher = std::stable_partition(list.begin(), list.end(), [u](NodeIndex x) { return x < u; });
          std::sort(list.begin(), higher);
          if (order == one_row_off && !row_off && higher != list.begin() && list.size() > 1) {
            std::rotate(list.begin(), list.begin() + 1, list.end());
            row_off = true;
          }
        }
      std::vector<IndexPair> entries;
      for (NodeIndex u = 0; u < n; ++u)
        for (NodeIndex x : lists[u]) entries.emplace_back(u, x);
      std::shuffle(entries.begin(), entries.end(), rng);
      // The store the edges (u, x), x >= u in row order, give with the rows
      // then put in their orders.
      std::vector<IndexPair> keys;
      std::vector<IndexRowOrder> orders;
      for (NodeIndex u = 0; u < n; ++u) {
        for (NodeIndex x : lists[u])
          if (x >= u) keys.emplace_back(u, x);
        orders.push_back({u, std::vector<std::size_t>(lists[u].begin(), lists[u].end())});
      }
      std::vector<FlatRows> layouts(3);
      for (FlatRows& rows : layouts) rows.add_rows(n);
      layouts[1].reserve_entries(std::vector<std::uint32_t>(n, 5));
      for (NodeIndex u = 0; u < n; ++u)
        for (NodeIndex x : lists[u]) {
          layouts[0].reserve_row_entries(u, lists[u].size());
          layouts[0].push(u, x);
          layouts[1].push(u, x);
        }
      for (const auto& [u, x] : entries) layouts[2].push(u, x);
      for (NodeIndex u = 0; u < n; ++u) {
        std::span<std::uint32_t> row = layouts[2].row_mut(u);
        std::copy(lists[u].begin(), lists[u].end(), row.begin());
      }
      for (FlatRows& rows : layouts) {
        Graph want = Graph::with_int_edges(CompatibilityMode::strict, n, keys);
        want.apply_row_orders(orders);
        if (order != shuffled) { EXPECT_EQ(want.revision(), n + keys.size() + row_off); }
        Graph got = Graph::with_int_rows(CompatibilityMode::strict, std::move(rows));
        EXPECT_TRUE(got.nodes_are_contiguous_int_prefix());
        expect_same_store(got, want);
        // Then edits and copies act on both alike.
        for (Graph* g : {&got, &want}) {
          ASSERT_TRUE(g->add_edge_with_attrs("0", "x", {}).ok());
          if (n > 1) {
            ASSERT_TRUE(g->remove_node("1"));
          }
          g->add_node_with_attrs("y", {});
        }
        expect_same_store(got.clone(), want.clone());
        expect_same_store(got, want);
      }
    }
}

// Each first operation names the nodes and then acts as on the named store;
// the same for a store whose edge keys wait too (with_int_edges).
TEST(GraphIntNames, FirstOperationSeesTheNamedStore) {
  const std::vector<IndexPair> path = {{0, 1}, {1, 2}, {2, 3}, {8, 9}, {9, 10}, {10, 11}, {11, 11}};
  const std::vector<IndexPair> batch = {{2, 1}, {3, 4}, {11, 11}, {0, 11}, {4, 3}, {5, 5}};
  const std::vector<std::function<void(Graph&)>> firsts = {
      [&](Graph& g) { g.extend_existing_index_pairs_unrecorded(std::span<const IndexPair>(batch)); },
      [](Graph& g) { EXPECT_EQ(g.edge_count(), 7u); EXPECT_EQ(g.node_count(), 12u); },
      [](Graph& g) { EXPECT_TRUE(g.has_edge("10", "9")); EXPECT_FALSE(g.has_edge("3", "4")); },
      [](Graph& g) { EXPECT_TRUE(g.remove_edge("9", "8")); EXPECT_FALSE(g.remove_edge("9", "7")); },
      [](Graph& g) { EXPECT_TRUE(g.edge_attrs_between(10, 9)); EXPECT_FALSE(g.edge_attrs_between(3, 4)); },
      [](Graph& g) { EXPECT_EQ(g.edges_ordered().size(), 7u); },
      [](Graph& g) { g.clear_edges(); },
      [](Graph&) {},
      [](Graph& g) { EXPECT_TRUE(g.has_node("10")); EXPECT_FALSE(g.has_node("12")); },
      [](Graph& g) { EXPECT_EQ(g.node_index("11"), 11u); EXPECT_EQ(g.node_index("011"), std::nullopt); },
      [](Graph& g) { EXPECT_EQ(g.neighbors("10")->size(), 2u); },
      [](Graph& g) { EXPECT_TRUE(g.remove_node("10")); },
      [](Graph& g) { EXPECT_EQ(g.remove_nodes_from(std::vector<std::string>{"0", "9", "x"}), 3u); },  // the edges that went
      [](Graph& g) { g.add_node_with_attrs("x", attrs({{"k", 1}})); },
      [](Graph& g) { ASSERT_TRUE(g.add_edge_with_attrs("11", "2", {}).ok()); },
      [](Graph& g) { EXPECT_TRUE(g.replace_node_attrs("3", attrs({{"k", 2}}))); },
      [](Graph& g) { EXPECT_TRUE(g.nodes_are_contiguous_int_prefix()); },
      [](Graph& g) { EXPECT_TRUE(g.node_index_matches_int(11)); EXPECT_FALSE(g.node_index_matches_int(12)); },
      [](Graph& g) { g = g.clone(); },
  };
  for (std::size_t k = 0; k < firsts.size(); ++k) {
    SCOPED_TRACE(k);
    Graph lazy = Graph::with_int_nodes(CompatibilityMode::strict, 12, path.size());
    lazy.extend_existing_index_pairs_unrecorded(std::span<const IndexPair>(path));
    Graph whole = Graph::with_int_edges(CompatibilityMode::strict, 12, path);
    Graph from_rows = Graph::with_int_rows(CompatibilityMode::strict, whole.adjacency());
    Graph named = named_int_graph(12);
    named.extend_existing_index_pairs_unrecorded(std::span<const IndexPair>(path));
    firsts[k](lazy);
    firsts[k](whole);
    firsts[k](from_rows);
    firsts[k](named);
    expect_same_store(lazy, named);
    expect_same_store(whole, named);
    expect_same_store(from_rows, named);
    EXPECT_EQ(lazy.node_attrs("3") == nullptr, named.node_attrs("3") == nullptr);
  }
}

// Readers on many threads ask for the edge map: one of them files the keys,
// every one sees all edges.
TEST(GraphIntNames, ConcurrentReadersFileTheKeysOnce) {
  constexpr NodeIndex n = 20000;
  std::vector<IndexPair> path;
  for (NodeIndex i = 0; i + 1 < n; ++i) path.emplace_back(i, i + 1);
  const Graph g = Graph::with_int_edges(CompatibilityMode::strict, n, path);
  std::vector<std::thread> threads;
  std::vector<std::size_t> found(6, 0);
  for (std::size_t t = 0; t < found.size(); ++t) {
    threads.emplace_back([&, t] {
      for (NodeIndex i = static_cast<NodeIndex>(t); i + 1 < n; i += 7) {
        const bool hit = t % 2 == 0 ? g.edge_map().contains(IndexPair{i, i + 1})
                                    : g.has_edge(std::to_string(i + 1), std::to_string(i));
        found[t] += hit && g.edge_count() == n - 1;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (std::size_t t = 0; t < found.size(); ++t) EXPECT_EQ(found[t], (n - 1 - t + 6) / 7) << t;
  EXPECT_EQ(edge_keys(g), path);
}

// A failure while the keys are filed leaves them waiting and the store
// usable: the next reader files them.
TEST(GraphIntNames, FailedKeyFilingChangesNothing) {
  std::vector<IndexPair> star;
  for (NodeIndex i = 1; i < 300; ++i) star.emplace_back(0, i);
  bool completed = false;
  for (std::int64_t at = 0; !completed; ++at) {
    const Graph g = Graph::with_int_edges(CompatibilityMode::strict, 300, star);
    const bool threw = throws_failing_at(at, [&] { (void)g.edge_map(); }, completed);
    EXPECT_EQ(threw, !completed);
    EXPECT_EQ(g.edge_count(), star.size());
    EXPECT_EQ(edge_keys(g), star);
    EXPECT_EQ(node_names(g), decimal_names(300));
  }
}

// Readers on many threads: one of them files the names, every one sees all
// nodes.
TEST(GraphIntNames, ConcurrentReadersNameOnce) {
  constexpr std::size_t n = 20000;
  const Graph g = Graph::with_int_nodes(CompatibilityMode::strict, n, 0);
  std::vector<std::thread> threads;
  std::vector<std::size_t> found(6, 0);
  for (std::size_t t = 0; t < found.size(); ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = t; i < n; i += 7) {
        const std::string name = std::to_string(i);
        const bool hit = t % 3 == 0   ? g.has_node(name)
                         : t % 3 == 1 ? g.node_index(name) == i
                                      : g.node_map().find(name) != g.node_map().end();
        found[t] += hit && g.node_count() == n;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (std::size_t t = 0; t < found.size(); ++t) EXPECT_EQ(found[t], (n - t + 6) / 7) << t;
  EXPECT_EQ(node_names(g), decimal_names(n));
}

// A failure while the names are filed leaves the nodes unnamed and the store
// usable: the next reader files them.
TEST(GraphIntNames, FailedNamingChangesNothing) {
  bool completed = false;
  for (std::int64_t at = 0; !completed; ++at) {
    const Graph g = Graph::with_int_nodes(CompatibilityMode::strict, 300, 0);
    const bool threw = throws_failing_at(at, [&] { (void)g.node_map(); }, completed);
    EXPECT_EQ(threw, !completed);
    EXPECT_EQ(g.node_count(), 300u);
    EXPECT_EQ(node_names(g), decimal_names(300));
  }
}

}  // namespace
}  // namespace vko_classes::testing
