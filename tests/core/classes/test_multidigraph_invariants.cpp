// Directed multigraph store: invariant sweep over seeded random edit
// sequences. After every step the rows, the pair map, the edge count and the
// edge-pair index must agree with each other; lookups by index must agree
// with lookups by name.
#include <gtest/gtest.h>

#include <new>
#include <random>

#include "alloc_fault.hpp"

#include "multidigraph_test_util.hpp"

namespace {

using namespace mdg_test;
using vko_classes::digraph::EdgePairPosition;
using vko_classes::digraph::KeyedEdgeItem;

void check_invariants(const MultiDiGraph& g, const std::string& where) {
  SCOPED_TRACE(where);
  ASSERT_EQ(g.succ().size(), g.nodes().size());
  ASSERT_EQ(g.pred().size(), g.nodes().size());
  std::uint64_t keys = 0;
  std::size_t succ_entries = 0;
  for (std::size_t i = 0; i < g.nodes().size(); ++i) {
    const std::string& name = g.nodes().nth(i)->first;
    ASSERT_EQ(g.succ().nth(i)->first, name);
    ASSERT_EQ(g.pred().nth(i)->first, name);
    for (const auto& entry : g.succ().nth(i)->second) {
      ++succ_entries;
      const auto pair = g.edges().find(
          vko_classes::digraph::DirectedEdgeKeyRef{name, entry.first});
      ASSERT_NE(pair, g.edges().end()) << name << ">" << entry.first;
      std::vector<std::uint64_t> pair_keys;
      for (const auto& k : pair->second) pair_keys.push_back(k.first);
      ASSERT_EQ(std::vector<std::uint64_t>(entry.second.begin(), entry.second.end()), pair_keys);
      const auto& back = g.pred().at(entry.first).at(name);
      ASSERT_EQ(std::vector<std::uint64_t>(back.begin(), back.end()), pair_keys);
    }
  }
  std::size_t pred_entries = 0;
  for (const auto& row : g.pred()) pred_entries += row.second.size();
  for (const auto& pair : g.edges()) {
    ASSERT_FALSE(pair.second.empty());
    keys += pair.second.size();
  }
  EXPECT_EQ(succ_entries, g.edges().size());
  EXPECT_EQ(pred_entries, g.edges().size());
  EXPECT_EQ(keys, g.edge_count());

  // The kept arc counts are the rows' key counts (a self-loop on both sides).
  for (std::size_t i = 0; i < g.nodes().size(); ++i) {
    std::uint64_t out = 0, in = 0;
    for (const auto& entry : g.succ().nth(i)->second) out += entry.second.size();
    for (const auto& entry : g.pred().nth(i)->second) in += entry.second.size();
    const std::string& name = g.nodes().nth(i)->first;
    ASSERT_EQ(g.out_key_count_at(i), out) << name;
    ASSERT_EQ(g.in_key_count_at(i), in) << name;
    ASSERT_EQ(g.row_key_count(name, true), out) << name;
    ASSERT_EQ(g.degree(name), out + in) << name;
  }
  ASSERT_EQ(g.out_key_count_at(g.nodes().size()), 0u);
  ASSERT_EQ(g.in_key_count_at(g.nodes().size()), 0u);

  // Index answers (whether served by the table or by names) match the map.
  const std::size_t n = g.node_count();
  for (std::size_t s = 0; s < n; ++s) {
    for (std::size_t t = 0; t < n; ++t) {
      const auto pair = g.edges().find(vko_classes::digraph::DirectedEdgeKeyRef{
          g.nodes().nth(s)->first, g.nodes().nth(t)->first});
      const std::size_t expected = pair == g.edges().end() ? 0 : pair->second.size();
      ASSERT_EQ(g.edge_key_count_by_indices(s, t), expected) << s << "," << t;
      const EdgePairPosition pos = g.edge_pair_position(s, t);
      for (std::uint64_t k = 0; k < 5; ++k) {
        const bool held = pair != g.edges().end() && pair->second.find(k) != pair->second.end();
        ASSERT_EQ(g.has_edge_key_by_indices(s, t, k), held) << s << "," << t << "#" << k;
        ASSERT_EQ(g.edge_attrs_by_indices(s, t, k) != nullptr, held) << s << "," << t << "#" << k;
      }
      if (pos.outcome == EdgePairPosition::Outcome::Found) {
        ASSERT_NE(pair, g.edges().end());
        ASSERT_EQ(pos.position, static_cast<std::size_t>(pair - g.edges().begin()));
        const std::uint64_t first = pair->second.begin()->first;
        ASSERT_EQ(g.edge_pair_position(s, t, first).first_key_matches, std::optional<bool>(true));
        ASSERT_EQ(g.edge_pair_position(s, t, first + 1).first_key_matches, std::optional<bool>(false));
      } else if (pos.outcome == EdgePairPosition::Outcome::Absent) {
        ASSERT_EQ(pair, g.edges().end());
      }
    }
  }
}

TEST(MultiDiGraphInvariants, RandomEditSequences) {
  for (std::uint32_t seed : {1u, 7u, 42u, 2024u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto name = [&] { return std::string(1, static_cast<char>('a' + pick(7))); };
    MultiDiGraph g = strict_store();
    for (int step = 0; step < 300; ++step) {
      const int op = pick(100);
      std::string what;
      if (op < 45) {
        const std::string s = name(), t = name();
        std::optional<std::uint64_t> key;
        if (pick(3) == 0) key = static_cast<std::uint64_t>(pick(5));
        what = "add " + s + ">" + t;
        add(g, s, t, key);
      } else if (op < 70) {
        const std::string s = name(), t = name();
        std::optional<std::uint64_t> key;
        if (pick(2) == 0) key = static_cast<std::uint64_t>(pick(5));
        what = "remove_edge " + s + ">" + t;
        g.remove_edge(s, t, key);
      } else if (op < 76) {
        what = "remove_node";
        g.remove_node(name());
      } else if (op < 80) {
        what = "extend";
        std::vector<KeyedEdgeItem> items;
        items.push_back({name(), name(), static_cast<std::uint64_t>(pick(5)), {}});
        g.extend_keyed_edges_with_attrs_unrecorded(std::move(items));
      } else if (op < 82) {
        what = "clear_edges";
        g.clear_edges();
      } else {
        // Lookups that may build the pair table mid-sequence.
        what = "lookups";
        for (int i = 0; i < 40; ++i) {
          g.edge_pair_position(static_cast<std::size_t>(pick(8)),
                               static_cast<std::size_t>(pick(8)));
        }
      }
      check_invariants(g, "step " + std::to_string(step) + ": " + what);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

// Every road that changes the store, drawn at random: the pair table, exact
// from the start, must stay exact through all of them but node removal
// (which drops it; enough lookups then rebuild it), and answer like the
// pair map, in copies and reversals too.
TEST(MultiDiGraphInvariants, PairTableExactThroughEveryRoad) {
  using vko_classes::digraph::FreshIndexEdgeItem;
  using Outcome = EdgePairPosition::Outcome;
  for (std::uint32_t seed : {3u, 11u, 99u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto name = [&] { return "n" + std::to_string(pick(9)); };
    auto some_attrs = [&] { return pick(2) ? AttrMap{} : AttrMap{{"w", vko_runtime::RoveVazir(pick(3))}}; };
    MultiDiGraph g = strict_store();
    for (int step = 0; step < 400; ++step) {
      const bool exact_before = g.edge_pair_index_valid();
      bool drops = false;
      std::string what;
      switch (pick(16)) {
        case 0:
        case 1:
        case 2: {
          what = "add_edge";
          std::optional<std::uint64_t> key;
          if (pick(3) == 0) key = static_cast<std::uint64_t>(pick(4));
          add(g, name(), name(), key, some_attrs());
          break;
        }
        case 3: {
          what = "extend_keyed_edges";
          std::vector<KeyedEdgeItem> items;
          for (int i = pick(6); i > 0; --i) items.push_back({name(), name(), static_cast<std::uint64_t>(pick(4)), some_attrs()});
          g.extend_keyed_edges_with_attrs_unrecorded(std::move(items));
          break;
        }
        case 4: {
          what = "extend_listed_keyed_edges";
          std::vector<std::string> names{name(), "m" + std::to_string(step), name()};
          if (names[2] == names[0]) names.pop_back();
          std::vector<FreshIndexEdgeItem> items;
          items.push_back({0, 1, 0, some_attrs()});
          items.push_back({names.size() - 1, 0, static_cast<std::uint64_t>(pick(3)), {}});
          items.push_back({1, 1, 2, {}});
          g.extend_listed_keyed_edges_with_attrs_unrecorded(names, std::move(items));
          break;
        }
        case 5: {
          what = "add_restored_key_at";
          if (g.node_count() == 0) break;
          AttrMap attrs = some_attrs();
          g.add_restored_key_at(static_cast<std::size_t>(pick(static_cast<int>(g.node_count()))),
                                static_cast<std::size_t>(pick(static_cast<int>(g.node_count()))), 99, attrs);
          break;
        }
        case 6:
          what = "add_node / extend_nodes";
          g.add_node_with_attrs(name(), some_attrs());
          g.extend_nodes_with_attrs_unrecorded(std::vector<MultiDiGraph::NodeItem>{{name(), AttrMap{}}, {"p" + std::to_string(step), AttrMap{}}});
          break;
        case 7:
        case 8:
          what = "remove_edge";
          g.remove_edge(name(), name(), pick(2) ? std::optional<std::uint64_t>() : std::optional<std::uint64_t>(pick(4)));
          break;
        case 9:
          what = "replace attrs";
          g.replace_edge_attrs(name(), name(), static_cast<std::uint64_t>(pick(3)), some_attrs());
          g.replace_node_attrs(name(), some_attrs());
          break;
        case 10:
          what = "remove_node";
          drops = g.remove_node(name());
          break;
        case 11: {
          what = "remove_nodes";
          const std::vector<std::string> gone{"p" + std::to_string(step - 1)};
          if (g.contains(gone[0])) drops = g.remove_nodes(gone) >= 0;
          break;
        }
        case 12:
          what = "clear_edges";
          if (pick(4) == 0) g.clear_edges();
          break;
        case 13: {
          what = "row orders";
          if (g.node_count() < 2) break;
          const vko_classes::RowOrder order{g.nodes().nth(0)->first, {g.nodes().nth(1)->first}};
          g.apply_row_orders(std::span(&order, 1), pick(2) == 0);
          break;
        }
        case 14: {
          what = "copy / reversal";
          const MultiDiGraph copy = pick(2) ? g.clone_with_fresh_policy() : g.clone_for_copy_walk();
          EXPECT_EQ(copy.edge_pair_index_valid(), exact_before);
          check_invariants(copy, "copy");
          const MultiDiGraph back = g.reversed();
          EXPECT_TRUE(back.edge_pair_index_valid());
          check_invariants(back, "reversed");
          break;
        }
        default:
          what = "lookups";
          for (int i = 0; i < 80; ++i)
            g.edge_pair_position(static_cast<std::size_t>(pick(12)), static_cast<std::size_t>(pick(12)));
          break;
      }
      SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
      if (drops) {
        EXPECT_FALSE(g.edge_pair_index_valid());
      } else if (exact_before) {
        ASSERT_TRUE(g.edge_pair_index_valid());
        const std::uint64_t misses = g.pair_miss_count();
        for (std::size_t s = 0; s < g.node_count(); ++s)
          for (std::size_t t = 0; t < g.node_count(); ++t)
            ASSERT_NE(g.edge_pair_position(s, t).outcome, Outcome::Unknown) << s << "," << t;
        EXPECT_EQ(g.pair_miss_count(), misses);
      }
      check_invariants(g, what);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

// A store filled from a fresh name list: the table follows the fill.
TEST(MultiDiGraphInvariants, PairTableExactAfterFreshIndexFill) {
  using vko_classes::digraph::FreshIndexEdgeItem;
  MultiDiGraph g = strict_store();
  std::vector<FreshIndexEdgeItem> items;
  items.push_back({0, 1, 0, {}});
  items.push_back({2, 0, 0, {}});
  items.push_back({0, 1, 5, {}});
  items.push_back({2, 9, 0, {}});  // past the list: dropped
  items.push_back({1, 1, 0, {}});
  ASSERT_EQ(g.extend_fresh_index_keyed_edges_with_attrs_unrecorded({"a", "b", "c"}, std::move(items)), 4u);
  ASSERT_TRUE(g.edge_pair_index_valid());
  EXPECT_EQ(g.edge_pair_position(0, 1).position, 0u);
  EXPECT_EQ(g.edge_pair_position(2, 0).position, 1u);
  EXPECT_EQ(g.edge_pair_position(1, 1).position, 2u);
  EXPECT_EQ(g.edge_pair_position(1, 0).outcome, EdgePairPosition::Outcome::Absent);
  check_invariants(g, "fresh index fill");
}

}  // namespace

namespace {

using vko_runtime::RoveVazir;

// ---------------------------------------------------------------------------
// Allocation failures part-way through an edit: the rows, the pair map and
// the edge count still agree, a failed new key leaves no trace, and the
// revision moves so the cached rows built before are not served.

//   a -> b (keys 0, 1)    b -> c (key 0)    c -> c (key 0)
MultiDiGraph fault_fixture() {
  MultiDiGraph g = strict_store();
  add(g, "a", "b");
  add(g, "a", "b");
  add(g, "b", "c");
  add(g, "c", "c");
  return g;
}

struct FaultCase {
  const char* name;
  void (*edit)(MultiDiGraph&);
};

const FaultCase kFaultCases[] = {
    {"edge between new nodes",
     [](MultiDiGraph& g) {
       add(g, "new_source_node_x", "new_target_node_y", std::nullopt, AttrMap{{"w", RoveVazir(1)}});
     }},
    {"new key on a present pair",
     [](MultiDiGraph& g) { add(g, "a", "b", 7, AttrMap{{"w", RoveVazir(2)}}); }},
    {"new pair between present nodes", [](MultiDiGraph& g) { add(g, "c", "a"); }},
    {"node with attributes",
     [](MultiDiGraph& g) {
       g.add_node_with_attrs("fresh_node_with_a_long_name",
                             AttrMap{{"colour", RoveVazir("a long red value that allocates")}});
     }},
    {"keyed edge batch", [](MultiDiGraph& g) {
       std::vector<KeyedEdgeItem> items;
       items.push_back({"a", "c", 0, {}});
       items.push_back({"batch_node_with_long_name_p", "batch_node_with_long_name_q", 3, {}});
       items.push_back({"b", "c", 5, {}});
       g.extend_keyed_edges_with_attrs_unrecorded(std::move(items));
     }},
    {"keyed edge batch over present pairs", [](MultiDiGraph& g) {
       std::vector<KeyedEdgeItem> items;
       items.push_back({"a", "b", 1, AttrMap{{"w", RoveVazir(3)}}});
       items.push_back({"a", "b", 9, {}});
       items.push_back({"c", "a", 0, {}});
       items.push_back({"c", "a", 1, {}});
       items.push_back({"c", "c", 2, {}});
       g.extend_keyed_edges_with_attrs_unrecorded(std::move(items));
     }},
    {"keyed edge batch filling several rows per node", [](MultiDiGraph& g) {
       std::vector<KeyedEdgeItem> items;
       for (int i = 0; i < 12; ++i) {
         const std::string s = std::string(1, static_cast<char>('a' + i % 3));
         const std::string t = "row_target_with_a_long_name_" + std::to_string(i % 5);
         items.push_back({s, t, static_cast<std::uint64_t>(i % 4), AttrMap{{"w", RoveVazir(i)}}});
         items.push_back({t, s, 0, {}});
       }
       g.extend_keyed_edges_with_attrs_unrecorded(std::move(items));
     }},
    {"node batch", [](MultiDiGraph& g) {
       std::vector<MultiDiGraph::NodeItem> items;
       items.emplace_back("batch_node_with_long_name_r", AttrMap{});
       items.emplace_back("a", AttrMap{});
       items.emplace_back("batch_node_with_long_name_s", AttrMap{});
       g.extend_nodes_with_attrs_unrecorded(std::move(items));
     }},
};

bool same_csr(const vko_classes::digraph::DiCsr& x, const vko_classes::digraph::DiCsr& y) {
  return x.succ_offsets == y.succ_offsets && x.succ_targets == y.succ_targets &&
         x.pred_offsets == y.pred_offsets && x.pred_sources == y.pred_sources;
}

using vko_classes::testing::throws_failing_at;

TEST(MultiDiGraphInvariants, AllocationFailuresPartWay) {
  for (const FaultCase& c : kFaultCases) {
    SCOPED_TRACE(c.name);
    bool completed = false;
    for (std::int64_t fail_at = 0; fail_at < 500 && !completed; ++fail_at) {
      MultiDiGraph g = fault_fixture();
      ASSERT_TRUE(g.csr().ok());  // cached at the fixture's revision
      const std::uint64_t revision = g.revision();
      const std::vector<std::string> before = edge_list(g);
      const bool threw = throws_failing_at(fail_at, [&] { c.edit(g); }, completed);
      check_invariants(g, "failing allocation " + std::to_string(fail_at));
      if (::testing::Test::HasFatalFailure()) return;
      if (!threw) continue;
      // A failed edit that changed anything has moved the revision; the
      // rows served afterwards are those of the store as it now is.
      if (edge_list(g) != before) {
        EXPECT_GT(g.revision(), revision) << fail_at;
      }
      const auto served = g.csr();
      const auto fresh = g.clone_with_fresh_policy().csr();
      ASSERT_TRUE(served.ok() && fresh.ok());
      EXPECT_TRUE(same_csr(*served.value(), *fresh.value())) << fail_at;
    }
    EXPECT_TRUE(completed) << "no run got through without a failure";
  }
}

}  // namespace

namespace {

// Everything a caller can observe of a store's graph, rendered.
std::string store_text(const MultiDiGraph& g) {
  std::string out = std::to_string(g.edge_count()) + " keys;";
  for (std::size_t i = 0; i < g.node_count(); ++i) {
    const std::string& n = g.nodes().nth(i)->first;
    out += " " + n + "{" + std::to_string(g.nodes().nth(i)->second.size()) + "} out(" +
           row_text(g.succ(), n) + ") in(" + row_text(g.pred(), n) + ") " +
           std::to_string(g.out_key_count_at(i)) + "/" + std::to_string(g.in_key_count_at(i));
  }
  for (const std::string& e : edge_list(g)) out += " " + e;
  for (const auto& pair : g.edges()) out += " [" + pair.first.source + ">" + pair.first.target + "]";
  return out;
}

MultiDiGraph shared_fixture() {
  MultiDiGraph g = fault_fixture();
  g.add_node_with_attrs("d", AttrMap{});
  add(g, "d", "a");
  add(g, "b", "d", std::nullopt, AttrMap{{"w", RoveVazir("a value long enough to allocate")}});
  return g;
}

struct SharedWriteCase {
  const char* name;
  void (*edit)(MultiDiGraph&);
};

const SharedWriteCase kSharedWriteCases[] = {
    {"remove the last key of a pair", [](MultiDiGraph& g) { g.remove_edge("b", "c", std::nullopt); }},
    {"remove the first of two keys", [](MultiDiGraph& g) { g.remove_edge("a", "b", 0); }},
    {"remove the last of two keys", [](MultiDiGraph& g) { g.remove_edge("a", "b", std::nullopt); }},
    {"remove a node", [](MultiDiGraph& g) { g.remove_node("b"); }},
    {"remove a node with a self-loop", [](MultiDiGraph& g) { g.remove_node("c"); }},
    {"remove nodes, small batch",
     [](MultiDiGraph& g) {
       const std::vector<std::string> names{"c"};
       g.remove_nodes(names);
     }},
    {"remove nodes, large batch",
     [](MultiDiGraph& g) {
       const std::vector<std::string> names{"a", "c"};
       g.remove_nodes(names);
     }},
    {"clear the edges", [](MultiDiGraph& g) { g.clear_edges(); }},
    {"add an edge", [](MultiDiGraph& g) { add(g, "c", "a"); }},
    {"add a key", [](MultiDiGraph& g) { add(g, "a", "b", 5); }},
    {"add a node", [](MultiDiGraph& g) { g.add_node_with_attrs("e_with_a_long_name_to_allocate", AttrMap{}); }},
    {"replace edge attributes",
     [](MultiDiGraph& g) { g.replace_edge_attrs("a", "b", 1, AttrMap{{"w", RoveVazir(4)}}); }},
    {"restore a key",
     [](MultiDiGraph& g) {
       AttrMap attrs{{"w", RoveVazir(5)}};
       g.add_restored_key_at(2, 0, 0, attrs);
     }},
};

// Rows ordered for a second copy at one revision are kept for the next copy,
// sharing them with that copy; any write to the store lets them go, so the
// copy's first write to its rows takes them where they lie. (The first copy
// is let go at once: while it waits too, it shares the rows the store's
// write puts in walk order.)
TEST(MultiDiGraphInvariants, WritesLetGoOfRowsKeptForCopies) {
  const auto copy_writes_rows_in_place = [](const SharedWriteCase* store_edit) {
    MultiDiGraph g = shared_fixture();
    add(g, "a", "c");  // the row into c lists the self-loop before a: out of walk order
    { const MultiDiGraph first = g.clone_for_copy_walk(); }
    MultiDiGraph second = g.clone_for_copy_walk();
    if (store_edit) store_edit->edit(g);
    const auto* rows = &second.pred();
    add(second, "b", "a", 7);
    check_invariants(second, "copy written");
    return &second.pred() == rows;
  };
  EXPECT_FALSE(copy_writes_rows_in_place(nullptr));  // the kept rows stay whole
  for (const SharedWriteCase& c : kSharedWriteCases) EXPECT_TRUE(copy_writes_rows_in_place(&c)) << c.name;
}

// Copies still waiting on the store's rows when it is first written find
// them put in walk order where they lie: one map for them all, the store's
// own rows moved out to it rather than copied.
TEST(MultiDiGraphInvariants, StoreWriteSettlesWaitingCopiesInPlace) {
  MultiDiGraph g = shared_fixture();
  add(g, "a", "c");  // out of walk order, as above
  const MultiDiGraph first = g.clone_for_copy_walk();
  const MultiDiGraph second = g.clone_for_copy_walk();
  const MultiDiGraph verbatim = g.clone_with_fresh_policy();
  const auto* lent = &g.pred();
  add(g, "c", "a");
  // A verbatim copy shares the rows as they lie: they are copied instead.
  EXPECT_NE(&first.pred(), lent);
  // Either way the source shows its own rows as one built edge by edge.
  MultiDiGraph built = shared_fixture();
  add(built, "a", "c");
  const std::string before = store_text(built);
  add(built, "c", "a");
  EXPECT_EQ(store_text(g), store_text(built));
  EXPECT_EQ(store_text(verbatim), before);
  MultiDiGraph h = shared_fixture();
  add(h, "a", "c");
  const MultiDiGraph third = h.clone_for_copy_walk();
  const MultiDiGraph fourth = h.clone_for_copy_walk();
  const auto* h_lent = &h.pred();
  add(h, "c", "a");
  EXPECT_EQ(&third.pred(), h_lent);
  EXPECT_EQ(&fourth.pred(), h_lent);
  EXPECT_NE(&h.pred(), h_lent);
  EXPECT_EQ(store_text(h), store_text(built));
  check_invariants(third, "copy after its source's write");
  check_invariants(h, "source written");
  EXPECT_EQ(third.pred().nth(2)->second.begin()->first, first.pred().nth(2)->second.begin()->first);
}

// A store shared with a copy: a failed allocation at any point of a write
// leaves the copy as it was and the store either so or with the whole edit
// (what fails after the edit stands is filing its records).
TEST(MultiDiGraphInvariants, SharedStoreWritesFailWhole) {
  for (const SharedWriteCase& c : kSharedWriteCases) {
    SCOPED_TRACE(c.name);
    MultiDiGraph done = shared_fixture();
    c.edit(done);
    const std::string after = store_text(done);
    bool completed = false;
    for (std::int64_t fail_at = 0; fail_at < 500 && !completed; ++fail_at) {
      MultiDiGraph g = shared_fixture();
      (void)g.edge_pair_position(0, 1);  // a pair table for the writes to keep
      MultiDiGraph copy = g.clone_with_fresh_policy();
      ASSERT_EQ(g.shared_maps(), 4);
      const std::string before = store_text(g);
      const bool threw = throws_failing_at(fail_at, [&] { c.edit(g); }, completed);
      const std::string where = "failing allocation " + std::to_string(fail_at);
      EXPECT_EQ(store_text(copy), before) << where;
      check_invariants(copy, where);
      check_invariants(g, where);
      if (::testing::Test::HasFatalFailure()) return;
      if (threw && store_text(g) != after) {
        EXPECT_EQ(store_text(g), before) << where;
      }
    }
    EXPECT_TRUE(completed) << "no run got through without a failure";
  }
}

// Restoring into a copy of an edgeless store that shares its maps.
TEST(MultiDiGraphInvariants, SharedStoreRestoreFailsWhole) {
  bool completed = false;
  for (std::int64_t fail_at = 0; fail_at < 500 && !completed; ++fail_at) {
    MultiDiGraph g = strict_store();
    for (const char* n : {"a", "b", "c"}) g.add_node_with_attrs(n, AttrMap{});
    MultiDiGraph copy = g.clone_with_fresh_policy();
    const std::string before = store_text(g);
    const auto items_of = [] {
      std::vector<MultiDiGraph::RestoredKey> items;
      items.push_back({0, 1, 0, AttrMap{{"w", RoveVazir(1)}}});
      items.push_back({0, 1, 1, {}});
      items.push_back({2, 0, 0, {}});
      return items;
    };
    std::vector<MultiDiGraph::RestoredKey> items = items_of();
    MultiDiGraph done = g.clone_with_fresh_policy();
    std::vector<MultiDiGraph::RestoredKey> done_items = items_of();
    done.restore_fresh_keys_at(done_items, nullptr, nullptr);
    const bool threw =
        throws_failing_at(fail_at, [&] { g.restore_fresh_keys_at(items, nullptr, nullptr); }, completed);
    const std::string where = "failing allocation " + std::to_string(fail_at);
    EXPECT_EQ(store_text(copy), before) << where;
    check_invariants(g, where);
    if (::testing::Test::HasFatalFailure()) return;
    if (threw && store_text(g) != store_text(done)) {
      EXPECT_EQ(store_text(g), before) << where;
    }
  }
  EXPECT_TRUE(completed);
}

// Reads, refused writes and writes that change nothing leave a copy sharing
// its maps.
TEST(MultiDiGraphInvariants, RefusalsKeepMapsShared) {
  MultiDiGraph g = shared_fixture();
  MultiDiGraph copy = g.clone_with_fresh_policy();
  EXPECT_FALSE(copy.remove_edge("a", "c", std::nullopt));  // no such pair
  EXPECT_FALSE(copy.remove_edge("a", "b", 9));             // no such key
  EXPECT_FALSE(copy.remove_node("zz"));
  EXPECT_TRUE(copy.replace_edge_attrs("a", "b", 0, AttrMap{}));  // equal attributes
  EXPECT_TRUE(copy.replace_node_attrs("a", AttrMap{}));
  EXPECT_FALSE(copy.replace_node_attrs("zz", AttrMap{}));
  copy.add_node_with_attrs("a", AttrMap{});  // an existing node, nothing to merge
  const std::vector<std::string> known{"a", "b"};
  copy.extend_nodes_unrecorded(known);
  EXPECT_EQ(copy.shared_maps(), 4);
  EXPECT_EQ(g.shared_maps(), 4);
  copy.clear_edges();  // takes fresh maps: the nodes stay shared
  EXPECT_EQ(copy.edge_count(), 0u);
  EXPECT_EQ(g.edge_count(), shared_fixture().edge_count());
  check_invariants(copy, "cleared copy");
  check_invariants(g, "store beside a cleared copy");
}

}  // namespace
