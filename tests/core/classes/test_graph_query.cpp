// Graph store: attributes, defaults, scans, queries, edge orders, snapshots,
// row orders and induced subgraphs.
#include <random>

#include "test_graph_util.hpp"

namespace vko_classes::testing {
namespace {

// ---------------------------------------------------------------------------
// Attributes

TEST(GraphAttributes, ReplaceComparesBeforeWriting) {
  Graph g = graph_of({{"a", "b"}});
  const auto rev = g.revision();
  EXPECT_TRUE(g.replace_edge_attrs("b", "a", attrs({{"w", 1}})));
  EXPECT_EQ(g.revision(), rev + 1);
  // Same edge with the ends swapped and an equal map: true says the edge exists, not that
  // something changed, so the revision stays put.
  EXPECT_TRUE(g.replace_edge_attrs("a", "b", attrs({{"w", 1}})));
  EXPECT_EQ(g.revision(), rev + 1);
  EXPECT_EQ(*g.edge_attrs("b", "a"), attrs({{"w", 1}}));
  // NaN never equals itself, so pushing it again counts as a change.
  EXPECT_TRUE(g.replace_edge_attrs("a", "b", attrs({{"w", std::nan("")}})));
  EXPECT_TRUE(g.replace_edge_attrs("a", "b", attrs({{"w", std::nan("")}})));
  // One step for the first map and one for each NaN write make three; the equal write in between
  // added none.
  EXPECT_EQ(g.revision(), rev + 3);

  // False is kept for a missing node or edge.
  EXPECT_FALSE(g.replace_edge_attrs("a", "zz", {}));
  EXPECT_FALSE(g.replace_node_attrs("zz", attrs({{"k", 1}})));
  g.add_node_with_attrs("c", {});
  const auto rev2 = g.revision();
  // Both nodes exist here but no edge joins them, which is refused just like an unknown name and
  // leaves the revision alone.
  EXPECT_FALSE(g.replace_edge_attrs("a", "c", attrs({{"k", 1}})));
  // Replacing an empty map with an empty map succeeds without a step, so the revision still equals
  // rev2 below.
  EXPECT_TRUE(g.replace_node_attrs("c", {}));
  EXPECT_EQ(g.revision(), rev2);
  EXPECT_TRUE(g.replace_node_attrs("c", attrs({{"k", 1}})));
  EXPECT_EQ(g.revision(), rev2 + 1);
  EXPECT_EQ(g.node_attrs("zz"), nullptr);
  EXPECT_EQ(g.edge_attrs("a", "c"), nullptr);
  EXPECT_EQ(records(g).size(), 2u);  // replacements record nothing
}

TEST(GraphAttributes, NodeDefaults) {
  Graph g = strict_graph();
  g.add_node_with_attrs("p", {});
  g.add_node_with_attrs("q", attrs({{"color", "blue"}}));
  const auto rev = g.revision();
  const AttrMap defaults = attrs({{"color", "red"}, {"size", 1}});
  // Defaults fill in absent keys and leave present ones alone: p gains color and size, q keeps
  // blue and gains size. That is 2 + 1 = 3 values, the count in the evidence, while the revision
  // moves by one for the whole call.
  EXPECT_TRUE(g.apply_node_defaults(defaults));
  EXPECT_EQ(*g.node_attrs("p"), attrs({{"color", "red"}, {"size", 1}}));
  EXPECT_EQ(*g.node_attrs("q"), attrs({{"color", "blue"}, {"size", 1}}));
  EXPECT_EQ(g.revision(), rev + 1);
  const DecisionRecord& rec = records(g).back();
  EXPECT_EQ(rec.operation.view(), "apply_node_defaults");
  EXPECT_EQ(evidence(rec), (std::vector<NamePair>{{"defaults_applied", "3"}}));
  EXPECT_EQ(rec.evidence[0].log_likelihood_ratio, 0.0);

  const auto recs = records(g).size();
  // Every key is now present, so a second pass changes nothing and returns false. An empty default
  // map ends the same way, and neither call may add a record or a revision step.
  EXPECT_FALSE(g.apply_node_defaults(defaults));
  EXPECT_FALSE(g.apply_node_defaults({}));
  EXPECT_EQ(g.revision(), rev + 1);
  EXPECT_EQ(records(g).size(), recs);
}

TEST(GraphAttributes, EdgeDefaults) {
  Graph g = strict_graph();
  g.add_node_with_attrs("lonely", {});
  // The graph has a node but no edge, so there is nothing to fill and the call reports no change.
  EXPECT_FALSE(g.apply_edge_defaults(attrs({{"w", 1}})));
  g.add_edge_with_attrs("a", "b", {});
  g.add_edge_with_attrs("b", "c", attrs({{"w", 5}}));
  // The edge a-b lacks w and takes the default; b-c keeps its 5. Hence the count of one below.
  EXPECT_TRUE(g.apply_edge_defaults(attrs({{"w", 1}})));
  EXPECT_EQ(*g.edge_attrs("a", "b"), attrs({{"w", 1}}));
  EXPECT_EQ(*g.edge_attrs("b", "c"), attrs({{"w", 5}}));
  EXPECT_EQ(records(g).back().operation.view(), "apply_edge_defaults");
  EXPECT_EQ(evidence(records(g).back())[0].second, "1");
}

TEST(GraphAttributes, IntegerWeightScanAndCache) {
  Graph g = strict_graph();
  EXPECT_TRUE(g.edge_weights_all_int("w"));  // no edges
  g.add_edge_with_attrs("a", "b", attrs({{"w", 1}}));
  // This edge has no w at all. An absent key does not count against the scan, so "w" still passes,
  // and so does a key that no edge carries. The text value does make the scalar check fail.
  g.add_edge_with_attrs("b", "c", attrs({{"x", "text"}}));
  EXPECT_TRUE(g.edge_weights_all_int("w"));
  EXPECT_TRUE(g.edge_weights_all_int("missing"));
  EXPECT_TRUE(g.int_weight_cache_filled());
  EXPECT_FALSE(g.all_edge_attr_values_scalar());

  // Each of these values looks like one but is stored as a double, a bool or a string, and the
  // scan accepts stored integers alone.
  for (const RoveVazir& bad : {RoveVazir(1.0), RoveVazir(true), RoveVazir("1")}) {
    Graph h = graph_of({{"a", "b"}});
    h.add_edge_with_attrs("c", "d", attrs({{"w", 3}}));
    EXPECT_TRUE(h.edge_weights_all_int("w"));
    h.add_edge_with_attrs("e", "f", attrs({{"w", bad}}));  // revision moves: recomputed
    EXPECT_FALSE(h.edge_weights_all_int("w"));
    // The cached false must not outlive the edge that caused it: once e-f is gone, the remaining
    // weights pass again.
    EXPECT_TRUE(h.remove_edge("e", "f"));
    EXPECT_TRUE(h.edge_weights_all_int("w"));
  }

  Graph s = graph_of({{"a", "b"}});
  // An edge without attributes passes, as nothing on it breaks the rule. Bool, float and int
  // values pass too, but a nested map, even an empty one, does not.
  EXPECT_TRUE(s.all_edge_attr_values_scalar());
  s.replace_edge_attrs("a", "b", attrs({{"b", true}, {"f", 1.5}, {"i", 2}}));
  EXPECT_TRUE(s.all_edge_attr_values_scalar());
  s.replace_edge_attrs("a", "b", attrs({{"m", AttrMap{}}}));
  EXPECT_FALSE(s.all_edge_attr_values_scalar());
}

// ---------------------------------------------------------------------------
// Queries

TEST(GraphQueries, NeighboursAndDegrees) {
  // A self-loop puts x once in its own row but counts twice in its degree: two neighbours, degree
  // 2 + 1 = 3.
  Graph g = graph_of({{"x", "x"}, {"x", "y"}});
  EXPECT_EQ(*g.neighbors("x"), (std::vector<std::string_view>{"x", "y"}));
  EXPECT_EQ(g.neighbor_count("x"), 2u);
  EXPECT_EQ(g.degree("x"), 3u);
  EXPECT_EQ(g.degree("y"), 1u);
  EXPECT_EQ(g.degree_by_index(0), 3u);
  // Out-of-range indices and unknown names give a count of zero, while the neighbour lists return
  // an empty optional, so a caller can tell a missing node from an isolated one.
  EXPECT_EQ(g.degree_by_index(7), 0u);
  EXPECT_FALSE(g.neighbors("zz"));
  EXPECT_FALSE(g.neighbors_iter("zz"));
  EXPECT_EQ(g.neighbor_count("zz"), 0u);
  EXPECT_EQ(g.degree("zz"), 0u);
  EXPECT_TRUE(g.has_edge("y", "x"));
  EXPECT_TRUE(g.has_edge("x", "x"));
  EXPECT_FALSE(g.has_edge("y", "y"));
  EXPECT_FALSE(g.has_edge("x", "zz"));

  // With a loop as the sole edge, the ordered walk must still list it, and list it once, although
  // both ends are the same node.
  Graph lone = graph_of({{"x", "x"}});
  EXPECT_EQ(*lone.neighbors("x"), (std::vector<std::string_view>{"x"}));
  EXPECT_EQ(lone.neighbor_count("x"), 1u);
  EXPECT_EQ(lone.degree("x"), 2u);
  const auto snap = lone.edges_ordered();
  ASSERT_EQ(snap.size(), 1u);
  EXPECT_EQ(snap[0].left, "x");
  EXPECT_EQ(snap[0].right, "x");
}

TEST(GraphQueries, NeighbourIterator) {
  // The repeated h-b edge adds no second entry, so three neighbours remain, in the order they were
  // first joined.
  Graph g = graph_of({{"h", "a"}, {"h", "b"}, {"h", "c"}, {"h", "b"}});
  auto it = *g.neighbors_iter("h");
  EXPECT_EQ(it.remaining(), 3u);
  EXPECT_EQ(it.next(), "a");
  // After a has been read, skipping one drops b and leaves c for collect.
  it.skip(1);
  EXPECT_EQ(it.remaining(), 1u);
  EXPECT_EQ(it.collect(), (std::vector<std::string_view>{"c"}));
  EXPECT_FALSE(it.next());
  // Skipping more items than remain must be harmless, even on an iterator that is already used up.
  it.skip(5);
  auto set = g.neighbors_iter("h")->collect_set();
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.contains("b"));
}

// Reference order walks nodes in insertion order and lists each edge at its earlier endpoint,
// following that node's row. In the triangle the nodes are b, a, c: b's row gives b-a and b-c,
// then a's row gives a-c. Storage order instead follows edge insertion, and its names appear in
// alphabetical order within a pair.
TEST(GraphQueries, ReferenceEdgeOrder) {
  struct Case {
    const char* name;
    std::vector<NamePair> edges;
    std::vector<NamePair> reference;
    std::vector<NamePair> storage;
  };
  const std::vector<Case> cases = {
      {"triangle",
       {{"b", "a"}, {"a", "c"}, {"c", "b"}},
       {{"b", "a"}, {"b", "c"}, {"a", "c"}},
       {{"a", "b"}, {"a", "c"}, {"b", "c"}}},
      {"loop in row",
       {{"p", "q"}, {"p", "p"}, {"q", "q"}, {"r", "p"}},
       {{"p", "q"}, {"p", "p"}, {"p", "r"}, {"q", "q"}},
       {{"p", "q"}, {"p", "p"}, {"q", "q"}, {"p", "r"}}},
      {"empty", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g = graph_of(c.edges);
    EXPECT_EQ(reference_order(g), c.reference);
    EXPECT_EQ(storage_order(g), c.storage);
    std::vector<NamePair> borrowed;
    // The borrowed and index forms must produce the same sequence as the owning one, so callers
    // can switch between them.
    for (const auto& e : g.edges_ordered_borrowed()) borrowed.emplace_back(e.left, e.right);
    EXPECT_EQ(borrowed, c.reference);
    std::vector<NamePair> by_index;
    for (const auto& [u, v] : g.edges_ordered_indices())
      by_index.emplace_back(g.node_name(u), g.node_name(v));
    EXPECT_EQ(by_index, c.reference);
  }
}

TEST(GraphQueries, ReferenceOrderAfterRemovalFollowsRows) {
  // Storage order has (c,e) in the freed slot; the rows still say (c,d) first.
  Graph g = graph_of({{"a", "b"}, {"c", "d"}, {"c", "e"}});
  // The freed slot 0 takes the last edge, c-e, while c-d stays in slot 1.
  ASSERT_TRUE(g.remove_edge("a", "b"));
  EXPECT_EQ(storage_order(g), (std::vector<NamePair>{{"c", "e"}, {"c", "d"}}));
  EXPECT_EQ(reference_order(g), (std::vector<NamePair>{{"c", "d"}, {"c", "e"}}));
}

TEST(GraphQueries, ReferenceOrderCarriesAttributes) {
  Graph g = strict_graph();
  g.add_edge_with_attrs("u", "v", attrs({{"w", 2}}));
  const auto edges = g.edges_ordered();
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].attrs, attrs({{"w", 2}}));
  // A borrowed entry gives a storage position instead of a copied map, and that position leads
  // back to the attributes.
  EXPECT_EQ(*g.edge_attrs_at(g.edges_ordered_borrowed()[0].position), attrs({{"w", 2}}));
}

