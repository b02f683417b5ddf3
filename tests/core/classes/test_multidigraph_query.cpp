// Directed multigraph store: lookups, keyed out-edge order, replacement and
// removal.
#include <gtest/gtest.h>

#include <algorithm>

#include "alloc_fault.hpp"
#include "multidigraph_test_util.hpp"

namespace {

using namespace mdg_test;
using vko_classes::digraph::EdgePairPosition;
using vko_classes::digraph::EdgeSlot;
using vko_runtime::RoveVazir;

using Outcome = EdgePairPosition::Outcome;
using Strings = std::vector<std::string>;

// Brings the edge-pair table up to date by asking until it is built.
void warm_pair_index(const MultiDiGraph& g) {
  // Asking is what gets the table built, even through a const store. The cap of 100000 asks turns
  // a table that is never built into a failed check below instead of an endless loop.
  for (int i = 0; i < 100000 && !g.edge_pair_index_valid(); ++i) g.edge_pair_position(0, 0);
  // A fatal check leaves only this helper, so the calling test still runs on after a failure here.
  ASSERT_TRUE(g.edge_pair_index_valid());
}

// Edges added as (b,c,0), (a,b,0), (a,c,0), (a,b,1):
//   b --> c        a ==> b (keys 0, 1)      a --> c
MultiDiGraph order_fixture() {
  // Nodes take their index when first named, source before target, which gives b=0, c=1, a=2.
  // Tests that look up by index rely on this order of adds.
  MultiDiGraph g = strict_store();
  add(g, "b", "c", 0);
  add(g, "a", "b", 0, AttrMap{{"w", RoveVazir(2)}});
  add(g, "a", "c", 0);
  add(g, "a", "b", 1);
  return g;
}

TEST(MultiDiGraphQuery, KeyedOutEdgeOrder) {
  const MultiDiGraph g = order_fixture();
  EXPECT_EQ(node_order(g), (Strings{"b", "c", "a"}));
  // The walk goes by source in node order, then by target, then by key. So a>b#1, added last,
  // comes before a>c#0.
  EXPECT_EQ(edge_list(g), (Strings{"b>c#0", "a>b#0", "a>b#1", "a>c#0"}));

  const auto snaps = g.edges_ordered();
  ASSERT_EQ(snaps.size(), 4u);
  EXPECT_EQ(snaps[1].source, "a");
  EXPECT_EQ(snaps[1].target, "b");
  EXPECT_EQ(snaps[1].attrs.at("w"), RoveVazir(2));

  const auto out = g.out_edges_ordered_borrowed("a");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].target, "c");
  // Neither side is dereferenced: what the two calls return is compared, not the contents of the
  // maps.
  EXPECT_EQ(out[0].attrs, g.edge_attrs("a", "b", 0));
  // An unknown node and a known node without out-edges both give an empty result, so this call
  // cannot tell them apart.
  EXPECT_TRUE(g.out_edges_ordered_borrowed("zzz").empty());
  EXPECT_TRUE(g.out_edges_ordered_borrowed("c").empty());
}

TEST(MultiDiGraphQuery, NameLookups) {
  MultiDiGraph g = order_fixture();
  EXPECT_TRUE(g.has_edge("a", "b"));
  EXPECT_FALSE(g.has_edge("b", "a"));
  EXPECT_EQ(g.edge_keys("a", "b"), (std::vector<std::uint64_t>{0, 1}));
  // Without an edge the result is an empty optional, not an empty list, and an unknown node name
  // gives the same.
  EXPECT_FALSE(g.edge_keys("b", "a").has_value());
  EXPECT_FALSE(g.edge_keys("zzz", "a").has_value());
  auto keys = g.edge_keys_iter("a", "b");
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(std::vector<std::uint64_t>(keys->begin(), keys->end()),
            (std::vector<std::uint64_t>{0, 1}));
  // A key missing from an existing pair and an unknown node both give null.
  EXPECT_EQ(g.edge_attrs("a", "b", 7), nullptr);
  EXPECT_EQ(g.edge_attrs("x", "b", 0), nullptr);

  EXPECT_EQ(names(g.successors("a")), (Strings{"b", "c"}));
  // Predecessors come in the order their arcs arrived: b>c was added before a>c.
  EXPECT_EQ(names(g.predecessors("c")), (Strings{"b", "a"}));
  EXPECT_FALSE(g.successors("zzz").has_value());
  EXPECT_FALSE(g.predecessors("zzz").has_value());
  auto preds = g.predecessors_iter("c");
  ASSERT_TRUE(preds.has_value());
  Strings walked;
  for (std::string_view s : *preds) walked.emplace_back(s);
  EXPECT_EQ(walked, (Strings{"b", "a"}));
  EXPECT_FALSE(g.predecessors_iter("zzz").has_value());
}

