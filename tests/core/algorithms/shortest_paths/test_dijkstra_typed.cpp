// Integer-preserving, indexed, predecessor-collecting, early-exit and
// bidirectional Dijkstra kernels.
#include "sp_test_util.hpp"

namespace vko_algorithms::testing {
namespace {

// a -1- b -?- c: the second weight decides c's distance and flag.
TEST(TypedDijkstra, SecondWeightDecidesDistanceAndFlag) {
  struct Case {
    const char* name;
    // An empty w stands for an edge without a weight. The "missing" case expects it to be priced
    // 1, so c lands at 1 + 1 = 2.0 and the flag stays set.
    std::optional<RoveVazir> w;
    double dist;
    bool integral;
  };
  // The price and the flag are judged separately. Text "2" is priced 2 yet clears the flag, since
  // only the value's type counts. true is priced 1 and keeps the flag. Int -5 is not added as -5:
  // it is priced 1, giving 1 + 1 = 2.0, and clears the flag although it is an Int.
  const Case cases[] = {
      {"int 2", RoveVazir(2), 3.0, true},
      {"float 2.0", RoveVazir(2.0), 3.0, false},
      {"text 2", RoveVazir("2"), 3.0, false},
      {"missing", std::nullopt, 2.0, true},
      {"true", RoveVazir(true), 2.0, true},
      {"int -5", RoveVazir(-5), 2.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first edge stays Int 1 in all cases, so the rows for a and b are constant and a
    // difference can only come from the second weight.
    std::vector<E> edges{{"a", "b", 1}, {"b", "c", c.w}};
    // Rows are compared as a list, so this also pins their order: nearest node first, starting
    // with the source, which has no predecessor.
    const std::vector<TypedRow> want{
        {"a", 0.0, true, std::nullopt}, {"b", 1.0, true, "a"}, {"c", c.dist, c.integral, "b"}};
    EXPECT_EQ(single_source_dijkstra_path_length_typed_with_pred(ugraph(edges), "a", "weight", {}),
              want);
    DiGraph d = dgraph(edges);
    EXPECT_EQ(single_source_dijkstra_path_length_typed_with_pred_directed(d, "a", "weight", {}),
              want);
    // The result is an optional, so comparing it with a plain pair also fails if the search finds
    // nothing.
    EXPECT_EQ(dijkstra_path_length_typed_directed(d, "a", "c", "weight"),
              (std::pair<double, bool>{c.dist, c.integral}));
    // path to target: the flag covers the path's edges.
    for (const auto& r : {dijkstra_path_to_target(ugraph(edges), "a", "c", "weight"),
                          dijkstra_path_to_target_directed(d, "a", "c", "weight")}) {
      // ASSERT leaves the test here on an empty result, before the lines below dereference it.
      ASSERT_TRUE(r);
      EXPECT_EQ(r->distance, c.dist);
      EXPECT_EQ(r->path, (Strings{"a", "b", "c"}));
      EXPECT_EQ(r->all_integer, c.integral);
    }
  }
}

TEST(TypedDijkstra, CutoffsUnknownNodesAndSingleTarget) {
  // s -1- a -1- b -1- c
  std::vector<E> edges{{"s", "a", 1}, {"a", "b", 1}, {"b", "c", 1}};
  // x has no edges but is a known node. It separates "known, reaches nothing" (one row for itself)
  // from the unknown "zz" (no rows at all).
  Graph g = ugraph(edges, {"x"});
  DiGraph d = dgraph(edges, {"x"});
  auto names = [](const std::vector<TypedRow>& rows) {
    Strings out;
    for (const auto& r : rows) out.push_back(r.node);
    return out;
  };
  // The cutoff is inclusive. The distances are s 0, a 1, b 2 and c 3, so with 2.0 the node exactly
  // at the bound stays and c is dropped.
  EXPECT_EQ(names(single_source_dijkstra_path_length_typed_with_pred(g, "s", "weight", 2.0)),
            (Strings{"s", "a", "b"}));
  EXPECT_EQ(names(single_source_dijkstra_path_length_typed_with_pred_directed(d, "s", "weight",
                                                                              2.0)),
            (Strings{"s", "a", "b"}));
  // The source is reported even when its distance 0 already exceeds a negative cutoff.
  EXPECT_EQ(names(single_source_dijkstra_path_length_typed_with_pred(g, "s", "weight", -1.0)),
            (Strings{"s"}));
  EXPECT_EQ(single_source_dijkstra_path_length_typed_with_pred(g, "x", "weight", {}),
            (std::vector<TypedRow>{{"x", 0.0, true, std::nullopt}}));
  EXPECT_TRUE(single_source_dijkstra_path_length_typed_with_pred(g, "zz", "weight", {}).empty());
  EXPECT_TRUE(
      single_target_dijkstra_path_length_typed_with_pred_directed(d, "zz", "weight", {}).empty());
  EXPECT_FALSE(dijkstra_path_length_typed_directed(d, "zz", "c", "weight"));
  // All arcs lead away from s, so c cannot reach it. The result is the same empty optional as for
  // the unknown node above, so a caller cannot tell the two apart.
  EXPECT_FALSE(dijkstra_path_length_typed_directed(d, "c", "s", "weight"));
  EXPECT_EQ(dijkstra_path_length_typed_directed(d, "c", "c", "weight"),
            (std::pair<double, bool>{0.0, true}));

  // a -> b -> t with Int weights 1 and 2: rows towards t.
  DiGraph t = dgraph({{"a", "b", 1}, {"b", "t", 2}});
  // The search starts at t and walks the arcs backwards, so the predecessor column names the next
  // hop towards t, not the node before. a gets 2 + 1 = 3 and names b.
  EXPECT_EQ(single_target_dijkstra_path_length_typed_with_pred_directed(t, "t", "weight", {}),
            (std::vector<TypedRow>{{"t", 0.0, true, std::nullopt},
                                   {"b", 2.0, true, "t"},
                                   {"a", 3.0, true, "b"}}));
  // Again inclusive: t at 0 and b at exactly 2 remain, a at 3 goes.
  EXPECT_EQ(
      single_target_dijkstra_path_length_typed_with_pred_directed(t, "t", "weight", 2.0).size(),
      2u);
}

TEST(TypedDijkstra, FloatOnFinalPathClearsTheFlagOnlyThere) {
  // s -1- a -1.0- b ; s -2- c : b's flag false, c's true.
  Graph g = ugraph({{"s", "a", 1}, {"a", "b", 1.0}, {"s", "c", 2}});
  auto rows = single_source_dijkstra_path_length_typed_with_pred(g, "s", "weight", {});
  // Without the size check the loop below would pass on an empty or shortened result.
  ASSERT_EQ(rows.size(), 4u);
  // The flag belongs to the path of the row's own node. The 1.0 edge lies on the way to b alone,
  // so a, which sits before it, and c, on another branch, keep theirs.
  for (const auto& r : rows) EXPECT_EQ(r.integral, r.node != "b") << r.node;
}

TEST(IndexedDijkstra, DenseResultAndCompressedRows) {
  // 0:s -1- 1:a -2- 2:b      3:x isolated
  Graph g = ugraph({{"s", "a", 1}, {"a", "b", 2}}, {});
  // x is added after the edges so that it takes index 3 and s, a, b keep 0, 1, 2. The index-based
  // expectations below rely on this numbering.
  g.add_node_with_attrs("x", {});
  auto full = single_source_dijkstra_indexed_full(g, "s", "weight");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->settled_order, (std::vector<std::uint32_t>{0, 1, 2}));
  // The arrays have an entry per node, reached or not. The unreached x holds kInf here, and 0 in
  // integral, while settled_order leaves it out.
  EXPECT_EQ(full->distance, (std::vector<double>{0, 1, 3, kInf}));
  // The source and an unreached node both hold kNoNode, so this array alone does not tell them
  // apart. Distance does: 0 against kInf.
  EXPECT_EQ(full->predecessor, (std::vector<std::uint32_t>{kNoNode, 0, 1, kNoNode}));
  EXPECT_EQ(full->integral, (std::vector<std::uint8_t>{1, 1, 1, 0}));
  EXPECT_EQ(full->source, 0u);
  EXPECT_FALSE(single_source_dijkstra_indexed_full(g, "zz", "weight"));

  auto iso = single_source_dijkstra_indexed_full(g, "x", "weight");
  ASSERT_TRUE(iso);
  EXPECT_EQ(iso->settled_order, (std::vector<std::uint32_t>{3}));

  DiGraph d = dgraph({{"s", "a", 1}, {"a", "b", 2}});
  auto dfull = single_source_dijkstra_indexed_full_directed(d, "b", "weight");
  ASSERT_TRUE(dfull);
  // b is index 2 and has no outgoing arc, so the directed search settles just the source.
  EXPECT_EQ(dfull->settled_order, (std::vector<std::uint32_t>{2}));

  // The compressed rows of the undirected store: row order, both directions.
  WeightedRows rows = WeightedRows::undirected(g, "weight", WeightRule::dijkstra);
  auto v = rows.view();
  // Row i spans offsets[i] up to, but not including, offsets[i + 1]. Row 1 (a) is 1..3, which
  // selects targets 0 and 2 with weights 1 and 2. Row 3 (x) is 4..4, an empty row that still needs
  // its offset.
  EXPECT_EQ(std::vector<std::uint64_t>(v.offsets.begin(), v.offsets.end()),
            (std::vector<std::uint64_t>{0, 1, 3, 4, 4}));
  // Both edges appear twice, once in the row of either endpoint, hence four entries for two edges.
  EXPECT_EQ(std::vector<std::uint32_t>(v.targets.begin(), v.targets.end()),
            (std::vector<std::uint32_t>{1, 0, 2, 1}));
  EXPECT_EQ(std::vector<double>(v.weights.begin(), v.weights.end()),
            (std::vector<double>{1, 1, 2, 2}));
}

TEST(IndexedDijkstra, ToleranceAgainstExactPredecessors) {
  // s -0.1- a -0.2- t and s -0.3- t: 0.1 + 0.2 != 0.3 as floats, but within 1e-12.
  std::vector<E> edges{{"s", "a", 0.1}, {"a", "t", 0.2}, {"s", "t", 0.3}};
  Graph g = ugraph(edges);
  auto typed = single_source_dijkstra_path_length_typed_with_pred(g, "s", "weight", {});
  ASSERT_EQ(typed.size(), 3u);
  EXPECT_EQ(typed[2].node, "t");
  EXPECT_EQ(typed[2].predecessor, "s");  // first found keeps it
  // This kernel collects all predecessors that tie, and a tie means equal doubles. The way through
  // a sums to slightly more than 0.3, so a is not listed. With a 1e-12 tolerance the list would be
  // s and a.
  auto exact = dijkstra_predecessor_and_distance(g, "s", "weight", {});
  ASSERT_EQ(exact.predecessors.size(), 3u);
  EXPECT_EQ(exact.predecessors[2], (std::pair<std::string, Strings>{"t", {"s"}}));
}

TEST(DijkstraPredecessorAndDistance, CasesOnBothStoreKinds) {
  struct Case {
    const char* name;
    std::vector<E> edges;
    std::optional<double> cutoff;
    // Lists of pairs, not maps, so the order of the nodes and the order inside each predecessor
    // list are both part of the expectation.
    std::vector<std::pair<std::string, Strings>> preds;
    std::vector<TypedDistanceRow> dist;
  };
  // In "cutoff 2", c would lie at 3 and is missing from both lists, not present with an empty
  // entry. In "zero self-loop", 1.5 + 0 equals a's own distance, so the loop counts as a tie and
  // adds a after s.
  const Case cases[] = {
      // s-a, s-b, a-t, b-t unit weights: t has both a and b, in settle order.
      {"diamond",
       {{"s", "a", 1}, {"s", "b", 1}, {"a", "t", 1}, {"b", "t", 1}},
       std::nullopt,
       {{"s", {}}, {"a", {"s"}}, {"b", {"s"}}, {"t", {"a", "b"}}},
       {{"s", 0, true}, {"a", 1, true}, {"b", 1, true}, {"t", 2, true}}},
      {"cutoff 2",
       {{"s", "a", 1}, {"a", "b", 1}, {"b", "c", 1}},
       2.0,
       {{"s", {}}, {"a", {"s"}}, {"b", {"a"}}},
       {{"s", 0, true}, {"a", 1, true}, {"b", 2, true}}},
      // a zero-weight self-loop lists the node as its own predecessor.
      {"zero self-loop",
       {{"s", "a", 1.5}, {"a", "a", 0}},
       std::nullopt,
       {{"s", {}}, {"a", {"s", "a"}}},
       {{"s", 0, true}, {"a", 1.5, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto u = dijkstra_predecessor_and_distance(ugraph(c.edges), "s", "weight", c.cutoff);
    auto d = dijkstra_predecessor_and_distance_directed(dgraph(c.edges), "s", "weight", c.cutoff);
    // Both stores can share one expectation because the edges are written pointing away from s.
    for (const auto* r : {&u, &d}) {
      EXPECT_EQ(r->predecessors, c.preds);
      EXPECT_EQ(r->distances, c.dist);
    }
  }
  auto none = dijkstra_predecessor_and_distance(ugraph({{"a", "b"}}), "zz", "weight", {});
  EXPECT_TRUE(none.predecessors.empty());
  EXPECT_TRUE(none.distances.empty());
}

TEST(DijkstraPathToTarget, EdgeCasesAndWitness) {
  Graph g = ugraph({{"a", "a", 5}, {"a", "b", 2}, {"c", "d", 1}});
  // The collector has to exist before the searches run, because the count checked below includes
  // the ones made from here on.
  CollectWitnesses collect;
  auto same = dijkstra_path_to_target(g, "a", "a", "weight");
  ASSERT_TRUE(same);
  // The self-loop of weight 5 plays no part when source and target are the same: the path is the
  // single node at distance 0.
  EXPECT_EQ(same->distance, 0.0);
  EXPECT_EQ(same->path, (Strings{"a"}));
  EXPECT_TRUE(same->all_integer);
  EXPECT_FALSE(dijkstra_path_to_target(g, "a", "d", "weight"));
  EXPECT_FALSE(dijkstra_path_to_target(g, "a", "zz", "weight"));
  auto ab = dijkstra_path_to_target(g, "a", "b", "weight");
  ASSERT_TRUE(ab);
  auto filed = collect.take();
  // Four searches, four witnesses. The two that found nothing, one of them for an unknown target,
  // filed theirs as well.
  ASSERT_EQ(filed.size(), 4u);
  // One decision per settled node, the target included: a, b.
  vko_cgse::WitnessSink expect(vko_cgse::TieBreakPolicy::Kind::weight_then_insertion_order);
  expect.record_decision("a", "finalized");
  expect.record_decision("b", "finalized");
  // Index 3 is the a to b search, the last of the four. The digest is compared with one built by
  // hand from the same decisions, so their order and wording matter too.
  EXPECT_EQ(filed[3].observed_count, 2u);
  EXPECT_EQ(filed[3].decision_path_hash, expect.digest());

  DiGraph d = dgraph({{"a", "b", 2}});
  EXPECT_FALSE(dijkstra_path_to_target_directed(d, "b", "a", "weight"));
  // The count is 1, not 5, so the earlier take() emptied the collector. It also shows that a
  // directed search without a path files a witness.
  EXPECT_EQ(collect.take().size(), 1u);
}

TEST(BidirectionalDijkstra, Cases) {
  using Kind = BidirectionalDijkstraOutcome::Kind;
  struct Case {
    const char* name;
    std::vector<E> edges;
    std::string s, t;
    // Two kinds, since a search against the arcs succeeds on the undirected store and ends in
    // NoPath on the directed one.
    Kind kind_u, kind_d;
    Strings path;
    double dist;
    bool all_int;
  };
  // An unknown node is reported before equal keys are considered, so "zz" to "zz" is NodeMissing
  // and not a path of length 0. Text parses as a number but clears the flag: 2.5 + 1 = 3.5, false.
  const Case cases[] = {
      {"same node with self-loop", {{"a", "a", 3}}, "a", "a", Kind::Found, Kind::Found, {"a"}, 0,
       true},
      {"missing", {{"a", "b", 1}}, "a", "zz", Kind::NodeMissing, Kind::NodeMissing, {}, 0, true},
      {"missing equal keys", {{"a", "b", 1}}, "zz", "zz", Kind::NodeMissing, Kind::NodeMissing,
       {}, 0, true},
      {"only target to source", {{"t", "s", 1}}, "s", "t", Kind::Found, Kind::NoPath, {"s", "t"},
       1, true},
      {"int weights", {{"a", "b", 1}, {"b", "c", 2}}, "a", "c", Kind::Found, Kind::Found,
       {"a", "b", "c"}, 3, true},
      {"float weight", {{"a", "b", 1}, {"b", "c", 2.0}}, "a", "c", Kind::Found, Kind::Found,
       {"a", "b", "c"}, 3, false},
      {"missing weight", {{"a", "b", 1}, {"b", "c"}}, "a", "c", Kind::Found, Kind::Found,
       {"a", "b", "c"}, 2, true},
      {"text weight", {{"a", "b", "2.5"}, {"b", "c", 1}}, "a", "c", Kind::Found, Kind::Found,
       {"a", "b", "c"}, 3.5, false},
      // a negative Int reads 1 but still counts as an integer here.
      {"negative int", {{"a", "b", -4}, {"b", "c", 1}}, "a", "c", Kind::Found, Kind::Found,
       {"a", "b", "c"}, 2, true},
      {"path s-x-t", {{"s", "x", 1}, {"x", "t", 1}}, "s", "t", Kind::Found, Kind::Found,
       {"s", "x", "t"}, 2, true},
      {"no connection", {{"a", "b", 1}, {"c", "d", 1}}, "a", "d", Kind::NoPath, Kind::NoPath, {},
       0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto u = bidirectional_dijkstra_undirected(ugraph(c.edges), c.s, c.t, "weight");
    auto d = bidirectional_dijkstra_directed(dgraph(c.edges), c.s, c.t, "weight");
    EXPECT_EQ(u.kind, c.kind_u);
    EXPECT_EQ(d.kind, c.kind_d);
    for (const auto* r : {&u, &d}) {
      // Path, distance and flag are compared for found results alone, so the {}, 0, true in the
      // other rows are fillers that nothing checks.
      if (r->kind != Kind::Found) continue;
      EXPECT_EQ(r->path, c.path);
      EXPECT_EQ(r->distance, c.dist);
      EXPECT_EQ(r->all_int, c.all_int);
    }
  }
}

}  // namespace
}  // namespace vko_algorithms::testing
