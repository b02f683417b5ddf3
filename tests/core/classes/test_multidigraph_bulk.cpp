// Directed multigraph store: the bulk keyed edge adders against the single
// insertion. On seeded random keyed edge lists (parallel edges, repeated
// keys with attributes to merge, self-loops, pairs and nodes the store held
// before) both give the same nodes, rows, pair map order, keys, attributes
// and edge count.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "multidigraph_test_util.hpp"

namespace {

using namespace mdg_test;
using vko_classes::digraph::FreshIndexEdgeItem;
using vko_classes::digraph::KeyedEdgeItem;
using vko_runtime::RoveVazir;

// Everything observable of the stored content, in store order.
std::vector<std::string> content(const MultiDiGraph& g) {
  std::vector<std::string> out;
  for (const auto& node : g.nodes()) {
    std::string line = "node " + node.first;
    for (const auto& [name, value] : node.second) line += " " + name + "=" + value.to_json();
    out.push_back(line);
    out.push_back("  succ " + row_text(g.succ(), node.first));
    out.push_back("  pred " + row_text(g.pred(), node.first));
  }
  for (const auto& pair : g.edges()) {
    for (const auto& [key, attrs] : pair.second) {
      std::string line = "edge " + pair.first.source + ">" + pair.first.target + "#" +
                         std::to_string(key);
      for (const auto& [name, value] : attrs) line += " " + name + "=" + value.to_json();
      out.push_back(line);
    }
  }
  out.push_back("edges " + std::to_string(g.edge_count()));
  return out;
}

struct RandomList {
  std::vector<std::string> names;
  std::vector<KeyedEdgeItem> items;
};

// `count` keyed edges over `nodes` names; about one in four repeats an
// earlier (pair, key) with an attribute of its own, one in eight is a
// self-loop.
RandomList random_list(std::uint32_t seed, int nodes, int count) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  RandomList out;
  for (int i = 0; i < nodes; ++i) out.names.push_back("n" + std::to_string(i * 7919 % 1000));
  for (int i = 0; i < count; ++i) {
    KeyedEdgeItem item;
    if (!out.items.empty() && pick(4) == 0) {
      const KeyedEdgeItem& earlier = out.items[static_cast<std::size_t>(pick(i))];
      item = {earlier.source, earlier.target, earlier.key, {}};
    } else {
      item.source = out.names[static_cast<std::size_t>(pick(nodes))];
      item.target = pick(8) == 0 ? item.source : out.names[static_cast<std::size_t>(pick(nodes))];
      item.key = static_cast<std::uint64_t>(pick(4));
    }
    if (pick(3) == 0) item.attrs.insert_or_assign("w", RoveVazir(static_cast<std::int64_t>(i)));
    if (pick(5) == 0) item.attrs.insert_or_assign("c", RoveVazir(std::string(1, 'a' + pick(3))));
    out.items.push_back(std::move(item));
  }
  return out;
}

// A store that already holds some of the names, pairs and keys.
MultiDiGraph seeded_store(const RandomList& list, bool with_content) {
  MultiDiGraph g = strict_store();
  if (!with_content) return g;
  g.add_node_with_attrs(list.names.back(), AttrMap{{"x", RoveVazir(1)}});
  for (std::size_t i = 0; i < list.items.size(); i += 5) {
    add(g, list.items[i].source, list.items[i].target, list.items[i].key + 1,
        AttrMap{{"w", RoveVazir(-1)}});
  }
  return g;
}

TEST(MultiDiGraphBulk, KeyedEdgesMatchSingleInsertion) {
  for (std::uint32_t seed : {1u, 5u, 99u, 2024u}) {
    for (const bool with_content : {false, true}) {
      for (const int nodes : {3, 40}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " nodes " << nodes
                                          << (with_content ? " on a filled store" : ""));
        const RandomList list = random_list(seed, nodes, 400);
        MultiDiGraph single = seeded_store(list, with_content);
        MultiDiGraph bulk = seeded_store(list, with_content);
        MultiDiGraph listed = seeded_store(list, with_content);
        const std::uint64_t edges_before = bulk.edge_count();
        const std::uint64_t revision_before = bulk.revision();
        for (const KeyedEdgeItem& item : list.items) add(single, item.source, item.target, item.key, item.attrs);
        std::vector<KeyedEdgeItem> items = list.items;
        const std::uint64_t created = bulk.extend_keyed_edges_with_attrs_unrecorded(std::move(items));
        EXPECT_EQ(content(bulk), content(single));
        EXPECT_EQ(pair_order(bulk), pair_order(single));
        EXPECT_EQ(created, bulk.edge_count() - edges_before);
        EXPECT_EQ(bulk.revision(), revision_before + created);

        // The same edges by position in a list of their endpoints in order
        // of first appearance: the same store and the same decision record.
        std::vector<std::string> names;
        std::vector<FreshIndexEdgeItem> by_position;
        const auto at = [&](const std::string& name) {
          const auto it = std::find(names.begin(), names.end(), name);
          if (it != names.end()) return static_cast<std::size_t>(it - names.begin());
          names.push_back(name);
          return names.size() - 1;
        };
        for (const KeyedEdgeItem& item : list.items) {
          const std::size_t s = at(item.source);
          by_position.push_back({s, at(item.target), item.key, item.attrs});
        }
        const std::size_t records_before = records(listed).size();
        EXPECT_EQ(listed.extend_listed_keyed_edges_with_attrs_unrecorded(names, std::move(by_position)), created);
        EXPECT_EQ(content(listed), content(bulk));
        EXPECT_EQ(pair_order(listed), pair_order(bulk));
        EXPECT_EQ(listed.revision(), bulk.revision());
        ASSERT_EQ(records(listed).size(), records(bulk).size());
        if (records(listed).size() > records_before) {
          const auto& a = records(listed).back();
          const auto& b = records(bulk).back();
          EXPECT_EQ(a.operation.view(), b.operation.view());
          EXPECT_EQ(observed(a), observed(b));
        }
      }
    }
  }
}

