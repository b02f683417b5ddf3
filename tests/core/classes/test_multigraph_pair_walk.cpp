// The pairs of the reference edge order, found by row places, against the
// walk that looks every pair up: the same edges in the same order, from the
// endpoint earlier in node order. The places a MultiGraph keeps per revision
// against a fresh walk after every kind of change; the places of a store
// filled whole, made without the pass over the rows, after every kind of
// change to its rows or pairs.
#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "classes/graph.hpp"  // IndexRowOrder
#include "classes/multigraph.hpp"
#include "classes/multigraph_storage.hpp"

namespace {

using namespace vko_classes::multigraph_storage;

// (position walked from, other position, key, attribute map) of every edge.
using Row = std::tuple<std::uint64_t, std::uint64_t, EdgeKey, const vko_runtime::AttrMap*>;

std::vector<Row> by_pairs(const MgSlabStorage& st) {
  std::vector<Row> out;
  for (const MgPairRef& p : st.pairs_in_reference_order()) {
    // A copied single key agrees with the bucket.
    EXPECT_EQ(p.single, p.bucket->is_inline());
    if (p.single) {
      EXPECT_EQ(p.key, p.bucket->key_at(0));
      EXPECT_EQ(p.id, p.bucket->id_at(0));
      EXPECT_EQ(p.attrs, p.bucket->attrs_at(0).empty() ? nullptr : &p.bucket->attrs_at(0));
    }
    for (std::size_t i = 0; i < p.bucket->size(); ++i) {
      EXPECT_EQ(p.id_at(i), p.bucket->id_at(i));
      out.emplace_back(p.first, p.second, p.bucket->key_at(i), &p.bucket->attrs_at(i));
    }
  }
  return out;
}

std::vector<Row> by_lookups(const MgSlabStorage& st) {
  std::vector<Row> out;
  for (const MgEdgeIndexRef& e : st.edges_ordered_indices_borrowed())
    out.emplace_back(std::min(e.left, e.right), std::max(e.left, e.right), e.key, e.attrs);
  return out;
}

void add(MgSlabStorage& st, const std::string& u, const std::string& v) {
  const Slot a = st.ensure_node(u);
  const Slot b = st.ensure_node(v);
  st.add_keyed_edge_by_pair(a, b, st.next_edge_key_by_pair(a, b), {});
}

TEST(MultigraphPairWalk, EmptyAndIsolatedNodes) {
  MgSlabStorage st;
  EXPECT_TRUE(st.pairs_in_reference_order().empty());
  st.ensure_node("a");
  st.ensure_node("b");
  EXPECT_TRUE(st.pairs_in_reference_order().empty());
}

// Byte order and node order differ ("10" before "9" in bytes, after it in
// node order); a self-loop and parallel edges sit among the others.
TEST(MultigraphPairWalk, SmallFixture) {
  MgSlabStorage st;
  add(st, "9", "10");
  add(st, "10", "10");
  add(st, "10", "9");
  add(st, "2", "9");
  const auto pairs = st.pairs_in_reference_order();
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(std::tie(pairs[0].first, pairs[0].second), std::make_tuple(0u, 1u));  // 9-10, two keys
  EXPECT_EQ(pairs[0].bucket->size(), 2u);
  EXPECT_EQ(std::tie(pairs[1].first, pairs[1].second), std::make_tuple(0u, 2u));  // 9-2
  EXPECT_EQ(std::tie(pairs[2].first, pairs[2].second), std::make_tuple(1u, 1u));  // 10-10
  EXPECT_EQ(by_pairs(st), by_lookups(st));
}

// Seeded random stores: parallel edges, self-loops, a hub whose row is long,
// removals of edges and nodes (slots recycled), rows rearranged.
TEST(MultigraphPairWalk, AgreesWithLookupWalkOnRandomStores) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    MgSlabStorage st;
    const int n = 10 + static_cast<int>(seed) * 7;
    auto name = [&](int i) { return seed % 2 ? std::to_string(i) : "n" + std::to_string(i * 37 % 101); };
    std::uniform_int_distribution<int> node(0, n - 1);
    for (int step = 0; step < 400; ++step) {
      const int op = static_cast<int>(rng() % 20);
      const std::string u = name(node(rng));
      if (op < 12) {
        add(st, u, name(node(rng)));
      } else if (op < 14) {
        add(st, u, u);
      } else if (op < 16) {
        add(st, name(0), u);  // the hub
      } else if (op < 18) {
        const std::string v = name(node(rng));
        if (auto keys = st.edge_keys_iter(u, v)) st.remove_edge(u, v, *keys->begin());
      } else if (op == 18) {
        st.remove_node(u);
      } else {
        st.reorder_rows_for_pz_copy_walk();
      }
      if (step % 50 == 0) ASSERT_EQ(by_pairs(st), by_lookups(st)) << "seed " << seed << " step " << step;
    }
    ASSERT_EQ(by_pairs(st), by_lookups(st)) << "seed " << seed;
    const MgSlabStorage copy = st.clone_in_copy_walk_order();
    ASSERT_EQ(by_pairs(copy), by_lookups(copy)) << "seed " << seed;
  }
}

