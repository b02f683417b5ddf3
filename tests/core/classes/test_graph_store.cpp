// Graph store: construction, copies, policy replacement and the recorded
// single insertions.
#include <limits>
#include <thread>

#include "test_graph_util.hpp"

namespace vko_classes::testing {
namespace {

TEST(GraphStoreCommon, SaturatingRevisionArithmetic) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(saturating_add(1, 2), 3u);
  EXPECT_EQ(saturating_add(kMax - 1, 1), kMax);
  // Plain unsigned addition would wrap to 3 here; the sum stops at the maximum instead, so a
  // revision can't fall back to a small number that was used before.
  EXPECT_EQ(saturating_add(kMax - 1, 5), kMax);
  EXPECT_EQ(saturating_add(kMax, kMax), kMax);
  std::uint64_t rev = kMax - 2;
  // advance_revision changes its argument in place and stops at the same limit: kMax - 2 plus 10
  // would otherwise wrap to 7.
  advance_revision(rev, 10);
  EXPECT_EQ(rev, kMax);
}

TEST(GraphStoreCommon, GraphErrorMessage) {
  const GraphError e = fail_closed_add_edge();
  EXPECT_EQ(e.kind, GraphErrorKind::FailClosed);
  EXPECT_EQ(e.operation, "add_edge");
  EXPECT_EQ(e.message(), "operation `add_edge` failed closed: incompatible edge metadata");
  // The message is put together from the operation and reason fields, so other callers can supply
  // their own text; the backquotes belong to the format.
  EXPECT_EQ((GraphError{GraphErrorKind::FailClosed, "op", "why"}).message(),
            "operation `op` failed closed: why");
}

TEST(GraphStoreCommon, NameHashIsTransparent) {
  NameMap<int> m;
  m.insert({"alpha", 1});
  m.insert({"beta", 2});
  // The lookup by string_view works on string keys only if both types hash alike, which the next
  // check states directly. If the two hashes parted, find would miss names that are in the map.
  EXPECT_EQ(m.find(std::string_view("beta"))->second, 2);
  EXPECT_EQ(NameHash{}(std::string("x")), NameHash{}(std::string_view("x")));
  EXPECT_EQ((IndexPairHash{}(std::pair<std::uint32_t, std::uint32_t>{1, 2})),
            (IndexPairHash{}(std::pair<std::uint32_t, std::uint32_t>{1, 2})));
  // The hash depends on the order of the pair. A symmetric one would still be correct, but would
  // make (1,2) and (2,1) collide.
  EXPECT_NE((IndexPairHash{}(std::pair<std::uint32_t, std::uint32_t>{1, 2})),
            (IndexPairHash{}(std::pair<std::uint32_t, std::uint32_t>{2, 1})));
}

TEST(GraphStoreCommon, ShiftAndSwapErase) {
  // a b c d e; shift-erase b -> a c d e; swap-erase a -> e c d
  NameMap<int> m;
  for (const char* k : {"a", "b", "c", "d", "e"}) m.insert({k, 0});
  shift_erase(m, m.find("b"));
  swap_erase(m, m.find("a"));
  std::vector<std::string> keys;
  for (const auto& e : m.values_container()) keys.push_back(e.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"e", "c", "d"}));
  // Both erasures move entries, so lookup must follow them. d began at position 3, shifted to 2
  // when b went, and stayed there when e was moved into the place of a.
  EXPECT_EQ(m.find("d") - m.begin(), 2);
}

TEST(GraphStoreCommon, RevisionCacheCopiesStartEmptyAndPoisonDisables) {
  RevisionCache<int> cache;
  // The reader passed to read may itself decline by returning an empty optional; this one hands
  // back the stored value, so an empty result here means that the cache had nothing to offer.
  auto get = [&] { return cache.read([](const int& v) { return std::optional<int>(v); }); };
  EXPECT_FALSE(get());
  EXPECT_FALSE(cache.has_entry());
  EXPECT_TRUE(cache.store(7));
  EXPECT_EQ(get(), 7);
  EXPECT_TRUE(cache.has_entry());
  // Clearing drops the entry but leaves the cell usable, as the next store shows. Poisoning,
  // further down, refuses later stores.
  EXPECT_TRUE(cache.clear());
  EXPECT_FALSE(cache.has_entry());
  EXPECT_TRUE(cache.store(7));

  // The copy starts empty while the source keeps its 7. It is made before the poisoning and has
  // its own state, so it stays unpoisoned at the end.
  RevisionCache<int> copy(cache);
  EXPECT_FALSE(copy.has_entry());
  EXPECT_EQ(get(), 7);

  // A write that throws poisons the cell even with the entry still in it.
  EXPECT_THROW(cache.write([](std::optional<int>&) { throw std::runtime_error("boom"); }),
               std::runtime_error);
  EXPECT_TRUE(cache.poisoned());
  EXPECT_FALSE(cache.has_entry());
  EXPECT_FALSE(get());
  EXPECT_FALSE(cache.store(9));
  EXPECT_FALSE(copy.poisoned());
}

