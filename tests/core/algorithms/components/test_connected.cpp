// Connected components (Graph, MultiGraph integer rows) and weak components
// (DiGraph, MultiDiGraph compressed rows): worked examples, witnesses, the
// class asymmetries, and a union-find oracle on seeded random graphs.
#include <gtest/gtest.h>

#include "components_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

// ---------------------------------------------------------------------------
// Graph: component search, count, component of one node, connectivity test

struct ConnectedCase {
  const char* name;
  Names nodes;
  Edges edges;
  std::vector<Names> components;  // component search order
  // touched counts nodes, scanned the row entries read, peak the longest queue. In fork the rows
  // of s, x and y hold 2 entries each, giving 6; all 5 nodes are then seen, so the one-entry rows
  // of w and z stay unread. The queue goes from s to x, y, then y, w, then w, z, so its peak is 2.
  std::uint64_t touched, scanned, peak;
  // True exactly when there is one component, so the empty graph counts as not connected.
  bool connected;
};

class GraphConnected : public ::testing::TestWithParam<ConnectedCase> {};

TEST_P(GraphConnected, SearchCountAndTest) {
  const ConnectedCase& c = GetParam();
  const Graph g = make_graph(c.nodes, c.edges);
  // Both settings of the flag must agree on component order, member order and all three counters,
  // not merely on the sets found.
  for (const bool arm : {true, false}) {
    const auto r = connected_components_arm(g, arm);
    EXPECT_EQ(r.components, c.components) << "arm " << arm;
    EXPECT_EQ(r.witness, (ComplexityWitness{"bfs_connected_components", "O(|V| + |E|)",
                                            c.touched, c.scanned, c.peak}));
  }
  const auto raw = connected_components_borrowed_with_queue(g);
  EXPECT_EQ(to_names(raw.components), c.components);
  const auto count = number_connected_components(g);
  EXPECT_EQ(count.count, c.components.size());
  EXPECT_EQ(count.witness.algorithm, "bfs_number_connected_components");
  // Counting reads as many row entries as the full search, so it must share the early stop; only
  // the algorithm name in its witness differs.
  EXPECT_EQ(count.witness.edges_scanned, c.scanned);
  EXPECT_EQ(is_connected(g).connected, c.connected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GraphConnected,
    ::testing::Values(
        ConnectedCase{"empty", {}, {}, {}, 0, 0, 0, false},
        ConnectedCase{"one_node", {"x"}, {}, {{"x"}}, 1, 0, 1, true},
        // x with a self-loop: one row entry, same component
        ConnectedCase{"self_loop", {}, {{"x", "x"}}, {{"x"}}, 1, 1, 1, true},
        //   c     a - b      (nodes added c, a, b)
        ConnectedCase{"c_then_ab", {"c", "a", "b"}, {{"a", "b"}}, {{"c"}, {"a", "b"}}, 3, 1, 1,
                      false},
        //   3     1 - 2      (integer keys, nodes added 3, 1, 2)
        ConnectedCase{"ints_3_1_2", {"3", "1", "2"}, {{"1", "2"}}, {{"3"}, {"1", "2"}}, 3, 1, 1,
                      false},
        //   s - x - w
        //   |
        //   y - z            (edges s-x, s-y, x-w, y-z); queue stops after y's row
        ConnectedCase{"fork",
                      {},
                      {{"s", "x"}, {"s", "y"}, {"x", "w"}, {"y", "z"}},
                      {{"s", "x", "y", "w", "z"}},
                      5,
                      6,
                      2,
                      true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GraphConnected, IsConnectedCountersStopAtTheLastNode) {
  // a - b - c - d : the search ends on the entry d of c's row
  const Graph g = make_graph({}, {{"a", "b"}, {"b", "c"}, {"c", "d"}});
  const auto r = is_connected(g);
  EXPECT_TRUE(r.connected);
  // The rows of a, b and c give 1 + 2 + 2 = 5 entries. d is the fourth and last node, so its own
  // row is not read, and along a path the queue never holds more than one node.
  EXPECT_EQ(r.witness, (ComplexityWitness{"bfs_is_connected", "O(|V| + |E|)", 4, 5, 1}));
  const auto empty = is_connected(make_graph({}, {}));
  EXPECT_FALSE(empty.connected);
  EXPECT_EQ(empty.witness, (ComplexityWitness{"bfs_is_connected", "O(|V| + |E|)", 0, 0, 0}));
  // c   a - b : stops with the queue empty, 2 of 3 reached
  const auto split = is_connected(make_graph({"c", "a", "b"}, {{"a", "b"}}));
  EXPECT_FALSE(split.connected);
  // The search starts from c, the first node, whose row is empty, so it ends after touching that
  // node alone.
  EXPECT_EQ(split.witness.nodes_touched, 1u);
}

TEST(GraphConnected, NodeComponentIsStackDiscoveryOrder) {
  const Graph g = make_graph({"q"}, {{"s", "x"}, {"s", "y"}, {"x", "w"}, {"y", "z"}});
  // Nodes are listed when discovered but expanded last in, first out: s finds x and y, then y is
  // expanded before x, so z is listed ahead of w.
  EXPECT_EQ(node_connected_component(g, "s"), (Names{"s", "x", "y", "z", "w"}));
  EXPECT_EQ(node_connected_component(g, "q"), (Names{"q"}));
  // A name the graph does not hold gives an empty list rather than an error, and so does any name
  // in an empty graph.
  EXPECT_EQ(node_connected_component(g, "nope"), Names{});
  EXPECT_EQ(node_connected_component(make_graph({}, {}), "a"), Names{});
}

TEST(GraphConnected, SearchPublishesOneWitnessWithOneDecisionPerNode) {
  const Graph g = make_graph({"c", "a", "b"}, {{"a", "b"}});
  // Has to exist before the searches run, since nothing is published while collection is off.
  CollectWitnesses collect;
  (void)connected_components_arm(g, false);
  (void)number_connected_components(g);
  (void)is_connected(g);
  (void)node_connected_component(g, "a");
  (void)connected_components_arm(make_graph({}, {}), true);
  const auto ws = collect.take();
  // Five calls leave three witnesses: the full search, the count and the search of the empty
  // graph, in call order. is_connected and node_connected_component publish none. The assertion
  // guards the indexing below.
  ASSERT_EQ(ws.size(), 3u);
  // One decision per node in visiting order, each paired with its origin: c and a open components
  // of their own, while b is reached from a.
  const auto expected = digest_of(vko_cgse::TieBreakPolicy::Kind::lex_min,
                                  {{"c", "component_root"}, {"a", "component_root"}, {"b", "a"}});
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(ws[i].n, 3u);
    EXPECT_EQ(ws[i].m, 1u);
    // Equals n because each node yields exactly one decision, whether it is a root or is reached
    // from another node.
    EXPECT_EQ(ws[i].observed_count, 3u);
    EXPECT_EQ(ws[i].dominant_term, "n_plus_m");
    EXPECT_EQ(ws[i].policy, vko_cgse::TieBreakPolicy(vko_cgse::TieBreakPolicy::Kind::lex_min));
    EXPECT_EQ(ws[i].decision_path_hash, expected);
  }
  // An empty graph still publishes its witness, with no decisions in it.
  EXPECT_EQ(ws[2].n, 0u);
  EXPECT_EQ(ws[2].observed_count, 0u);
}

TEST(GraphConnected, NothingIsPublishedWithCollectionOff) {
  // Drops whatever the ledger already holds, so that a leftover entry cannot be mistaken for one
  // published by the call below.
  vko_cgse::clear_witness_ledger();
  (void)number_connected_components(make_graph({"a"}, {}));
  EXPECT_TRUE(vko_cgse::take_witnesses().empty());
}

// ---------------------------------------------------------------------------
// MultiGraph integer rows

TEST(MultiGraphConnected, IntegerRowSearches) {
  //   3     1 = 2   (parallel edges 1-2)
  const MultiGraph g = make_multigraph({"3", "1", "2"}, {{"1", "2"}, {"1", "2"}});
  const auto rows = g.int_adjacency();
  // Rows refer to nodes by position, and names translates positions back, so both have to come
  // from the same graph in the same node order.
  const auto names = multigraph_names(g);
  EXPECT_EQ(to_names(multigraph_connected_components_borrowed(names, *rows)),
            (std::vector<Names>{{"3"}, {"1", "2"}}));
  EXPECT_EQ(multigraph_number_connected_components(*rows), 2u);
  EXPECT_FALSE(multigraph_is_connected(*rows));
  // The start is a position, not a key. Nodes were added 3, 1, 2, so position 1 happens to be the
  // node named 1.
  const BorrowedNames one = multigraph_node_connected_component(1, names, *rows);
  EXPECT_EQ(Names(one.begin(), one.end()), (Names{"1", "2"}));
  // Three nodes occupy positions 0 to 2, so 3 is just past the end and yields an empty list.
  EXPECT_TRUE(multigraph_node_connected_component(3, names, *rows).empty());

  const MultiGraph empty = make_multigraph({}, {});
  EXPECT_TRUE(multigraph_connected_components_borrowed({}, *empty.int_adjacency()).empty());
  EXPECT_EQ(multigraph_number_connected_components(*empty.int_adjacency()), 0u);
  EXPECT_FALSE(multigraph_is_connected(*empty.int_adjacency()));
}

TEST(MultiGraphConnected, NodeComponentIsBreadthFirstUnlikeGraph) {
  const Edges edges{{"s", "x"}, {"s", "y"}, {"x", "w"}, {"y", "z"}};
  const MultiGraph mg = make_multigraph({}, edges);
  const auto names = multigraph_names(mg);
  const BorrowedNames got = multigraph_node_connected_component(0, names, *mg.int_adjacency());
  // Here x is expanded before y, so w comes ahead of z; Graph's stack order below reverses these
  // two for the same edges. Callers that depend on member order cannot swap one class for the
  // other.
  EXPECT_EQ(Names(got.begin(), got.end()), (Names{"s", "x", "y", "w", "z"}));
  EXPECT_EQ(node_connected_component(make_graph({}, edges), "s"),
            (Names{"s", "x", "y", "z", "w"}));
  EXPECT_TRUE(multigraph_is_connected(*mg.int_adjacency()));
}

// ---------------------------------------------------------------------------
// Weak components

TEST(WeakComponents, DiGraphListsPopOrderMultiDiGraphBreadthFirst) {
  // a -> b, c -> a  (nodes a, b, c)
  const Names nodes{"a", "b", "c"};
  const Edges edges{{"a", "b"}, {"c", "a"}};
  const DiGraph g = make_digraph(nodes, edges);
  // Members are listed when popped: a comes first, leaving b and c waiting, and c is taken before
  // b. Edge direction is ignored, since c is reached only against the edge c -> a.
  EXPECT_EQ(weakly_connected_components(g), (std::vector<Names>{{"a", "c", "b"}}));
  const MultiDiGraph mg = make_multidigraph(nodes, edges);
  const auto csr = csr_of(mg);
  EXPECT_EQ(to_names(multidigraph_weakly_connected_components(multidigraph_names(mg), *csr)),
            (std::vector<Names>{{"a", "b", "c"}}));
}

struct WeakCase {
  const char* name;
  Names nodes;
  Edges edges;
  std::size_t count;
  // Follows count == 1, so the empty graph, with count 0, is not weakly connected.
  bool connected;
};

class WeakCases : public ::testing::TestWithParam<WeakCase> {};

TEST_P(WeakCases, BothClassesAgree) {
  const WeakCase& c = GetParam();
  const DiGraph g = make_digraph(c.nodes, c.edges);
  Edges doubled = c.edges;  // parallel edges change nothing
  doubled.insert(doubled.end(), c.edges.begin(), c.edges.end());
  const MultiDiGraph mg = make_multidigraph(c.nodes, doubled);
  const auto csr = csr_of(mg);
  EXPECT_EQ(weakly_connected_components(g).size(), c.count);
  EXPECT_EQ(number_weakly_connected_components(g), c.count);
  EXPECT_EQ(is_weakly_connected(g), c.connected);
  EXPECT_EQ(multidigraph_number_weakly_connected_components(*csr), c.count);
  EXPECT_EQ(multidigraph_is_weakly_connected(*csr), c.connected);
  // Compared as partitions because the two classes may list the same component in different
  // orders, as the test above shows.
  EXPECT_EQ(as_partition(weakly_connected_components(g)),
            as_partition(multidigraph_weakly_connected_components(multidigraph_names(mg), *csr)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WeakCases,
    ::testing::Values(WeakCase{"empty", {}, {}, 0, false},
                      // y   x   (added y, x)
                      WeakCase{"two_isolated", {"y", "x"}, {}, 2, false},
                      // x -> z <- y
                      WeakCase{"into_one", {}, {{"x", "z"}, {"y", "z"}}, 1, true},
                      // a -> b, b -> b ; c
                      WeakCase{"self_loop", {"c"}, {{"a", "b"}, {"b", "b"}}, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WeakComponents, ComponentOrderIsFirstNodeOrder) {
  const DiGraph g = make_digraph({"y", "x"}, {});
  // y was added before x, so its component leads; sorting by name would give the opposite order.
  EXPECT_EQ(weakly_connected_components(g), (std::vector<Names>{{"y"}, {"x"}}));
}

// ---------------------------------------------------------------------------
// Oracle: union-find on seeded random graphs

class ComponentOracle : public ::testing::TestWithParam<RandomShape> {};

TEST_P(ComponentOracle, PartitionsMatchUnionFind) {
  const auto [nodes, edges] = random_edges(GetParam());
  // Built from the raw node and edge lists, so the expected sets do not depend on the graph
  // classes or searches under test.
  const Partition expected = union_find_partition(nodes, edges);

  const Graph g = make_graph(nodes, edges);
  CollectWitnesses collect;
  const auto search = connected_components_arm(g, true);
  const auto ring = connected_components_arm(g, false);
  EXPECT_EQ(ring.components, search.components);
  EXPECT_EQ(ring.witness, search.witness);
  // Takes the two witnesses of the searches above and leaves the collector empty, so the later
  // take sees only what the compressed forms and their comparisons publish.
  const auto ws = collect.take();
  ASSERT_EQ(ws.size(), 2u);
  EXPECT_EQ(ws[0].observed_count, nodes.size());
  EXPECT_EQ(ws[0], ws[1]);
  EXPECT_EQ(as_partition(search.components), expected);
  // The forms over the compressed adjacency give the same components (as
  // indices), counts, answers and witnesses.
  const CompressedRows compressed = compress_rows(g);
  // order holds all node indices in one flat list, and component c occupies the range from
  // starts[c] up to but not including starts[c + 1]. For nodes c, a, b with the edge a - b that
  // would be order 0, 1, 2 and starts 0, 1, 3.
  const auto runs = connected_component_runs(g, compressed.view());
  ASSERT_EQ(runs.count(), search.components.size());
  // These sizes are asserted, not merely expected, because the loop below indexes order through
  // starts and a short list would read out of bounds.
  ASSERT_EQ(runs.order.size(), nodes.size());
  ASSERT_EQ(runs.starts.back(), nodes.size());
  for (std::size_t c = 0; c < runs.count(); ++c) {
    ASSERT_EQ(runs.starts[c + 1] - runs.starts[c], search.components[c].size());
    for (std::size_t k = 0; k < search.components[c].size(); ++k)
      EXPECT_EQ(g.node_name(runs.order[runs.starts[c] + k]), search.components[c][k]);
  }
  const auto count = number_connected_components(g, compressed.view());
  EXPECT_EQ(count.count, search.components.size());
  // The plain form is called again here and publishes a witness of its own, which adds to the
  // number taken below.
  EXPECT_EQ(count.witness, number_connected_components(g).witness);
  EXPECT_EQ(is_connected(g, compressed.view()).witness, is_connected(g).witness);
  const auto compressed_ws = collect.take();
  // One from the runs, one from the count over compressed rows and one from the plain count it is
  // compared with; the two is_connected calls add nothing.
  ASSERT_EQ(compressed_ws.size(), 3u);
  EXPECT_EQ(compressed_ws[0], ws[0]);
  EXPECT_EQ(compressed_ws[1], ws[0]);
  // Components come in node order of their first node, which leads its list.
  std::size_t last_first = 0;
  for (std::size_t i = 0; i < search.components.size(); ++i) {
    // Dereferencing the lookup is sound because each name came from a search of g itself.
    const std::size_t first = *g.node_index(search.components[i].front());
    for (const auto& name : search.components[i]) EXPECT_GE(*g.node_index(name), first);
    // The first component has no predecessor, and its leading node has index 0, so a strict
    // comparison with the initial last_first of 0 would fail.
    if (i > 0) {
      EXPECT_GT(first, last_first);
    }
    last_first = first;
  }
  EXPECT_EQ(number_connected_components(g).count, expected.size());
  EXPECT_EQ(is_connected(g).connected, expected.size() == 1);
  // Two starting nodes test the single-node form from both ends of the node order. The start must
  // lead the list even when its component contains earlier nodes.
  for (const auto& name : {nodes.front(), nodes.back()}) {
    const Names comp = node_connected_component(g, name);
    EXPECT_EQ(comp.front(), name);
    // Looks the whole set up among the expected components, so both an absent node and a surplus
    // one make the test fail.
    EXPECT_TRUE(expected.count(std::set<std::string>(comp.begin(), comp.end())));
  }

  const MultiGraph mg = make_multigraph(nodes, edges);
  const auto rows = mg.int_adjacency();
  const auto names = multigraph_names(mg);
  // Members are compared as sets, which leaves the order of discovery in the integer-row search
  // out of this check.
  EXPECT_EQ(as_partition(multigraph_connected_components_borrowed(names, *rows)), expected);
  EXPECT_EQ(multigraph_number_connected_components(*rows), expected.size());
  EXPECT_EQ(multigraph_is_connected(*rows), expected.size() == 1);

  // The same edges read as directed: the weak components are the same sets.
  const DiGraph dg = make_digraph(nodes, edges);
  // A random edge's direction is arbitrary here, so a search that followed only outgoing edges
  // would split components that the union-find joins.
  EXPECT_EQ(as_partition(weakly_connected_components(dg)), expected);
  EXPECT_EQ(is_weakly_connected(dg), expected.size() == 1);
  const MultiDiGraph mdg = make_multidigraph(nodes, edges);
  const auto csr = csr_of(mdg);
  EXPECT_EQ(as_partition(multidigraph_weakly_connected_components(multidigraph_names(mdg), *csr)),
            expected);
  EXPECT_EQ(multidigraph_number_weakly_connected_components(*csr), expected.size());
}

INSTANTIATE_TEST_SUITE_P(Seeded, ComponentOracle,
                         ::testing::Values(RandomShape{1, 0, 1}, RandomShape{12, 6, 2},
                                           RandomShape{30, 25, 3}, RandomShape{40, 60, 4},
                                           RandomShape{60, 45, 5}));

}  // namespace
}  // namespace vko_algorithms::testing
