// Articulation points, bridges, local bridges, biconnected components, the
// biconnectivity test and chain decomposition: worked examples, and removal
// oracles on seeded random graphs.
#include <gtest/gtest.h>

#include "components_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

using Pairs = std::vector<PositionPair>;

// ---------------------------------------------------------------------------
// Cut analysis

struct CutCase {
  const char* name;
  Names nodes;
  Edges edges;
  Names points;  // recording order
  Edges bridges;  // reference edge order
  Edges local;    // local bridges
};

class CutCases : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutCases, PointsBridgesLocalBridges) {
  const CutCase& c = GetParam();
  const Graph g = make_graph(c.nodes, c.edges);
  const ConnectivityAnalysis a = dfs_connectivity_analysis(g);
  EXPECT_EQ(a.articulation_points, c.points);
  EXPECT_EQ(to_edges(a.bridges), c.bridges);
  EXPECT_EQ(a.nodes_visited, g.node_count());
  std::uint64_t entries = 0;
  for (const auto& row : g.adjacency()) entries += row.size();
  EXPECT_EQ(a.entries_scanned, entries);

  const auto ap = articulation_points(g);
  EXPECT_EQ(ap.articulation_points, c.points);
  EXPECT_EQ(ap.witness, (ComplexityWitness{"tarjan_articulation_points", "O(|V| + |E|)",
                                           g.node_count(), entries, 0}));
  const auto br = bridges(g);
  EXPECT_EQ(to_edges(br.bridges), c.bridges);
  EXPECT_EQ(br.witness.algorithm, "tarjan_bridges");
  EXPECT_EQ(to_edges(local_bridges_list(g)), c.local);