// One kept answer: served for its revision only, computed once there, not
// carried by a copy, taken whole by a move, never kept for a saturated
// revision.
TEST(GraphStoreCommon, RevisionAnswerKeepsOneRevision) {
  RevisionAnswer answer;
  int computed = 0;
  // The second argument is what the computation would return, not what get must return. Asking
  // with a different value at the same revision therefore shows whether the kept answer was used.
  auto ask = [&](std::uint64_t rev, bool value) {
    return answer.get(rev, [&] {
      ++computed;
      return value;
    });
  };
  EXPECT_FALSE(answer.at(0));
  EXPECT_TRUE(ask(5, true));
  EXPECT_TRUE(ask(5, false));  // kept: not computed again
  EXPECT_EQ(computed, 1);
  // The result of at is an optional bool: comparing with true or false tests a kept answer, while
  // EXPECT_FALSE tests that there is none. A kept false is not the same as no answer, so the two
  // forms must not be swapped.
  EXPECT_EQ(answer.at(5), true);
  EXPECT_FALSE(answer.at(4));
  EXPECT_FALSE(answer.at(6));
  // Asking at revision 6 computes again and replaces the answer for 5, since there is room for one
  // revision only.
  EXPECT_FALSE(ask(6, false));
  EXPECT_EQ(computed, 2);
  EXPECT_EQ(answer.at(6), false);

  const RevisionAnswer copy(answer);
  EXPECT_FALSE(copy.at(6));
  RevisionAnswer assigned;
  // The target gets an answer of its own first, for the same revision as the source. It must be
  // empty afterwards: copy assignment neither takes the source's answer nor leaves the old one
  // standing, which would belong to a different state.
  assigned.keep(6, true);
  assigned = answer;
  EXPECT_FALSE(assigned.at(6));

  RevisionAnswer moved(std::move(answer));
  EXPECT_EQ(moved.at(6), false);
  EXPECT_FALSE(answer.at(6));  // NOLINT(bugprone-use-after-move): a move takes the answer
  RevisionAnswer target;
  // Move assignment replaces the old answer for revision 1 with the one for 6, and the source is
  // left without any.
  target.keep(1, true);
  target = std::move(moved);
  EXPECT_EQ(target.at(6), false);
  EXPECT_FALSE(target.at(1));
  EXPECT_FALSE(moved.at(6));  // NOLINT(bugprone-use-after-move)
  target.forget();
  EXPECT_FALSE(target.at(6));

  const std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();
  // Neither the maximum nor 2^63 is kept, so both calls compute and the counter reaches 2. At the
  // maximum the revision no longer moves when the store changes, so an answer kept there could go
  // stale unnoticed.
  for (const std::uint64_t rev : {saturated, std::uint64_t{1} << 63}) {
    computed = 0;
    EXPECT_TRUE(ask(rev, true));
    EXPECT_TRUE(ask(rev, true));
    EXPECT_EQ(computed, 2) << rev;
    EXPECT_FALSE(answer.at(rev)) << rev;
  }
}

TEST(GraphStoreFrame, AllowTestFollowsLossMatrix) {
  // strict 100/25/60: allow while 100p <= 25 and 60(1-p) >= 100p.
  StoreFrame strict(CompatibilityMode::strict);
  EXPECT_TRUE(strict.allows(0.08));
  EXPECT_TRUE(strict.allows(0.22));
  // The tie counts as allowed: 100 * 0.25 equals 25, and 60 * 0.75 = 45 is above it. At 0.26 the
  // first test fails, 26 against 25.
  EXPECT_TRUE(strict.allows(0.25));
  EXPECT_FALSE(strict.allows(0.26));
  // A comparison with NaN is false, so an undefined probability is refused. The same holds below
  // for a NaN cost in the matrix, even at 0.08, which the default matrix allows.
  EXPECT_FALSE(strict.allows(std::numeric_limits<double>::quiet_NaN()));
  RuntimePolicy odd(CompatibilityMode::strict);
  odd.loss_matrix.validate_cost = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(StoreFrame(odd).allows(0.08));
}

