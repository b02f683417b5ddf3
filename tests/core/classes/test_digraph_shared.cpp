// DiGraph copies share the node map, both row lists and the edge map with
// their source until one side writes: every write road takes its parts first,
// so an edit on either side never shows on the other, and a failed allocation
// leaves both stores whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "alloc_fault.hpp"
#include "digraph_fixtures.hpp"

namespace vko_classes::digraph::testing {
namespace {

// A copy whose parts are its own from the start (room for a node and an edge
// writes every part): the reference a shared store must match.
DiGraph unshared_clone(const DiGraph& g) {
  DiGraph out = g.clone_with_fresh_policy();
  out.reserve_capacity(1, 1);
  EXPECT_FALSE(out.shares_parts());
  return out;
}

// The store's content, rendered: nodes and their maps, both row lists, the
// edge map in storage order with its maps. (A failed write raises the
// revision all the same, so the revision is compared apart.)
std::string store_text(const DiGraph& g) {
  std::string out;
  for (std::size_t i = 0; i < g.node_count(); ++i) {
    out += " " + std::string(g.node_key(i)) + vko_runtime::attr_map_to_json(g.node_map().values_container()[i].second) +
           " out(";
    for (NodeIndex v : g.succ_rows()[i]) out += std::to_string(v) + ",";
    out += ") in(";
    for (NodeIndex v : g.pred_rows()[i]) out += std::to_string(v) + ",";
    out += ")";
  }
  for (std::size_t p = 0; p < g.edge_count(); ++p) {
    const IndexPair key = g.edge_map().values_container()[p].first;
    out += " " + std::to_string(key.first) + ">" + std::to_string(key.second) +
           vko_runtime::attr_map_to_json(g.edge_attrs_at(p));
  }
  return out;
}

void expect_same(const DiGraph& a, const DiGraph& b, const std::string& where) {
  EXPECT_EQ(store_text(a), store_text(b)) << where;
  expect_consistent(a);
}

AttrMap weight(std::int64_t w) { return AttrMap{{"weight", RoveVazir(w)}}; }

// A node batch with attributes, under owned or borrowed names.
template <class Name>
void extend_with_attrs(DiGraph& g, std::vector<std::pair<Name, AttrMap>> nodes) {
  g.extend_nodes_with_attrs_unrecorded(std::move(nodes));
}

// a -> b -> c -> a, a -> d, d -> d, with attributes on a node and two arcs.
DiGraph shared_fixture() {
  DiGraph g = make_graph({"a", "b", "c", "d"}, {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"a", "d"}, {"d", "d"}});
  g.replace_node_attrs("b", AttrMap{{"label", RoveVazir("a value long enough to allocate")}});
  g.replace_edge_attrs("a", "b", weight(3));
  g.replace_edge_attrs("c", "a", AttrMap{{"note", RoveVazir("another value long enough to allocate")}});
  return g;
}

struct WriteCase {
  const char* name;
  std::function<void(DiGraph&)> edit;
  // Whether a failed write leaves its side as it was; a batch (and an edge
  // whose new endpoint went in first) keeps what it did before the failure.
  bool whole = true;
};

// Every write road of the store.
const std::vector<WriteCase>& write_cases() {
  static const std::vector<WriteCase> cases = {
      {"add a node", [](DiGraph& g) { g.add_node_with_attrs("e_with_a_long_name_to_allocate", {}); }},
      {"merge node attributes", [](DiGraph& g) { g.add_node_with_attrs("a", weight(1)); }},
      {"add an edge between held nodes", [](DiGraph& g) { (void)g.add_edge_with_attrs("b", "a", {}); }},
      {"add an edge with a new node", [](DiGraph& g) { (void)g.add_edge_with_attrs("a", "x_with_a_long_name", weight(2)); }, false},
      {"merge edge attributes", [](DiGraph& g) { (void)g.add_edge_with_attrs("a", "b", weight(4)); }},
      {"re-add an edge without attributes", [](DiGraph& g) { (void)g.add_edge_with_attrs("c", "a", {}); }},
      {"re-add a self-loop with attributes", [](DiGraph& g) { (void)g.add_edge_with_attrs("d", "d", weight(15)); }},
      {"add an edge by index",
       [](DiGraph& g) {
         AttrMap attrs = weight(5);
         g.add_index_edge_with_attrs(3, 0, attrs);
       }},
      {"add an edge at looked-up ends",
       [](DiGraph& g) { (void)g.add_edge_with_attrs_at("b", 1, "d", 3, weight(6)); }},
      {"extend nodes",
       [](DiGraph& g) {
         const std::vector<std::string> keys{"a", "f_with_a_long_name_to_allocate"};
         g.extend_nodes_unrecorded(keys);
       }},
      {"extend known nodes",
       [](DiGraph& g) {
         const std::vector<std::string_view> keys{"d", "a"};
         g.extend_nodes_unrecorded(keys);
       }},
      {"extend known nodes with attributes",
       [](DiGraph& g) { extend_with_attrs<std::string_view>(g, {{"a", {}}, {"b", weight(16)}}); }},
      {"extend nodes with attributes",
       [](DiGraph& g) { extend_with_attrs<std::string>(g, {{"c", weight(7)}, {"g", {}}}); }, false},
      {"extend edges",
       [](DiGraph& g) {
         const std::vector<std::pair<std::string, std::string>> edges{{"b", "d"}, {"h", "a"}};
         g.extend_edges_unrecorded(edges);
       }, false},
      {"extend index edges",
       [](DiGraph& g) {
         const std::vector<std::string_view> keys{"i"};
         const std::vector<IndexPair> edges{{4, 0}, {1, 3}};
         g.extend_index_edges_unrecorded(keys, edges);
       }},
      {"extend edges with attributes",
       [](DiGraph& g) {
         std::vector<NamedEdgeAttrs<std::string>> edges;
         edges.push_back({"a", "b", weight(8)});
         edges.push_back({"d", "b", weight(9)});
         g.extend_edges_with_attrs_unrecorded(std::move(edges));
       }, false},
      {"extend existing index edges",
       [](DiGraph& g) {
         std::vector<IndexEdgeAttrs> edges;
         edges.push_back({0, 1, weight(10)});
         edges.push_back({2, 3, {}});
         g.extend_existing_index_edges_with_attrs_unrecorded(std::move(edges));
       }},
      {"replace node attributes", [](DiGraph& g) { g.replace_node_attrs("b", weight(11)); }},
      {"replace edge attributes", [](DiGraph& g) { g.replace_edge_attrs("c", "a", weight(12)); }},
      {"node defaults", [](DiGraph& g) { g.apply_node_defaults(weight(13)); }, false},
      {"edge defaults", [](DiGraph& g) { g.apply_edge_defaults(weight(14)); }, false},
      {"remove an edge", [](DiGraph& g) { g.remove_edge("b", "c"); }},
      {"remove a node", [](DiGraph& g) { g.remove_node("b"); }},
      {"remove the last node", [](DiGraph& g) { g.remove_node("d"); }},
      {"remove the first node", [](DiGraph& g) { g.remove_node("a"); }},
      {"clear the edges", [](DiGraph& g) { g.clear_edges(); }},
      {"order successor rows",
       [](DiGraph& g) {
         const std::vector<IndexRowOrder> orders{{0, {3, 1}}};
         g.apply_row_orders(orders, false);
       }},
      {"order predecessor rows",
       [](DiGraph& g) {
         const std::vector<IndexRowOrder> orders{{3, {3, 0}}};
         g.apply_row_orders(orders, true);
       }},
      {"predecessor rows in walk order", [](DiGraph& g) { g.reorder_pred_rows_for_pz_copy_walk(); }},
      {"reserve room", [](DiGraph& g) { g.reserve_capacity(10, 10); }},
      {"reserve node room", [](DiGraph& g) { g.reserve_capacity(10, 0); }},
      {"reserve edge room", [](DiGraph& g) { g.reserve_capacity(0, 10); }},
  };
  return cases;
}

// A store shared with a copy (either side written): a failed allocation at
// any point of a write leaves the other side as it was and the written one
// either so or with the whole edit.
TEST(DiGraphShared, WritesFailWhole) {
  for (const WriteCase& c : write_cases()) {
    for (const bool write_copy : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (write_copy ? " (copy written)" : " (source written)"));
      DiGraph done = unshared_clone(shared_fixture());
      c.edit(done);
      bool completed = false;
      for (std::int64_t fail_at = 0; fail_at < 200 && !completed; ++fail_at) {
        DiGraph source = shared_fixture();
        DiGraph copy = source.clone_with_fresh_policy();
        ASSERT_TRUE(source.shares_parts());
        const DiGraph before = unshared_clone(source);
        DiGraph& written = write_copy ? copy : source;
        const DiGraph& other = write_copy ? source : copy;
        bool threw = false;
        {
          vko_classes::testing::AllocFault fault(fail_at);
          try {
            c.edit(written);
          } catch (const std::bad_alloc&) {
            threw = true;
          }
          completed = !fault.fired();
        }
        const std::string where = "failing allocation " + std::to_string(fail_at);
        expect_same(other, before, where + ", other side");
        // A failure after the edit stands is one filing its record.
        if ((c.whole || !threw) && (!threw || store_text(written) != store_text(done))) {
          expect_same(written, threw ? before : done, where + ", written side");
        }
        if (::testing::Test::HasFatalFailure()) return;
      }
      EXPECT_TRUE(completed) << "no run got through without a failure";
    }
  }
}

