// The insertions that take node indices a caller looked up itself give
// exactly what the same insertions by name give: nodes, rows, edge order,
// attributes, revision and decision records.
#include <gtest/gtest.h>

#include <random>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "classes/multigraph.hpp"
#include "digraph_fixtures.hpp"
#include "test_graph_util.hpp"

namespace vko_classes {
namespace {

using vko_runtime::RoveVazir;

// The list depends on the seed and the two sizes alone, so a failing case can be run again. The
// same pair may be drawn several times, in either direction, so a sequence holds repeated edges as
// well as new ones.
std::vector<std::pair<std::string, std::string>> random_named_edges(std::uint32_t seed, int nodes, int edges) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pick(0, nodes - 1);
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < edges; ++i) {
    const int a = pick(rng);
    // The modulo draw comes first and picks `a` again about once in twelve edges. The other draws
    // can land on `a` too, so self-loops come up somewhat more often than that.
    const int b = rng() % 12 == 0 ? a : pick(rng);  // some self-loops
    out.emplace_back("n" + std::to_string(a), "n" + std::to_string(b));
  }
  return out;
}

// Flattens each record to one line, so that two logs compare as string vectors and a mismatch
// prints readably. Only the operation, the action, the probability and the evidence signals with
// their observed values go in; a difference in another field, such as an evidence entry's log
// likelihood ratio, does not show. `std::to_string` keeps six decimals of the probability.
std::vector<std::string> record_texts(const vko_runtime::LedgerRecords& recs) {
  std::vector<std::string> out;
  for (const auto& r : recs) {
    std::string t(r.operation.view());
    t += " " + std::string(vko_runtime::decision_action_name(r.action)) + " p=" +
         std::to_string(r.incompatibility_probability);
    for (const auto& e : r.evidence) t += " " + std::string(e.signal.view()) + "=" + std::string(e.observed_value.view());
    out.push_back(std::move(t));
  }
  return out;
}

// Nodes, rows, edge order, revision and records.
void expect_same_digraph(const digraph::DiGraph& by_index, const digraph::DiGraph& by_name) {
  // These are non-fatal expectations, so one run reports every part that differs. The consistency
  // check at the end looks at the index-built graph only, as the comparisons tie the other one to
  // it.
  EXPECT_EQ(digraph::testing::node_keys(by_index), digraph::testing::node_keys(by_name));
  EXPECT_EQ(by_index.succ_rows(), by_name.succ_rows());
  EXPECT_EQ(by_index.pred_rows(), by_name.pred_rows());
  EXPECT_EQ(digraph::testing::storage_order(by_index), digraph::testing::storage_order(by_name));
  EXPECT_EQ(by_index.revision(), by_name.revision());
  EXPECT_EQ(record_texts(digraph::testing::records(by_index)), record_texts(digraph::testing::records(by_name)));
  digraph::testing::expect_consistent(by_index);
}

TEST(IndexedInsertion, GraphAddEdgeAtEqualsAddEdgeByName) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    Graph by_name(vko_runtime::CompatibilityMode::strict);
    Graph by_index(vko_runtime::CompatibilityMode::strict);
    int i = 0;
    for (const auto& [u, v] : random_named_edges(seed, 25, 120)) {
      // Every third edge carries a weight equal to its number (0, 3, 6 and so on) and the rest an
      // empty map, so repeated pairs also meet an insertion that brings no attributes.
      const vko_runtime::AttrMap a = i % 3 ? vko_runtime::AttrMap{} : testing::attrs({{"w", RoveVazir(static_cast<std::int64_t>(i))}});
      ASSERT_TRUE(by_name.add_edge_with_attrs(u, v, a).ok());
      // Both lookups finish before the insertion starts. A name not yet in the graph gives an
      // empty index, and for a self-loop on a new node both indices are empty.
      ASSERT_TRUE(by_index.add_edge_with_attrs_at(u, by_index.node_index(u), v, by_index.node_index(v), a).ok());
      // The counter moves on here, after the weight was taken from it. Removals follow edges 40,
      // 80 and 120, so the comparisons below see a graph that has just lost a node.
      if (++i % 40 == 0) {
        // Removals in between: the looked-up indices are the renumbered ones.
        by_name.remove_node(u);
        by_index.remove_node(u);
      }
    }
    EXPECT_EQ(testing::node_names(by_index), testing::node_names(by_name));
    EXPECT_EQ(testing::rows(by_index), testing::rows(by_name));
    EXPECT_EQ(testing::storage_order(by_index), testing::storage_order(by_name));
    EXPECT_EQ(by_index.edges_ordered(), by_name.edges_ordered());
    EXPECT_EQ(by_index.revision(), by_name.revision());
    EXPECT_EQ(record_texts(testing::records(by_index)), record_texts(testing::records(by_name)));
    testing::expect_invariants(by_index);
  }
}