TEST(GraphStoreConstruction, NewStoresPerMode) {
  struct Case {
    CompatibilityMode mode;
    double a, v, r;
  };
  for (const Case& c : {Case{CompatibilityMode::strict, 100, 25, 60},
                        Case{CompatibilityMode::hardened, 120, 30, 70}}) {
    const Graph g(c.mode);
    EXPECT_EQ(g.node_count(), 0u);
    EXPECT_EQ(g.edge_count(), 0u);
    EXPECT_EQ(g.revision(), 0u);
    EXPECT_TRUE(records(g).empty());
    EXPECT_EQ(g.mode(), c.mode);
    EXPECT_EQ(g.runtime_policy().mode, c.mode);
    EXPECT_EQ(g.runtime_policy().loss_matrix.allow_false_negative, c.a);
    EXPECT_EQ(g.runtime_policy().loss_matrix.validate_cost, c.v);
    EXPECT_EQ(g.runtime_policy().loss_matrix.reject_false_positive, c.r);
  }
}

TEST(GraphStoreConstruction, WithRuntimePolicyKeepsLedger) {
  RuntimePolicy policy(CompatibilityMode::hardened);
  // Three decisions are put in the ledger before the store exists. They must survive the move into
  // it, while the revision still starts at 0 because it counts changes to the store, not records.
  for (int i = 0; i < 3; ++i) policy.record_decision(vko_runtime::PolicyText::from_static("x"), false, {}, 0.0);
  const Graph g = Graph::with_runtime_policy(std::move(policy));
  EXPECT_EQ(g.mode(), CompatibilityMode::hardened);
  EXPECT_EQ(records(g).size(), 3u);
  EXPECT_EQ(g.revision(), 0u);
  EXPECT_EQ(g.node_count(), 0u);
}

TEST(GraphStoreConstruction, SetRuntimePolicyReplacesPolicyOnly) {
  Graph g = strict_graph();
  for (int i = 0; i < 5; ++i) {
    g.add_edge_with_attrs("a" + std::to_string(i), "b" + std::to_string(i), {});
    g.add_edge_with_attrs("a" + std::to_string(i), "c" + std::to_string(i), {});
  }
  const auto rev = g.revision();
  ASSERT_EQ(g.edge_count(), 10u);
  // The ledger belongs to the policy, so the records of the ten insertions go with the old one.
  // Nodes, edges and revision are untouched, and mode() must follow the new policy, which
  // expect_invariants checks too.
  g.set_runtime_policy(RuntimePolicy(CompatibilityMode::hardened));
  EXPECT_EQ(g.revision(), rev);
  EXPECT_EQ(g.edge_count(), 10u);
  EXPECT_TRUE(records(g).empty());
  EXPECT_EQ(g.mode(), CompatibilityMode::hardened);
  expect_invariants(g);
}

// Source: edges (a,b) (c,d) (e,f), then (a,b) removed -> storage (e,f) (c,d).
TEST(GraphStoreCopies, FreshPolicyAndWholePolicyCopies) {
  RuntimePolicy policy(CompatibilityMode::hardened);
  // A cost that differs from the hardened default of 30 tells the two kinds of copy apart:
  // clone_with_fresh_policy returns to 30, clone keeps 99.
  policy.loss_matrix.validate_cost = 99.0;
  Graph src = Graph::with_runtime_policy(std::move(policy));
  for (const auto& [l, r] : std::vector<NamePair>{{"a", "b"}, {"c", "d"}, {"e", "f"}})
    ASSERT_TRUE(src.add_edge_with_attrs(l, r, attrs({{"w", 1}})).ok());
  ASSERT_TRUE(src.remove_edge("a", "b"));
  // The query fills the weight cache of the source. Without that, finding the cache empty in the
  // copies would prove nothing.
  ASSERT_TRUE(src.edge_weights_all_int("w"));
  ASSERT_TRUE(src.int_weight_cache_filled());
  const std::size_t src_records = records(src).size();

  const Graph fresh = src.clone_with_fresh_policy();
  EXPECT_TRUE(records(fresh).empty());
  EXPECT_EQ(fresh.mode(), CompatibilityMode::hardened);
  EXPECT_EQ(fresh.runtime_policy().loss_matrix.validate_cost, 30.0);
  EXPECT_EQ(fresh.runtime_policy().posterior.observation_count, 0u);

  Graph whole = src.clone();
  EXPECT_EQ(records(whole).size(), src_records);
  EXPECT_EQ(whole.runtime_policy().loss_matrix.validate_cost, 99.0);
  // Changing the copy adds a record to its own ledger and none to the source's. It also moves the
  // copy's revision, so the revision and node names are compared for fresh alone below.
  whole.add_node_with_attrs("z", {});
  EXPECT_EQ(records(whole).size(), src_records + 1);
  EXPECT_EQ(records(src).size(), src_records);

  for (const Graph* copy : {&fresh, static_cast<const Graph*>(&whole)}) {
    EXPECT_FALSE(copy->int_weight_cache_filled());
    // The copies keep the storage order left by the swap in remove_edge; they are not rebuilt in
    // insertion order.
    EXPECT_EQ(storage_order(*copy), (std::vector<NamePair>{{"e", "f"}, {"c", "d"}}));
    expect_invariants(*copy);
  }
  EXPECT_EQ(fresh.revision(), src.revision());
  EXPECT_EQ(node_names(fresh), node_names(src));
  EXPECT_EQ(rows(fresh), rows(src));
  EXPECT_EQ(edge_keys(fresh), edge_keys(src));
  EXPECT_EQ(*fresh.edge_attrs("e", "f"), attrs({{"w", 1}}));
}