// Reads, refused writes and writes that change nothing keep the parts shared.
TEST(DiGraphShared, NoChangeKeepsPartsShared) {
  DiGraph g = shared_fixture();
  DiGraph copy = g.clone_with_fresh_policy();
  EXPECT_FALSE(copy.remove_edge("a", "c"));
  EXPECT_FALSE(copy.remove_edge("zz", "a"));
  EXPECT_FALSE(copy.remove_node("zz"));
  EXPECT_TRUE(copy.replace_edge_attrs("a", "b", weight(3)));  // equal attributes
  EXPECT_TRUE(copy.replace_node_attrs("a", AttrMap{}));
  EXPECT_FALSE(copy.replace_node_attrs("zz", AttrMap{}));
  copy.add_node_with_attrs("a", {});
  ASSERT_TRUE(copy.add_edge_with_attrs("a", "b", {}));  // there already
  ASSERT_TRUE(copy.add_edge_with_attrs("d", "d", {}));
  EXPECT_EQ(copy.add_edge_with_attrs_at("c", 2, "a", 0, {}).value(), false);
  copy.extend_nodes_unrecorded(std::vector<std::string>{"a", "d"});
  extend_with_attrs<std::string>(copy, {{"b", {}}});
  copy.reserve_capacity(0, 0);
  copy.apply_row_orders(std::vector<IndexRowOrder>{}, true);
  (void)copy.edges_ordered();
  (void)copy.csr();
  EXPECT_TRUE(copy.shares_parts());
  EXPECT_TRUE(g.shares_parts());
  DiGraph walk = g.clone_for_copy_walk();
  DiGraph walk_of_walk = walk.clone_for_copy_walk();  // rows in walk order already: shared
  EXPECT_EQ(&walk.pred_rows(), &walk_of_walk.pred_rows());
  EXPECT_EQ(&g.succ_rows(), &walk_of_walk.succ_rows());
}

