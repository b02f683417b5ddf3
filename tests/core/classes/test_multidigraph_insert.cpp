// Directed multigraph store: construction, keyed insertion, automatic keys,
// admission refusals and the bulk adders.
#include <gtest/gtest.h>

#include <algorithm>

#include "multidigraph_test_util.hpp"

namespace {

using namespace mdg_test;
using vko_runtime::CompatibilityMode;
using vko_runtime::DecisionAction;
using vko_runtime::RoveVazir;
using vko_runtime::RuntimePolicy;

// Both modes must start from the same state, so the checks run once per mode, with the mode
// readable from the store and from its policy.
TEST(MultiDiGraphInsert, NewStoreIsEmpty) {
  for (auto mode : {CompatibilityMode::strict, CompatibilityMode::hardened}) {
    const MultiDiGraph g = MultiDiGraph(mode);
    EXPECT_EQ(g.mode(), mode);
    EXPECT_EQ(g.runtime_policy().mode, mode);
    EXPECT_EQ(g.revision(), 0u);
    EXPECT_EQ(g.edge_count(), 0u);
    EXPECT_EQ(g.node_count(), 0u);
    // An exact empty pair table from the start: the first lookup answers.
    EXPECT_TRUE(g.edge_pair_index_valid());
    // Neither index names a node yet, but the answer is a definite Absent, because the table is
    // already valid.
    EXPECT_EQ(g.edge_pair_position(0, 0).outcome, vko_classes::digraph::EdgePairPosition::Outcome::Absent);
    EXPECT_TRUE(records(g).empty());
  }
}

// a --0--> b, then a --1--> b, then a re-add of key 1 that changes nothing.
TEST(MultiDiGraphInsert, KeylessInsertionsNumberParallelEdges) {
  MultiDiGraph g = strict_store();
  EXPECT_EQ(add(g, "a", "b"), 0u);
  EXPECT_EQ(node_order(g), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(row_text(g.succ(), "a"), "b:[0]");
  EXPECT_EQ(row_text(g.pred(), "b"), "a:[0]");
  EXPECT_EQ(row_text(g.succ(), "b"), "");
  EXPECT_EQ(row_text(g.pred(), "a"), "");
  EXPECT_EQ(pair_order(g), (std::vector<std::string>{"a>b"}));
  EXPECT_EQ(g.edge_count(), 1u);
  // The first edge moves the revision by three: one for each endpoint it creates and one for the
  // edge. The keyless add further down finds both nodes present and moves it by one, to 4.
  EXPECT_EQ(g.revision(), 3u);
  ASSERT_EQ(records(g).size(), 1u);
  EXPECT_EQ(std::string(records(g)[0].operation), "add_edge");
  EXPECT_DOUBLE_EQ(records(g)[0].incompatibility_probability, 0.08);
  EXPECT_EQ(records(g)[0].action, DecisionAction::allow);
  EXPECT_EQ(signals(records(g)[0]),
            (std::vector<std::string>{"edge_key", "edge_attr_count", "source_autocreated",
                                      "target_autocreated"}));
  // The values stand in the order of the signal names above. The second reads 1 for an edge given
  // no attributes, so it is not simply the size of the map passed in.
  EXPECT_EQ(observed(records(g)[0]), (std::vector<std::string>{"0", "1", "true", "true"}));

  EXPECT_EQ(add(g, "a", "b", std::nullopt, AttrMap{{"w", RoveVazir(1)}}), 1u);
  EXPECT_EQ(row_text(g.succ(), "a"), "b:[0,1]");
  EXPECT_EQ(row_text(g.pred(), "b"), "a:[0,1]");
  EXPECT_EQ(g.edge_count(), 2u);
  EXPECT_EQ(g.revision(), 4u);
  EXPECT_EQ(observed(records(g)[1]), (std::vector<std::string>{"1", "2", "false", "false"}));

  // Naming a held key with an equal attribute returns that key and leaves the revision and edge
  // count where they were. The call still files a decision record, which is why the record count
  // reaches 3.
  EXPECT_EQ(add(g, "a", "b", 1, AttrMap{{"w", RoveVazir(1)}}), 1u);
  EXPECT_EQ(g.revision(), 4u);
  EXPECT_EQ(g.edge_count(), 2u);
  EXPECT_EQ(records(g).size(), 3u);
}

// The key rule: start at the pair's key count, step up while taken.
TEST(MultiDiGraphInsert, AutomaticKeyRule) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> held;
    std::uint64_t expected;
  };
  // For {0, 2} the count is 2, which is taken, so the search steps to 3 and never goes back to the
  // free 1. For {5} the count is 1, which is free, so the new key lies below the held one. For {1,
  // 2, 3} the count 3 is taken and 4 is next.
  const Case cases[] = {
      {"no pair", {}, 0},
      {"dense keys", {0, 1, 2}, 3},
      {"gap below count", {0, 2}, 3},
      {"single high key", {5}, 1},
      {"count taken twice", {1, 2, 3}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MultiDiGraph g = strict_store();
    for (auto k : c.held) add(g, "a", "b", k);
    EXPECT_EQ(add(g, "a", "b"), c.expected);
  }
}

// Keys belong to an ordered pair. An edge b to a therefore gets its own pair entry and its own
// rows, and the a to b edge keeps its key 0 untouched.
TEST(MultiDiGraphInsert, ReversedPairIsADifferentPair) {
  MultiDiGraph g = strict_store();
  add(g, "a", "b");
  EXPECT_EQ(add(g, "b", "a", 7), 7u);
  EXPECT_EQ(pair_order(g), (std::vector<std::string>{"a>b", "b>a"}));
  EXPECT_EQ(row_text(g.succ(), "b"), "a:[7]");
  EXPECT_EQ(row_text(g.pred(), "a"), "b:[7]");
  EXPECT_EQ(g.edge_count(), 2u);
}

TEST(MultiDiGraphInsert, SelfLoopCreatesOneNode) {
  MultiDiGraph g = strict_store();
  EXPECT_EQ(add(g, "x", "x"), 0u);
  EXPECT_EQ(g.node_count(), 1u);
  EXPECT_EQ(row_text(g.succ(), "x"), "x:[0]");
  EXPECT_EQ(row_text(g.pred(), "x"), "x:[0]");
  // One node and one edge make two steps, where an edge between two new nodes makes three.
  EXPECT_EQ(g.revision(), 2u);
  EXPECT_DOUBLE_EQ(records(g)[0].incompatibility_probability, 0.22);
  // Both autocreated flags are true although only one node appears. They tell whether each
  // endpoint was missing before the call, not how many nodes were made.
  EXPECT_EQ(observed(records(g)[0]), (std::vector<std::string>{"0", "1", "true", "true"}));
}

TEST(MultiDiGraphInsert, ReservedAttributePrefix) {
  struct Case {
    const char* attr;
    bool refused;
  };
  // The match is case-sensitive and anchored at the start of the attribute name. The bare prefix
  // is enough to refuse, while a name one character short of it, or with the prefix further in,
  // passes.
  const Case cases[] = {
      {"__vko_incompatible_x", true},
      {"__vko_incompatible", true},
      {"__vko_incompatibl", false},
      {"x__vko_incompatible", false},
      {"__VKO_INCOMPATIBLE", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    MultiDiGraph g = strict_store();
    auto r = g.add_edge_impl("a", "b", std::nullopt, AttrMap{{c.attr, RoveVazir(1)}});
    // Accepted and refused edges both leave exactly one record, so this is checked before the
    // cases part.
    ASSERT_EQ(records(g).size(), 1u);
    if (!c.refused) {
      EXPECT_TRUE(r.ok());
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "operation `add_edge` failed closed: incompatible edge metadata");
    // The refusal comes before any change: neither endpoint is created and the revision stays at
    // 0. Creating the nodes first would leave them behind after a failed call.
    EXPECT_EQ(g.node_count(), 0u);
    EXPECT_EQ(g.revision(), 0u);
    EXPECT_EQ(g.edge_count(), 0u);
    EXPECT_DOUBLE_EQ(records(g)[0].incompatibility_probability, 1.0);
    EXPECT_EQ(records(g)[0].action, DecisionAction::fail_closed);
    // A refused edge's record carries this one signal instead of the four that an accepted edge
    // files, since no key was chosen.
    EXPECT_EQ(signals(records(g)[0]), (std::vector<std::string>{"unknown_incompatible_feature"}));
    EXPECT_EQ(observed(records(g)[0]), (std::vector<std::string>{"true"}));
  }
}

// validate_cost 20: an edge passes (8 <= 20), a self-loop does not (22 > 20).
TEST(MultiDiGraphInsert, LossMatrixRefusesSelfLoop) {
  RuntimePolicy policy = RuntimePolicy::new_policy(CompatibilityMode::strict);
  // The cost must be set before the policy is moved into the store. The 8 and 22 in the note above
  // are the probabilities 0.08 and 0.22 on a scale of 100, so 20 falls between the two kinds of
  // edge.
  policy.loss_matrix.validate_cost = 20.0;
  MultiDiGraph g = MultiDiGraph::with_runtime_policy(std::move(policy));
  EXPECT_TRUE(g.add_edge_impl("a", "b", std::nullopt, {}).ok());
  auto r = g.add_edge_impl("a", "a", std::nullopt, {});
  ASSERT_FALSE(r.ok());
  // The 3 comes from the accepted edge alone: two nodes and one key. The refused self-loop adds
  // nothing to it.
  EXPECT_EQ(g.revision(), 3u);
  EXPECT_EQ(g.edge_count(), 1u);
  const auto& rec = records(g).back();
  EXPECT_DOUBLE_EQ(rec.incompatibility_probability, 0.22);
  EXPECT_EQ(rec.action, DecisionAction::full_validate);
  // The single observed value is "false" here and "true" for a reserved attribute name. The loss
  // comparison turned this edge away, not its metadata.
  EXPECT_EQ(observed(rec), (std::vector<std::string>{"false"}));
}

TEST(MultiDiGraphInsert, EdgeAttributeMergeUsesValueEquality) {
  MultiDiGraph g = strict_store();
  add(g, "a", "b", 0, AttrMap{{"w", RoveVazir(1)}, {"keep", RoveVazir("k")}});
  // Taken after the first insertion, so that the later checks count only the steps caused by
  // merges.
  const auto base = g.revision();
  add(g, "a", "b", 0, AttrMap{{"w", RoveVazir(1.0)}});  // Int 1 != Float 1.0
  EXPECT_EQ(g.revision(), base + 1);
  add(g, "a", "b", 0, AttrMap{{"w", RoveVazir(1.0)}});
  add(g, "a", "b", 0, AttrMap{});
  // Repeating the same float and merging an empty map both change nothing, so only the switch from
  // integer to float has moved the revision.
  EXPECT_EQ(g.revision(), base + 1);
  const AttrMap* attrs = g.edge_attrs("a", "b", 0);
  ASSERT_NE(attrs, nullptr);
  // A merge overwrites the names it is given and keeps the rest: w now holds the float, and keep
  // survives three calls that never mention it.
  EXPECT_EQ(attrs->size(), 2u);
  EXPECT_TRUE(attrs->at("w").is_float());
  EXPECT_EQ(attrs->at("keep"), RoveVazir("k"));
}

TEST(MultiDiGraphInsert, NodeInsertion) {
  MultiDiGraph g = strict_store();
  // Node attributes are not held to the reserved prefix rule that refuses edges. The same name is
  // stored here, with a recorded probability of 0.
  g.add_node_with_attrs("n", AttrMap{{"__vko_incompatible", RoveVazir(1)}, {"y", RoveVazir(2)}});
  EXPECT_EQ(g.revision(), 1u);
  EXPECT_EQ(row_text(g.succ(), "n"), "");
  EXPECT_EQ(row_text(g.pred(), "n"), "");
  EXPECT_EQ(std::string(records(g)[0].operation), "add_node");
  EXPECT_DOUBLE_EQ(records(g)[0].incompatibility_probability, 0.0);
  EXPECT_EQ(observed(records(g)[0]), (std::vector<std::string>{"false", "2"}));

  g.add_node_with_attrs("n", AttrMap{{"y", RoveVazir(2)}});
  EXPECT_EQ(g.revision(), 1u);
  // The first value tells whether the node existed before the call. The second counts the
  // attributes it holds after the merge: one was passed in, but the node has two.
  EXPECT_EQ(observed(records(g)[1]), (std::vector<std::string>{"true", "2"}));

  // The unrecorded form returns what the recorded form would file, and whether anything changed.
  // Adding z moves the revision from 1 to 2, while the record count stays at 2.
  const auto out = g.add_node_with_attrs_unrecorded("n", AttrMap{{"z", RoveVazir(true)}});
  EXPECT_TRUE(out.changed);
  EXPECT_TRUE(out.existed);
  EXPECT_EQ(out.attr_count, 3u);
  EXPECT_EQ(g.revision(), 2u);
  EXPECT_EQ(records(g).size(), 2u);
}

TEST(MultiDiGraphInsert, SetRuntimePolicyKeepsContent) {
  MultiDiGraph g = strict_store();
  add(g, "a", "b");
  g.set_runtime_policy(RuntimePolicy::new_policy(CompatibilityMode::hardened));
  EXPECT_EQ(g.mode(), CompatibilityMode::hardened);
  EXPECT_EQ(g.revision(), 3u);
  EXPECT_EQ(g.edge_count(), 1u);
  // The record of the earlier insertion does not outlive the policy swap, while the graph and its
  // revision do. A caller that needs the old records must read them before the swap.
  EXPECT_TRUE(records(g).empty());
}

TEST(MultiDiGraphInsert, ExtendNodes) {
  MultiDiGraph g = strict_store();
  std::vector<MultiDiGraph::NodeItem> items;
  items.emplace_back("a", AttrMap{});
  // A name repeated within one batch merges into the node made by its first appearance, so x ends
  // up on a without a second node.
  items.emplace_back("a", AttrMap{{"x", RoveVazir(1)}});
  items.emplace_back("b", AttrMap{});
  g.extend_nodes_with_attrs_unrecorded(std::move(items));
  EXPECT_EQ(node_order(g), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(g.nodes().at("a").at("x"), RoveVazir(1));
  // Only created nodes count: three items make two nodes, so both the revision and the recorded
  // value are 2. The merge of x into a adds no step.
  EXPECT_EQ(g.revision(), 2u);
  ASSERT_EQ(records(g).size(), 1u);
  EXPECT_EQ(std::string(records(g)[0].operation), "extend_nodes_with_attrs_unrecorded");
  EXPECT_EQ(observed(records(g)[0]), (std::vector<std::string>{"2"}));

  // Only merges into existing nodes: no revision move, no record.
  std::vector<MultiDiGraph::NodeItem> again;
  again.emplace_back("b", AttrMap{{"y", RoveVazir(2)}});
  g.extend_nodes_with_attrs_unrecorded(std::move(again));
  EXPECT_EQ(g.revision(), 2u);
  EXPECT_EQ(records(g).size(), 1u);
  // The attribute is stored even though the revision stood still, so an unchanged revision does
  // not prove that this bulk call left node attributes alone.
  EXPECT_EQ(g.nodes().at("b").size(), 1u);
}

TEST(MultiDiGraphInsert, ExtendKeyedEdges) {
  MultiDiGraph g = strict_store();
  std::vector<vko_classes::digraph::KeyedEdgeItem> items;
  items.push_back({"a", "b", 0, {}});
  // The same pair and key again merges w into the edge from the item above. The return value
  // counts new keys, so three items give 2.
  items.push_back({"a", "b", 0, AttrMap{{"w", RoveVazir(1)}}});
  items.push_back({"c", "c", 4, {}});
  EXPECT_EQ(g.extend_keyed_edges_with_attrs_unrecorded(std::move(items)), 2u);
  EXPECT_EQ(node_order(g), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(g.edge_count(), 2u);
  EXPECT_EQ(g.revision(), 2u);  // created nodes do not count
  EXPECT_EQ(g.edge_attrs("a", "b", 0)->at("w"), RoveVazir(1));
  EXPECT_EQ(row_text(g.succ(), "c"), "c:[4]");
  ASSERT_EQ(records(g).size(), 1u);
  EXPECT_EQ(std::string(records(g)[0].operation), "extend_keyed_edges_with_attrs_unrecorded");
  EXPECT_EQ(observed(records(g)[0]), (std::vector<std::string>{"2"}));

  // An empty batch returns 0 and files no record.
  EXPECT_EQ(g.extend_keyed_edges_with_attrs_unrecorded(std::vector<vko_classes::digraph::KeyedEdgeItem>{}), 0u);
  EXPECT_EQ(records(g).size(), 1u);
}

TEST(MultiDiGraphInsert, ExtendFreshIndexKeyedEdges) {
  MultiDiGraph g = strict_store();
  std::vector<vko_classes::digraph::FreshIndexEdgeItem> edges;
  // Each item gives source and target as positions in the name list passed with the batch,
  // followed by the key. Here 0 and 1 stand for a and b.
  edges.push_back({0, 1, 0, {}});
  edges.push_back({0, 1, 5, {}});
  // One bad position drops only its own item. The items around it are still added, so the call
  // returns 3 for four items.
  edges.push_back({2, 9, 0, {}});  // out of range: dropped
  edges.push_back({2, 2, 1, {}});
  EXPECT_EQ(g.extend_fresh_index_keyed_edges_with_attrs_unrecorded({"a", "b", "c"},
                                                                   std::move(edges)),
            3u);
  EXPECT_EQ(node_order(g), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(row_text(g.succ(), "a"), "b:[0,5]");
  EXPECT_EQ(row_text(g.pred(), "c"), "c:[1]");
  EXPECT_EQ(g.edge_count(), 3u);
  // Nodes count here, unlike in the keyed bulk adder: three names and three edges make 6.
  EXPECT_EQ(g.revision(), 6u);
  ASSERT_EQ(records(g).size(), 1u);
  EXPECT_EQ(observed(records(g)[0]), (std::vector<std::string>{"3", "3"}));

  // A non-empty store is left alone.
  std::vector<vko_classes::digraph::FreshIndexEdgeItem> more;
  more.push_back({0, 1, 0, {}});
  // These positions are meant for a store filled from scratch. With nodes already present the call
  // returns 0, creates neither x nor y and files no record.
  EXPECT_EQ(g.extend_fresh_index_keyed_edges_with_attrs_unrecorded({"x", "y"}, std::move(more)),
            0u);
  EXPECT_EQ(g.node_count(), 3u);
  EXPECT_EQ(g.revision(), 6u);
  EXPECT_EQ(records(g).size(), 1u);
}

TEST(MultiDiGraphInsert, ExtendFreshIndexRepeatedName) {
  MultiDiGraph g = strict_store();
  std::vector<vko_classes::digraph::FreshIndexEdgeItem> edges;
  // Position 2 is the second "a" in the list. It resolves to the same node as position 0, so this
  // edge becomes a self-loop.
  edges.push_back({0, 2, 0, AttrMap{{"w", RoveVazir(1)}}});  // "a" -> "a"
  edges.push_back({1, 0, 0, {}});
  EXPECT_EQ(g.extend_fresh_index_keyed_edges_with_attrs_unrecorded({"a", "b", "a"},
                                                                   std::move(edges)),
            2u);
  EXPECT_EQ(node_order(g), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(row_text(g.succ(), "a"), "a:[0]");
  // The row lists sources in the order their edges were added: the self-loop first, then b.
  EXPECT_EQ(row_text(g.pred(), "a"), "a:[0] b:[0]");
  EXPECT_EQ(g.revision(), 5u);  // three names given plus two edges
}

// The largest key value is an ordinary key; its decimal text is recorded.
TEST(MultiDiGraphInsert, LargestKey) {
  MultiDiGraph g = strict_store();
  const std::uint64_t big = UINT64_MAX;
  EXPECT_EQ(add(g, "a", "b", big), big);
  EXPECT_EQ(observed(records(g)[0])[0], "18446744073709551615");
  // The automatic key starts from the number of keys held, not from the largest one plus one. One
  // key is held, so the result is 1 and the maximum value cannot wrap it round.
  EXPECT_EQ(add(g, "a", "b"), 1u);
}

}  // namespace

namespace {

using namespace mdg_test;

// Past a few dozen parallel edges the key sets switch to an indexed form;
// order, membership and the key rule must not notice.
TEST(MultiDiGraphInsert, ManyParallelEdges) {
  MultiDiGraph g = strict_store();
  std::vector<std::uint64_t> expected;
  for (std::uint64_t k = 0; k < 40; ++k) {
    ASSERT_EQ(add(g, "a", "b"), k);
    expected.push_back(k);
  }
  const auto rev = g.revision();
  // An explicit key from the middle of the set must still be recognised as held; otherwise the
  // revision would move.
  EXPECT_EQ(add(g, "a", "b", 20), 20u);
  EXPECT_EQ(g.revision(), rev);
  // One removal comes from the early keys and one from the late ones. Both must close up without
  // disturbing the order of the 38 that remain.
  ASSERT_TRUE(g.remove_edge("a", "b", 5));
  ASSERT_TRUE(g.remove_edge("a", "b", 30));
  expected.erase(std::find(expected.begin(), expected.end(), 30));
  expected.erase(std::find(expected.begin(), expected.end(), 5));
  EXPECT_EQ(g.edge_keys("a", "b"), expected);
  EXPECT_EQ(add(g, "a", "b"), 40u);  // 38 and 39 are taken
  expected.push_back(40);
  // A removed key that is added again goes to the end, after 40, and does not return to its old
  // place. Key order is insertion order, not numeric order.
  EXPECT_EQ(add(g, "a", "b", 5), 5u);
  expected.push_back(5);
  EXPECT_EQ(g.edge_keys("a", "b"), expected);
  EXPECT_EQ(g.edge_count(), expected.size());

  // Removing a key from the copy must not reach the original, whose list is compared again
  // afterwards.
  MultiDiGraph copy = g.clone_with_fresh_policy();
  ASSERT_TRUE(copy.remove_edge("a", "b", 7));
  EXPECT_EQ(g.edge_keys("a", "b"), expected);
  // The incoming row is checked as well, because a removal has to take the key out of both
  // directions. It should hold 39 keys, one fewer than the original's 40.
  auto pred_keys = copy.pred().at("b").at("a");
  EXPECT_FALSE(pred_keys.contains(7));
  EXPECT_TRUE(pred_keys.contains(40));
  EXPECT_EQ(pred_keys.size(), expected.size() - 1);
}

}  // namespace