TEST(GraphStoreInsertion, FirstEdgeCreatesEndpointsInOrder) {
  Graph g = strict_graph();
  ASSERT_TRUE(g.add_edge_with_attrs("b", "a", {}).ok());
  EXPECT_EQ(node_names(g), (std::vector<std::string>{"b", "a"}));
  // The edge key puts the lower index first, the endpoint pair the smaller name. b has index 0 and
  // a has 1, so the same edge is (0,1) in one and (1,0) in the other.
  EXPECT_EQ(edge_keys(g), (std::vector<IndexPair>{{0, 1}}));
  EXPECT_EQ(g.endpoint_pairs(), (std::vector<IndexPair>{{1, 0}}));
  EXPECT_EQ(rows(g), (Rows{{"a"}, {"b"}}));
  // Two new nodes and one new edge count as three changes, although the call leaves a single
  // decision record.
  EXPECT_EQ(g.revision(), 3u);
  ASSERT_EQ(records(g).size(), 1u);
  const DecisionRecord& rec = records(g)[0];
  EXPECT_EQ(rec.operation.view(), "add_edge");
  EXPECT_EQ(rec.action, DecisionAction::allow);
  EXPECT_EQ(rec.incompatibility_probability, 0.08);
  EXPECT_EQ(evidence(rec), (std::vector<NamePair>{{"self_loop", "false"},
                                                  {"edge_attr_count", "0"},
                                                  {"left_autocreated", "true"},
                                                  {"right_autocreated", "true"}}));
  expect_invariants(g);
}

TEST(GraphStoreInsertion, SelfLoop) {
  Graph g = strict_graph();
  ASSERT_TRUE(g.add_edge_with_attrs("x", "x", {}).ok());
  EXPECT_EQ(rows(g), (Rows{{"x"}}));
  EXPECT_EQ(edge_keys(g), (std::vector<IndexPair>{{0, 0}}));
  EXPECT_EQ(g.endpoint_pairs(), (std::vector<IndexPair>{{0, 0}}));
  // One node and one edge are created, hence 2. Both autocreated flags are still true, because
  // each end names a node that was absent before the call.
  EXPECT_EQ(g.revision(), 2u);
  const DecisionRecord& rec = records(g).back();
  EXPECT_EQ(rec.incompatibility_probability, 0.22);
  EXPECT_EQ(evidence(rec)[0], (NamePair{"self_loop", "true"}));
  EXPECT_EQ(evidence(rec)[2], (NamePair{"left_autocreated", "true"}));
  EXPECT_EQ(evidence(rec)[3], (NamePair{"right_autocreated", "true"}));
  expect_invariants(g);
}

