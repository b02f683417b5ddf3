// MultiGraph store copies that share their parts with the source: every write
// on either side leaves the other as it was, a failed allocation anywhere in
// a write leaves both whole, and reads or refused writes copy nothing.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alloc_fault.hpp"
#include "classes/graph.hpp"  // IndexRowOrder
#include "classes/multigraph.hpp"

namespace {

using vko_classes::EdgeKey;
using vko_classes::IndexAutoKeyEdgeAttrs;
using vko_classes::IndexKeyedEdgeAttrs;
using vko_classes::IndexRowOrder;
using vko_classes::KeyedEdgeAttrs;
using vko_classes::MgRowOrder;
using vko_classes::MultiGraph;
using vko_classes::RestoredKey;
using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;
using vko_runtime::RoveVazir;

std::string attrs_text(const AttrMap& m) {
  std::string out = "{";
  for (const auto& [k, v] : m) out += k + "=" + v.as_str() + ",";
  return out + "}";
}

// Everything a caller can observe of a store's graph, rendered: nodes in
// order with their maps, rows and degrees, the edges in reference order with
// keys, ids and maps, the counts and the id bound, and with `records` the
// number of records filed (a write that fails while filing them stands
// without them).
std::string store_text(const MultiGraph& g, bool records = false) {
  std::string out = std::to_string(g.node_count()) + " nodes " + std::to_string(g.edge_count()) + " keys;";
  for (const std::string_view n : g.nodes_ordered()) {
    out += " " + std::string(n) + attrs_text(*g.node_attrs(n)) + "(";
    const auto row = g.neighbors(n);
    for (const std::string_view m : *row) out += std::string(m) + ",";
    out += ")" + std::to_string(*g.degree(n));
  }
  for (const auto& e : g.edges_ordered())
    out += " " + e.left + "-" + e.right + "#" + std::to_string(e.key) + "@" +
           std::to_string(g.edge_id(e.left, e.right, e.key).value_or(~0u)) + attrs_text(e.attrs);
  out += " loops " + std::to_string(g.number_of_selfloops()) + " id bound " + std::to_string(g.edge_id_bound());
  if (records) out += " records " + std::to_string(g.runtime_policy().decision_log.records.size());
  return out;
}

// The store agrees with itself: rows list each other, every row entry has
// its pair, degrees add up to twice the keys.
void expect_consistent(const MultiGraph& g, const std::string& where) {
  std::uint64_t degrees = 0;
  for (const std::string_view n : g.nodes_ordered()) {
    degrees += *g.degree(n);
    const auto row = g.neighbors(n);
    for (const std::string_view m : *row) {
      const auto back = g.neighbors(m);
      EXPECT_NE(std::find(back->begin(), back->end(), n), back->end()) << where;
      EXPECT_TRUE(g.has_edge(n, m)) << where;
    }
  }
  EXPECT_EQ(degrees, 2 * g.edge_count()) << where;
  EXPECT_EQ(g.edges_ordered().size(), g.edge_count()) << where;
}

AttrMap w(std::int64_t v) { return {{"w", RoveVazir(v)}}; }
AttrMap long_text() { return {{"t", RoveVazir(std::string("a value long enough to allocate its own text"))}}; }

void add(MultiGraph& g, std::string_view u, std::string_view v, std::optional<EdgeKey> key = std::nullopt,
         AttrMap attrs = {}) {
  ASSERT_TRUE(g.add_edge_impl(u, v, key, std::move(attrs)).ok());
}

// Pairs with one key and with several (a shared key block among them), a
// self-loop, node and edge attributes, freed edge ids.
MultiGraph fixture() {
  MultiGraph g(CompatibilityMode::hardened);
  for (const char* n : {"a", "b", "c", "d"}) g.add_node_with_attrs(n, AttrMap{});
  g.add_node_with_attrs("a", w(1));
  add(g, "a", "b");
  add(g, "a", "b", std::nullopt, w(2));
  add(g, "a", "b", 7, long_text());
  add(g, "b", "c", std::nullopt, w(3));
  add(g, "c", "c");
  add(g, "d", "a");
  add(g, "c", "a", std::nullopt, long_text());
  add(g, "c", "a");
  // Two ids freed (copies share the list): the next new edges take them.
  add(g, "b", "d");
  add(g, "c", "a", 5);
  g.remove_edge("b", "d", std::nullopt);
  g.remove_edge("c", "a", 5);
  return g;
}

struct WriteCase {
  const char* name;
  void (*edit)(MultiGraph&);
  // A failed edit leaves all of it or none (else, as on a store of its own,
  // what it did before the failure: the nodes it added, a batch's first items).
  bool whole = true;
};

// Every road by which a store changes.
const WriteCase kWrites[] = {
    {"add a node", [](MultiGraph& g) { g.add_node_with_attrs("node_with_a_name_long_enough_to_allocate", w(4)); }},
    {"merge node attributes", [](MultiGraph& g) { g.add_node_with_attrs("b", long_text()); }},
    {"replace node attributes", [](MultiGraph& g) { g.replace_node_attrs("c", w(5)); }},
    {"add an edge to a new pair", [](MultiGraph& g) { add(g, "b", "d"); }},
    {"add an edge and its nodes", [](MultiGraph& g) { add(g, "b", "new_node_with_a_long_name_e"); }, false},
    {"add a key to a one-key pair", [](MultiGraph& g) { add(g, "d", "a", std::nullopt, w(6)); }},
    {"add a key to a shared key block", [](MultiGraph& g) { add(g, "b", "a", 9); }},
    {"merge into a stored key", [](MultiGraph& g) { add(g, "a", "b", 0, long_text()); }},
    {"merge into an inline key", [](MultiGraph& g) { add(g, "b", "c", 0, w(7)); }},
    {"replace edge attributes", [](MultiGraph& g) { g.replace_edge_attrs("a", "c", 0, w(8)); }},
    {"remove a pair's only key", [](MultiGraph& g) { g.remove_edge("a", "d", std::nullopt); }},
    {"remove one of many keys", [](MultiGraph& g) { g.remove_edge("b", "a", 1); }},
    {"remove the last key of a block", [](MultiGraph& g) { g.remove_edge("a", "b", std::nullopt); }},
    {"remove a self-loop", [](MultiGraph& g) { g.remove_edge("c", "c", 0); }},
    {"remove a node", [](MultiGraph& g) { g.remove_node("a"); }},
    {"remove a node with a self-loop", [](MultiGraph& g) { g.remove_node("c"); }},
    {"remove a node, then add one into its slot",
     [](MultiGraph& g) {
       g.remove_node("b");
       g.add_node_with_attrs("slot_taker_with_a_long_name", AttrMap{});
     }, false},
    {"clear the edges", [](MultiGraph& g) { g.clear_edges(); }},
    {"node batch",
     [](MultiGraph& g) {
       std::vector<std::pair<std::string, AttrMap>> nodes;
       nodes.emplace_back("batch_node_with_a_long_name_r", w(1));
       nodes.emplace_back("a", long_text());
       g.extend_nodes_with_attrs_unrecorded(std::move(nodes));
     }, false},
    {"keyed edge batch",
     [](MultiGraph& g) {
       std::vector<KeyedEdgeAttrs<std::string>> edges;
       edges.push_back({"a", "b", 3, w(1)});
       edges.push_back({"d", "batch_node_with_a_long_name_s", 0, {}});
       edges.push_back({"c", "c", 4, long_text()});
       g.extend_keyed_edges_with_attrs_unrecorded(std::move(edges));
     }, false},
    {"indexed keyed batch",
     [](MultiGraph& g) {
       const std::vector<std::string_view> names{"d", "c", "indexed_node_with_a_long_name"};
       std::vector<IndexKeyedEdgeAttrs> edges;
       edges.push_back({0, 1, 2, w(1)});
       edges.push_back({2, 0, 0, {}});
       g.extend_index_keyed_edges_with_attrs_unrecorded(names, std::move(edges));
     }, false},
    {"indexed automatic-key batch",
     [](MultiGraph& g) {
       const std::vector<std::string_view> names{"a", "b", "auto_node_with_a_long_name"};
       std::vector<IndexAutoKeyEdgeAttrs> edges;
       edges.push_back({0, 1, w(1)});
       edges.push_back({2, 2, {}});
       g.extend_index_auto_key_edges_with_attrs_unrecorded(names, std::move(edges));
     }, false},
    {"indexed automatic-key batch over the last nodes",
     [](MultiGraph& g) {
       // The store's last nodes in order: found by position.
       const std::vector<std::string_view> names{"b", "c", "d"};
       std::vector<IndexAutoKeyEdgeAttrs> edges;
       edges.push_back({2, 0, long_text()});
       edges.push_back({1, 1, {}});
       edges.push_back({0, 2, w(2)});
       g.extend_index_auto_key_edges_with_attrs_unrecorded(names, std::move(edges));
     }, false},
    {"indexed pairs",
     [](MultiGraph& g) {
       const std::vector<std::string_view> names{"c", "d"};
       const std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs{{0, 1}, {1, 0}, {1, 1}};
       g.extend_index_auto_key_pairs_unrecorded(names, pairs);
     }, false},
    {"fresh keyed edge", [](MultiGraph& g) { g.add_fresh_edge_with_key_unrecorded("b", "d", 5); }, false},
    {"placed edge at positions",
     [](MultiGraph& g) { (void)g.add_edge_placed_at("b", 1, "d", 3, std::nullopt, w(2)); }},
    {"restored edge",
     [](MultiGraph& g) {
       AttrMap attrs = long_text();
       (void)g.add_restored_edge_at(1, 3, 0, attrs);
     }},
    {"row orders by name",
     [](MultiGraph& g) {
       const std::vector<MgRowOrder> orders{{"a", {"c", "d", "b"}}};
       g.apply_row_orders(orders);
     }},
    {"row orders by position",
     [](MultiGraph& g) {
       const std::vector<IndexRowOrder> orders{{2, {2, 0, 1}}};
       g.apply_row_orders_at(orders);
     }},
    {"rows in copy-walk order", [](MultiGraph& g) { g.reorder_rows_for_pz_copy_walk(); }},
    {"room in a row", [](MultiGraph& g) { g.storage_mut().reserve_row(0, 40); }},
};

enum class Side { source, copy };

using vko_classes::testing::throws_failing_at;

// A write on either side of a copy: a failed allocation at any point leaves
// the other side as it was and the written one either so or with the whole
// edit (what fails after the edit stands is filing its records).
TEST(MultiGraphSharedParts, WritesOnEitherSideFailWhole) {
  for (const WriteCase& c : kWrites) {
    for (const Side side : {Side::source, Side::copy}) {
      SCOPED_TRACE(std::string(c.name) + (side == Side::source ? " (source)" : " (copy)"));
      MultiGraph done = fixture();
      c.edit(done);
      const std::string after = store_text(done);
      // The ids free for the next edges show in the id the further edit
      // below gets: as without the edit, or as after it.
      const auto with_further = [](MultiGraph g) {
        add(g, "a", "d", std::nullopt, w(99));
        add(g, "b", "d", std::nullopt, w(98));
        return store_text(g);
      };
      const std::string before_further = with_further(fixture());
      const std::string after_further = with_further(done.clone());
      bool completed = false;
      for (std::int64_t fail_at = 0; fail_at < 500 && !completed; ++fail_at) {
        MultiGraph g = fixture();
        MultiGraph copy = g.clone();
        ASSERT_TRUE(g.storage().shares_parts());
        MultiGraph& written = side == Side::source ? g : copy;
        const MultiGraph& other = side == Side::source ? copy : g;
        const std::string before = store_text(g);
        const bool threw = throws_failing_at(fail_at, [&] { c.edit(written); }, completed);
        const std::string where = "failing allocation " + std::to_string(fail_at);
        EXPECT_EQ(store_text(other), before) << where;
        expect_consistent(written, where);
        if (c.whole && threw && store_text(written) != after) {
          EXPECT_EQ(store_text(written), before) << where;
        }
        if (!threw) {
          EXPECT_EQ(store_text(written), after) << where;
        }
        // The written side keeps working: further edits land on it alone,
        // with the ids it would hand out had the edit not been tried, or had
        // it gone through.
        const bool was_before = store_text(written) == before;
        const bool was_after = store_text(written) == after;
        add(written, "a", "d", std::nullopt, w(99));
        add(written, "b", "d", std::nullopt, w(98));
        EXPECT_EQ(store_text(other), before) << where;
        if (was_before) { EXPECT_EQ(store_text(written), before_further) << where; }
        if (was_after) { EXPECT_EQ(store_text(written), after_further) << where; }
        if (::testing::Test::HasFatalFailure()) return;
      }
      EXPECT_TRUE(completed) << "no run got through without a failure";
    }
  }
}

// Restoring saved keys into the copy of a store without edges.
TEST(MultiGraphSharedParts, RestoreIntoSharedStoreFailsWhole) {
  const auto items_of = [] {
    std::vector<RestoredKey> items;
    items.push_back({0, 1, 0, w(1)});
    items.push_back({0, 1, 1, {}});
    items.push_back({2, 2, 0, long_text()});
    return items;
  };
  const auto nodes_only = [] {
    MultiGraph g(CompatibilityMode::hardened);
    for (const char* n : {"a", "b", "c"}) g.add_node_with_attrs(n, AttrMap{});
    return g;
  };
  MultiGraph done = nodes_only();
  std::vector<RestoredKey> done_items = items_of();
  done.restore_fresh_keys_at(done_items);
  const std::string after = store_text(done);
  bool completed = false;
  for (std::int64_t fail_at = 0; fail_at < 500 && !completed; ++fail_at) {
    MultiGraph g = nodes_only();
    MultiGraph copy = g.clone();
    const std::string before = store_text(g);
    std::vector<RestoredKey> items = items_of();
    const bool threw = throws_failing_at(fail_at, [&] { copy.restore_fresh_keys_at(items); }, completed);
    const std::string where = "failing allocation " + std::to_string(fail_at);
    EXPECT_EQ(store_text(g), before) << where;
    if (threw && store_text(copy) != after) {
      EXPECT_EQ(store_text(copy), before) << where;
    }
  }
  EXPECT_TRUE(completed);
}

// Reads, refused writes and writes that change nothing copy no part.
TEST(MultiGraphSharedParts, ReadsAndRefusalsKeepPartsShared) {
  MultiGraph g = fixture();
  MultiGraph copy = g.clone_for_copy_walk();
  copy.reorder_rows_for_pz_copy_walk();  // in that order already
  MultiGraph copy2 = copy.clone_for_copy_walk();  // rows in order: shared too
  for (MultiGraph* s : {&copy, &copy2}) {
    (void)s->edges_ordered();
    (void)s->pairs_in_reference_order();
    (void)s->build_int_adjacency();
    (void)s->int_adjacency();
    EXPECT_FALSE(s->remove_edge("a", "zz", std::nullopt));
    EXPECT_FALSE(s->remove_edge("a", "b", 42));
    EXPECT_FALSE(s->remove_edge("b", "d", std::nullopt));
    EXPECT_FALSE(s->remove_node("zz"));
    EXPECT_TRUE(s->replace_edge_attrs("a", "b", 1, w(2)));  // equal attributes
    EXPECT_FALSE(s->replace_edge_attrs("a", "b", 42, w(2)));
    EXPECT_TRUE(s->replace_node_attrs("a", w(1)));
    s->add_node_with_attrs("b", AttrMap{});
    add(*s, "a", "b", 7);  // a stored key, nothing to merge
    EXPECT_TRUE(s->storage().shares_parts());
  }
  EXPECT_TRUE(copy2.storage().shares_parts());
  // Clearing takes empty parts: the source keeps its edges.
  copy.clear_edges();
  EXPECT_EQ(copy.edge_count(), 0u);
  EXPECT_EQ(g.edge_count(), fixture().edge_count());
  EXPECT_EQ(store_text(copy2), store_text(g.clone_for_copy_walk()));
  add(copy, "a", "b");
  EXPECT_EQ(copy.edge_count(), 1u);
}

// Rows ordered for one copy serve the next copy of the unchanged store; any
// change of the store, or of its row orders alone, makes the next copy order
// them afresh, and a copy that writes its rows leaves the kept ones alone.
TEST(MultiGraphSharedParts, CopiesOfAnUnchangedStoreShareTheirOrderedRows) {
  const auto walked = [](const MultiGraph& g) {
    MultiGraph fresh = g.clone();
    fresh.reorder_rows_for_pz_copy_walk();
    return store_text(fresh);
  };
  const auto same_rows = [](const MultiGraph& x, const MultiGraph& y) {
    return &*x.storage().rows_part() == &*y.storage().rows_part();
  };
  MultiGraph g = fixture();
  add(g, "d", "b");  // rows out of walk order
  const MultiGraph first = g.clone_for_copy_walk();
  EXPECT_FALSE(same_rows(first, g));
  EXPECT_FALSE(first.storage().rows_part().shared());  // one copy: nothing kept for the next
  EXPECT_EQ(store_text(first), walked(g));
  const std::string first_text = store_text(first);
  const MultiGraph second = g.clone_for_copy_walk();  // kept from now on
  EXPECT_FALSE(same_rows(second, first));
  MultiGraph third = g.clone_for_copy_walk();
  EXPECT_TRUE(same_rows(third, second));
  add(third, "b", "new_node_e");  // the copy's own rows from now on
  EXPECT_FALSE(same_rows(third, second));
  EXPECT_EQ(store_text(g.clone_for_copy_walk()), store_text(first));

  add(g, "c", "d");
  const MultiGraph after_edit = g.clone_for_copy_walk();
  EXPECT_FALSE(same_rows(after_edit, first));
  EXPECT_EQ(store_text(after_edit), walked(g));

  const std::vector<MgRowOrder> orders{{"a", {"d", "c", "b"}}, {"c", {"d", "a", "c", "b"}}};
  const std::uint64_t revision = g.revision();
  g.apply_row_orders(orders);
  ASSERT_EQ(g.revision(), revision);
  const MultiGraph after_orders = g.clone_for_copy_walk();
  EXPECT_FALSE(same_rows(after_orders, after_edit));
  EXPECT_EQ(store_text(after_orders), walked(g));
  EXPECT_EQ(store_text(first), first_text);
}

// A batch that fails part-way may leave nodes it made: rows kept for an
// earlier copy then no longer hold a row per node and must not serve the next.
TEST(MultiGraphSharedParts, RowsKeptForCopiesAreNotServedAfterAFailedBatch) {
  using Edit = void (*)(MultiGraph&);
  const Edit edits[] = {
      [](MultiGraph& g) {
        g.extend_nodes_with_attrs_unrecorded(std::vector<std::pair<std::string, AttrMap>>{
            {"node_with_a_name_long_enough_to_allocate", {}}, {"e", long_text()}, {"f", long_text()}});
      },
      [](MultiGraph& g) {
        std::vector<KeyedEdgeAttrs<std::string>> edges;
        edges.push_back({"a", "node_with_a_name_long_enough_to_allocate", 0, long_text()});
        edges.push_back({"e", "f", 3, long_text()});
        g.extend_keyed_edges_with_attrs_unrecorded(std::move(edges));
      },
      [](MultiGraph& g) { (void)g.add_fresh_edge_with_key_unrecorded("e", "node_with_a_name_long_enough", 2); },
  };
  for (std::size_t e = 0; e < std::size(edits); ++e) {
    bool completed = false;
    for (std::int64_t fail_at = 0; fail_at < 500 && !completed; ++fail_at) {
      MultiGraph g = fixture();
      add(g, "d", "b");  // rows out of walk order: a second copy keeps its ordered rows
      (void)g.clone_for_copy_walk();
      (void)g.clone_for_copy_walk();
      (void)throws_failing_at(fail_at, [&] { edits[e](g); }, completed);
      const std::string where = "edit " + std::to_string(e) + ", failing allocation " + std::to_string(fail_at);
      MultiGraph copy = g.clone_for_copy_walk();
      MultiGraph fresh = g.clone();
      fresh.reorder_rows_for_pz_copy_walk();
      EXPECT_EQ(store_text(copy), store_text(fresh)) << where;
      add(copy, "a", "one_more_node_with_a_long_name");
      expect_consistent(copy, where);
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_TRUE(completed);
  }
}

// Random edits on sources and copies in turn, each store checked against
// its history replayed on stores that share nothing when written (a copy in
// the replay outlives its source at once).
TEST(MultiGraphSharedParts, SeededEditsOnSourcesAndCopiesStayApart) {
  std::mt19937 rng(20261213);
  const std::vector<std::string> names{"a", "b", "c", "d", "e", "f"};
  using Edit = std::function<void(MultiGraph&)>;
  const auto random_edit = [&]() -> Edit {
    const std::string u = names[rng() % names.size()];
    const std::string v = names[rng() % names.size()];
    const EdgeKey k = rng() % 4;
    const std::int64_t x = static_cast<std::int64_t>(rng() % 3);
    switch (rng() % 8) {
      case 0: return [=](MultiGraph& g) { (void)g.add_edge_impl(u, v, std::nullopt, AttrMap{}); };
      case 1: return [=](MultiGraph& g) { (void)g.add_edge_impl(u, v, k, w(x)); };
      case 2: return [=](MultiGraph& g) { g.remove_edge(u, v, std::nullopt); };
      case 3: return [=](MultiGraph& g) { g.remove_edge(u, v, k); };
      case 4: return [=](MultiGraph& g) { g.remove_node(u); };
      case 5: return [=](MultiGraph& g) { g.replace_edge_attrs(u, v, k, w(x)); };
      case 6:
        if (rng() % 8 == 0) return [](MultiGraph& g) { g.clear_edges(); };
        return [=](MultiGraph& g) { g.add_node_with_attrs(v, AttrMap{}); };
      default: return [=](MultiGraph& g) { g.add_node_with_attrs(u, w(x)); };
    }
  };
  // A step of a history: an edit, or a copy (a copy walk when `walk`).
  struct Step {
    Edit edit;
    bool walk = false;
  };
  struct Tracked {
    MultiGraph store;
    std::vector<Step> history;
  };
  const auto replay = [](const std::vector<Step>& history) {
    MultiGraph g = fixture();
    for (const Step& s : history) {
      if (s.edit) {
        s.edit(g);
      } else {
        MultiGraph c = s.walk ? g.clone_for_copy_walk() : g.clone();
        g = std::move(c);
      }
    }
    return g;
  };
  std::vector<Tracked> stores;
  stores.push_back({fixture(), {}});
  for (int step = 0; step < 400; ++step) {
    const std::size_t i = rng() % stores.size();
    if (rng() % 5 == 0 && stores.size() < 6) {
      const bool walk = rng() % 2 == 0;
      MultiGraph c = walk ? stores[i].store.clone_for_copy_walk() : stores[i].store.clone();
      std::vector<Step> history = stores[i].history;
      history.push_back({Edit(), walk});
      stores.push_back({std::move(c), std::move(history)});
      continue;
    }
    if (rng() % 25 == 0 && stores.size() > 1) {
      stores.erase(stores.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    const Edit e = random_edit();
    e(stores[i].store);
    stores[i].history.push_back({e, false});
    for (const Tracked& t : stores) {
      const MultiGraph model = replay(t.history);
      ASSERT_EQ(store_text(t.store, true), store_text(model, true)) << "step " << step;
      ASSERT_EQ(t.store.revision(), model.revision()) << "step " << step;
    }
  }
}

}  // namespace