TEST(MultiDiGraphBulk, FreshIndexEdgesMatchSingleInsertion) {
  for (std::uint32_t seed : {3u, 17u, 404u}) {
    SCOPED_TRACE(seed);
    const RandomList list = random_list(seed, 30, 300);
    // Positions into a name list that repeats its first name at the end.
    std::vector<std::string> names = list.names;
    names.push_back(names.front());
    std::vector<FreshIndexEdgeItem> items;
    MultiDiGraph single = strict_store();
    for (const std::string& name : names) single.add_node_with_attrs(name, AttrMap{});
    for (const KeyedEdgeItem& item : list.items) {
      const auto at = [&](const std::string& name) {
        const auto it = std::find(names.begin(), names.end(), name);
        return static_cast<std::size_t>(it - names.begin());
      };
      // Address the first name through its repeated position now and then.
      std::size_t s = at(item.source);
      if (s == 0 && item.key % 2 == 1) s = names.size() - 1;
      items.push_back({s, at(item.target), item.key, item.attrs});
      add(single, item.source, item.target, item.key, item.attrs);
    }
    items.push_back({names.size(), 0, 0, {}});  // out of range: skipped
    MultiDiGraph bulk = strict_store();
    const std::uint64_t created =
        bulk.extend_fresh_index_keyed_edges_with_attrs_unrecorded(names, std::move(items));
    EXPECT_EQ(content(bulk), content(single));
    EXPECT_EQ(pair_order(bulk), pair_order(single));
    EXPECT_EQ(created, single.edge_count());
    EXPECT_EQ(bulk.revision(), names.size() + created);
  }
}

// The listed adder choosing every key: each item is added as add_edge_impl
// adds it given no key (on a fresh store and on one whose pairs hold keys
// already, some of them past the pair's key count), and the store and its
// record are those of the listed adder given the keys so chosen.
TEST(MultiDiGraphBulk, ListedAutoKeysMatchSingleInsertion) {
  for (std::uint32_t seed : {2u, 31u, 777u}) {
    for (const bool with_content : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << (with_content ? " on a filled store" : ""));
      const RandomList list = random_list(seed, 25, 300);
      MultiDiGraph single = seeded_store(list, with_content);
      MultiDiGraph chosen = seeded_store(list, with_content);
      MultiDiGraph automatic = seeded_store(list, with_content);
      std::vector<std::string> names;
      const auto at = [&](const std::string& name) {
        const auto it = std::find(names.begin(), names.end(), name);
        if (it != names.end()) return static_cast<std::size_t>(it - names.begin());
        names.push_back(name);
        return names.size() - 1;
      };
      std::vector<FreshIndexEdgeItem> given;
      std::vector<FreshIndexEdgeItem> unkeyed;
      for (const KeyedEdgeItem& item : list.items) {
        const std::size_t s = at(item.source);
        const std::size_t t = at(item.target);
        const std::uint64_t k = add(single, item.source, item.target, std::nullopt, item.attrs);
        given.push_back({s, t, k, item.attrs});
        unkeyed.push_back({s, t, 1000 + k, item.attrs});  // not read
      }
      const std::uint64_t edges_before = automatic.edge_count();
      const std::uint64_t revision_before = automatic.revision();
      const std::uint64_t created = automatic.extend_listed_auto_key_edges_with_attrs_unrecorded(names, unkeyed);
      EXPECT_EQ(created, list.items.size());
      EXPECT_EQ(automatic.edge_count(), edges_before + created);
      EXPECT_EQ(automatic.revision(), revision_before + created);
      EXPECT_EQ(content(automatic), content(single));
      EXPECT_EQ(pair_order(automatic), pair_order(single));
      EXPECT_EQ(chosen.extend_listed_keyed_edges_with_attrs_unrecorded(names, given), created);
      EXPECT_EQ(content(automatic), content(chosen));
      ASSERT_EQ(records(automatic).size(), records(chosen).size());
      EXPECT_EQ(records(automatic).back().operation.view(), records(chosen).back().operation.view());
      EXPECT_EQ(observed(records(automatic).back()), observed(records(chosen).back()));
    }
  }
}

// Many keys on one pair and a long row: the per-call sizing must not change
// the orders.
TEST(MultiDiGraphBulk, WidePairsAndRows) {
  std::vector<KeyedEdgeItem> items;
  for (std::uint64_t k = 0; k < 40; ++k) items.push_back({"hub", "leaf", 39 - k, {}});
  for (int i = 0; i < 60; ++i) items.push_back({"hub", "t" + std::to_string(i), 0, {}});
  for (int i = 0; i < 60; ++i) items.push_back({"s" + std::to_string(i), "hub", 0, {}});
  MultiDiGraph single = strict_store();
  for (const KeyedEdgeItem& item : items) add(single, item.source, item.target, item.key);
  MultiDiGraph bulk = strict_store();
  EXPECT_EQ(bulk.extend_keyed_edges_with_attrs_unrecorded(items), 160u);
  EXPECT_EQ(content(bulk), content(single));
  EXPECT_EQ(bulk.edge_keys("hub", "leaf")->front(), 39u);
}

}  // namespace