// The steps run on one edge and build on each other. Either order of the ends reaches it, given
// values are merged over the old ones, and the revision moves only if the merged map differs. A
// change of type counts: 2 to 2.0 moves it.
TEST(GraphStoreInsertion, ExistingEdgeMergesWithChangeTest) {
  Graph g = strict_graph();
  ASSERT_TRUE(g.add_edge_with_attrs("a", "b", attrs({{"w", 1}})).ok());
  const auto rev = g.revision();
  struct Step {
    const char* left;
    const char* right;
    AttrMap given;
    std::uint64_t revision_step;
    AttrMap after;
  };
  const std::vector<Step> steps = {
      {"b", "a", attrs({{"w", 1}}), 0, attrs({{"w", 1}})},
      {"a", "b", attrs({{"w", 2}}), 1, attrs({{"w", 2}})},
      {"a", "b", {}, 0, attrs({{"w", 2}})},
      {"a", "b", attrs({{"w", 2.0}}), 1, attrs({{"w", 2.0}})},  // Int -> Float
      {"b", "a", attrs({{"c", "red"}}), 1, attrs({{"c", "red"}, {"w", 2.0}})},
  };
  std::uint64_t expected = rev;
  for (const Step& s : steps) {
    const std::size_t before = records(g).size();
    ASSERT_TRUE(g.add_edge_with_attrs(s.left, s.right, s.given).ok());
    expected += s.revision_step;
    EXPECT_EQ(g.revision(), expected);
    EXPECT_EQ(*g.edge_attrs("a", "b"), s.after);
    ASSERT_EQ(records(g).size(), before + 1);
    const auto ev = evidence(records(g).back());
    // The recorded count is the size of the map after the merge, not of the attributes given: the
    // third step gives none and records 1, the last gives one and records 2. A record is written
    // even when nothing changes.
    EXPECT_EQ(ev[1].second, std::to_string(s.after.size()));
    EXPECT_EQ(ev[2], (NamePair{"left_autocreated", "false"}));
    EXPECT_EQ(ev[3], (NamePair{"right_autocreated", "false"}));
  }
  EXPECT_EQ(g.edge_count(), 1u);
  expect_invariants(g);
}

TEST(GraphStoreInsertion, EmptyEdgeMapTakingValuesIsAChange) {
  Graph g = graph_of({{"a", "b"}});
  const auto rev = g.revision();
  ASSERT_TRUE(g.add_edge_with_attrs("a", "b", attrs({{"k", true}})).ok());
  EXPECT_EQ(g.revision(), rev + 1);
}

TEST(GraphStoreInsertion, ReservedPrefixRefuses) {
  const std::string prefix = "__vko_incompatible";
  struct Case {
    std::string key;
    bool refused;
  };
  // A key is refused when it begins with the whole prefix, exactly or with more text after it. One
  // character short, the prefix further in, or capitals do not match.
  const std::vector<Case> cases = {
      {prefix, true},
      {prefix + "_weight", true},
      {prefix.substr(0, 17), false},
      {"x" + prefix, false},
      {"__VKO_INCOMPATIBLE", false},
  };
  for (const Case& c : cases) {
    Graph g = strict_graph();
    const auto res = g.add_edge_with_attrs("a", "b", attrs({{"w", 1}, {c.key, 1}}));
    EXPECT_EQ(res.ok(), !c.refused) << c.key;
    ASSERT_EQ(records(g).size(), 1u);
    const DecisionRecord& rec = records(g)[0];
    if (c.refused) {
      EXPECT_EQ(res.error().message(),
                "operation `add_edge` failed closed: incompatible edge metadata");
      // The decision comes before any insertion, so a refused edge does not leave its endpoints
      // behind. The refusal itself is still recorded.
      EXPECT_EQ(g.node_count(), 0u);
      EXPECT_EQ(g.revision(), 0u);
      EXPECT_EQ(rec.incompatibility_probability, 1.0);
      EXPECT_EQ(rec.action, DecisionAction::fail_closed);
      EXPECT_EQ(evidence(rec),
                (std::vector<NamePair>{{"unknown_incompatible_feature", "true"}}));
    } else {
      EXPECT_EQ(g.edge_count(), 1u);
    }
  }
}

TEST(GraphStoreInsertion, LossMatrixRefusesSelfLoopOnly) {
  // 100/20/60: an edge compares 8 with 20, a self-loop 22 with 20.
  RuntimePolicy policy(CompatibilityMode::strict);
  policy.loss_matrix = {100.0, 20.0, 60.0};
  Graph g = Graph::with_runtime_policy(std::move(policy));
  ASSERT_TRUE(g.add_edge_with_attrs("a", "b", {}).ok());
  const auto rev = g.revision();
  const auto res = g.add_edge_with_attrs("c", "c", {});
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().operation, "add_edge");
  EXPECT_EQ(res.error().reason, "incompatible edge metadata");
  EXPECT_EQ(g.revision(), rev);
  EXPECT_EQ(g.node_count(), 2u);
  const DecisionRecord& rec = records(g).back();
  EXPECT_EQ(rec.incompatibility_probability, 0.22);
  // The action is full_validate, not fail_closed as for a reserved key, yet the caller gets the
  // same error and c is not created. The evidence value false shows that no reserved key was
  // involved.
  EXPECT_EQ(rec.action, DecisionAction::full_validate);
  EXPECT_EQ(evidence(rec), (std::vector<NamePair>{{"unknown_incompatible_feature", "false"}}));
}