TEST(GraphQueries, ReferenceOrderOracleOnRandomGraphs) {
  // Independent oracle: sort edges by (position of first endpoint in node
  // order, position of the other endpoint in that endpoint's row).
  // Odd rounds also remove a node (the store renumbers), and half the rounds
  // start from a store built from int pairs (keys filed on demand).
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<NamePair> edges;
    std::uniform_int_distribution<int> pick(0, 14);
    std::vector<IndexPair> int_pairs;
    for (int i = 0; i < 40; ++i) {
      const int a = pick(rng), b = pick(rng);
      edges.emplace_back("v" + std::to_string(a), "v" + std::to_string(b));
      // Pairs are put smaller index first and repeats dropped, so that the int store gets each
      // edge once.
      const IndexPair p{static_cast<NodeIndex>(std::min(a, b)), static_cast<NodeIndex>(std::max(a, b))};
      if (std::find(int_pairs.begin(), int_pairs.end(), p) == int_pairs.end()) int_pairs.push_back(p);
    }
    // Rounds 2, 3, 6, 7 and so on use the int store. Together with the odd-round node removal this
    // covers all four combinations.
    const bool int_store = round % 4 >= 2;
    Graph g = int_store ? Graph::with_int_edges(vko_runtime::CompatibilityMode::strict, 15, int_pairs)
                             : graph_of(edges);
    if (int_store) {
      // The decimal names go at the tail of the list because the removals below draw from its last
      // fifteen entries.
      for (const auto& [a, b] : int_pairs) edges.emplace_back(std::to_string(a), std::to_string(b));
    }
    for (int i = 0; i < 5; ++i) {
      const auto& e = edges[edges.size() - 1 - static_cast<std::size_t>(pick(rng))];
      // The same edge may be drawn twice, or a name may be absent from this store, so the result
      // is deliberately not checked.
      g.remove_edge(e.first, e.second);
    }
    if (round % 2 == 1) { EXPECT_TRUE(g.remove_node(int_store ? "3" : "v3")); }
    expect_invariants(g);
    std::vector<std::tuple<std::size_t, std::size_t, IndexPair>> keyed;
    for (const auto& entry : g.edge_map().values_container()) {
      const auto [a, b] = entry.first;  // a <= b: a comes first in node order
      // Removals renumber nodes and rearrange rows, so the position is read from the current row,
      // not from the insertion list.
      const auto& row = g.adjacency()[a];
      const auto at = std::find(row.begin(), row.end(), b) - row.begin();
      keyed.emplace_back(a, at, IndexPair{a, b});
    }
    // A neighbour occurs once in a row, so the first two fields already decide the order and the
    // index pair is just carried along.
    std::sort(keyed.begin(), keyed.end());
    std::vector<IndexPair> expected;
    for (const auto& k : keyed) expected.push_back(std::get<2>(k));
    EXPECT_EQ(g.edges_ordered_indices(), expected);
    // The borrowed walk visits the same pairs, each with the storage
    // position that holds its key.
    const auto borrowed = g.edges_ordered_borrowed();
    ASSERT_EQ(borrowed.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(g.edge_map().values_container()[borrowed[k].position].first, expected[k]);
      EXPECT_EQ(borrowed[k].left, g.node_name(expected[k].first));
      EXPECT_EQ(borrowed[k].right, g.node_name(expected[k].second));
    }
  }
}