// The pairs handed out in runs are the list's pairs in its order, over
// several runs; a run answered false ends the walk there.
TEST(MultigraphPairWalk, RunsAgreeWithTheList) {
  MgSlabStorage st;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> node(0, 899);
  for (int step = 0; step < 3000; ++step) add(st, std::to_string(node(rng)), std::to_string(node(rng)));
  const auto pairs = st.pairs_in_reference_order();
  ASSERT_GT(pairs.size(), 2048u);
  auto same = [](const MgPairRef& a, const MgPairRef& b) {
    return std::tie(a.first, a.second, a.bucket) == std::tie(b.first, b.second, b.bucket);
  };
  std::vector<MgPairRef> runs;
  std::size_t calls = 0;
  EXPECT_TRUE(st.pairs_in_reference_order_runs([&](const MgPairRef* first, std::size_t count) {
    ++calls;
    runs.insert(runs.end(), first, first + count);
    return true;
  }));
  EXPECT_GT(calls, 2u);
  ASSERT_EQ(runs.size(), pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) EXPECT_TRUE(same(runs[i], pairs[i])) << i;
  calls = 0;
  EXPECT_FALSE(st.pairs_in_reference_order_runs([&](const MgPairRef*, std::size_t) {
    ++calls;
    return false;
  }));
  EXPECT_EQ(calls, 1u);
  MgSlabStorage empty;
  EXPECT_TRUE(empty.pairs_in_reference_order_runs([](const MgPairRef*, std::size_t) { return false; }));
}

// A store of exactly `pairs` distinct pairs among 300 nodes, some with
// parallel edges, some self-loops.
MgSlabStorage store_of_pairs(std::size_t pairs, unsigned seed) {
  MgSlabStorage st;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> node(0, 299);
  std::set<std::pair<int, int>> seen;
  while (seen.size() < pairs) {
    const int u = node(rng);
    const int v = rng() % 16 == 0 ? u : node(rng);
    seen.emplace(std::min(u, v), std::max(u, v));
    add(st, std::to_string(u), std::to_string(v));
  }
  return st;
}