// A self-loop has the higher probability, 0.22 in the strict tests above, which costs 22 against
// 25 there. With the hardened matrix the same figure gives 120 * 0.22 = 26.4 against 30.
TEST(GraphStoreInsertion, DefaultMatricesAcceptEveryPlainEdge) {
  for (auto mode : {CompatibilityMode::strict, CompatibilityMode::hardened}) {
    Graph g(mode);
    EXPECT_TRUE(g.add_edge_with_attrs("a", "b", {}).ok());
    EXPECT_TRUE(g.add_edge_with_attrs("a", "a", {}).ok());
  }
}

TEST(GraphStoreInsertion, EndpointPairsFollowByteOrder) {
  // Byte order, not numeric: "10" < "9"; a prefix sorts first.
  Graph g = graph_of({{"9", "10"}, {"abc", "ab"}});
  EXPECT_EQ(g.endpoint_pairs()[0], (IndexPair{1, 0}));
  EXPECT_EQ(g.endpoint_pairs()[1], (IndexPair{3, 2}));
  // Bytes compare unsigned: "\xc3\xa9" (é) sorts after "z".
  Graph h = graph_of({{"\xc3\xa9", "z"}});
  // The first byte of é is 0xc3, 195 unsigned and above the 122 of z. As a signed char it would be
  // negative and sort first, giving (0,1).
  EXPECT_EQ(h.endpoint_pairs()[0], (IndexPair{1, 0}));
}

TEST(GraphStoreInsertion, NodeInsertion) {
  Graph g = strict_graph();
  g.add_node_with_attrs("n", {});
  EXPECT_EQ(g.revision(), 1u);
  EXPECT_EQ(evidence(records(g).back()),
            (std::vector<NamePair>{{"node_preexisting", "false"}, {"attrs_count", "0"}}));
  EXPECT_EQ(records(g).back().incompatibility_probability, 0.0);
  EXPECT_EQ(records(g).back().operation.view(), "add_node");
  g.add_node_with_attrs("n", {});
  EXPECT_EQ(g.revision(), 1u);
  EXPECT_EQ(evidence(records(g).back())[0], (NamePair{"node_preexisting", "true"}));
  // The reserved prefix is refused on edges only; on a node it is an ordinary attribute. Adding it
  // changes the map, so the revision moves, while the identical call after it does not.
  g.add_node_with_attrs("n", attrs({{"__vko_incompatible", 1}}));
  EXPECT_EQ(g.revision(), 2u);
  g.add_node_with_attrs("n", attrs({{"__vko_incompatible", 1}}));
  EXPECT_EQ(g.revision(), 2u);
  EXPECT_EQ(evidence(records(g).back())[1], (NamePair{"attrs_count", "1"}));
  EXPECT_EQ(records(g).size(), 4u);
  // A new node that brings attributes is one change, not one per attribute.
  g.add_node_with_attrs("m", attrs({{"a", 1}, {"b", 2}}));
  EXPECT_EQ(g.revision(), 3u);
  EXPECT_EQ(g.node_attrs("m")->size(), 2u);
  expect_invariants(g);
}

TEST(GraphStoreConcurrency, ConcurrentReadersShareTheCache) {
  Graph g = strict_graph();
  for (int i = 0; i < 200; ++i)
    g.add_edge_with_attrs(std::to_string(i), std::to_string(i + 1), attrs({{"w", i}}));
  std::vector<std::thread> readers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    // The threads only query, and g is not altered while they run. They are joined before the
    // counter is read and before g and the counter, both captured by reference, go out of scope.
    readers.emplace_back([&] {
      for (int k = 0; k < 200; ++k) {
        if (!g.edge_weights_all_int("w")) ++wrong;
        // No edge has x, and the answer is still true: a missing attribute does not count as a
        // non-integer. Alternating the two names makes threads ask different questions of the
        // shared store at the same time.
        if (g.edge_weights_all_int(k % 2 ? "x" : "w") != true) ++wrong;
        if (g.edges_ordered_indices().size() != 200) ++wrong;
      }
    });
  }
  for (auto& th : readers) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace vko_classes::testing
