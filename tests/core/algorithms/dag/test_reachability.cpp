// Reach trees (ancestors and descendants, on the traversal kernels), path
// existence, semiconnectivity and d-separation: worked examples, and oracles on seeded random graphs
// (matrix reachability, union-find components, active paths enumerated).
#include <gtest/gtest.h>

#include "algorithms/components/components.hpp"
#include "algorithms/traversal/traversal.hpp"
#include "dag_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

// The traversals return pairs of different types, so the pair list is a template parameter. The
// names are copied into owned strings, which makes the results comparable with the expected
// tables.
template <class Pairs>
Edges as_edges(const Pairs& tree) {
  Edges out;
  for (const auto& [p, c] : tree) out.emplace_back(p, c);
  return out;
}

// ---------------------------------------------------------------------------
// Reach trees

struct TreeCase {
  const char* name;
  Names nodes;
  Edges edges;
  // May name a node that is not in the graph, in which case both trees are empty.
  std::string source;
  Edges descendants;  // breadth-first tree over successor rows
  Edges ancestors;    // over predecessor rows
};

class TreeCases : public ::testing::TestWithParam<TreeCase> {};

// Runs three forms of the same walk against one table: by name, by index, and over a multigraph. A
// change in the visiting order of one of them shows up as a difference in edge order.
TEST_P(TreeCases, DirectedClasses) {
  const TreeCase& c = GetParam();
  const DiGraph g = make_digraph(c.nodes, c.edges);
  EXPECT_EQ(as_edges(bfs_edges_directed(g, c.source)), c.descendants);
  EXPECT_EQ(as_edges(bfs_edges_directed_reverse(g, c.source)), c.ancestors);
  // The index form walks the same tree.
  for (const bool reverse : {false, true}) {
    Edges named;
    for (const auto& [p, q] : bfs_edge_indices_directed(g, c.source, reverse)) {
      // Indices are turned back into names so that both forms are held to the same expected edges.
      named.emplace_back(std::string(g.node_key(p)), std::string(g.node_key(q)));
    }
    EXPECT_EQ(named, reverse ? c.ancestors : c.descendants);
  }
  Edges doubled = c.edges;
  // Each edge is given twice, yet the expected trees are unchanged: a parallel edge must not list
  // a child a second time.
  doubled.insert(doubled.end(), c.edges.begin(), c.edges.end());
  const MultiDiGraph mg = make_multidigraph(c.nodes, doubled);
  EXPECT_EQ(as_edges(multidigraph_bfs_edges_csr(mg, c.source, false)), c.descendants);
  EXPECT_EQ(as_edges(multidigraph_bfs_edges_csr(mg, c.source, true)), c.ancestors);
}

