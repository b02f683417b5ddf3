// Strong components in their three orders, the reach tests, attracting
// components, and a reachability-matrix oracle on seeded random digraphs.
#include <gtest/gtest.h>

#include "components_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

//   a -> b -> c -> a
//             |
//             v
//             d          (nodes added a, b, c, d)
const Edges kCycleTail{{"a", "b"}, {"b", "c"}, {"c", "a"}, {"c", "d"}};

// One graph with its expected components in three orders. The kernels are compared list by list,
// so both the order of the components and the order of names inside each one matter.
struct StrongCase {
  const char* name;
  // Added before the edges, so this list fixes the node order. A name found only in edges comes
  // after it: in self_loop, y precedes x.
  Names nodes;
  Edges edges;
  // Names compare as text here, so "10" comes before "2".
  std::vector<Names> sorted;      // strongly_connected_components
  std::vector<Names> kosaraju;    // pass-2 order
  std::vector<Names> pz_ordered;  // reference emission order
  // Not checked for the case with neither nodes nor edges.
  bool strongly_connected;        // meaningful with nodes
};

class StrongCases : public ::testing::TestWithParam<StrongCase> {};

// Runs one case through the simple digraph kernels and then through the multigraph ones, both held
// to the same expected lists.
TEST_P(StrongCases, AllOrders) {
  const StrongCase& c = GetParam();
  const DiGraph g = make_digraph(c.nodes, c.edges);
  EXPECT_EQ(strongly_connected_components(g), c.sorted);
  EXPECT_EQ(number_strongly_connected_components(g), c.sorted.size());
  EXPECT_EQ(kosaraju_strongly_connected_components(g), c.kosaraju);
  EXPECT_EQ(strongly_connected_components_pz_ordered(g), c.pz_ordered);

  // The multigraph twins, with every edge doubled.
  Edges doubled = c.edges;
  // Parallel edges cannot change which nodes reach each other, so the expected values stay as they
  // are. The copies go after the originals, which leaves the order in which neighbours are first
  // met unchanged.
  doubled.insert(doubled.end(), c.edges.begin(), c.edges.end());
  const MultiDiGraph mg = make_multidigraph(c.nodes, doubled);
  const auto csr = csr_of(mg);
  EXPECT_EQ(multidigraph_number_strongly_connected_components(*csr), c.sorted.size());
  const auto names = multidigraph_names(mg);
  std::vector<Names> pz;
  // This kernel gives node indices, so they are turned back into names before the comparison.
  // Nothing is sorted on the way, which keeps the check sensitive to emission order.
  for (const auto& comp : multidigraph_strongly_connected_component_indices_pz_ordered(*csr)) {
    Names members;
    for (const std::size_t i : comp) members.emplace_back(names[i]);
    pz.push_back(members);
  }
  EXPECT_EQ(pz, c.pz_ordered);
  // The empty graph is left out, so this test fixes no answer for its strong connectivity.
  if (!c.nodes.empty() || !c.edges.empty()) {
    EXPECT_EQ(digraph_is_strongly_connected(g), c.strongly_connected);
    EXPECT_EQ(multidigraph_is_strongly_connected(*csr), c.strongly_connected);
  }
}