// An edge given one attribute by name and value gives what the same edge
// given the one-entry map gives: the attributes (a compact column turning
// full part way, values that tie with the stored one or change its kind),
// rows, edge order, revision and records, refusals included.
TEST(IndexedInsertion, GraphAddEdgeWithOneAttrEqualsTheMapForm) {
  struct Step {
    const char* u;
    const char* v;
    const char* name;
    RoveVazir value;
  };
  // Steps within a case build on each other, so their order matters. The first case repeats 0.5 on
  // a-b, then names the pair as b-a with an integer, and ends with -0.0 followed by 0.0, which
  // compare equal though their sign bits differ. The others bring in a second attribute name, a
  // string value and a reserved name after a plain weight, each followed by a plain weight again.
  const std::vector<std::vector<Step>> cases = {
      {{"a", "b", "w", RoveVazir(0.5)}, {"b", "c", "w", RoveVazir(0.5)}, {"a", "b", "w", RoveVazir(0.5)},
       {"b", "a", "w", RoveVazir(std::int64_t{1})}, {"c", "c", "w", RoveVazir(true)}, {"d", "a", "w", RoveVazir(-0.0)},
       {"d", "a", "w", RoveVazir(0.0)}},
      {{"a", "b", "w", RoveVazir(1.0)}, {"b", "c", "a long weight name", RoveVazir(2.0)}, {"a", "b", "w", RoveVazir(3.0)},
       {"c", "d", "w", RoveVazir(4.0)}},
      {{"a", "b", "w", RoveVazir(1.0)}, {"b", "c", "w", RoveVazir("heavy")}, {"c", "d", "w", RoveVazir(2.0)},
       {"a", "b", "w", RoveVazir(5.0)}},
      {{"a", "b", "w", RoveVazir(1.0)}, {"b", "c", "__vko_incompatible_w", RoveVazir(2.0)}, {"c", "d", "w", RoveVazir(3.0)}},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    Graph by_map(vko_runtime::CompatibilityMode::strict);
    Graph by_value(vko_runtime::CompatibilityMode::strict);
    // With "a" already there, the first edge of each case joins a known node to a new one.
    by_map.add_node_with_attrs("a", vko_runtime::AttrMap{});
    by_value.add_node_with_attrs("a", vko_runtime::AttrMap{});
    for (const Step& s : cases[c]) {
      // Each graph is asked for its own indices. Sharing one lookup would hide a difference in
      // numbering between the two.
      const auto want = by_map.add_edge_with_attrs_at(s.u, by_map.node_index(s.u), s.v, by_map.node_index(s.v),
                                                      testing::attrs({{s.name, s.value}}));
      const auto got = by_value.add_edge_with_attr_at(s.u, by_value.node_index(s.u), s.v, by_value.node_index(s.v),
                                                      s.name, s.value);
      // Only agreement is asked for, not success, so a refused step passes when both forms refuse
      // it, and the steps after it still run.
      ASSERT_EQ(got.ok(), want.ok());
    }
    EXPECT_EQ(testing::node_names(by_value), testing::node_names(by_map));
    EXPECT_EQ(testing::rows(by_value), testing::rows(by_map));
    EXPECT_EQ(testing::storage_order(by_value), testing::storage_order(by_map));
    // Fatal, since the loop below reads both graphs at the same edge position and dereferences
    // what it gets.
    ASSERT_EQ(by_value.edge_count(), by_map.edge_count());
    for (std::size_t i = 0; i < by_map.edge_count(); ++i) {
      const vko_runtime::AttrMap& a = *by_value.edge_attrs_at(i);
      const vko_runtime::AttrMap& b = *by_map.edge_attrs_at(i);
      // The loop below stops at the end of `a` alone while `y` moves along with it, so unequal
      // sizes would run `y` past its end.
      ASSERT_EQ(a.size(), b.size()) << i;
      for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        EXPECT_EQ(x->first, y->first) << i;
        // The kind is compared on its own, so a failure tells a changed kind from a changed value.
        EXPECT_EQ(x->second.kind(), y->second.kind()) << i;
        EXPECT_TRUE(vko_runtime::attr_values_identical(x->second, y->second)) << i;
      }
    }
    EXPECT_EQ(by_value.revision(), by_map.revision());
    EXPECT_EQ(record_texts(testing::records(by_value)), record_texts(testing::records(by_map)));
    testing::expect_invariants(by_value);
  }
}

