// DiGraph store: construction, policy frame, single and bulk insertion.
#include <gtest/gtest.h>

#include "digraph_fixtures.hpp"

namespace vko_classes::digraph::testing {
namespace {

// The kind of the argument is kept: w(1) holds an integer and w(1.0) a float, and the merge tests
// below rely on these being different values.
AttrMap w(RoveVazir v) { return AttrMap{{"w", std::move(v)}}; }

// ---------------------------------------------------------------------------
// Construction and the policy frame

TEST(DiGraphFrame, NewStoreIsEmptyInItsMode) {
  for (auto mode : {CompatibilityMode::strict, CompatibilityMode::hardened}) {
    DiGraph g(mode);
    EXPECT_EQ(g.node_count(), 0u);
    EXPECT_EQ(g.edge_count(), 0u);
    EXPECT_EQ(g.revision(), 0u);
    EXPECT_EQ(g.mode(), mode);
    EXPECT_EQ(g.runtime_policy().mode, mode);
    EXPECT_TRUE(records(g).empty());
  }
}

TEST(DiGraphFrame, WithRuntimePolicyKeepsItsLedger) {
  vko_runtime::RuntimePolicy policy(CompatibilityMode::hardened);
  // One decision is recorded before the store exists, so the single record found below must have
  // come in with the policy.
  policy.record_decision("x", false, {}, 0.0);
  DiGraph g = DiGraph::with_runtime_policy(std::move(policy));
  EXPECT_EQ(g.mode(), CompatibilityMode::hardened);
  EXPECT_EQ(records(g).size(), 1u);
  // The revision counts changes to the store's content, so a ledger that already holds a record
  // does not move it.
  EXPECT_EQ(g.revision(), 0u);
}

TEST(DiGraphFrame, SetRuntimePolicyReplacesPolicyAndModeOnly) {
  DiGraph g = make_graph({}, {{"a", "b"}});
  const auto rev = g.revision();
  g.set_runtime_policy(vko_runtime::RuntimePolicy(CompatibilityMode::hardened));
  EXPECT_EQ(g.mode(), CompatibilityMode::hardened);
  // The insertion records lived in the old policy. Replacing it drops them, while the graph
  // content and the revision are left alone.
  EXPECT_TRUE(records(g).empty());
  EXPECT_EQ(g.revision(), rev);
  EXPECT_EQ(g.edge_count(), 1u);
}

TEST(DiGraphFrame, CloneWithFreshPolicyCopiesContentNotLedger) {
  DiGraph g = make_graph({"z"}, {{"a", "b"}, {"b", "a"}, {"a", "a"}});
  ASSERT_TRUE(g.replace_edge_attrs("a", "b", w(7)));
  // Without this guard, the empty ledger expected of the clone would prove nothing.
  ASSERT_FALSE(records(g).empty());
  DiGraph c = g.clone_with_fresh_policy();
  EXPECT_EQ(node_keys(c), node_keys(g));
  EXPECT_EQ(c.succ_rows(), g.succ_rows());
  EXPECT_EQ(c.pred_rows(), g.pred_rows());
  EXPECT_EQ(storage_order(c), storage_order(g));
  EXPECT_EQ(*c.edge_attrs("a", "b"), w(7));
  EXPECT_EQ(c.revision(), g.revision());
  EXPECT_EQ(c.mode(), g.mode());
  EXPECT_TRUE(records(c).empty());
  EXPECT_FALSE(records(g).empty());

  // Same revision after different edits: each serves its own compressed rows.
  ASSERT_TRUE(g.csr().ok());
  ASSERT_TRUE(c.add_edge_with_attrs("z", "a", {}).ok());
  ASSERT_TRUE(g.add_edge_with_attrs("a", "z", {}).ok());
  // Each store gained one edge between known nodes, so both took one step from the same revision.
  // The revision number alone therefore cannot tell their rows apart.
  ASSERT_EQ(c.revision(), g.revision());
  const auto gc = g.csr();
  const auto cc = c.csr();
  ASSERT_TRUE(gc.ok() && cc.ok());
  EXPECT_NE(gc.value(), cc.value());
  EXPECT_EQ(cc->successors(0).size(), 1u);  // z -> a
  EXPECT_EQ(gc->successors(0).size(), 0u);
}

// ---------------------------------------------------------------------------
// Single insertion

TEST(DiGraphAddEdge, CreatesEndpointsSourceFirstAndRecords) {
  DiGraph g(CompatibilityMode::strict);
  ASSERT_TRUE(g.add_edge_with_attrs("a", "b", {}).ok());
  EXPECT_EQ(node_keys(g), (Names{"a", "b"}));
  EXPECT_EQ(g.succ_rows(), (Rows{{1}, {}}));
  EXPECT_EQ(g.pred_rows(), (Rows{{}, {0}}));
  EXPECT_EQ(storage_order(g), (Pairs{{0, 1}}));
  // Two created nodes and one edge make three steps.
  EXPECT_EQ(g.revision(), 3u);
  ASSERT_EQ(records(g).size(), 1u);
  const auto& r = records(g).back();
  EXPECT_EQ(r.operation, "add_edge");
  EXPECT_EQ(r.action, DecisionAction::allow);
  EXPECT_DOUBLE_EQ(r.incompatibility_probability, 0.08);
  EXPECT_EQ(signals(r),
            (Names{"self_loop", "edge_attr_count", "source_autocreated", "target_autocreated"}));
  // The observed values line up with the signal names by position: no self-loop, no attributes,
  // both endpoints created by this call.
  EXPECT_EQ(observed(r), (Names{"false", "0", "true", "true"}));

  // The reverse edge is a second edge.
  ASSERT_TRUE(g.add_edge_with_attrs("b", "a", {}).ok());
  EXPECT_EQ(g.succ_rows(), (Rows{{1}, {0}}));
  EXPECT_EQ(g.pred_rows(), (Rows{{1}, {0}}));
  // Both endpoints exist already, so only the edge adds a step and both autocreated values are
  // false.
  EXPECT_EQ(g.revision(), 4u);
  EXPECT_EQ(observed(records(g).back()), (Names{"false", "0", "false", "false"}));

  // Repeating an edge changes nothing but is still recorded.
  ASSERT_TRUE(g.add_edge_with_attrs("a", "b", {}).ok());
  EXPECT_EQ(g.revision(), 4u);
  EXPECT_EQ(g.edge_count(), 2u);
  EXPECT_EQ(records(g).size(), 3u);
  expect_consistent(g);
}

TEST(DiGraphAddEdge, SelfLoopTouchesBothRowsOfOneNode) {
  DiGraph g(CompatibilityMode::strict);
  ASSERT_TRUE(g.add_edge_with_attrs("x", "x", {}).ok());
  EXPECT_EQ(g.node_count(), 1u);
  EXPECT_EQ(g.succ_rows(), (Rows{{0}}));
  EXPECT_EQ(g.pred_rows(), (Rows{{0}}));
  // One node and one edge make two steps. The record still reports source and target as
  // autocreated, although they are the same node.
  EXPECT_EQ(g.revision(), 2u);
  const auto& r = records(g).back();
  EXPECT_DOUBLE_EQ(r.incompatibility_probability, 0.22);
  EXPECT_EQ(observed(r), (Names{"true", "0", "true", "true"}));
}

TEST(DiGraphAddEdge, AttributeMergeUsesValueEquality) {
  struct Case {
    const char* name;
    AttrMap first;
    AttrMap again;
    bool changes;
    AttrMap stored;
  };
  // The merge goes key by key: a given key overwrites, and a key that is not given stays.
  // `changes` is true only if some stored value ends up different, where integer 1 and float 1.0
  // count as different.
  const std::vector<Case> cases = {
      {"int to float is a change", w(1), w(1.0), true, w(1.0)},
      {"same int is no change", w(1), w(1), false, w(1)},
      {"empty map is no change", w(1), {}, false, w(1)},
      {"missing key stays", AttrMap{{"w", 1}, {"x", 2}}, w(1), false,
       AttrMap{{"w", 1}, {"x", 2}}},
      {"new key is a change", w(1), AttrMap{{"y", true}}, true,
       AttrMap{{"w", 1}, {"y", true}}},
      {"empty stored map takes values", {}, w("t"), true, w("t")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiGraph g(CompatibilityMode::strict);
    ASSERT_TRUE(g.add_edge_with_attrs("a", "b", c.first).ok());
    const auto rev = g.revision();
    ASSERT_TRUE(g.add_edge_with_attrs("a", "b", c.again).ok());
    // The nodes and the edge exist by now, so the revision can only move through the merge.
    EXPECT_EQ(g.revision(), rev + (c.changes ? 1 : 0));
    EXPECT_EQ(*g.edge_attrs("a", "b"), c.stored);
    // Position 1 is edge_attr_count, which reports the size of the map after the merge and not of
    // the map passed in. In the "missing key stays" case the call brings one entry and the record
    // says 2.
    EXPECT_EQ(observed(records(g).back())[1], std::to_string(c.stored.size()));
  }
}

TEST(DiGraphAddEdge, ReservedAttributePrefixRefuses) {
  const std::string prefix = "__vko_incompatible";
  struct Case {
    std::string key;
    bool refused;
  };
  // The match is on the start of the key and is case sensitive. The prefix is 18 characters long,
  // so substr(0, 17) drops its last letter and no longer matches.
  const std::vector<Case> cases = {
      {prefix, true},
      {prefix + "_more", true},
      {prefix.substr(0, 17), false},
      {"x" + prefix, false},
      {"__VKO_INCOMPATIBLE", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    DiGraph g(CompatibilityMode::strict);
    const auto res = g.add_edge_with_attrs("a", "b", AttrMap{{c.key, 1}});
    EXPECT_EQ(res.ok(), !c.refused);
    // Accepted and refused insertions both leave exactly one record, so the count is checked
    // before the two kinds of case part ways.
    ASSERT_EQ(records(g).size(), 1u);
    const auto& r = records(g).back();
    if (!c.refused) continue;
    EXPECT_EQ(res.error().message(),
              "operation `add_edge` failed closed: incompatible edge metadata");
    // The refusal comes before any endpoint is created, so neither node remains and the revision
    // stays at 0.
    EXPECT_EQ(g.node_count(), 0u);
    EXPECT_EQ(g.revision(), 0u);
    EXPECT_EQ(r.operation, "add_edge");
    EXPECT_EQ(r.action, DecisionAction::fail_closed);
    EXPECT_DOUBLE_EQ(r.incompatibility_probability, 1.0);
    EXPECT_EQ(signals(r), (Names{"unknown_incompatible_feature"}));
    EXPECT_EQ(observed(r), (Names{"true"}));
  }
}

TEST(DiGraphAddEdge, LossMatrixCanRefuseSelfLoops) {
  vko_runtime::RuntimePolicy policy(CompatibilityMode::strict);
  // The loss is the incompatibility probability times this weight: 0.22 * 200 = 44 for a self-loop
  // and 0.08 * 200 = 16 for a plain edge. The matrix is set before the policy is moved into the
  // store.
  policy.loss_matrix.allow_false_negative = 200.0;  // self-loop: 44 > 25
  DiGraph g = DiGraph::with_runtime_policy(std::move(policy));

  const auto refused = g.add_edge_with_attrs("x", "x", {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(g.node_count(), 0u);
  EXPECT_EQ(g.revision(), 0u);
  const auto& r = records(g).back();
  EXPECT_EQ(r.action, DecisionAction::full_validate);  // recorded, yet refused
  EXPECT_DOUBLE_EQ(r.incompatibility_probability, 0.22);
  // A refused insertion records one observed value, where an accepted one records four.
  EXPECT_EQ(observed(r), (Names{"false"}));

  EXPECT_TRUE(g.add_edge_with_attrs("x", "y", {}).ok());  // 16 <= 25
  EXPECT_EQ(g.edge_count(), 1u);
}

TEST(DiGraphAddNode, CreatesOrMergesAndAlwaysRecords) {
  DiGraph g(CompatibilityMode::strict);
  g.add_node_with_attrs("n", AttrMap{{"x", 1}, {"y", 2}});
  EXPECT_EQ(g.revision(), 1u);
  // A node gets a row in both directions as soon as it is created, even without edges, so the row
  // vectors keep the length of the node list.
  EXPECT_EQ(g.succ_rows().size(), 1u);
  EXPECT_EQ(g.pred_rows().size(), 1u);
  EXPECT_EQ(records(g).back().operation, "add_node");
  EXPECT_DOUBLE_EQ(records(g).back().incompatibility_probability, 0.0);
  EXPECT_EQ(signals(records(g).back()), (Names{"node_preexisting", "attrs_count"}));
  EXPECT_EQ(observed(records(g).back()), (Names{"false", "2"}));

  g.add_node_with_attrs("n", AttrMap{{"x", 1}, {"y", 2}});
  // Merging equal values leaves the revision alone, but the call is still recorded, now with
  // node_preexisting true.
  EXPECT_EQ(g.revision(), 1u);
  EXPECT_EQ(observed(records(g).back()), (Names{"true", "2"}));

  // Node attributes may carry the reserved prefix.
  g.add_node_with_attrs("n", AttrMap{{"__vko_incompatible", 1}});
  EXPECT_EQ(g.revision(), 2u);
  EXPECT_EQ(records(g).size(), 3u);

  // The first call creates the node and the second finds it, which swaps the two flags of the
  // outcome. Neither call reaches the ledger.
  EXPECT_EQ(g.add_node_with_attrs_unrecorded("m", {}),
            (NodeInsertOutcome{true, false, 0}));
  EXPECT_EQ(g.add_node_with_attrs_unrecorded("m", {}),
            (NodeInsertOutcome{false, true, 0}));
  EXPECT_EQ(records(g).size(), 3u);
  // Creating "m" took the one step since revision 2, and repeating it took none.
  EXPECT_EQ(g.revision(), 3u);
}

// ---------------------------------------------------------------------------
// Bulk insertion

TEST(DiGraphBulk, EmptyBatchesChangeNothing) {
  DiGraph g = make_graph({}, {{"a", "b"}});
  const auto rev = g.revision();
  const auto recs = records(g).size();
  g.extend_nodes_unrecorded(std::span<const std::string>{});
  g.extend_nodes_with_attrs_unrecorded(std::vector<std::pair<std::string, AttrMap>>{});
  g.extend_edges_unrecorded(std::span<const std::pair<std::string, std::string>>{});
  g.extend_edges_with_attrs_unrecorded(std::vector<NamedEdgeAttrs<std::string>>{});
  g.extend_existing_index_edges_with_attrs_unrecorded({});
  // This method only takes a batch into an empty store. Here it is passed over as a whole, so "q"
  // must not appear and the node count stays at 2.
  g.extend_fresh_index_edges_with_attrs_unrecorded({"q"}, {});  // store not empty
  EXPECT_EQ(g.revision(), rev);
  EXPECT_EQ(records(g).size(), recs);
  EXPECT_EQ(g.node_count(), 2u);
}

TEST(DiGraphBulk, PlainEdgesCreateNodesInFirstAppearance) {
  DiGraph g(CompatibilityMode::strict);
  const std::vector<std::pair<std::string_view, std::string_view>> batch = {
      {"b", "a"}, {"a", "b"}, {"b", "a"}, {"x", "x"}};
  g.extend_edges_unrecorded(batch);
  EXPECT_EQ(node_keys(g), (Names{"b", "a", "x"}));
  // The third pair repeats the first and is dropped. The rest become (0,1), (1,0) and the
  // self-loop (2,2), using the node order b, a, x.
  EXPECT_EQ(storage_order(g), (Pairs{{0, 1}, {1, 0}, {2, 2}}));
  EXPECT_EQ(g.succ_rows(), (Rows{{1}, {0}, {2}}));
  EXPECT_EQ(g.pred_rows(), (Rows{{1}, {0}, {2}}));
  // Three nodes and three edges are new, yet the revision moves by 3 and not by 6 as it would with
  // single insertions.
  EXPECT_EQ(g.revision(), 3u);
  ASSERT_EQ(records(g).size(), 1u);
  EXPECT_EQ(records(g)[0].operation, "extend_edges_unrecorded");
  EXPECT_EQ(signals(records(g)[0]), (Names{"batch_edge_count"}));
  // The count covers the edges actually added: three of the four in the batch.
  EXPECT_EQ(observed(records(g)[0]), (Names{"3"}));

  // All edges present already: nothing moves, nothing is recorded.
  g.extend_edges_unrecorded(batch);
  EXPECT_EQ(g.revision(), 3u);
  EXPECT_EQ(records(g).size(), 1u);
  expect_consistent(g);
}

TEST(DiGraphBulk, AttributedEdgesCountAddedAndChanged) {
  struct Case {
    const char* name;
    std::vector<NamedEdgeAttrs<std::string>> batch;
    std::uint64_t rev_step;
    const char* recorded;  // nullptr: no record
  };
  // Base: a->b with w = Int 1.
  std::vector<Case> cases;
  cases.push_back({"equal values", {}, 0, nullptr});
  cases.back().batch.push_back({"a", "b", w(1)});
  // A batch that only changes values moves the revision by one step and is recorded with a count
  // of 0, because the count covers new edges alone.
  cases.push_back({"changed value", {}, 1, "0"});
  cases.back().batch.push_back({"a", "b", w(1.0)});
  // The added edge and the changed one share a single step, and the count is 1 for the added edge.
  cases.push_back({"new edge and changed edge", {}, 1, "1"});
  cases.back().batch.push_back({"a", "b", w(2)});
  cases.back().batch.push_back({"b", "a", {}});
  // The reserved prefix check of add_edge_with_attrs does not apply to this bulk path, so the edge
  // is stored and counted like others.
  cases.push_back({"reserved prefix passes", {}, 1, "1"});
  cases.back().batch.push_back({"b", "b", AttrMap{{"__vko_incompatible", 1}}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiGraph g(CompatibilityMode::strict);
    ASSERT_TRUE(g.add_edge_with_attrs("a", "b", w(1)).ok());
    const auto rev = g.revision();
    g.extend_edges_with_attrs_unrecorded(std::move(c.batch));
    EXPECT_EQ(g.revision(), rev + c.rev_step);
    // One record comes from inserting the base edge. The batch adds a second only if it added or
    // changed something.
    ASSERT_EQ(records(g).size(), c.recorded ? 2u : 1u);
    if (c.recorded) {
      EXPECT_EQ(records(g).back().operation, "extend_edges_unrecorded");
      EXPECT_EQ(observed(records(g).back()), (Names{c.recorded}));
    }
    expect_consistent(g);
  }
}

TEST(DiGraphBulk, BorrowedKeyBatches) {
  DiGraph g(CompatibilityMode::strict);
  std::vector<NamedEdgeAttrs<std::string_view>> edges;
  edges.push_back({"p", "q", w(1)});
  edges.push_back({"q", "p", {}});
  g.extend_edges_with_attrs_unrecorded(std::move(edges));
  std::vector<std::pair<std::string_view, AttrMap>> nodes;
  nodes.push_back({"r", w(2)});
  nodes.push_back({"p", w(3)});
  g.extend_nodes_with_attrs_unrecorded(std::move(nodes));
  // The edge batch has already made p and q, so the node batch appends only r and gives p its
  // attributes in place.
  EXPECT_EQ(node_keys(g), (Names{"p", "q", "r"}));
  EXPECT_EQ(out_edges(g), (Names{"p>q", "q>p"}));
  EXPECT_EQ(*g.edge_attrs("p", "q"), w(1));
  EXPECT_EQ(*g.node_attrs("p"), w(3));
  // The edge batch accounts for two steps and the new node r for one. The values given to the
  // existing node p add none.
  EXPECT_EQ(g.revision(), 3u);
}

TEST(DiGraphBulk, NodePaths) {
  DiGraph g(CompatibilityMode::strict);
  const std::vector<std::string> keys = {"a", "b", "a"};
  g.extend_nodes_unrecorded(keys);
  EXPECT_EQ(node_keys(g), (Names{"a", "b"}));
  EXPECT_EQ(g.succ_rows().size(), 2u);
  EXPECT_EQ(g.pred_rows().size(), 2u);
  // The repeated "a" is passed over, so two steps are taken and the record below counts 2 of the
  // three keys.
  EXPECT_EQ(g.revision(), 2u);
  ASSERT_EQ(records(g).size(), 1u);
  EXPECT_EQ(records(g)[0].operation, "extend_nodes_unrecorded");
  EXPECT_EQ(observed(records(g)[0]), (Names{"2"}));

  // Existing keys take the values without a revision step or record.
  std::vector<std::pair<std::string, AttrMap>> existing = {{"a", w(5)}, {"b", w(6)}};
  g.extend_nodes_with_attrs_unrecorded(std::move(existing));
  EXPECT_EQ(*g.node_attrs("a"), w(5));
  EXPECT_EQ(g.revision(), 2u);
  EXPECT_EQ(records(g).size(), 1u);

  // A new key is counted under the shared operation name.
  std::vector<std::pair<std::string, AttrMap>> fresh = {{"c", w(1)}, {"a", w(9)}};
  g.extend_nodes_with_attrs_unrecorded(std::move(fresh));
  // Only "c" is new, so there is one step, although "a" takes a new value in the same batch.
  EXPECT_EQ(g.revision(), 3u);
  EXPECT_EQ(*g.node_attrs("a"), w(9));
  EXPECT_EQ(records(g).back().operation, "extend_nodes_unrecorded");
  EXPECT_EQ(observed(records(g).back()), (Names{"1"}));
}

// Batches far longer than the walks' look-ahead: new keys keep their order of
// first appearance behind the store's, known and repeated keys are passed
// over, every key is found at its index afterwards, and a copy made before
// is left as it was.
TEST(DiGraphBulk, LongBatchesKeepFirstAppearanceOrder) {
  DiGraph g(CompatibilityMode::strict);
  std::vector<std::string> base;
  for (int i = 0; i < 10; ++i) base.push_back("k" + std::to_string(i));
  g.extend_nodes_unrecorded(base);
  // The clone is taken before the long batch so that a change leaking into it from g would show at
  // the end.
  const DiGraph copy = g.clone_with_fresh_policy();

  std::vector<std::string> batch;
  Names expected(base.begin(), base.end());
  for (int i = 0; i < 150; ++i) {
    // This adds 22 known keys, for i = 0, 7, up to 147, spread among the new ones. The batch then
    // has 172 entries, of which 75 are new keys.
    if (i % 7 == 0) batch.push_back("k" + std::to_string(i % 10));  // known
    std::string key = "n" + std::to_string(i / 2);                    // each new key twice
    // The key is copied to the expected list before it is moved into the batch. Even i is its
    // first appearance and the odd i that follows is the repeat.
    if (i % 2 == 0) expected.push_back(key);
    batch.push_back(std::move(key));
  }
  g.extend_nodes_unrecorded(batch);
  EXPECT_EQ(node_keys(g), expected);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(g.node_index(expected[i]), i) << expected[i];
  EXPECT_EQ(observed(records(g).back()), (Names{"75"}));
  EXPECT_EQ(node_keys(copy), Names(base.begin(), base.end()));

  // New keys by index, then arcs among them (repeats and indices past the
  // last node included): arcs in batch order, each once.
  std::vector<std::string> fresh;
  for (int i = 0; i < 40; ++i) fresh.push_back("f" + std::to_string(i));
  const std::vector<std::string_view> fresh_keys(fresh.begin(), fresh.end());
  // The store holds 10 + 75 = 85 nodes here, so the fresh keys will take indices 85 to 124, and
  // 125 is the first index past the end.
  const NodeIndex first = static_cast<NodeIndex>(g.node_count());
  const NodeIndex past = first + 40;
  std::vector<IndexPair> arcs;
  Names expected_arcs;
  for (NodeIndex i = 0; i < 40; ++i) {
    // 7 and 40 share no factor, so (i * 7) % 40 reaches each target exactly once, which is why
    // every in-degree below is 1. For i = 0 and i = 20 the target is the source itself, so
    // self-loops are covered too.
    arcs.push_back({first + i, first + (i * 7) % 40});
    arcs.push_back({first + i, past});
    arcs.push_back({first + i, first + (i * 7) % 40});
    expected_arcs.push_back(fresh[i] + ">" + fresh[(i * 7) % 40]);
  }
  // The arcs use indices that do not exist until this call has added its keys, so the nodes must
  // go in before the arcs are checked against the node count.
  g.extend_index_edges_unrecorded(fresh_keys, arcs);
  for (std::size_t i = 0; i < fresh.size(); ++i) EXPECT_EQ(g.node_index(fresh[i]), first + i) << fresh[i];
  // Each source keeps one arc out of its three entries: the one past the end is skipped and the
  // repeat is dropped.
  EXPECT_EQ(out_edges(g), expected_arcs);
  for (NodeIndex i = 0; i < 40; ++i) {
    EXPECT_TRUE(g.has_edge(fresh[i], fresh[(i * 7) % 40]));
    EXPECT_EQ(g.in_degree(fresh[i]), 1u);
  }
}

TEST(DiGraphBulk, FreshIndexPath) {
  struct Case {
    const char* name;
    std::vector<IndexEdgeAttrs> edges;
    Pairs storage;
    std::uint64_t revision;
    Names recorded;
  };
  std::vector<Case> cases;
  // The two nodes account for revision 2 even without edges, and each distinct edge adds one step.
  // Hence 3 for the repeated arc and 4 for both directions.
  cases.push_back({"no edges", {}, {}, 2, {"2", "0"}});
  cases.push_back({"out of range skipped", {}, {}, 2, {"2", "0"}});
  // With two nodes the valid indices are 0 and 1. One arc has its target out of range and the
  // other its source, so both ends are checked.
  cases.back().edges.push_back({0, 5, {}});
  cases.back().edges.push_back({7, 0, {}});
  cases.push_back({"repeat merges", {}, {{1, 0}}, 3, {"2", "1"}});
  cases.back().edges.push_back({1, 0, w(1)});
  cases.back().edges.push_back({1, 0, w(2)});
  cases.push_back({"both directions", {}, {{0, 1}, {1, 0}}, 4, {"2", "2"}});
  cases.back().edges.push_back({0, 1, {}});
  cases.back().edges.push_back({1, 0, {}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiGraph g(CompatibilityMode::strict);
    g.extend_fresh_index_edges_with_attrs_unrecorded({"a", "b"}, std::move(c.edges));
    EXPECT_EQ(node_keys(g), (Names{"a", "b"}));
    EXPECT_EQ(storage_order(g), c.storage);
    EXPECT_EQ(g.revision(), c.revision);
    ASSERT_EQ(records(g).size(), 1u);
    EXPECT_EQ(records(g)[0].operation, "extend_fresh_index_edges_unrecorded");
    EXPECT_EQ(signals(records(g)[0]), (Names{"batch_node_count", "batch_edge_count"}));
    EXPECT_EQ(observed(records(g)[0]), c.recorded);
    expect_consistent(g);
  }
  // The table compares structure and counts only. This store checks the value left by the repeated
  // arc, where the later one, 2, wins.
  DiGraph merged(CompatibilityMode::strict);
  std::vector<IndexEdgeAttrs> edges;
  edges.push_back({1, 0, w(1)});
  edges.push_back({1, 0, w(2)});
  merged.extend_fresh_index_edges_with_attrs_unrecorded({"a", "b"}, std::move(edges));
  EXPECT_EQ(*merged.edge_attrs("b", "a"), w(2));

  // A store holding one isolated node is not empty.
  DiGraph one(CompatibilityMode::strict);
  // The node is added without a record, so the empty ledger below shows that the batch passed over
  // wrote none either.
  one.add_node_with_attrs_unrecorded("z", {});
  one.extend_fresh_index_edges_with_attrs_unrecorded({"a", "b"}, {});
  EXPECT_EQ(node_keys(one), (Names{"z"}));
  EXPECT_TRUE(records(one).empty());
}

TEST(DiGraphBulk, ExistingIndexPathWritesNoRecord) {
  // a(0) -> b(1), c(2) isolated
  DiGraph g = make_graph({"a", "b", "c"}, {{"a", "b"}});
  const auto recs = records(g).size();
  const auto rev = g.revision();

  std::vector<IndexEdgeAttrs> batch;
  batch.push_back({2, 0, {}});
  g.extend_existing_index_edges_with_attrs_unrecorded(std::move(batch));
  // The new arc c -> a puts 0 in row 2 of the successors and 2 in row 0 of the predecessors.
  EXPECT_EQ(g.succ_rows(), (Rows{{1}, {}, {0}}));
  EXPECT_EQ(g.pred_rows(), (Rows{{2}, {0}, {}}));
  EXPECT_EQ(g.revision(), rev + 1);

  // The vector was moved from, so it is cleared to bring it back to a known empty state before
  // reuse.
  batch.clear();
  batch.push_back({0, 1, w(3)});
  g.extend_existing_index_edges_with_attrs_unrecorded(std::move(batch));
  EXPECT_EQ(*g.edge_attrs("a", "b"), w(3));
  // A changed value takes one step here too, and handing in the same value again, as below, takes
  // none.
  EXPECT_EQ(g.revision(), rev + 2);

  batch.clear();
  batch.push_back({0, 1, w(3)});
  g.extend_existing_index_edges_with_attrs_unrecorded(std::move(batch));
  EXPECT_EQ(g.revision(), rev + 2);

  // Indices past the node count never leave an edge without its rows.
  batch.clear();
  // The store has three nodes, so 3 is the first index out of range. The second arc has its source
  // out of range instead.
  batch.push_back({0, 3, {}});
  batch.push_back({99, 1, {}});
  g.extend_existing_index_edges_with_attrs_unrecorded(std::move(batch));
  EXPECT_EQ(g.edge_count(), 2u);
  EXPECT_EQ(g.revision(), rev + 2);
  EXPECT_EQ(records(g).size(), recs);
  expect_consistent(g);
}

}  // namespace
}  // namespace vko_classes::digraph::testing