// Runs at their bounds: a last run exactly full (handed over after the walk),
// one pair past a full run, and a sink answering false on a later run or on
// the final one. The runs handed over are the list's first pairs, every run
// but the last full, and nothing is handed over after a false.
TEST(MultigraphPairWalk, RunsAgreeWithTheListAtRunBounds) {
  constexpr std::size_t kRun = 1024;
  constexpr std::size_t kNever = 0;
  struct Case {
    std::size_t pairs;
    std::size_t stop_at;  // the call answering false, 1-based
  };
  const Case cases[] = {{1, kNever},    {1024, kNever}, {1025, kNever}, {2048, kNever}, {2049, kNever},
                        {1024, 1},      {2048, 2},      {2049, 2},      {3000, 2},      {3000, 3},
                        {3072, 3},      {3073, 3}};
  unsigned seed = 0;
  for (const Case& c : cases) {
    const MgSlabStorage st = store_of_pairs(c.pairs, ++seed);
    const auto pairs = st.pairs_in_reference_order();
    ASSERT_EQ(pairs.size(), c.pairs);
    const std::size_t runs_in_all = (c.pairs + kRun - 1) / kRun;
    const std::size_t expected_calls = c.stop_at == kNever ? runs_in_all : c.stop_at;
    ASSERT_LE(expected_calls, runs_in_all);
    std::vector<MgPairRef> got;
    std::vector<std::size_t> sizes;
    const bool whole = st.pairs_in_reference_order_runs([&](const MgPairRef* first, std::size_t count) {
      sizes.push_back(count);
      got.insert(got.end(), first, first + count);
      return sizes.size() != c.stop_at;
    });
    SCOPED_TRACE("pairs " + std::to_string(c.pairs) + " stop at " + std::to_string(c.stop_at));
    EXPECT_EQ(whole, c.stop_at == kNever);
    ASSERT_EQ(sizes.size(), expected_calls);
    for (std::size_t i = 0; i < sizes.size(); ++i)
      EXPECT_EQ(sizes[i], std::min(kRun, c.pairs - i * kRun)) << "run " << i;
    ASSERT_EQ(got.size(), std::min(c.pairs, expected_calls * kRun));
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_TRUE(std::tie(got[i].first, got[i].second, got[i].bucket) ==
                  std::tie(pairs[i].first, pairs[i].second, pairs[i].bucket))
          << i;
  }
}