TEST(IndexedInsertion, DiGraphAddEdgeAtEqualsAddEdgeByName) {
  using digraph::DiGraph;
  for (std::uint32_t seed : {7u, 8u}) {
    DiGraph by_name(vko_runtime::CompatibilityMode::strict);
    DiGraph by_index(vko_runtime::CompatibilityMode::strict);
    int i = 0;
    for (const auto& [u, v] : random_named_edges(seed, 25, 120)) {
      // The increment takes effect before the weight is read: edge 0 passes the test as 0 and
      // stores 1, edge 3 stores 4, edge 6 stores 7. Both graphs get the same map, so the shift
      // does not matter.
      const vko_runtime::AttrMap a =
          i++ % 3 ? vko_runtime::AttrMap{} : testing::attrs({{"w", RoveVazir(static_cast<std::int64_t>(i))}});
      ASSERT_TRUE(by_name.add_edge_with_attrs(u, v, a).ok());
      ASSERT_TRUE(by_index.add_edge_with_attrs_at(u, by_index.node_index(u), v, by_index.node_index(v), a).ok());
    }
    expect_same_digraph(by_index, by_name);
  }
}

// Batches of many arcs among few nodes (rows sized once, keys placed first)
// and of a few arcs among many nodes (placed one by one), given as index
// edges or as 32-bit index pairs.
TEST(IndexedInsertion, DiGraphIndexEdgesEqualNamedEdges) {
  using digraph::DiGraph;
  // `pairs` chooses the 32-bit index pairs over the index edges.
  struct Shape {
    int nodes, edges;
    bool pairs;
  };
  for (std::uint32_t seed : {4u, 5u, 6u}) {
    for (const Shape shape : {Shape{30, 100, false}, Shape{30, 100, true}, Shape{400, 40, false},
                              Shape{400, 40, true}}) {
      for (bool prefilled : {false, true}) {
        DiGraph by_name(vko_runtime::CompatibilityMode::strict);
        DiGraph by_index(vko_runtime::CompatibilityMode::strict);
        if (prefilled) {
          // Another seed and only the names n0 to n9, so a batch may name nodes that already have
          // an index along with new ones, and may repeat arcs already present.
          const auto first = random_named_edges(seed + 50, 10, 15);
          by_name.extend_edges_unrecorded(first);
          by_index.extend_edges_unrecorded(first);
        }
        const auto batch = random_named_edges(seed, shape.nodes, shape.edges);
        by_name.extend_edges_unrecorded(batch);
        // Number the batch's nodes as a caller does: existing ones by lookup,
        // new ones in order of first appearance.
        std::vector<std::string> new_keys;
        std::vector<std::string_view> new_views;
        std::vector<IndexEdge> indexed;
        // `by_index` stays unchanged until the whole batch is numbered, so its node count is a
        // fixed base: the new key at position i gets the count plus i.
        std::size_t next = by_index.node_count();
        // With 10 nodes present and `new_keys` holding n14 and n12, asking for n12 gives 11, and
        // an unseen name is appended and gets 12. The return type is deduced, so all three returns
        // must have the same type.
        auto index_of = [&](const std::string& key) {
          if (auto at = by_index.node_index(key)) return *at;
          for (std::size_t i = 0; i < new_keys.size(); ++i)
            if (new_keys[i] == key) return by_index.node_count() + i;
          new_keys.push_back(key);
          return next++;
        };
        for (const auto& [u, v] : batch) {
          // The source is numbered in a statement of its own. Inside one call the order of the two
          // arguments would be unspecified, and a target numbered first would break the order of
          // first appearance that the named insertion follows.
          const std::size_t s = index_of(u);
          indexed.emplace_back(s, index_of(v));
        }
        // Views are taken only once `new_keys` has stopped growing, because a reallocation moves
        // the strings and would leave earlier views dangling.
        new_views.assign(new_keys.begin(), new_keys.end());
        if (shape.pairs) {
          std::vector<IndexPair> packed;
          // The narrowing loses nothing: at most 10 nodes are prefilled and a batch adds at most
          // 80 more.
          for (const auto& [s, t] : indexed) packed.emplace_back(static_cast<NodeIndex>(s), static_cast<NodeIndex>(t));
          by_index.extend_index_edges_unrecorded(new_views, std::span<const IndexPair>(packed));
        } else {
          by_index.extend_index_edges_unrecorded(new_views, std::span<const IndexEdge>(indexed));
        }
        expect_same_digraph(by_index, by_name);
      }
    }
  }
}

