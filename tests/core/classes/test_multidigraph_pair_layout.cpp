// The directed multigraph's arcs in edge order as flat arrays, grouped by
// pair: the layout must list exactly what the keyed edge walk lists, whatever
// order the pair map came to hold, and a store must hand out a new one after
// every change.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include <random>
#include <tuple>

#include "classes/digraph/arc_weight_column.hpp"
#include "classes/digraph/pair_layout.hpp"
#include "multidigraph_test_util.hpp"

namespace {

using namespace mdg_test;
using vko_classes::digraph::EdgeSlot;
using vko_classes::digraph::PairLayout;

// (source position, target position, pair position, key index) of every arc.
using Arc = std::tuple<std::size_t, std::size_t, std::uint32_t, std::uint32_t>;

std::vector<Arc> walked(const MultiDiGraph& g) {
  std::vector<EdgeSlot> slots;
  const auto edges = g.edges_ordered_borrowed(slots);
  std::vector<Arc> out;
  for (std::size_t i = 0; i < edges.size(); ++i)
    out.emplace_back(*g.node_index(edges[i].source), *g.node_index(edges[i].target), slots[i].pair, slots[i].key);
  return out;
}

std::vector<Arc> laid_out(const PairLayout& l) {
  std::vector<Arc> out;
  EXPECT_EQ(l.arc_start.size(), l.pair_count() + 1);
  for (std::size_t u = 0; u < l.node_count(); ++u)
    for (std::size_t j = l.pair_start[u]; j < l.pair_start[u + 1]; ++j)
      for (std::size_t i = l.arc_start[j]; i < l.arc_start[j + 1]; ++i) {
        EXPECT_EQ(l.slots[i].pair, l.position[j]);
        EXPECT_EQ(l.slots[i].key, i - l.arc_start[j]);
        out.emplace_back(u, l.target[j], l.slots[i].pair, l.slots[i].key);
      }
  return out;
}

void expect_layout_matches(const MultiDiGraph& g, const std::string& where) {
  const auto layout = g.pair_layout();
  ASSERT_TRUE(layout) << where;
  EXPECT_EQ(layout->node_count(), g.node_count()) << where;
  EXPECT_EQ(laid_out(*layout), walked(g)) << where;
}

// Seeded stores edited at random: arcs added (some parallel, some keyed),
// arcs removed (the pair map swap-removes, so its order leaves the rows'),
// nodes removed (the pair table goes, pairs are then found by name), row
// orders changed.
TEST(MultiDiGraphPairLayout, ListsTheKeyedEdgeWalk) {
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    std::mt19937 rng(seed);
    MultiDiGraph g = strict_store();
    const auto node = [&](int spread) { return std::to_string(rng() % spread); };
    for (int step = 0; step < 400; ++step) {
      const unsigned what = rng() % 20;
      const std::string u = node(30), v = node(30);
      if (what < 12) {
        add(g, u, v, what < 2 ? std::optional<std::uint64_t>(rng() % 5) : std::nullopt);
      } else if (what < 17) {
        g.remove_edge(u, v, std::nullopt);
      } else if (what < 18 && seed % 2 == 0) {
        g.remove_node(u);
      } else if (what < 19) {
        const vko_classes::RowOrder order{u, {v}};
        g.apply_row_orders(std::span(&order, 1), rng() % 2 == 0);
      }
      if (step % 40 == 39) expect_layout_matches(g, "seed " + std::to_string(seed) + " step " + std::to_string(step));
    }
    expect_layout_matches(g, "seed " + std::to_string(seed));
  }
  const auto empty = strict_store().pair_layout();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->pair_start, (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(empty->arc_count(), 0u);
}

// A store filled by appending pairs keeps its successor rows in the pair
// map's order, and its layout is read off the pair table alone. Each case
// builds such a store, makes one change that may leave that order, then
// appends more (new pairs, parallel arcs, new nodes) and edits again: the
// layout must list the keyed edge walk after every step.
TEST(MultiDiGraphPairLayout, ListsTheWalkAfterAppendsAndEditsBetween) {
  using vko_classes::IndexRowOrder;
  using vko_classes::RestoredKey;
  const auto appended = [](MultiDiGraph& g, unsigned seed) {
    std::mt19937 rng(seed);
    for (int i = 0; i < 60; ++i) add(g, std::to_string(rng() % 12), std::to_string(rng() % 12));
  };
  const auto batch = [](MultiDiGraph& g, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<vko_classes::digraph::KeyedEdgeItem> items;
    for (std::uint64_t i = 0; i < 40; ++i)
      items.push_back({std::to_string(rng() % 14), std::to_string(rng() % 14), i % 3, {}});
    g.extend_keyed_edges_with_attrs_unrecorded(std::move(items));
  };
  // Three ways to a filled store, each one of the store's insertion paths.
  struct Start {
    const char* what;
    std::function<MultiDiGraph()> make;
  };
  const std::vector<Start> starts = {
      {"single insertions",
       [&] {
         MultiDiGraph g = strict_store();
         appended(g, 1);
         return g;
       }},
      {"int arcs at once",
       [] {
         MultiDiGraph g = strict_store();
         const std::vector<std::pair<std::uint32_t, std::uint32_t>> arcs = {{3, 1}, {0, 2}, {3, 0}, {0, 2},
                                                                            {1, 3}, {3, 1}, {0, 1}};
         EXPECT_TRUE(g.fill_fresh_int_arcs(4, arcs));
         return g;
       }},
      {"restored keys",
       [] {
         MultiDiGraph g = strict_store();
         for (const char* name : {"a", "b", "c", "d"}) g.add_node_with_attrs(name, {});
         std::vector<RestoredKey> items = {{2, 0, 0, {}}, {2, 0, 1, {}}, {0, 3, 0, {}}, {2, 1, 0, {}}, {0, 1, 0, {}}};
         EXPECT_EQ(g.restore_fresh_keys_at(items, nullptr, nullptr).taken, items.size());
         return g;
       }},
  };
  struct Edit {
    const char* what;
    std::function<void(MultiDiGraph&)> apply;
  };
  // The first row with two entries or more on one side, its owner's position.
  const auto long_row = [](const MultiDiGraph& s, bool out) -> std::optional<std::size_t> {
    for (std::size_t u = 0; u < s.node_count(); ++u) {
      const auto row = out ? s.successors(s.node_key(u)) : s.predecessors(s.node_key(u));
      if (row && row->size() >= 2) return u;
    }
    return std::nullopt;
  };
  const auto reorder = [&](MultiDiGraph& s, bool out, bool by_position) {
    const auto u = long_row(s, out);
    if (!u) return;
    const auto row = names(out ? s.successors(s.node_key(*u)) : s.predecessors(s.node_key(*u)));
    if (by_position) {
      const std::vector<IndexRowOrder> orders = {{*u, {*s.node_index(row.back())}}};
      s.apply_row_orders_at(orders, !out);
    } else {
      const vko_classes::RowOrder order{s.node_key(*u), {row.back()}};
      s.apply_row_orders(std::span(&order, 1), !out);
    }
  };
  const auto remove_pair = [](MultiDiGraph& s, const std::string& u, const std::string& v) {
    const std::size_t pairs = s.pair_count();
    while (s.remove_edge(u, v, std::nullopt)) {
    }
    EXPECT_EQ(s.pair_count() + 1, pairs);
  };
  const std::vector<Edit> edits = {
      {"nothing", [](MultiDiGraph&) {}},
      {"an early pair removed (the last pair takes its place)",
       [&](MultiDiGraph& s) {
         // (Names copied: the pair map's entry takes the last pair's names.)
         const auto& first = s.pair_structure().values_container().front().first;
         const std::string u = first.source, v = first.target;
         remove_pair(s, u, v);
       }},
      {"the last pair removed",
       [&](MultiDiGraph& s) {
         const auto& last = s.pair_structure().values_container().back().first;
         remove_pair(s, last.source, last.target);
       }},
      {"one parallel arc removed",
       [](MultiDiGraph& s) {
         for (const auto& e : s.edges_ordered_borrowed())
           if (e.key != 0) {
             ASSERT_TRUE(s.remove_edge(std::string(e.source), std::string(e.target), e.key));
             return;
           }
       }},
      {"a successor row reordered by name", [&](MultiDiGraph& s) { reorder(s, true, false); }},
      {"a successor row reordered by position", [&](MultiDiGraph& s) { reorder(s, true, true); }},
      {"a predecessor row reordered", [&](MultiDiGraph& s) { reorder(s, false, false); }},
      {"edges cleared", [](MultiDiGraph& s) { s.clear_edges(); }},
      {"a node removed", [](MultiDiGraph& s) { s.remove_node(s.node_key(0)); }},
  };
  for (const Start& start : starts) {
    for (const Edit& edit : edits) {
      const std::string where = std::string(start.what) + ", " + edit.what;
      MultiDiGraph g = start.make();
      expect_layout_matches(g, where + ": before");
      edit.apply(g);
      expect_layout_matches(g, where);
      appended(g, 7);
      expect_layout_matches(g, where + ", then arcs added");
      batch(g, 8);
      expect_layout_matches(g, where + ", then a batch");
      // A copy takes the rows as they are; what it appends goes after them.
      MultiDiGraph copy = g.clone_with_fresh_policy();
      edit.apply(copy);
      appended(copy, 9);
      expect_layout_matches(copy, where + ", a copy edited again");
      expect_layout_matches(g, where + ", its source");
    }
  }
  // Keys restored with saved successor row orders: the rows take those
  // orders, not the pairs'.
  MultiDiGraph g = strict_store();
  for (const char* name : {"a", "b", "c"}) g.add_node_with_attrs(name, {});
  std::vector<RestoredKey> items = {{0, 1, 0, {}}, {0, 2, 0, {}}, {1, 2, 0, {}}, {1, 0, 0, {}}};
  const std::vector<IndexRowOrder> succ = {{0, {2, 1}}, {1, {0, 2}}};
  ASSERT_TRUE(g.restore_fresh_keys_at(items, &succ, nullptr).ordered);
  EXPECT_EQ(names(g.successors("a")), (std::vector<std::string>{"c", "b"}));
  expect_layout_matches(g, "restored with row orders");
  appended(g, 3);
  expect_layout_matches(g, "restored with row orders, then arcs added");

  // Past 256 nodes the pairs are grouped by blocks of sources first. Int
  // arcs at once (some parallel), then a batch that adds nodes, parallel
  // arcs and new keys, then single insertions.
  for (const std::uint32_t n : {257u, 513u, 3000u}) {
    std::mt19937 rng(n);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> arcs;
    for (std::uint32_t i = 0; i < 3 * n; ++i) arcs.emplace_back(rng() % n, rng() % n);
    for (std::uint32_t i = 0; i < n / 8; ++i) arcs.push_back(arcs[rng() % arcs.size()]);
    MultiDiGraph big = strict_store();
    ASSERT_TRUE(big.fill_fresh_int_arcs(n, arcs));
    const std::string where = std::to_string(n) + " nodes";
    expect_layout_matches(big, where);
    std::vector<vko_classes::digraph::KeyedEdgeItem> items;
    for (std::uint64_t i = 0; i < n; ++i)
      items.push_back({std::to_string(rng() % (n + n / 2)), std::to_string(rng() % (n + n / 2)), i % 3, {}});
    big.extend_keyed_edges_with_attrs_unrecorded(std::move(items));
    ASSERT_GT(big.node_count(), n) << where;
    expect_layout_matches(big, where + ", then a batch");
    appended(big, n);
    expect_layout_matches(big, where + ", then arcs added");
  }
}

// Kept while the revision stands; a new one after an arc added or removed, a
// weight changed or a row reordered (which leaves the revision), while a
// layout handed out before stays as it was.
TEST(MultiDiGraphPairLayout, KeptPerRevision) {
  MultiDiGraph g = strict_store();
  add(g, "a", "b", 0, AttrMap{{"weight", vko_runtime::RoveVazir(1.0)}});
  add(g, "a", "b", 1, AttrMap{{"weight", vko_runtime::RoveVazir(2.0)}});
  add(g, "b", "a", 0);
  add(g, "a", "c", 0);
  const auto first = g.pair_layout();
  EXPECT_EQ(g.pair_layout(), first);
  const std::vector<Arc> before = laid_out(*first);

  // The weight column's values read by the layout's slots: what the maps show.
  const auto expect_column_reads = [](const MultiDiGraph& s) {
    const auto layout = s.pair_layout();
    const auto* column = s.weight_column();
    ASSERT_TRUE(column);
    std::vector<double> seen;
    for (const EdgeSlot slot : layout->slots) seen.push_back(column->number_at(slot.pair, slot.key).value_or(-1.0));
    std::vector<double> expected;
    for (const auto& e : s.edges_ordered()) {
      const auto it = e.attrs.find("weight");
      expected.push_back(it == e.attrs.end() ? -1.0 : *it->second.as_f64());
    }
    EXPECT_EQ(seen, expected);
  };
  expect_column_reads(g);

  struct Edit {
    const char* what;
    std::function<void(MultiDiGraph&)> apply;
  };
  const std::vector<Edit> edits = {
      {"weight changed",
       [](MultiDiGraph& s) {
         const EdgeSlot slot{0, 1};
         const double value = 7.0;
         ASSERT_TRUE(s.set_float_attr_at_slots("weight", std::span(&slot, 1), std::span(&value, 1)));
       }},
      {"arc added", [](MultiDiGraph& s) { add(s, "c", "a"); }},
      {"parallel arc added", [](MultiDiGraph& s) { add(s, "b", "a"); }},
      {"row reordered",
       [](MultiDiGraph& s) {
         const vko_classes::RowOrder order{"a", {"c", "b"}};
         s.apply_row_orders(std::span(&order, 1), false);
       }},
      {"arc removed", [](MultiDiGraph& s) { ASSERT_TRUE(s.remove_edge("a", "b", 0)); }},
      {"attributes replaced",
       [](MultiDiGraph& s) { ASSERT_TRUE(s.replace_edge_attrs("b", "a", 0, AttrMap{{"x", vko_runtime::RoveVazir(1.0)}})); }},
      {"node removed", [](MultiDiGraph& s) { ASSERT_TRUE(s.remove_node("c")); }},
  };
  for (const Edit& edit : edits) {
    const auto held = g.pair_layout();
    const bool column = g.weight_column() != nullptr;
    edit.apply(g);
    const auto now = g.pair_layout();
    EXPECT_NE(now, held) << edit.what;
    expect_layout_matches(g, edit.what);
    if (column && g.weight_column()) expect_column_reads(g);
  }
  EXPECT_EQ(laid_out(*first), before);  // a held layout is unchanged
}

}  // namespace