// In CycleWithSelfLoop the walk forward goes a, b, c and stops, since c leads back to the source.
// Backwards, a's predecessors are c, a and d in edge order. The source itself is skipped, c and d
// become children, and b then follows from c.
INSTANTIATE_TEST_SUITE_P(
    Dag, TreeCases,
    ::testing::Values(
        //   d -> a -> b -> c -> a,  a -> a: the source never lists itself
        TreeCase{"CycleWithSelfLoop",
                 {"a", "b", "c", "d"},
                 {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"a", "a"}, {"d", "a"}},
                 "a",
                 {{"a", "b"}, {"b", "c"}},
                 {{"a", "c"}, {"a", "d"}, {"c", "b"}}},
        TreeCase{"Sink", {"a", "b"}, {{"a", "b"}}, "b", {}, {{"b", "a"}}},
        TreeCase{"Isolated", {"a", "b"}, {{"a", "a"}}, "b", {}, {}},
        TreeCase{"Missing", {"a"}, {}, "q", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReachTree, GraphListsTheRestOfTheComponent) {
  //   a - b - c    d
  const Graph g = make_graph({"a", "b", "c", "d"}, {{"a", "b"}, {"b", "c"}, {"c", "a"}});
  // The edge c-a closes a triangle, so a and c are both one step from b and the tree has no edge
  // between them.
  EXPECT_EQ(as_edges(bfs_edges(g, "b")), (Edges{{"b", "a"}, {"b", "c"}}));
  EXPECT_TRUE(bfs_edges(g, "d").empty());
  // An unknown source gives an empty tree, just like the isolated node d above.
  EXPECT_TRUE(bfs_edges(g, "q").empty());
}

TEST(ReachTree, ReachesExactlyTheReachableNodes) {
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    const std::size_t n = 2 + seed % 12;
    const auto [nodes, edges] = random_edges({n, n + seed % 9, seed});
    const DiGraph g = make_digraph(nodes, edges);
    const auto reach = reachability(nodes, edges);
    for (std::size_t s = 0; s < n; ++s) {
      for (const bool reverse : {false, true}) {
        std::set<std::string> expected;
        for (std::size_t t = 0; t < n; ++t) {
          // Going backwards, t counts when it reaches s. The source is left out even if it lies on
          // a cycle, because a tree never lists its own root as a child.
          if (t != s && (reverse ? reach[t][s] : reach[s][t])) expected.insert(nodes[t]);
        }
        // Starts with the source, which is the one parent allowed without having been a child
        // before.
        std::set<std::string> seen{nodes[s]};
        std::set<std::string> children;
        const auto tree = reverse ? bfs_edges_directed_reverse(g, nodes[s])
                                  : bfs_edges_directed(g, nodes[s]);
        for (const auto& [p, c] : tree) {
          // Has to come before the child is inserted below, or an edge from a node to itself would
          // pass.
          EXPECT_TRUE(seen.count(std::string(p))) << "parent before it was reached";
          // Tree edges run from parent to child in both directions of travel, so in the reverse
          // walk the graph edge points from c to p.
          EXPECT_TRUE(reverse ? g.has_edge(c, p) : g.has_edge(p, c));
          EXPECT_TRUE(children.insert(std::string(c)).second) << "child twice";
          seen.insert(std::string(c));
        }
        // The checks above show that each tree edge is valid. Equality of the sets adds that no
        // reachable node is left out and none is invented.
        EXPECT_EQ(children, expected) << "seed " << seed << " source " << nodes[s];
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Path existence

TEST(HasPath, Cases) {
  //   a -> b -> c    d (self-loop)
  const Edges edges{{"a", "b"}, {"b", "c"}, {"d", "d"}};
  // Lists d as well as the path nodes so that one row can ask for a pair in different components.
  const Names nodes{"a", "b", "c", "d"};
  const DiGraph dg = make_digraph(nodes, edges);
  const Graph g = make_graph(nodes, edges);
  struct Row {
    const char* s;
    const char* t;
    bool directed;
    bool undirected;
  };
  // The pair c, a separates the two functions: there is no directed path back, but the undirected
  // graph has one. A node reaches itself, as d does, yet q to q is false because q is not in the
  // graph.
  for (const Row& r : std::vector<Row>{{"a", "c", true, true},
                                       {"c", "a", false, true},
                                       {"d", "d", true, true},
                                       {"a", "d", false, false},
                                       {"a", "q", false, false},
                                       {"q", "q", false, false}}) {
    const HasPathResult d = has_path_directed(dg, r.s, r.t);
    EXPECT_EQ(d.reachable, r.directed) << r.s << " -> " << r.t;
    // The whole witness is compared, so its three counters must stay 0 whatever the answer,
    // including for a missing node.
    EXPECT_EQ(d.witness, (ComplexityWitness{"bfs_has_path_directed", "O(|V| + |E|)", 0, 0, 0}));
    const HasPathResult u = has_path(g, r.s, r.t);
    EXPECT_EQ(u.reachable, r.undirected) << r.s << " - " << r.t;
    EXPECT_EQ(u.witness, (ComplexityWitness{"bfs_has_path", "O(|V| + |E|)", 0, 0, 0}));
  }
}

TEST(HasPath, MatchesReachabilityOnRandomGraphs) {
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    const std::size_t n = 2 + seed % 15;
    const auto [nodes, edges] = random_edges({n, n + seed % 7, seed});
    const DiGraph dg = make_digraph(nodes, edges);
    const Graph g = make_graph(nodes, edges);
    const auto reach = reachability(nodes, edges);
    // Two nodes are joined in an undirected graph exactly when they share a root. Union-find does
    // not walk the graph, so it is independent of the search being tested.
    const auto roots = union_find_roots(nodes, edges);
    for (std::size_t s = 0; s < n; ++s) {
      for (std::size_t t = 0; t < n; ++t) {
        // The loops include s == t, where the expected answer is true even without a self-loop.
        // The cast gives EXPECT_EQ a plain bool to compare and print.
        EXPECT_EQ(has_path_directed(dg, nodes[s], nodes[t]).reachable, bool(reach[s][t]))
            << "seed " << seed;
        EXPECT_EQ(has_path(g, nodes[s], nodes[t]).reachable, roots[s] == roots[t])
            << "seed " << seed;
      }
    }
  }
}

TEST(HasPath, MillionNodePath) {
  EXPECT_TRUE(has_path_directed(deep_dipath(), "0", std::to_string(kDeep - 1)).reachable);
  // The last node of the path has no successor, so the same two ends are unreachable the other way
  // round.
  EXPECT_FALSE(has_path_directed(deep_dipath(), std::to_string(kDeep - 1), "0").reachable);
  EXPECT_TRUE(has_path(deep_path(), std::to_string(kDeep - 1), "0").reachable);
}

// ---------------------------------------------------------------------------
// Semiconnectivity

struct SemiCase {
  const char* name;
  Names nodes;
  Edges edges;
  bool semiconnected;
};

class ReachSemiCases : public ::testing::TestWithParam<SemiCase> {};

TEST_P(ReachSemiCases, Answer) {
  const SemiCase& c = GetParam();
  EXPECT_EQ(is_semiconnected(make_digraph(c.nodes, c.edges)), c.semiconnected);
}

// Each pair of nodes needs a path in at least one direction. Join fails because a and c both lead
// to b but not to each other. JoinedCycles passes because b -> c lets the first cycle reach the
// second, and SeparateCycles is the same graph without that edge. With no nodes there is no pair
// to fail.
INSTANTIATE_TEST_SUITE_P(
    Dag, ReachSemiCases,
    ::testing::Values(
        SemiCase{"Empty", {}, {}, true},
        SemiCase{"Single", {"a"}, {}, true},
        SemiCase{"SingleSelfLoop", {"a"}, {{"a", "a"}}, true},
        SemiCase{"Path", {"a", "b", "c"}, {{"a", "b"}, {"b", "c"}}, true},
        SemiCase{"Join", {"a", "b", "c"}, {{"a", "b"}, {"c", "b"}}, false},
        //   a <-> b -> c <-> d
        SemiCase{"JoinedCycles",
                 {"a", "b", "c", "d"},
                 {{"a", "b"}, {"b", "a"}, {"c", "d"}, {"d", "c"}, {"b", "c"}},
                 true},
        SemiCase{"SeparateCycles",
                 {"a", "b", "c", "d"},
                 {{"a", "b"}, {"b", "a"}, {"c", "d"}, {"d", "c"}},
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Semiconnected, MatchesPairwiseReachability) {
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    const std::size_t n = 1 + seed % 8;
    const auto [nodes, edges] = random_edges({n, n + seed % 6, seed});
    const auto reach = reachability(nodes, edges);
    bool expected = true;
    // Applies the definition to all ordered pairs. The diagonal does no harm, because
    // `reachability` counts each node as reaching itself.
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) expected = expected && (reach[i][j] || reach[j][i]);
    EXPECT_EQ(is_semiconnected(make_digraph(nodes, edges)), expected) << "seed " << seed;
  }
}

// ---------------------------------------------------------------------------
// d-separation

struct SeparationCase {
  const char* name;
  Names nodes;
  Edges edges;
  // x and y are the two sides, and z is the set that is held fixed between them. They may be
  // empty, overlap, or name nodes that are not in the graph.
  Names x, y, z;
  bool separated;
};

class SeparationCases : public ::testing::TestWithParam<SeparationCase> {};

TEST_P(SeparationCases, Answer) {
  const SeparationCase& c = GetParam();
  EXPECT_EQ(is_d_separator(make_digraph(c.nodes, c.edges), c.x, c.y, c.z), c.separated);
}

const Names kAbc{"a", "b", "c"};
const Edges kChain{{"a", "b"}, {"b", "c"}};     // a -> b -> c
const Edges kFork{{"b", "a"}, {"b", "c"}};      // a <- b -> c
const Edges kCollider{{"a", "b"}, {"c", "b"}};  // a -> b <- c

// A middle node in z blocks a chain or a fork but opens a collider, and so does a descendant of
// the collider, such as d below b. A key shared by x and y makes the answer false, even for q,
// which is not a node, unless that key is also in z. Otherwise unknown keys are dropped, so
// MissingIgnored ends with an empty x and is separated, like EmptyX.
INSTANTIATE_TEST_SUITE_P(
    Dag, SeparationCases,
    ::testing::Values(
        SeparationCase{"ChainBlocked", kAbc, kChain, {"a"}, {"c"}, {"b"}, true},
        SeparationCase{"ChainOpen", kAbc, kChain, {"a"}, {"c"}, {}, false},
        SeparationCase{"ForkBlocked", kAbc, kFork, {"a"}, {"c"}, {"b"}, true},
        SeparationCase{"ForkOpen", kAbc, kFork, {"a"}, {"c"}, {}, false},
        SeparationCase{"ColliderClosed", kAbc, kCollider, {"a"}, {"c"}, {}, true},
        SeparationCase{"ColliderOpened", kAbc, kCollider, {"a"}, {"c"}, {"b"}, false},
        SeparationCase{"ColliderOpenedByDescendant",
                       {"a", "b", "c", "d"},
                       {{"a", "b"}, {"c", "b"}, {"b", "d"}},
                       {"a"}, {"c"}, {"d"}, false},
        SeparationCase{"SharedMember", kAbc, {}, {"a"}, {"a", "c"}, {}, false},
        SeparationCase{"SharedMemberInZ", kAbc, {}, {"a"}, {"a"}, {"a"}, true},
        SeparationCase{"SharedMissingKey", kAbc, {}, {"q"}, {"q"}, {}, false},
        SeparationCase{"EmptyX", kAbc, kChain, {}, {"c"}, {}, true},
        SeparationCase{"MissingIgnored", kAbc, kChain, {"q"}, {"c"}, {}, true},
        SeparationCase{"EmptyGraph", {}, {}, {"a"}, {"b"}, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether some simple path between x and y is active given z: every
// non-collider on it outside z, every collider in z or with a descendant in z.
bool d_connected(const Names& nodes, const Edges& edges, const std::set<std::string>& x,
                 const std::set<std::string>& y, const std::set<std::string>& z) {
  // Includes each node reaching itself, which lets the descendant test below also cover a collider
  // that is itself in z.
  const auto reach = reachability(nodes, edges);
  const std::size_t n = nodes.size();
  auto edge = [&](std::size_t a, std::size_t b) {
    return std::find(edges.begin(), edges.end(), std::make_pair(nodes[a], nodes[b])) != edges.end();
  };
  // Judges the middle of three consecutive path nodes. With arrows a -> b <- c, b is a collider
  // and needs itself or a descendant in z. In the other arrangements it must stay outside z.
  auto opens = [&](std::size_t prev, std::size_t mid, std::size_t next) {
    const bool collider = edge(prev, mid) && edge(next, mid);
    if (!collider) return !z.count(nodes[mid]);
    for (std::size_t d = 0; d < n; ++d) {
      if (reach[mid][d] && z.count(nodes[d])) return true;
    }
    return false;
  };
  // Paths as node sequences, grown by a stack of partial paths.
  std::vector<std::vector<std::size_t>> stack;
  for (std::size_t s = 0; s < n; ++s) {
    // One partial path per member of x, so each possible starting point is explored.
    if (x.count(nodes[s])) stack.push_back({s});
  }
  while (!stack.empty()) {
    const std::vector<std::size_t> path = stack.back();
    stack.pop_back();
    const std::size_t last = path.back();
    // Ends at the first member of y found, without testing that node itself: only nodes inside a
    // path can block it. A path of one node does not count as a connection.
    if (path.size() > 1 && y.count(nodes[last])) return true;
    for (std::size_t next = 0; next < n; ++next) {
      // Arrows may be followed either way, since an active path ignores direction except when its
      // middle nodes are judged.
      if (!edge(last, next) && !edge(next, last)) continue;
      // Keeps paths simple, and this is also what makes the search end.
      if (std::find(path.begin(), path.end(), next) != path.end()) continue;
      // A collider in a pair of opposite edges is still reached through one of them;
      // such pairs do not occur in a DAG.
      if (path.size() > 1 && !opens(path[path.size() - 2], last, next)) continue;
      auto longer = path;
      longer.push_back(next);
      stack.push_back(longer);
    }
  }
  return false;
}

TEST(DSeparation, MatchesActivePathsOnRandomDags) {
  for (std::uint32_t seed = 1; seed <= 80; ++seed) {
    // Three to seven nodes, because the oracle may enumerate every simple path.
    const std::size_t n = 3 + seed % 5;
    const auto [nodes, all_edges] = random_dag(n, 2 + seed % 8, seed);
    const Edges edges = distinct(all_edges);
    std::mt19937 rng(seed);
    // Disjoint random x, y, z: each node lands in one of them or in none.
    std::set<std::string> x, y, z;
    for (const auto& v : nodes) {
      // One draw per node keeps the three sets disjoint. Remainders 3 and 4 leave the node out of
      // all of them. Any of the sets may end up empty, and with an empty x or y no path is found,
      // so separation is expected.
      switch (rng() % 5) {
        case 0: x.insert(v); break;
        case 1: y.insert(v); break;
        case 2: z.insert(v); break;
        default: break;
      }
    }
    const Names xs(x.begin(), x.end()), ys(y.begin(), y.end()), zs(z.begin(), z.end());
    // The oracle looks for an open connection while the function reports separation, hence the
    // negation.
    EXPECT_EQ(is_d_separator(make_digraph(nodes, edges), xs, ys, zs),
              !d_connected(nodes, edges, x, y, z))
        << "seed " << seed;
  }
}

}  // namespace
}  // namespace vko_algorithms::testing