TEST(GraphQueries, Snapshot) {
  const Graph empty = strict_graph();
  const GraphSnapshot e = empty.snapshot();
  EXPECT_TRUE(e.nodes.empty());
  EXPECT_TRUE(e.edges.empty());
  EXPECT_TRUE(e.node_attrs.empty());

  Graph g(CompatibilityMode::hardened);
  g.add_edge_with_attrs("b", "a", attrs({{"w", 1}}));
  // The node b already exists, so it gains attributes but keeps its first place in the node order.
  g.add_node_with_attrs("b", attrs({{"k", 1}}));
  g.add_node_with_attrs("Z", attrs({{"k", 2}}));
  const GraphSnapshot s = g.snapshot();
  EXPECT_EQ(s.nodes, (std::vector<std::string>{"b", "a", "Z"}));
  ASSERT_EQ(s.edges.size(), 1u);
  // The left end is b, the earlier node, although a sorts first by name.
  EXPECT_EQ(s.edges[0].left, "b");
  EXPECT_EQ(s.edges[0].attrs, attrs({{"w", 1}}));
  // Nodes without attributes are left out, so a is missing and just b and Z remain.
  ASSERT_EQ(s.node_attrs.size(), 2u);
  EXPECT_EQ(s.node_attrs.begin()->first, "Z");  // byte order
  EXPECT_EQ(s.node_attrs.count("a"), 0u);
  EXPECT_EQ(s.mode, CompatibilityMode::hardened);
}