// A store filled whole, or built by placing edges and adding nodes (which
// only append), lists every row in the pair table's order, so its places skip
// the pass over the rows; every other change to the rows or the pair table
// ends that, and the places then follow the rows again. Node 0's row (3, 1, 2
// in table order) is put in another order by the row changes: places still
// made without that pass would keep the table's order. Stores whose slots are
// their positions and one whose node "1" took a freed slot.
//
// Node 3's row (0, 3, 1) is not in copy-walk order (its earlier neighbours
// first): a copy in that order has rows of its own.
//
//   0 - 3   0 = 1 (two keys)   2 - 0   1 - 2   3 = 3 (self-loop)   4 - 1   1 - 3
TEST(MultigraphPairWalk, PlacesWithoutTheRowPassUntilARowChanges) {
  const auto filled = [](bool recycled) {
    MgSlabStorage st;
    for (const char* name : {"0", "gone", "2", "3", "4"}) st.ensure_node(name);
    EXPECT_TRUE(st.remove_node("gone"));
    st.ensure_node("1");  // slot 1, position 4 when recycled
    if (!recycled) {
      st = MgSlabStorage();
      for (const char* name : {"0", "1", "2", "3", "4"}) st.ensure_node(name);
    }
    const auto slot = [&](const char* name) { return static_cast<SlotIndex>(*st.find_slot(name)); };
    const std::vector<std::pair<SlotIndex, SlotIndex>> ends{
        {slot("0"), slot("3")}, {slot("0"), slot("1")}, {slot("2"), slot("0")}, {slot("1"), slot("2")},
        {slot("3"), slot("3")}, {slot("0"), slot("1")}, {slot("4"), slot("1")}, {slot("1"), slot("3")}};
    EXPECT_EQ(st.place_fresh_batch(ends), std::optional<std::uint64_t>(ends.size()));
    return st;
  };
  const auto edge_slots = [](const MgSlabStorage& st, const char* u, const char* v) {
    return std::pair{static_cast<SlotIndex>(*st.find_slot(u)), static_cast<SlotIndex>(*st.find_slot(v))};
  };
  struct Case {
    const char* change;
    std::function<void(MgSlabStorage&)> apply;
    bool keeps;  // the rows stay in the table's order
  };
  const Case cases[] = {
      {"a new pair", [](MgSlabStorage& st) { add(st, "4", "0"); }, true},
      {"a key on a pair", [](MgSlabStorage& st) { add(st, "3", "0"); }, true},
      {"a new node and a pair", [](MgSlabStorage& st) { add(st, "5", "0"); }, true},
      {"a pair removed", [](MgSlabStorage& st) { ASSERT_TRUE(st.remove_edge("0", "3", 0)); }, false},
      {"a key reused",
       [&](MgSlabStorage& st) {
         ASSERT_TRUE(st.remove_edge("3", "0", 0));
         const auto [a, b] = edge_slots(st, "3", "0");
         ASSERT_TRUE(st.add_keyed_edge_by_pair(a, b, 0, {}));
       },
       false},
      {"a saved key restored",
       [&](MgSlabStorage& st) {
         const auto [a, b] = edge_slots(st, "2", "4");
         ASSERT_EQ(st.place_next_key_live(a, b, 0, {}), 1u);
       },
       true},
      {"a node removed", [](MgSlabStorage& st) { ASSERT_TRUE(st.remove_node("2")); }, false},
      {"a node added and taken back",
       [](MgSlabStorage& st) {
         st.ensure_node("5");
         st.take_back_new_nodes(1);
       },
       false},
      {"attributes replaced",
       [](MgSlabStorage& st) {
         bool changed = false;
         ASSERT_TRUE(st.replace_edge_attrs("0", "2", 0, vko_runtime::AttrMap{{"w", vko_runtime::RoveVazir(1.0)}},
                                           &changed));
       },
       false},
      {"a row order",
       [](MgSlabStorage& st) { st.apply_row_orders(std::vector<vko_classes::MgRowOrder>{{"0", {"1", "2", "3"}}}); },
       false},
      {"a row order by positions (a restored state's rows)",
       [](MgSlabStorage& st) {
         const auto at = [&](const char* name) { return *st.position_of(name); };
         st.apply_row_orders_at(std::vector<vko_classes::IndexRowOrder>{{at("0"), {at("1"), at("2"), at("3")}}});
       },
       false},
      {"rows in copy-walk order", [](MgSlabStorage& st) { st.reorder_rows_for_pz_copy_walk(); }, false},
      {"a copy in copy-walk order", [](MgSlabStorage& st) { st = st.clone_in_copy_walk_order(); }, false},
      {"clear_edges", [](MgSlabStorage& st) { st.clear_edges(); }, false},
  };
  // Edge by edge from an empty store: the same rows, the same places.
  MgSlabStorage by_edges;
  for (const auto& [u, v] :
       {std::pair{"0", "3"}, {"0", "1"}, {"2", "0"}, {"1", "2"}, {"3", "3"}, {"0", "1"}, {"4", "1"}, {"1", "3"}})
    add(by_edges, u, v);
  EXPECT_TRUE(by_edges.rows_in_bucket_order());
  EXPECT_EQ(by_pairs(by_edges), by_lookups(by_edges));
  for (const bool recycled : {false, true}) {
    SCOPED_TRACE(recycled ? "a recycled slot" : "slots as positions");
    const MgSlabStorage fresh = filled(recycled);
    ASSERT_EQ(fresh.slots_are_positions(), !recycled);
    EXPECT_TRUE(fresh.rows_in_bucket_order());
    EXPECT_EQ(by_pairs(fresh), by_lookups(fresh));
    // A plain copy holds the same rows and pairs: it keeps the fast places.
    const MgSlabStorage copy(fresh);
    EXPECT_TRUE(copy.rows_in_bucket_order());
    EXPECT_EQ(by_pairs(copy), by_lookups(fresh));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.change);
      MgSlabStorage st(fresh);
      c.apply(st);
      EXPECT_EQ(st.rows_in_bucket_order(), c.keeps);
      EXPECT_EQ(by_pairs(st), by_lookups(st));
      EXPECT_TRUE(fresh.rows_in_bucket_order());  // the copy it came from keeps its own
      EXPECT_EQ(by_pairs(fresh), by_lookups(fresh));
    }
  }
}