// int_keys has no edges, so it shows the orders at their plainest: sorted gives 1, 10, 2, Kosaraju
// gives 10, 2, 1 and the pz order gives 1, 2, 10. The name function labels each instance, so the
// names must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrongCases,
    ::testing::Values(
        StrongCase{"empty", {}, {}, {}, {}, {}, false},
        StrongCase{"cycle_tail",
                   {"a", "b", "c", "d"},
                   kCycleTail,
                   {{"a", "b", "c"}, {"d"}},
                   {{"d"}, {"a", "b", "c"}},
                   {{"d"}, {"a", "b", "c"}},
                   false},
        // 1   2   10 : keys sort as text
        StrongCase{"int_keys",
                   {"1", "2", "10"},
                   {},
                   {{"1"}, {"10"}, {"2"}},
                   {{"10"}, {"2"}, {"1"}},
                   {{"1"}, {"2"}, {"10"}},
                   false},
        // a <-> b : the reach shortcut gives node order
        StrongCase{"two_cycle", {"b", "a"}, {{"a", "b"}, {"b", "a"}}, {{"a", "b"}}, {{"a", "b"}},
                   {{"b", "a"}}, true},
        StrongCase{"single", {"x"}, {}, {{"x"}}, {{"x"}}, {{"x"}}, true},
        // x -> x   y
        StrongCase{"self_loop", {"y"}, {{"x", "x"}}, {{"x"}, {"y"}}, {{"x"}, {"y"}},
                   {{"y"}, {"x"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The collector is live across all the calls, and records are then matched to calls by position.
// Adding, removing or moving a publishing call therefore changes the count and the indices checked
// below.
TEST(StrongComponents, TarjanKernelsPublishTreeEdgeDecisions) {
  const DiGraph g = make_digraph({"a", "b", "c", "d"}, kCycleTail);
  CollectWitnesses collect;
  (void)strongly_connected_components(g);
  (void)number_strongly_connected_components(g);
  (void)number_attracting_components(g);
  (void)attracting_components(g);
  (void)is_aperiodic(g);
  (void)condensation(g);
  // None of these publishes.
  (void)kosaraju_strongly_connected_components(g);
  (void)strongly_connected_components_pz_ordered(g);
  (void)condensation_pz_ordered(g);
  (void)flow_hierarchy_directed(g);
  (void)is_attracting_component(g, Names{"d"});
  (void)digraph_is_strongly_connected(g);
  (void)number_strongly_connected_components(make_digraph({}, {}));
  // Six publishing calls on g plus the final count on an empty graph make seven; a record from any
  // kernel in the middle group would raise the total.
  const auto ws = collect.take();
  ASSERT_EQ(ws.size(), 7u);
  // Each pair is a node followed by the node it was discovered from: b from a, c from b, d from c.
  // The edge c -> a leads back to a visited node and adds no pair, hence 4 edges but only 3
  // decisions.
  const auto expected = digest_of(vko_cgse::TieBreakPolicy::Kind::insertion_order,
                                  {{"b", "a"}, {"c", "b"}, {"d", "c"}});
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(ws[i].n, 4u);
    EXPECT_EQ(ws[i].m, 4u);
    EXPECT_EQ(ws[i].observed_count, 3u);
    EXPECT_EQ(ws[i].policy,
              vko_cgse::TieBreakPolicy(vko_cgse::TieBreakPolicy::Kind::insertion_order));
    EXPECT_EQ(ws[i].decision_path_hash, expected);
  }
  // An empty graph still publishes a record, with every count at zero.
  EXPECT_EQ(ws[6].n, 0u);
  EXPECT_EQ(ws[6].m, 0u);
  EXPECT_EQ(ws[6].observed_count, 0u);
}

TEST(StrongComponents, ReachTests) {
  // a -> b -> c
  const DiGraph path = make_digraph({}, {{"a", "b"}, {"b", "c"}});
  // The second argument is the node count that must be reached, and the last one turns the edges
  // round. The first node, a, reaches all three forwards but has no predecessor, so the reversed
  // search fails.
  EXPECT_TRUE(digraph_reaches_every_node(path, 3, false));
  EXPECT_FALSE(digraph_reaches_every_node(path, 3, true));
  // A required count of zero is answered with false, even though the graph has nodes.
  EXPECT_FALSE(digraph_reaches_every_node(path, 0, false));
  const DiGraph one = make_digraph({"x"}, {});
  EXPECT_TRUE(digraph_reaches_every_node(one, 1, false));
  EXPECT_TRUE(digraph_reaches_every_node(one, 1, true));

  // The doubled a -> b must not count b twice: three distinct nodes are reached through three
  // edges.
  const MultiDiGraph mpath = make_multidigraph({}, {{"a", "b"}, {"a", "b"}, {"b", "c"}});
  const auto csr = csr_of(mpath);
  EXPECT_TRUE(multidigraph_csr_reaches_every_node(*csr, 3, false));
  EXPECT_FALSE(multidigraph_csr_reaches_every_node(*csr, 3, true));
  EXPECT_FALSE(multidigraph_csr_reaches_every_node(*csr, 0, true));
}

// ---------------------------------------------------------------------------
// Attracting components

TEST(AttractingComponents, CycleWithTail) {
  const DiGraph g = make_digraph({"a", "b", "c", "d"}, kCycleTail);
  EXPECT_EQ(attracting_components(g), (std::vector<Names>{{"d"}}));
  EXPECT_EQ(number_attracting_components(g), 1u);
  struct Probe {
    Names given;
    bool expected;
  };
  // The probes cover both ways to fail, an edge leaving the set and a name that is no node. One
  // unknown name spoils the set even beside d, which would pass alone.
  for (const Probe& p : std::vector<Probe>{
           {{"d"}, true},
           {{"a", "b", "c"}, false},  // c -> d leaves
           {{"a", "b"}, false},       // b -> c leaves the set
           {{"d", "d"}, true},        // repeats collapse
           {{}, false},
           {{"zz"}, false},       // not a node: belongs to no component
           {{"d", "zz"}, false},  // a node with a name that is not one
       }) {
    // All probes share this line, so the given set is printed to tell which one failed.
    EXPECT_EQ(is_attracting_component(g, p.given), p.expected) << ::testing::PrintToString(p.given);
  }
}

TEST(AttractingComponents, IsolatedNodesInKeyOrder) {
  const DiGraph g = make_digraph({"2", "10"}, {});
  // "2" is added first, yet "10" leads the result, because components are ordered by name as text
  // and not by insertion.
  EXPECT_EQ(attracting_components(g), (std::vector<Names>{{"10"}, {"2"}}));
  EXPECT_EQ(number_attracting_components(g), 2u);
  const DiGraph empty = make_digraph({}, {});
  EXPECT_TRUE(attracting_components(empty).empty());
  EXPECT_EQ(number_attracting_components(empty), 0u);
}

TEST(AttractingComponents, SetMustBeStronglyConnectedInside) {
  // a -> b, b -> a, b -> c, c -> b : {a, b, c} closed and strong; {a, c} is
  // closed only with b, so it is not
  const DiGraph g = make_digraph({}, {{"a", "b"}, {"b", "a"}, {"b", "c"}, {"c", "b"}});
  EXPECT_TRUE(is_attracting_component(g, Names{"c", "a", "b"}));
  // x -> y : {x, y} is closed but y does not reach x
  const DiGraph chain = make_digraph({}, {{"x", "y"}});
  EXPECT_FALSE(is_attracting_component(chain, Names{"x", "y"}));
  EXPECT_TRUE(is_attracting_component(chain, Names{"y"}));
}

// ---------------------------------------------------------------------------
// Oracle: mutual reachability on seeded random digraphs

class StrongOracle : public ::testing::TestWithParam<RandomShape> {};

// The oracle defines the sorted form only, so that one is compared exactly. The Kosaraju and pz
// results are compared as partitions, which ignores their order.
TEST_P(StrongOracle, EveryFormMatchesReachability) {
  const auto [nodes, edges] = random_edges(GetParam());
  const std::vector<Names> expected = sorted_scc_oracle(nodes, edges);
  const Partition parts = as_partition(expected);
  const DiGraph g = make_digraph(nodes, edges);
  EXPECT_EQ(strongly_connected_components(g), expected);
  EXPECT_EQ(number_strongly_connected_components(g), expected.size());
  EXPECT_EQ(as_partition(kosaraju_strongly_connected_components(g)), parts);
  EXPECT_EQ(as_partition(strongly_connected_components_pz_ordered(g)), parts);
  // Strongly connected means exactly one component.
  EXPECT_EQ(digraph_is_strongly_connected(g), expected.size() == 1);

  const MultiDiGraph mg = make_multidigraph(nodes, edges);
  const auto csr = csr_of(mg);
  EXPECT_EQ(multidigraph_number_strongly_connected_components(*csr), expected.size());
  EXPECT_EQ(multidigraph_is_strongly_connected(*csr), expected.size() == 1);
  // Only the number of components is compared here; the index form's contents are checked in
  // StrongCases.
  EXPECT_EQ(multidigraph_strongly_connected_component_indices_pz_ordered(*csr).size(),
            expected.size());

  // Attracting: the components no edge leaves, in sorted order.
  std::map<std::string, std::size_t> comp_of;
  for (std::size_t c = 0; c < expected.size(); ++c)
    for (const auto& name : expected[c]) comp_of[name] = c;
  // An edge between two components marks the one it starts from. With the cycle a, b, c and the
  // edge c -> d, {a, b, c} is marked and {d} stays attracting.
  std::vector<bool> leaves(expected.size(), false);
  // Every endpoint must already be in comp_of, since operator[] would quietly file a missing name
  // under component 0.
  for (const auto& [u, v] : edges)
    if (comp_of[u] != comp_of[v]) leaves[comp_of[u]] = true;
  std::vector<Names> attracting;
  // Walking the components in index order keeps the oracle's sorted order, so the result can be
  // compared without sorting.
  for (std::size_t c = 0; c < expected.size(); ++c)
    if (!leaves[c]) attracting.push_back(expected[c]);
  EXPECT_EQ(attracting_components(g), attracting);
  EXPECT_EQ(number_attracting_components(g), attracting.size());
  for (std::size_t c = 0; c < expected.size(); ++c) {
    EXPECT_EQ(is_attracting_component(g, expected[c]), !leaves[c]);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeded, StrongOracle,
                         ::testing::Values(RandomShape{1, 0, 11}, RandomShape{10, 12, 12},
                                           RandomShape{25, 30, 13}, RandomShape{40, 55, 14},
                                           RandomShape{50, 120, 15}));

}  // namespace
}  // namespace vko_algorithms::testing