TEST(GraphQueries, IntegerNameTests) {
  struct Case {
    std::vector<std::string> names;
    bool contiguous;
  };
  // A name passes when it is exactly the decimal form of its position, so a gap, a leading zero, a
  // sign or an empty name fails. With no nodes the test holds trivially.
  const std::vector<Case> cases = {
      {{}, true},
      {{"0", "1", "2"}, true},
      {{"0", "2"}, false},
      {{"0", "01"}, false},
      {{"+0"}, false},
      {{"00"}, false},
      {{""}, false},
      {{"0", "1", "x"}, false},
  };
  for (const Case& c : cases) {
    Graph g = strict_graph();
    g.extend_nodes_unrecorded(c.names);
    EXPECT_EQ(g.nodes_are_contiguous_int_prefix(), c.contiguous) << ::testing::PrintToString(c.names);
  }
  Graph g = strict_graph();
  // "5" sits at index 5 and matches. "05" sits at index 6, so it fails both as a spelling and as a
  // value.
  g.extend_nodes_unrecorded(std::vector<std::string>{"a", "b", "c", "d", "e", "5", "05"});
  EXPECT_TRUE(g.node_index_matches_int(5));
  EXPECT_FALSE(g.node_index_matches_int(6));
  EXPECT_FALSE(g.node_index_matches_int(0));
  // Index 7 is one past the end, and the next line tries the largest possible index, where a
  // bounds check written as index + 1 would wrap to zero.
  EXPECT_FALSE(g.node_index_matches_int(7));
  EXPECT_FALSE(g.node_index_matches_int(~std::size_t{0}));
}

