// The directed multigraph's arcs in edge order as flat arrays, grouped by
// pair: the layout must list exactly what the keyed edge walk lists, whatever
// order the pair map came to hold, and a store must hand out a new one after
// every change.
#include <gtest/gtest.h>

#include <functional>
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