// Stores filled whole with more pairs than the filing pass reads ahead (its
// window is sixteen pairs): the places made without the row pass, as the
// pairs come around the window's bounds and on, with repeated pairs and
// self-loops, slots as positions or not, give the lookup walk's edges.
TEST(MultigraphPairWalk, PlacesWithoutTheRowPassAcrossTheFilingWindow) {
  for (const std::size_t pairs : {15, 16, 17, 18, 33, 250}) {
    for (const bool recycled : {false, true}) {
      SCOPED_TRACE(std::to_string(pairs) + (recycled ? " pairs, a recycled slot" : " pairs"));
      std::mt19937 rng(static_cast<unsigned>(pairs));
      MgSlabStorage st;
      const int n = 12;
      for (int i = 0; i < n; ++i) st.ensure_node(std::to_string(i));
      if (recycled) {
        ASSERT_TRUE(st.remove_node("3"));
        st.ensure_node("3");  // slot 3 at the last position
      }
      std::vector<std::pair<SlotIndex, SlotIndex>> ends;
      std::uniform_int_distribution<int> node(0, n - 1);
      while (ends.size() < pairs) {
        const auto a = static_cast<SlotIndex>(*st.find_slot(std::to_string(node(rng))));
        const auto b = static_cast<SlotIndex>(*st.find_slot(std::to_string(node(rng))));
        ends.emplace_back(a, b);
      }
      ASSERT_EQ(st.place_fresh_batch(ends), std::optional<std::uint64_t>(ends.size()));
      ASSERT_TRUE(st.rows_in_bucket_order());
      ASSERT_EQ(st.slots_are_positions(), !recycled);
      EXPECT_EQ(by_pairs(st), by_lookups(st));
    }
  }
}

// A MultiGraph's walks read the places kept for its revision: after each
// change (a new pair, a pair going from one key to several and back, an
// attribute-only edit, node removal and addition, a row order changed with
// the revision standing, clear_edges) they give what a fresh walk of the
// storage gives, every single key's id among the places included; places
// are made once per revision.
TEST(MultigraphPairWalk, KeptPlacesFollowEveryChange) {
  using vko_classes::MultiGraph;
  MultiGraph g(vko_runtime::CompatibilityMode::strict);
  const auto edge = [&](const char* u, const char* v) { ASSERT_TRUE(g.add_edge_impl(u, v, std::nullopt, {}).ok()); };
  //   b - a - c      d = d (self-loop)   e - c
  for (const auto& [u, v] : {std::pair{"b", "a"}, {"a", "c"}, {"d", "d"}, {"e", "c"}}) edge(u, v);
  const auto check = [&](const char* after) {
    SCOPED_TRACE(after);
    const auto kept = g.pairs_in_reference_order();
    const auto fresh = g.storage().pairs_in_reference_order();
    ASSERT_EQ(kept.size(), fresh.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_TRUE(std::tie(kept[i].first, kept[i].second, kept[i].bucket, kept[i].single) ==
                  std::tie(fresh[i].first, fresh[i].second, fresh[i].bucket, fresh[i].single))
          << i;
      EXPECT_EQ(kept[i].id_at(0), fresh[i].bucket->id_at(0)) << i;
    }
    const auto places = g.reference_pair_places();
    ASSERT_NE(places, nullptr);
    EXPECT_EQ(places, g.reference_pair_places());  // kept while the revision stands
    ASSERT_EQ(places->pairs.size(), fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i)
      EXPECT_EQ(places->pairs[i].id, fresh[i].single ? fresh[i].id : vko_classes::ReferencePairPlaces::kSeveralKeys)
          << i;
  };
  check("first walk");
  edge("c", "b");
  check("a new pair");
  edge("a", "c");
  check("a second key on a pair");
  ASSERT_TRUE(g.remove_edge("a", "c", 0));
  check("back to one key");
  ASSERT_TRUE(g.replace_edge_attrs("b", "a", 0, vko_runtime::AttrMap{{"weight", vko_runtime::RoveVazir(2.0)}}));
  check("an attribute-only edit");
  ASSERT_TRUE(g.remove_node("a"));
  check("node removal");
  edge("f", "b");
  check("a new node");
  const std::vector<vko_classes::MgRowOrder> orders{{"b", {"f", "c"}}};  // b emits both pairs
  const auto before = g.revision();
  g.apply_row_orders(orders);
  ASSERT_EQ(g.revision(), before);
  check("a row order changed");
  g.clear_edges();
  check("clear_edges");
}

}  // namespace