// ---------------------------------------------------------------------------
// Row orders and induced subgraphs

TEST(GraphRowOrders, ApplyRowOrders) {
  Graph g = graph_of({{"a", "b"}, {"a", "c"}, {"a", "d"}});
  const Rows before = rows(g);
  const auto rev = g.revision();
  // The row of a starts as b, c, d. Taking d, skipping the stranger x, taking b and ignoring the
  // second d gives d, b; the unlisted c then follows in its old place.
  const std::vector<RowOrder> orders = {{"a", {"d", "x", "b", "d"}}};
  g.apply_row_orders(orders);
  const Rows after = rows(g);
  EXPECT_EQ(after[0], (std::vector<std::string>{"d", "b", "c"}));
  // Reordering a's row must not touch the rows of its neighbours, though they share the same
  // edges.
  EXPECT_EQ(std::vector(after.begin() + 1, after.end()),
            std::vector(before.begin() + 1, before.end()));
  EXPECT_EQ(g.revision(), rev + 1);
  expect_invariants(g);

  // No-ops: same order, absent nodes, names that are not neighbours, a node
  // without neighbours, an empty list.
  g.add_node_with_attrs("iso", {});
  const auto rev2 = g.revision();
  g.apply_row_orders(std::vector<RowOrder>{{"a", {"d", "b", "c"}},
                                           {"zz", {"a"}},
                                           {"b", {"zz", "q"}},
                                           {"iso", {"a"}}});
  g.apply_row_orders(std::vector<RowOrder>{});
  EXPECT_EQ(g.revision(), rev2);

  // A node listed twice is rearranged twice.
  g.apply_row_orders(std::vector<RowOrder>{{"a", {"c"}}, {"a", {"b"}}});
  // From d, b, c the first entry moves c to the front, giving c, d, b, and the second moves b,
  // giving b, c, d. Both fall within one call, so the revision moves once.
  EXPECT_EQ(rows(g)[0], (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(g.revision(), rev2 + 1);
}

TEST(GraphRowOrders, CopyWalkOrder) {
  Graph g = graph_of({{"a", "b"}, {"b", "c"}, {"c", "a"}});
  ASSERT_EQ(rows(g), (Rows{{"b", "c"}, {"a", "c"}, {"b", "a"}}));
  const auto rev = g.revision();
  // The walk visits a-b, a-c, b-c, so c meets a before b and its row turns from b, a into a, b.
  // The other two rows already agree.
  g.reorder_rows_for_pz_copy_walk();
  EXPECT_EQ(rows(g), (Rows{{"b", "c"}, {"a", "c"}, {"a", "b"}}));
  EXPECT_EQ(g.revision(), rev + 1);
  // Rows already in walk order stay as they are, so a second pass adds no revision step.
  g.reorder_rows_for_pz_copy_walk();
  EXPECT_EQ(g.revision(), rev + 1);
}

TEST(GraphRowOrders, CopyWalkMatchesRebuildInReferenceOrder) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pick(0, 11);
  for (int round = 0; round < 10; ++round) {
    std::vector<NamePair> edges;
    for (int i = 0; i < 30; ++i)
      edges.emplace_back("n" + std::to_string(pick(rng)), "n" + std::to_string(pick(rng)));
    Graph g = graph_of(edges);
    Graph rebuilt = strict_graph();
    // All nodes go in first so that both graphs share the same node order; adding edges in
    // reference order then builds the expected rows by plain insertion. This is done before g is
    // reordered, as it reads g's original rows.
    rebuilt.extend_nodes_unrecorded(node_names(g));
    rebuilt.extend_edges_unrecorded(reference_order(g));
    g.reorder_rows_for_pz_copy_walk();
    EXPECT_EQ(rows(g), rows(rebuilt));
    expect_invariants(g);
  }
}

TEST(GraphRowOrders, CloneForCopyWalkEqualsCloneThenReorder) {
  // Seeded graphs with self-loops, some nodes and edges removed, and some
  // copied twice (the second copy's rows in walk order already). Both sides
  // order rows by the same pass, so this covers the road (revision, the
  // source untouched); the order itself is checked against a rebuild and
  // against the row rule in the FlatRows tests.
  std::mt19937 rng(23);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    // Names grow from 5 to 28 and edge draws from 6 to 75 over the rounds, so both dense and
    // larger graphs occur.
    std::uniform_int_distribution<int> pick(0, 4 + round);
    std::vector<NamePair> edges;
    for (int i = 0; i < 3 * (round + 2); ++i)
      edges.emplace_back("n" + std::to_string(pick(rng)), "n" + std::to_string(pick(rng)));
    Graph g = graph_of(edges);
    // A drawn name may already be gone or may not have been used at all, so some of these removals
    // do nothing. The edge removals below may likewise miss.
    for (int i = 0; i < round % 4; ++i) g.remove_node("n" + std::to_string(pick(rng)));
    for (int i = 0; i < round % 3; ++i) {
      const NamePair& e = edges[rng() % edges.size()];
      g.remove_edge(e.first, e.second);
    }
    if (round % 5 == 4) g = g.clone_for_copy_walk();
    const Rows before = rows(g);
    const auto revision = g.revision();
    const Graph direct = g.clone_for_copy_walk();
    Graph want = g.clone_with_fresh_policy();
    // Cloning and then reordering is the two-step route; the direct clone must give the same rows
    // and also the same revision, whether or not the reorder had anything to change.
    want.reorder_rows_for_pz_copy_walk();
    EXPECT_EQ(rows(direct), rows(want));
    EXPECT_EQ(direct.revision(), want.revision());
    // The source is checked against its earlier rows and revision, because the copy must not
    // reorder the graph it reads.
    EXPECT_EQ(rows(g), before);
    EXPECT_EQ(g.revision(), revision);
    expect_invariants(direct);
  }
}