// A write takes the parts it changes and leaves the others shared.
TEST(DiGraphShared, WritesTakeOnlyTheirParts) {
  enum Part : unsigned { kNodes = 1, kSucc = 2, kPred = 4, kEdges = 8 };
  struct Case {
    const char* name;
    std::function<void(DiGraph&)> edit;
    unsigned taken;
  };
  const std::vector<Case> cases = {
      {"room for nodes", [](DiGraph& g) { g.reserve_capacity(5, 0); }, kNodes | kSucc | kPred},
      {"room for edges", [](DiGraph& g) { g.reserve_capacity(0, 5); }, kEdges},
      {"re-add an edge with attributes", [](DiGraph& g) { (void)g.add_edge_with_attrs("a", "b", weight(4)); }, kEdges},
      {"re-add an edge at looked-up ends",
       [](DiGraph& g) { (void)g.add_edge_with_attrs_at("c", 2, "a", 0, weight(4)); }, kEdges},
      {"add an edge between held nodes", [](DiGraph& g) { (void)g.add_edge_with_attrs("b", "a", {}); },
       kSucc | kPred | kEdges},
      {"extend nodes, one new",
       [](DiGraph& g) { g.extend_nodes_unrecorded(std::vector<std::string>{"a", "new"}); }, kNodes | kSucc | kPred},
      {"attributes onto a known node",
       [](DiGraph& g) { extend_with_attrs<std::string>(g, {{"a", weight(1)}, {"b", {}}}); }, kNodes},
      {"remove the last, isolated node", [](DiGraph& g) { g.remove_node("e"); }, kNodes | kSucc | kPred},
      {"remove a node", [](DiGraph& g) { g.remove_node("b"); }, kNodes | kSucc | kPred | kEdges},
      {"clear the edges", [](DiGraph& g) { g.clear_edges(); }, kSucc | kPred | kEdges},
  };
  DiGraph source = shared_fixture();
  source.add_node_with_attrs("e", {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiGraph copy = source.clone_with_fresh_policy();
    const DiGraph before = unshared_clone(source);
    c.edit(copy);
    expect_same(source, before, "source");
    EXPECT_EQ(&copy.node_map() != &source.node_map(), (c.taken & kNodes) != 0);
    EXPECT_EQ(&copy.succ_rows() != &source.succ_rows(), (c.taken & kSucc) != 0);
    EXPECT_EQ(&copy.pred_rows() != &source.pred_rows(), (c.taken & kPred) != 0);
    EXPECT_EQ(&copy.edge_map() != &source.edge_map(), (c.taken & kEdges) != 0);
    expect_consistent(copy);
  }
}

// Node removal on a store that shares its edge map copies the surviving
// entries out of it: seeded removals (nodes with self-loops, in- and
// out-arcs, the last node) leave the entries in the order the same removal
// leaves in a store of its own, on either side of the copy.
TEST(DiGraphShared, NodeRemovalKeepsEdgeOrder) {
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    std::vector<std::pair<std::string, std::string>> edges;
    for (int i = 0; i < 300; ++i) {
      const std::string u = "n" + std::to_string(pick(40));
      edges.emplace_back(u, pick(6) == 0 ? u : "n" + std::to_string(pick(40)));
    }
    DiGraph g = make_graph({}, edges);
    g.apply_edge_defaults(weight(1));
    DiGraph ref = unshared_clone(g);
    while (g.node_count() > 0) {
      const std::size_t i = pick(4) == 0 ? g.node_count() - 1 : pick(g.node_count());
      const std::string key(g.node_key(i));
      DiGraph copy = g.clone_with_fresh_policy();
      const bool remove_from_copy = pick(2) == 0;
      ASSERT_TRUE((remove_from_copy ? copy : g).remove_node(key));
      ASSERT_TRUE(ref.remove_node(key));
      expect_same(remove_from_copy ? copy : g, ref, "removed " + key);
      if (remove_from_copy) g = std::move(copy);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Seeded edits on sources and copies alternately (copies of copies among
// them), each matched by the same edit on a store that never shared a part.
TEST(DiGraphShared, EditsOnEitherSideMatchUnsharedStores) {
  for (const std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const auto name = [&] { return "n" + std::to_string(pick(12)); };
    std::vector<DiGraph> stores;
    std::vector<DiGraph> refs;
    stores.push_back(shared_fixture());
    refs.push_back(unshared_clone(stores.back()));
    for (int step = 0; step < 400; ++step) {
      const std::size_t at = pick(stores.size());
      if (pick(8) == 0 && stores.size() < 6) {
        const bool walk = pick(2) == 0;
        stores.push_back(walk ? stores[at].clone_for_copy_walk() : stores[at].clone_with_fresh_policy());
        refs.push_back(walk ? refs[at].clone_for_copy_walk() : unshared_clone(refs[at]));
        if (walk) refs.back().reserve_capacity(1, 1);
        continue;
      }
      const std::string u = name();
      const std::string v = pick(4) == 0 ? u : name();
      const std::string x = name();
      const std::int64_t w = static_cast<std::int64_t>(pick(100));
      std::function<void(DiGraph&)> edit;
      switch (pick(9)) {
        case 0: edit = [&](DiGraph& g) { g.add_node_with_attrs(u, w % 2 ? weight(w) : AttrMap{}); }; break;
        case 1:
        case 2: edit = [&](DiGraph& g) { (void)g.add_edge_with_attrs(u, v, w % 3 ? weight(w) : AttrMap{}); }; break;
        case 3: edit = [&](DiGraph& g) { g.remove_edge(u, v); }; break;
        case 4: edit = [&](DiGraph& g) { g.remove_node(u); }; break;
        case 5: edit = [&](DiGraph& g) { g.replace_edge_attrs(u, v, weight(w)); }; break;
        case 6:
          edit = [&](DiGraph& g) {
            const std::vector<std::pair<std::string, std::string>> edges{{u, v}, {v, x}};
            g.extend_edges_unrecorded(edges);
          };
          break;
        case 7: edit = [&](DiGraph& g) { g.reorder_pred_rows_for_pz_copy_walk(); }; break;
        default:
          edit = [&](DiGraph& g) {
            if (w % 10 == 0) {
              g.clear_edges();
            } else {
              g.apply_edge_defaults(weight(w));
            }
          };
      }
      const auto records_of = [](const DiGraph& g) { return g.runtime_policy().decision_log.records.size(); };
      const std::size_t store_records = records_of(stores[at]);
      const std::size_t ref_records = records_of(refs[at]);
      edit(stores[at]);
      edit(refs[at]);
      EXPECT_EQ(records_of(stores[at]) - store_records, records_of(refs[at]) - ref_records);
      EXPECT_EQ(stores[at].revision(), refs[at].revision());
      for (std::size_t i = 0; i < stores.size(); ++i)
        expect_same(stores[i], refs[i], "step " + std::to_string(step) + ", store " + std::to_string(i));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace vko_classes::digraph::testing