TEST(MultiDiGraphQuery, DegreesAndIsolates) {
  // s: one self-loop key; h: three keys to b, one key from c; i: no edges.
  MultiDiGraph g = strict_store();
  add(g, "s", "s");
  for (int i = 0; i < 3; ++i) add(g, "h", "b");
  add(g, "c", "h");
  g.add_node_with_attrs("i", {});
  struct Case {
    const char* node;
    std::uint64_t degree;
    bool isolate;
  };
  // Degree counts keys at both ends, so the one self-loop of s gives 2, and h has 3 out plus 1 in,
  // which is 4. An unknown name has degree 0 like i but is not an isolate, so degree 0 alone does
  // not decide isolation.
  const Case cases[] = {{"s", 2, false}, {"h", 4, false}, {"b", 3, false},
                        {"i", 0, true},  {"zzz", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    EXPECT_EQ(g.degree(c.node), c.degree);
    EXPECT_EQ(g.is_isolate(c.node), c.isolate);
  }
  EXPECT_EQ(g.isolates(), (Strings{"i"}));
}

TEST(MultiDiGraphQuery, LookupsByIndex) {
  const MultiDiGraph g = order_fixture();  // b=0, c=1, a=2
  EXPECT_TRUE(g.has_edge_by_indices(2, 0));
  EXPECT_FALSE(g.has_edge_by_indices(0, 2));
  EXPECT_FALSE(g.has_edge_by_indices(0, 3));  // target index == node count
  EXPECT_FALSE(g.has_edge_by_indices(99, 0));
  EXPECT_EQ(g.edge_key_count_by_indices(2, 0), 2u);
  // c has no out-edges at all; the count is then a plain 0.
  EXPECT_EQ(g.edge_key_count_by_indices(1, 0), 0u);
  // This check is fatal because the next line dereferences the result.
  ASSERT_NE(g.edge_attrs_by_indices(2, 0, 0), nullptr);
  EXPECT_EQ(g.edge_attrs_by_indices(2, 0, 0)->at("w"), RoveVazir(2));
  EXPECT_EQ(g.edge_attrs_by_indices(2, 0, 5), nullptr);

  // The same answers once the pair table serves them.
  warm_pair_index(g);
  EXPECT_TRUE(g.has_edge_by_indices(2, 0));
  EXPECT_FALSE(g.has_edge_by_indices(0, 2));
  EXPECT_FALSE(g.has_edge_by_indices(0, 3));
  EXPECT_EQ(g.edge_key_count_by_indices(2, 0), 2u);
  EXPECT_EQ(g.edge_attrs_by_indices(2, 0, 0)->at("w"), RoveVazir(2));
}

TEST(MultiDiGraphQuery, Replacement) {
  MultiDiGraph g = order_fixture();
  auto rev = g.revision();
  // The return value says whether the edge exists, not whether anything changed. Writing an equal
  // map returns true and leaves the revision alone.
  EXPECT_TRUE(g.replace_edge_attrs("a", "b", 0, AttrMap{{"w", RoveVazir(2)}}));
  EXPECT_EQ(g.revision(), rev);
  EXPECT_TRUE(g.replace_edge_attrs("a", "b", 0, AttrMap{{"v", RoveVazir(3)}}));
  EXPECT_EQ(g.revision(), rev + 1);
  // The new map takes the place of the old one rather than being merged into it, so "w" is gone.
  EXPECT_EQ(*g.edge_attrs("a", "b", 0), (AttrMap{{"v", RoveVazir(3)}}));
  EXPECT_FALSE(g.replace_edge_attrs("a", "b", 9, {}));
  EXPECT_FALSE(g.replace_edge_attrs("b", "a", 0, {}));

  rev = g.revision();
  // Node a has no attributes yet, so an empty map changes nothing and the revision stays.
  EXPECT_TRUE(g.replace_node_attrs("a", {}));
  EXPECT_EQ(g.revision(), rev);
  EXPECT_TRUE(g.replace_node_attrs("a", AttrMap{{"x", RoveVazir(true)}}));
  EXPECT_EQ(g.revision(), rev + 1);
  EXPECT_FALSE(g.replace_node_attrs("zzz", {}));
  EXPECT_EQ(g.revision(), rev + 1);
}

TEST(MultiDiGraphQuery, KeylessRemovalTakesNewestKey) {
  MultiDiGraph g = strict_store();
  for (int i = 0; i < 3; ++i) add(g, "a", "b");
  // Keys 0, 1, 2 leave from the top, one per pass, and each removal moves the revision by one.
  // With 2 left the last key is 1, with 1 left it is 0.
  for (std::uint64_t expected_left : {2u, 1u, 0u}) {
    const auto rev = g.revision();
    ASSERT_TRUE(g.remove_edge("a", "b", std::nullopt));
    EXPECT_EQ(g.edge_count(), expected_left);
    EXPECT_EQ(g.revision(), rev + 1);
    // Once no key is left the pair has no key list, so dereferencing the optional would be
    // invalid.
    if (expected_left > 0) {
      EXPECT_EQ(g.edge_keys("a", "b")->back(), expected_left - 1);
    }
  }
  EXPECT_TRUE(g.edges().empty());
  EXPECT_EQ(row_text(g.succ(), "a"), "");
  EXPECT_EQ(row_text(g.pred(), "b"), "");
  const auto rev = g.revision();
  EXPECT_FALSE(g.remove_edge("a", "b", std::nullopt));
  EXPECT_EQ(g.revision(), rev);
}

TEST(MultiDiGraphQuery, KeyedRemovalKeepsOrder) {
  MultiDiGraph g = strict_store();
  for (int i = 0; i < 3; ++i) add(g, "a", "b");
  const auto rev = g.revision();
  // A missing key, a missing direction and an unknown node are each refused, and the single
  // revision check below covers all three.
  EXPECT_FALSE(g.remove_edge("a", "b", 7));
  EXPECT_FALSE(g.remove_edge("b", "a", std::nullopt));
  EXPECT_FALSE(g.remove_edge("zzz", "a", 0));
  EXPECT_EQ(g.revision(), rev);

  EXPECT_TRUE(g.remove_edge("a", "b", 1));
  // The remaining keys are not renumbered, and the predecessor row and the pair map must show the
  // same gap.
  EXPECT_EQ(g.edge_keys("a", "b"), (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(row_text(g.pred(), "b"), "a:[0,2]");
  std::vector<std::uint64_t> pair_keys;
  for (const auto& k : g.edges().begin()->second) pair_keys.push_back(k.first);
  EXPECT_EQ(pair_keys, (std::vector<std::uint64_t>{0, 2}));
  // Keys 0 and 2 are left, so the number of keys, 2, would collide with one in use. The next
  // automatic key is 3.
  EXPECT_EQ(add(g, "a", "b"), 3u);
}

// Pairs P0 = a>b, P1 = a>c, P2 = b>c: removing P0's last key moves P2 into
// position 0 of the pair map (swap removal); rows keep their order.
TEST(MultiDiGraphQuery, PairLeavesBySwapRemoval) {
  MultiDiGraph g = strict_store();
  add(g, "a", "b");
  add(g, "a", "c");
  add(g, "b", "c");
  ASSERT_TRUE(g.remove_edge("a", "b", 0));
  EXPECT_EQ(pair_order(g), (Strings{"b>c", "a>c"}));
  EXPECT_EQ(row_text(g.succ(), "a"), "c:[0]");
  // The edge walk follows node order and rows, not the pair map, so a>c still comes first although
  // b>c now holds position 0.
  EXPECT_EQ(edge_list(g), (Strings{"a>c#0", "b>c#0"}));
}

// A valid table is kept up to date by edge removals instead of being dropped, so it must follow
// both a pair that leaves and a pair that moves.
TEST(MultiDiGraphQuery, RemovalKeepsValidPairIndexExact) {
  MultiDiGraph g = strict_store();  // a=0, b=1, c=2
  add(g, "a", "b");                 // P0
  add(g, "a", "c");                 // P1
  add(g, "b", "c");                 // P2
  add(g, "a", "c");                 // second key on P1
  warm_pair_index(g);
  // Taken after the table is built, so that the asks made while building it do not count in the
  // comparison below.
  const auto misses = g.pair_miss_count();

  // The pair holds keys 0 and 1; the keyless removal takes 1, so the pair stays where it is.
  ASSERT_TRUE(g.remove_edge("a", "c", std::nullopt));  // P1 keeps a key
  EXPECT_TRUE(g.edge_pair_index_valid());
  ASSERT_TRUE(g.remove_edge("a", "b", 0));  // P0 goes; P2 moves to 0
  EXPECT_TRUE(g.edge_pair_index_valid());

  const auto p2 = g.edge_pair_position(1, 2);
  EXPECT_EQ(p2.outcome, Outcome::Found);
  EXPECT_EQ(p2.position, 0u);
  const auto p1 = g.edge_pair_position(0, 2);
  EXPECT_EQ(p1.outcome, Outcome::Found);
  EXPECT_EQ(p1.position, 1u);
  EXPECT_EQ(g.edge_pair_position(0, 1).outcome, Outcome::Absent);
  // A valid table answers both Found and Absent without adding a miss.
  EXPECT_EQ(g.pair_miss_count(), misses);

  // Removing the last pair leaves nothing to move.
  ASSERT_TRUE(g.remove_edge("a", "c", std::nullopt));
  EXPECT_TRUE(g.edge_pair_index_valid());
  // P1 sat at the last position, 1, so P2 stays at 0.
  EXPECT_EQ(g.edge_pair_position(1, 2).position, 0u);
  EXPECT_EQ(g.edge_pair_position(0, 2).outcome, Outcome::Absent);
}

TEST(MultiDiGraphQuery, RemoveNode) {
  MultiDiGraph g = order_fixture();
  // The self-loop is in both the out row and the in row of b but is one edge. Of five edges b>c,
  // a>b twice and b>b go, leaving one.
  add(g, "b", "b");
  const auto rev = g.revision();
  ASSERT_TRUE(g.remove_node("b"));
  EXPECT_EQ(g.edge_count(), 1u);
  // The node and its four edges count as one change.
  EXPECT_EQ(g.revision(), rev + 1);
  EXPECT_EQ(node_order(g), (Strings{"c", "a"}));
  // Node removal closes the gap and keeps the order, so a moves from 2 to 1; the pair map instead
  // fills a gap with its last entry.
  EXPECT_EQ(*g.node_index("a"), 1u);
  EXPECT_EQ(row_text(g.succ(), "a"), "c:[0]");
  EXPECT_EQ(row_text(g.pred(), "c"), "a:[0]");
  EXPECT_EQ(row_text(g.succ(), "b"), "<none>");
  EXPECT_EQ(pair_order(g), (Strings{"a>c"}));
  EXPECT_EQ(edge_list(g), (Strings{"a>c#0"}));
  EXPECT_FALSE(g.remove_node("b"));
  EXPECT_EQ(g.revision(), rev + 1);
}

TEST(MultiDiGraphQuery, RemoveNodeStaleIndexFallsBackToNames) {
  MultiDiGraph g = order_fixture();  // b=0, c=1, a=2
  warm_pair_index(g);
  ASSERT_TRUE(g.remove_node("c"));  // a is now 1
  // Removing c shifted a from 2 to 1, so a table keyed by index no longer fits the nodes.
  EXPECT_FALSE(g.edge_pair_index_valid());
  // Unknown means the table cannot tell, unlike Absent, which is a definite no. The lookups by
  // index below must still give the right answer.
  EXPECT_EQ(g.edge_pair_position(1, 0).outcome, Outcome::Unknown);
  EXPECT_EQ(g.edge_key_count_by_indices(1, 0), 2u);
  EXPECT_FALSE(g.has_edge_by_indices(0, 1));
}

TEST(MultiDiGraphQuery, ClearEdges) {
  MultiDiGraph g = strict_store();
  g.add_node_with_attrs("lone", AttrMap{{"x", RoveVazir(1)}});
  auto rev = g.revision();
  g.clear_edges();
  // With no edges to clear the revision does not move; with two edges, further down, it moves
  // once.
  EXPECT_EQ(g.revision(), rev);

  add(g, "a", "b");
  add(g, "a", "b");
  rev = g.revision();
  g.clear_edges();
  EXPECT_EQ(g.revision(), rev + 1);
  EXPECT_EQ(g.edge_count(), 0u);
  EXPECT_TRUE(g.edges().empty());
  EXPECT_EQ(node_order(g), (Strings{"lone", "a", "b"}));
  EXPECT_EQ(g.nodes().at("lone").size(), 1u);
  EXPECT_EQ(row_text(g.succ(), "a"), "");
  EXPECT_EQ(row_text(g.pred(), "b"), "");
  // The pair itself is gone, so its keys start again at 0 instead of going on at 2.
  EXPECT_EQ(add(g, "a", "b"), 0u);
}

}  // namespace

namespace {

TEST(MultiDiGraphQuery, ReadSummaries) {
  MultiDiGraph g = strict_store();
  add(g, "a", "b", 0, AttrMap{{"w", RoveVazir(2)}});
  add(g, "c", "c", 0);
  add(g, "c", "c", 1, AttrMap{{"w", RoveVazir(std::int64_t{5})}});
  add(g, "a", "a", 0);
  add(g, "b", "a", 0);
  // Loops are counted per key, two on c and one on a, while the node list below names each node
  // once, in node order and not in the order the loops were added.
  EXPECT_EQ(g.number_of_selfloops(), 3u);
  std::vector<std::string> loops;
  for (auto n : g.selfloop_nodes()) loops.emplace_back(n);
  EXPECT_EQ(loops, (Strings{"a", "c"}));
  EXPECT_EQ(g.row_key_count("c", true), 2u);
  EXPECT_EQ(g.row_key_count("a", true), 2u);
  // The self-loop of a counts on each side: a>b and a>a go out, a>a and b>a come in.
  EXPECT_EQ(g.row_key_count("a", false), 2u);
  EXPECT_EQ(g.row_key_count("zzz", false), 0u);
  // 2 + 1 + 5 + 1 + 1
  auto total = g.weighted_size_int("w");
  ASSERT_TRUE(total.has_value());
  EXPECT_EQ(static_cast<std::int64_t>(*total), 10);
  g.replace_edge_attrs("a", "a", 0, AttrMap{{"w", RoveVazir(1.5)}});
  // One Float among the weights leaves no integer total, so the result is empty.
  EXPECT_FALSE(g.weighted_size_int("w").has_value());
  // No arc has this name, so each of the five counts as 1.
  EXPECT_EQ(static_cast<std::int64_t>(*g.weighted_size_int("other")), 5);
}

// Floats set at the slots of the keyed out-edge walk: only arcs not already
// holding the exact Float change, the revision moves once when one did, and
// a copy sharing the pair map keeps its values.
TEST(MultiDiGraphQuery, SetFloatAttrAtSlots) {
  MultiDiGraph g = order_fixture();  // b>c#0, a>b#0 {w: 2}, a>b#1, a>c#0
  std::vector<EdgeSlot> slots;
  const auto refs = g.edges_ordered_borrowed(slots);
  ASSERT_EQ(slots.size(), refs.size());
  // The copy is made before the write, so the checks at the end show that writing to g does not
  // reach the maps both started with.
  const MultiDiGraph shared = g.clone_with_fresh_policy();
  const std::uint64_t start = g.revision();
  // Values pair up with slots by position, here b>c#0, a>b#0, a>b#1, a>c#0.
  const std::vector<double> values{0.5, 2.0, 0.25, 0.25};
  EXPECT_TRUE(g.set_float_attr_at_slots("w", slots, values));
  EXPECT_EQ(g.revision(), start + 1);
  const auto snaps = g.edges_ordered();
  for (std::size_t i = 0; i < snaps.size(); ++i) {
    ASSERT_TRUE(snaps[i].attrs.contains("w"));
    EXPECT_EQ(snaps[i].attrs.find("w")->second, RoveVazir(values[i]));  // Int 2 became Float 2.0
  }
  // The same slots still fit, since writing values moves no arc; now every arc holds its Float, so
  // nothing changes.
  EXPECT_FALSE(g.set_float_attr_at_slots("w", slots, values));
  EXPECT_EQ(g.revision(), start + 1);
  const auto kept = shared.edges_ordered();
  EXPECT_EQ(kept[1].attrs.at("w"), RoveVazir(2));
  EXPECT_FALSE(kept[0].attrs.contains("w"));
}

// A write that fails part way (an arc without the name needs room for it)
// leaves every arc as it was, its revision too; with room, every value is in.
TEST(MultiDiGraphQuery, SetFloatAttrAtSlotsFailingLeavesTheArcs) {
  MultiDiGraph start = strict_store();
  for (int i = 0; i < 12; ++i) {
    // The two names together repeat only after 35 steps, so twelve arcs make twelve pairs of one
    // arc each, some under key 1 or 2. Their maps hold "w", another name or nothing.
    const std::string u = "n" + std::to_string(i % 5), v = "n" + std::to_string((i * 3 + 1) % 7);
    add(start, u, v, static_cast<std::uint64_t>(i / 5),
        i % 3 == 0 ? AttrMap{{"w", RoveVazir(i)}} : (i % 3 == 1 ? AttrMap{{"a", RoveVazir(1)}} : AttrMap{}));
  }
  std::vector<EdgeSlot> slots;
  start.edges_ordered_borrowed(slots);
  std::vector<double> values(slots.size());
  // Every value is distinct and ends in .5, so none matches an integer already stored and a value
  // put at the wrong arc would show.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.5 + static_cast<double>(i);
  const auto before = start.edges_ordered();
  bool completed = false;
  // Each pass makes the failure come one step later, until a run completes.
  for (std::int64_t fail_at = 0; !completed; ++fail_at) {
    // Each pass writes to its own copy, so start, the slots and the saved maps stay good for the
    // next one.
    MultiDiGraph g = start.clone_with_fresh_policy();
    const std::uint64_t revision = g.revision();
    const bool threw = vko_classes::testing::throws_failing_at(fail_at, [&] { g.set_float_attr_at_slots("w", slots, values); },
                                                  completed);
    const auto after = g.edges_ordered();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (threw) {
        EXPECT_EQ(after[i].attrs, before[i].attrs) << "fail at " << fail_at << ", arc " << i;
      } else {
        EXPECT_EQ(after[i].attrs.at("w"), RoveVazir(values[i])) << "fail at " << fail_at << ", arc " << i;
      }
    }
    // Only a failed write must keep the revision; a completed one moves it.
    if (threw) EXPECT_EQ(g.revision(), revision);
  }
}

}  // namespace

// The same through the weight column: parallel arcs past key 0 with and
// without a value (the latter need a new place), on a store holding no value
// yet (the column takes its name) and on one sharing its column with a copy.
// A failure leaves every arc's map, the column's liveness and the revision as
// they were, and the write then goes through whole.
TEST(MultiDiGraphQuery, SetFloatAttrAtSlotsInTheColumnFailingLeavesTheArcs) {
  // The values mix kinds: 0 gives an Int, 1 nothing, 2 the Float 0.5, 3 true and 7 false.
  const auto weighted = [](int i) -> AttrMap {
    switch (i % 4) {
      case 0: return AttrMap{{"w", RoveVazir(i)}};
      case 1: return AttrMap{};
      case 2: return AttrMap{{"w", RoveVazir(0.25 * i)}};
      default: return AttrMap{{"w", RoveVazir(i % 8 == 3)}};
    }
  };
  // Each map is copied out, so the result stays comparable after later writes to the store.
  const auto arcs_of = [](const MultiDiGraph& g) {
    std::vector<AttrMap> out;
    const auto& pairs = g.pair_structure().values_container();
    for (std::size_t p = 0; p < pairs.size(); ++p)
      for (std::size_t k = 0; k < pairs[p].second.size(); ++k) out.emplace_back(*g.arc_attrs_at(p, k));
    return out;
  };
  for (const bool with_values : {true, false}) {
    MultiDiGraph start = strict_store();
    for (int i = 0; i < 40; ++i) {
      // Pairs of 1 to 5 parallel arcs, some pairs met again later.
      const std::string u = "n" + std::to_string(i % 6), v = "n" + std::to_string((i / 6) % 3 + (i % 6 == 5 ? 0 : 1));
      // Steps 0, 18 and 36 all give n0>n1, which gets the automatic keys 0, 1 and 2. That third
      // arc meets the check on the slots below.
      add(start, u, v, std::nullopt, with_values ? weighted(i) : AttrMap{});
    }
    ASSERT_EQ(start.weight_column_live(), with_values);
    // Slots in storage order (read off the pair map: nothing settles the store).
    std::vector<EdgeSlot> slots;
    const auto& pairs = start.pair_structure().values_container();
    // A slot is the position of the pair and the position of the arc within it, not the arc's key.
    for (std::uint32_t p = 0; p < pairs.size(); ++p)
      for (std::uint32_t k = 0; k < pairs[p].second.size(); ++k) slots.push_back(EdgeSlot{p, k});
    ASSERT_TRUE(std::any_of(slots.begin(), slots.end(), [](EdgeSlot s) { return s.key >= 2; }));
    std::vector<double> values(slots.size());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.5 + static_cast<double>(i);
    const auto before = arcs_of(start);
    bool completed = false;
    int failures = 0;
    for (std::int64_t fail_at = 0; !completed; ++fail_at) {
      MultiDiGraph g = start.clone_with_fresh_policy();
      const std::uint64_t revision = g.revision();
      const bool threw = vko_classes::testing::throws_failing_at(
          fail_at, [&] { g.set_float_attr_at_slots("w", slots, values); }, completed);
      const std::string where = std::string(with_values ? "values" : "none") + ", fail at " + std::to_string(fail_at);
      if (threw) {
        ++failures;
        EXPECT_EQ(arcs_of(g), before) << where;
        EXPECT_EQ(g.weight_column_live(), with_values) << where;
        EXPECT_EQ(g.revision(), revision) << where;
        // The retry runs on the very store that failed, so the checks below hold for it as well as
        // for a write that went through at once.
        ASSERT_TRUE(g.set_float_attr_at_slots("w", slots, values)) << where;
      }
      EXPECT_TRUE(g.weight_column_live()) << where;
      const auto after = arcs_of(g);
      ASSERT_EQ(after.size(), slots.size()) << where;
      for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i], (AttrMap{{"w", RoveVazir(values[i])}})) << where << ", arc " << i;
    }
    // Makes sure that the loop met several failures and did not just complete early.
    EXPECT_GT(failures, 2);
    // None of the writes to the copies, failed or completed, may reach the store they were copied
    // from.
    EXPECT_EQ(arcs_of(start), before);
  }
}