  // Integer rows of a multigraph with every edge doubled give the same points.
  Edges doubled = c.edges;
  doubled.insert(doubled.end(), c.edges.begin(), c.edges.end());
  const MultiGraph mg = make_multigraph(c.nodes, doubled);
  const auto mpoints = multigraph_articulation_points(multigraph_names(mg), *mg.int_adjacency());
  EXPECT_EQ(Names(mpoints.begin(), mpoints.end()), c.points);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutCases,
    ::testing::Values(
        CutCase{"empty", {}, {}, {}, {}, {}},
        CutCase{"one_edge", {}, {{"a", "b"}}, {}, {{"a", "b"}}, {{"a", "b"}}},
        // a - b - c
        CutCase{"path", {}, {{"a", "b"}, {"b", "c"}}, {"b"}, {{"a", "b"}, {"b", "c"}},
                {{"a", "b"}, {"b", "c"}}},
        CutCase{"triangle", {}, {{"a", "b"}, {"b", "c"}, {"c", "a"}}, {}, {}, {}},
        //   a - b
        //    \ /
        //     c - d
        CutCase{"triangle_pendant",
                {},
                {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"c", "d"}},
                {"c"},
                {{"c", "d"}},
                {{"c", "d"}}},
        // a - b
        // |   |
        // d - c     no bridge, every edge a local bridge
        CutCase{"square",
                {},
                {{"a", "b"}, {"b", "c"}, {"c", "d"}, {"d", "a"}},
                {},
                {},
                {{"a", "b"}, {"a", "d"}, {"b", "c"}, {"c", "d"}}},
        // star: centre h first, leaves p, q, r (edges given leaf first)
        CutCase{"star",
                {"h"},
                {{"p", "h"}, {"q", "h"}, {"r", "h"}},
                {"h"},
                {{"h", "p"}, {"h", "q"}, {"h", "r"}},
                {{"h", "p"}, {"h", "q"}, {"h", "r"}}},
        // three triangles sharing x, x not first: x listed once
        CutCase{"bowtie3",
                {"a"},
                {{"a", "x"}, {"x", "b"}, {"b", "a"}, {"x", "c"}, {"c", "d"}, {"d", "x"},
                 {"x", "e"}, {"e", "f"}, {"f", "x"}},
                {"x"},
                {},
                {}},
        // b - a - c - d : the root a and c are both cut nodes, c first
        CutCase{"root_last", {"a", "b", "c", "d"}, {{"a", "b"}, {"a", "c"}, {"c", "d"}}, {"c", "a"},
                {{"a", "b"}, {"a", "c"}, {"c", "d"}}, {{"a", "b"}, {"a", "c"}, {"c", "d"}}},
        // isolated i, self-loops on i and on a triangle node: nothing changes
        CutCase{"loops_isolated",
                {"i"},
                {{"i", "i"}, {"a", "b"}, {"b", "c"}, {"c", "a"}, {"b", "b"}},
                {},
                {},
                {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Biconnected components

struct BiconnCase {
  const char* name;
  Names nodes;
  Edges edges;
  std::vector<Pairs> row_edges;  // biconnected_component_edges_dfs (positions)
  std::vector<Edges> named;      // biconnected_component_edges
  std::vector<Names> components; // biconnected_components
  bool biconnected;
};

class BiconnCases : public ::testing::TestWithParam<BiconnCase> {};

TEST_P(BiconnCases, BothFormsAndTheTest) {
  const BiconnCase& c = GetParam();
  const Graph g = make_graph(c.nodes, c.edges);
  EXPECT_EQ(biconnected_component_edges_dfs(g.adjacency()), c.row_edges);
  std::vector<Edges> named;
  for (const auto& comp : biconnected_component_edges(g)) named.push_back(to_edges(comp));
  EXPECT_EQ(named, c.named);
  EXPECT_EQ(biconnected_components(g), c.components);
  EXPECT_EQ(is_biconnected(g), c.biconnected);

  const MultiGraph mg = make_multigraph(c.nodes, c.edges);
  const auto rows = mg.int_adjacency();
  EXPECT_EQ(biconnected_component_edges_dfs(*rows), c.row_edges);
  EXPECT_EQ(multigraph_is_biconnected(mg.node_count(), *rows), c.biconnected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BiconnCases,
    ::testing::Values(
        BiconnCase{"empty", {}, {}, {}, {}, {}, false},
        BiconnCase{"one_node", {"a"}, {}, {}, {}, {}, false},
        BiconnCase{"two_apart", {"a", "b"}, {}, {}, {}, {}, false},
        BiconnCase{"one_edge", {}, {{"a", "b"}}, {{{0, 1}}}, {{{"a", "b"}}}, {{"a", "b"}}, true},
        // a - b, b - c, c - a
        BiconnCase{"triangle",
                   {},
                   {{"a", "b"}, {"b", "c"}, {"c", "a"}},
                   {{{0, 1}, {1, 2}, {2, 0}}},
                   {{{"a", "b"}, {"a", "c"}, {"b", "c"}}},
                   {{"a", "b", "c"}},
                   true},
        BiconnCase{"triangle_isolated",
                   {"i"},
                   {{"a", "b"}, {"b", "c"}, {"c", "a"}},
                   {{{1, 2}, {2, 3}, {3, 1}}},
                   {{{"a", "b"}, {"a", "c"}, {"b", "c"}}},
                   {{"a", "b", "c"}},
                   false},
        // a - b - c
        BiconnCase{"path",
                   {},
                   {{"a", "b"}, {"b", "c"}},
                   {{{1, 2}}, {{0, 1}}},
                   {{{"b", "c"}}, {{"a", "b"}}},
                   {{"b", "c"}, {"a", "b"}},
                   false},
        // 1 - 2 - 10 - 1 : names sort as text in the Graph form
        BiconnCase{"int_keys",
                   {},
                   {{"1", "2"}, {"2", "10"}, {"10", "1"}},
                   {{{0, 1}, {1, 2}, {2, 0}}},
                   {{{"1", "10"}, {"1", "2"}, {"10", "2"}}},
                   {{"1", "10", "2"}},
                   true},
        // a - x, x - x (self-loop on a non-start node), a - a (on the start)
        BiconnCase{"self_loops",
                   {},
                   {{"a", "x"}, {"x", "x"}, {"a", "a"}},
                   {{{0, 1}, {1, 1}}},
                   {{{"a", "x"}}},
                   {{"a", "x"}},
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Biconnected, FromAdjacencyKeepsNodeOrder) {
  const MultiGraph mg = make_multigraph({}, {{"1", "2"}, {"2", "10"}, {"10", "1"}, {"1", "2"}});
  EXPECT_EQ(biconnected_components_from_adjacency(*mg.int_adjacency()),
            (std::vector<PositionList>{{0, 1, 2}}));
  // a - b - c: components in closing order
  const MultiGraph path = make_multigraph({}, {{"a", "b"}, {"b", "c"}});
  EXPECT_EQ(biconnected_components_from_adjacency(*path.int_adjacency()),
            (std::vector<PositionList>{{1, 2}, {0, 1}}));
}

// ---------------------------------------------------------------------------
// Chain decomposition

TEST(ChainDecomposition, WorkedExamples) {
  using Chains = std::vector<Edges>;
  auto chains = [](const Graph& g, std::optional<std::string_view> root = std::nullopt) {
    Chains out;
    for (const auto& c : chain_decomposition(g, root)) out.push_back(to_edges(c));
    return out;
  };
  EXPECT_EQ(chains(make_graph({}, {})), Chains{});
  // a - b - c, d - e : a forest
  EXPECT_EQ(chains(make_graph({}, {{"a", "b"}, {"b", "c"}, {"d", "e"}})), Chains{});
  const Graph triangle = make_graph({}, {{"a", "b"}, {"b", "c"}, {"c", "a"}});
  EXPECT_EQ(chains(triangle), (Chains{{{"a", "c"}, {"c", "b"}, {"b", "a"}}}));
  EXPECT_EQ(chains(triangle, "zz"), Chains{});
  EXPECT_EQ(chains(make_graph({}, {{"u", "u"}})), (Chains{{{"u", "u"}}}));

  // two triangles: a-b-c and x-y-z; with a root only its part
  const Graph two = make_graph(
      {}, {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"x", "y"}, {"y", "z"}, {"z", "x"}});
  EXPECT_EQ(chains(two, "y"), (Chains{{{"y", "z"}, {"z", "x"}, {"x", "y"}}}));
  EXPECT_EQ(chains(two).size(), 2u);
}

// ---------------------------------------------------------------------------
// Oracles on seeded random graphs

class CutOracle : public ::testing::TestWithParam<RandomShape> {};

TEST_P(CutOracle, MatchesRemoval) {
  const auto [nodes, edges] = random_edges(GetParam());
  const Graph g = make_graph(nodes, edges);
  // The store keeps one edge per pair: the oracle works on those.
  Edges simple;
  for (const auto& e : g.edges_ordered_borrowed()) {
    simple.emplace_back(std::string(e.left), std::string(e.right));
  }
  const auto points = articulation_by_removal(nodes, simple);
  const auto cut_edges = bridges_by_removal(nodes, simple);

  const ConnectivityAnalysis a = dfs_connectivity_analysis(g);
  EXPECT_EQ(std::set<std::string>(a.articulation_points.begin(), a.articulation_points.end()),
            points);
  EXPECT_EQ(a.articulation_points.size(), points.size()) << "each point once";
  // Bridges: the right set, in the reference edge order and orientation.
  Edges expected_bridges;
  for (const auto& e : simple)
    if (cut_edges.count(std::minmax(e.first, e.second))) expected_bridges.push_back(e);
  EXPECT_EQ(to_edges(a.bridges), expected_bridges);

  const MultiGraph mg = make_multigraph(nodes, edges);
  const auto rows = mg.int_adjacency();
  const auto mpoints = multigraph_articulation_points(multigraph_names(mg), *rows);
  EXPECT_EQ(std::set<std::string>(mpoints.begin(), mpoints.end()), points);

  const bool biconnected = nodes.size() >= 2 && count_components(nodes, simple) == 1 &&
                           points.empty();
  EXPECT_EQ(is_biconnected(g), biconnected);
  EXPECT_EQ(multigraph_is_biconnected(mg.node_count(), *rows), biconnected);

  // Local bridges: no common neighbour other than the ends themselves.
  std::map<std::string, std::set<std::string>> adj;
  for (const auto& [u, v] : simple) {
    adj[u].insert(v);
    adj[v].insert(u);
  }
  Edges expected_local;
  for (const auto& [u, v] : simple) {
    if (u == v) continue;
    bool common = false;
    for (const auto& w : adj[u])
      if (w != u && w != v && adj[v].count(w)) common = true;
    if (!common) expected_local.emplace_back(u, v);
  }
  EXPECT_EQ(to_edges(local_bridges_list(g)), expected_local);

  // Chains cover exactly the edges that are no bridge (self-loops included),
  // each once.
  std::multiset<std::pair<std::string, std::string>> chained;
  for (const auto& chain : chain_decomposition(g, std::nullopt))
    for (const auto& [x, y] : chain) chained.insert(std::minmax(x, y));
  std::multiset<std::pair<std::string, std::string>> on_cycles;
  for (const auto& [u, v] : simple)
    if (!cut_edges.count(std::minmax(u, v))) on_cycles.insert(std::minmax(u, v));
  EXPECT_EQ(chained, on_cycles);
}

TEST_P(CutOracle, BiconnectedComponentsFormABlockForest) {
  const auto [nodes, edges] = random_edges(GetParam());
  const Graph g = make_graph(nodes, edges);
  const auto named = biconnected_component_edges(g);
  const auto components = biconnected_components(g);
  ASSERT_EQ(named.size(), components.size());

  // 1. The components partition the edges that are not self-loops.
  std::multiset<std::pair<std::string, std::string>> covered;
  for (const auto& comp : named)
    for (const auto& [a, b] : comp) covered.insert({a, b});
  std::multiset<std::pair<std::string, std::string>> expected;
  for (const auto& e : g.edges_ordered_borrowed())
    if (e.left != e.right)
      expected.insert(std::minmax(std::string(e.left), std::string(e.right)));
  EXPECT_EQ(covered, expected);

  // 2. Each component is connected without a cut node (or a single edge).
  std::map<std::string, std::size_t> memberships;
  for (std::size_t i = 0; i < named.size(); ++i) {
    Edges comp_edges = to_edges(named[i]);
    const Names& comp_nodes = components[i];
    EXPECT_EQ(count_components(comp_nodes, comp_edges), 1u);
    EXPECT_TRUE(articulation_by_removal(comp_nodes, comp_edges).empty() || comp_nodes.size() == 2);
    EXPECT_TRUE(std::is_sorted(comp_nodes.begin(), comp_nodes.end()));
    for (const auto& n : comp_nodes) ++memberships[n];
  }
  // 3. Components and shared nodes form a forest (no cycle of blocks):
  //    edges = memberships of shared nodes, vertices = blocks + shared nodes.
  Names bc_nodes;
  Edges bc_edges;
  for (std::size_t i = 0; i < components.size(); ++i) {
    bc_nodes.push_back("block" + std::to_string(i));
    for (const auto& n : components[i])
      if (memberships[n] > 1) bc_edges.emplace_back(bc_nodes.back(), "node" + n);
  }
  for (const auto& [n, k] : memberships)
    if (k > 1) bc_nodes.push_back("node" + n);
  EXPECT_EQ(bc_edges.size() + count_components(bc_nodes, bc_edges), bc_nodes.size());

  // The row form over a multigraph closes the same components in the same
  // order, with node sets in node order.
  const MultiGraph mg = make_multigraph(nodes, edges);
  const auto from_rows = biconnected_components_from_adjacency(*mg.int_adjacency());
  const auto names = multigraph_names(mg);
  ASSERT_EQ(from_rows.size(), components.size());
  for (std::size_t i = 0; i < components.size(); ++i) {
    Names row_names;
    for (const std::size_t p : from_rows[i]) row_names.emplace_back(names[p]);
    std::sort(row_names.begin(), row_names.end());
    EXPECT_EQ(row_names, components[i]);
    EXPECT_TRUE(std::is_sorted(from_rows[i].begin(), from_rows[i].end()));
  }
}

INSTANTIATE_TEST_SUITE_P(Seeded, CutOracle,
                         ::testing::Values(RandomShape{2, 1, 21}, RandomShape{12, 14, 22},
                                           RandomShape{20, 18, 23}, RandomShape{30, 40, 24},
                                           RandomShape{40, 44, 25}));

}  // namespace
}  // namespace vko_algorithms::testing