// MultiGraph::add_edge_placed_at with positions looked up by the caller
// against the named add_edge_impl, on seeded random edits: removals in
// between renumber the nodes, self-loops name their node once, given keys
// merge attributes, an incompatible attribute is refused, and a policy that
// refuses self-loops turns some edges away. The integer adjacency, once
// asked for, is kept current by both.
TEST(IndexedInsertion, MultiGraphAddEdgePlacedAtEqualsAddEdgeByName) {
  for (std::uint32_t seed : {11u, 12u, 13u}) {
    for (bool refuse_self_loops : {false, true}) {
      vko_runtime::RuntimePolicy policy(vko_runtime::CompatibilityMode::strict);
      // The raised cost is what makes this policy refuse self-loops. Both graphs start from the
      // same policy, so their decisions can be compared step by step.
      if (refuse_self_loops) policy.loss_matrix.validate_cost = 20.0;
      MultiGraph by_name = MultiGraph::with_runtime_policy(policy);
      MultiGraph by_index = MultiGraph::with_runtime_policy(policy);
      std::mt19937 rng(seed);
      int step = 0;
      for (const auto& [u, v] : random_named_edges(seed, 20, 300)) {
        ++step;
        vko_runtime::AttrMap a;
        // The second draw may replace the weight with the refused attribute. Weights run from 0 to
        // 2 and given keys too, so merges often meet a key or a value already stored.
        if (rng() % 4 == 0) a = testing::attrs({{"w", RoveVazir(static_cast<std::int64_t>(step % 3))}});
        if (rng() % 50 == 0) a = testing::attrs({{"__vko_incompatible", RoveVazir(1.0)}});
        const std::optional<EdgeKey> key = rng() % 3 ? std::nullopt : std::optional<EdgeKey>(rng() % 3);
        auto named = by_name.add_edge_placed(u, v, key, a);
        auto placed = by_index.add_edge_placed_at(u, by_index.node_position(u), v, by_index.node_position(v), key, a);
        ASSERT_EQ(placed.ok(), named.ok()) << seed << " step " << step;
        // On success the key, the created flags and both positions must agree; on refusal the
        // error text must.
        if (named.ok()) {
          const auto& p = placed.value();
          const auto& q = named.value();
          EXPECT_EQ(std::tie(p.key, p.left_created, p.right_created, p.pair_new, p.left_at, p.right_at),
                    std::tie(q.key, q.left_created, q.right_created, q.pair_new, q.left_at, q.right_at))
              << seed << " step " << step;
        } else {
          EXPECT_EQ(placed.error().message(), named.error().message());
        }
        // The edge just tried may have been refused, so `u` need not exist here. Both graphs get
        // the same call either way.
        if (step % 50 == 0) {
          by_name.remove_node(u);
          by_index.remove_node(u);
        }
        // The first request comes at step 70, after edits made without it; later ones at 140, 210
        // and 280 read an adjacency that has been through insertions and a removal since.
        if (step % 70 == 0) {
          EXPECT_EQ(*by_index.int_adjacency(), *by_name.int_adjacency());
        }
      }
      EXPECT_EQ(by_index.nodes_ordered(), by_name.nodes_ordered());
      for (std::string_view n : by_name.nodes_ordered()) EXPECT_EQ(by_index.neighbors(n), by_name.neighbors(n));
      const auto a = by_index.edges_ordered();
      const auto b = by_name.edges_ordered();
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(std::tie(a[i].left, a[i].right, a[i].key, a[i].attrs),
                  std::tie(b[i].left, b[i].right, b[i].key, b[i].attrs));
      }
      // Sets the adjacency kept through the edits against one built afresh from the same graph,
      // which catches an error that both graphs share.
      EXPECT_EQ(*by_index.int_adjacency(), by_index.build_int_adjacency());
      EXPECT_EQ(by_index.revision(), by_name.revision());
      EXPECT_EQ(record_texts(by_index.runtime_policy().decision_log.records),
                record_texts(by_name.runtime_policy().decision_log.records));
    }
  }
}

}  // namespace
}  // namespace vko_classes