// Parent a-b, b-c, c-d, a-c; order c, a, b.
TEST(GraphSubgraph, InducedSubgraphOrdered) {
  Graph g = graph_of({{"a", "b"}, {"b", "c"}, {"c", "d"}, {"a", "c"}});
  g.replace_edge_attrs("a", "c", attrs({{"w", 1}}));
  g.replace_node_attrs("a", attrs({{"k", AttrMap{{"deep", 1}}}}));
  RuntimePolicy policy(CompatibilityMode::hardened);
  // The policy arrives with one record already in it, which lets the test below show that the
  // subgraph adds none of its own.
  policy.record_decision(vko_runtime::PolicyText::from_static("x"), false, {}, 0.0);
  const std::vector<std::size_t> order = {2, 0, 1};
  const Graph sub = g.induced_subgraph_ordered(order, std::move(policy));
  EXPECT_EQ(node_names(sub), (std::vector<std::string>{"c", "a", "b"}));
  // New indices are c 0, a 1, b 2. The walk over c's parent row b, d, a takes c-b, skips the
  // unselected d and takes c-a; a's row then adds a-b, its edge to c being stored already. That
  // gives the keys {0, 2}, {0, 1}, {1, 2}.
  EXPECT_EQ(storage_order(sub), (std::vector<NamePair>{{"b", "c"}, {"a", "c"}, {"a", "b"}}));
  EXPECT_EQ(edge_keys(sub), (std::vector<IndexPair>{{0, 2}, {0, 1}, {1, 2}}));
  EXPECT_EQ(rows(sub), (Rows{{"b", "a"}, {"c", "b"}, {"c", "a"}}));
  EXPECT_EQ(*sub.edge_attrs("c", "a"), attrs({{"w", 1}}));
  // The nested map must come through whole, so the two attribute maps are compared by value.
  EXPECT_EQ(*sub.node_attrs("a"), *g.node_attrs("a"));
  // The subgraph starts at revision zero instead of counting its own nodes and edges as steps.
  EXPECT_EQ(sub.revision(), 0u);
  EXPECT_EQ(sub.mode(), CompatibilityMode::hardened);
  EXPECT_EQ(records(sub).size(), 1u);
  EXPECT_FALSE(sub.int_weight_cache_filled());
  expect_invariants(sub);
}

TEST(GraphSubgraph, InducedSubgraphEdgeCases) {
  Graph g = graph_of({{"x", "x"}, {"x", "y"}, {"y", "z"}});
  // Self-loop copied once; out-of-range and repeated indices are skipped.
  const std::vector<std::size_t> order = {0, 99, 0, 1};
  const Graph sub = g.induced_subgraph_ordered(order, RuntimePolicy(CompatibilityMode::strict));
  EXPECT_EQ(node_names(sub), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(rows(sub), (Rows{{"x", "y"}, {"x"}}));
  EXPECT_EQ(sub.edge_count(), 2u);
  expect_invariants(sub);

  // An empty selection is valid and gives a graph without nodes.
  const Graph none = g.induced_subgraph_ordered({}, RuntimePolicy(CompatibilityMode::strict));
  EXPECT_EQ(none.node_count(), 0u);
}

}  // namespace
}  // namespace vko_classes::testing
