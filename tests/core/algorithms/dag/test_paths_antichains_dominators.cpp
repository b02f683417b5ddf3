// Longest DAG paths (hop count, weighted, heaviest parallel edge), antichains
// and dominators: worked examples, and brute-force oracles on seeded random
// graphs (every path enumerated, every subset tested, every node removed).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dag_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

using vko_runtime::AttrMap;
using WeightedEdges = std::vector<std::tuple<std::string, std::string, AttrMap>>;

// ---------------------------------------------------------------------------
// Longest paths

struct HopCase {
  const char* name;
  Names nodes;
  Edges edges;
  // Empty optional for a cycle. An acyclic graph without nodes gives a present but empty path
  // instead.
  std::optional<Names> path;
};

class HopCases : public ::testing::TestWithParam<HopCase> {};

// Several paths can be equally long, so the exact path also pins down how ties are broken.
TEST_P(HopCases, FollowsTheDepthFirstOrder) {
  const HopCase& c = GetParam();
  EXPECT_EQ(dag_longest_path(make_digraph(c.nodes, c.edges)), c.path);
}

// Ties go to the node that comes first in the topological order. In Fork, b and c both end one-hop
// paths and c stands earlier. Chain lists its nodes backwards to show that the path follows the
// edges and not insertion order.
INSTANTIATE_TEST_SUITE_P(
    Dag, HopCases,
    ::testing::Values(
        HopCase{"Empty", {}, {}, Names{}},
        HopCase{"Single", {"n"}, {}, Names{"n"}},
        // b <- a -> c: order [a, c, b], c first among the equal ends
        HopCase{"Fork", {"a", "b", "c"}, {{"a", "b"}, {"a", "c"}}, Names{"a", "c"}},
        // a -> c <- b, nodes a, c, b: order [b, a, c], c takes b first
        HopCase{"Join", {"a", "c", "b"}, {{"a", "c"}, {"b", "c"}}, Names{"b", "c"}},
        HopCase{"Chain", {"c", "b", "a"}, {{"a", "b"}, {"b", "c"}}, Names{"a", "b", "c"}},
        HopCase{"TwoCycle", {"a", "b"}, {{"a", "b"}, {"b", "a"}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct WeightCase {
  const char* name;
  Names nodes;
  // The attribute map of an edge may lack "w" or hold something that is not a usable number.
  WeightedEdges edges;
  // Stands in for each weight that is missing or cannot be used.
  double default_weight;
  std::optional<Names> path;
  // Empty together with `path` on a cycle. A graph without nodes, or with a single one, has length
  // 0.
  std::optional<double> length;
};

class WeightCases : public ::testing::TestWithParam<WeightCase> {};

// Path and length come from two separate calls, so checking both shows that they read the
// attributes by the same rule.
TEST_P(WeightCases, ReadsTheWeightRule) {
  const WeightCase& c = GetParam();
  const DiGraph g = make_weighted_digraph(c.nodes, c.edges);
  EXPECT_EQ(dag_longest_path_weighted(g, "w", c.default_weight), c.path);
  EXPECT_EQ(dag_longest_path_length_weighted(g, "w", c.default_weight), c.length);
}

const double kInf = std::numeric_limits<double>::infinity();

//   a --"2.5"--> b --True--> d
//   a --(none)-> c ---inf--> d        (inf and missing count as the default)
const WeightedEdges kMixed{{"a", "b", {{"w", "2.5"}}},
                           {"b", "d", {{"w", true}}},
                           {"a", "c", {}},
                           {"c", "d", {{"w", kInf}}}};

// Numeric text counts as its number and true as 1, so a -> b -> d weighs 2.5 + 1 = 3.5. The route
// through c uses the default twice: 4 with a default of 2, which wins, but 2 with a default of 1,
// which loses. In MapAndJunkText both edges fall back to 3 and c wins the tie. AllNegative gains
// nothing from an edge, so one node with length 0 is best. NegativeInside adds up to 5 - 2 + 4 =
// 7.
INSTANTIATE_TEST_SUITE_P(
    Dag, WeightCases,
    ::testing::Values(
        WeightCase{"Empty", {}, {}, 1.0, Names{}, 0.0},
        WeightCase{"Single", {"n"}, {}, 1.0, Names{"n"}, 0.0},
        WeightCase{"DefaultTwo", {"a", "b", "c", "d"}, kMixed, 2.0, Names{"a", "c", "d"}, 4.0},
        WeightCase{"DefaultOne", {"a", "b", "c", "d"}, kMixed, 1.0, Names{"a", "b", "d"}, 3.5},
        WeightCase{"MapAndJunkText",
                   {"a", "b", "c"},
                   {{"a", "b", {{"w", AttrMap{{"x", 1}}}}}, {"a", "c", {{"w", "heavy"}}}},
                   3.0, Names{"a", "c"}, 3.0},
        WeightCase{"AllNegative",
                   {"a", "b", "c"},
                   {{"a", "b", {{"w", -1}}}, {"b", "c", {{"w", -2.0}}}},
                   1.0, Names{"a"}, 0.0},
        // A negative edge can extend a path whose total stays above zero.
        WeightCase{"NegativeInside",
                   {"a", "b", "c", "d"},
                   {{"a", "b", {{"w", 5}}}, {"b", "c", {{"w", -2}}}, {"c", "d", {{"w", 4}}}},
                   1.0, Names{"a", "b", "c", "d"}, 7.0},
        WeightCase{"Cycle",
                   {"a", "b"},
                   {{"a", "b", {}}, {"b", "a", {}}},
                   1.0, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LongestPath, MultigraphUsesTheHeaviestParallelEdge) {
  //   a ==5,1==> b      a --3--> c
  for (const bool heavy_first : {true, false}) {
    MultiDiGraph g(CompatibilityMode::strict);
    // Adding the nodes first fixes their order independently of the edges.
    for (const char* n : {"a", "b", "c"}) g.add_node_with_attrs(n, {});
    const std::int64_t first = heavy_first ? 5 : 1;
    const std::int64_t second = heavy_first ? 1 : 5;
    // With no key given the graph picks one, so the second call adds a parallel edge and does not
    // replace the first.
    ASSERT_TRUE(g.add_edge_impl("a", "b", std::nullopt, {{"w", first}}).ok());
    ASSERT_TRUE(g.add_edge_impl("a", "b", std::nullopt, {{"w", second}}).ok());
    ASSERT_TRUE(g.add_edge_impl("a", "c", std::nullopt, {{"w", 3}}).ok());
    const auto csr = csr_of(g);
    const auto path = multidigraph_dag_longest_path_weighted(g, *csr, "w", 1.0);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(Names(path->begin(), path->end()), (Names{"a", "b"}));
    EXPECT_EQ(multidigraph_dag_longest_path_length_weighted(g, *csr, "w", 1.0), 5.0);
  }
  MultiDiGraph cyclic(CompatibilityMode::strict);
  // A self-loop is the smallest cycle, so no path may be returned.
  ASSERT_TRUE(cyclic.add_edge_impl("a", "a", std::nullopt, {}).ok());
  EXPECT_FALSE(multidigraph_dag_longest_path_weighted(cyclic, *csr_of(cyclic), "w", 1.0));
}

TEST(LongestPath, PublishesTheSortWitnessOncePerCall) {
  const DiGraph g = make_digraph({"a", "b"}, {{"a", "b"}});
  // Has to be alive before the calls below, since it gathers what they publish. Their results are
  // discarded because only the number of witnesses matters.
  CollectWitnesses collect;
  (void)dag_longest_path(g);
  (void)dag_longest_path_length_weighted(g, "w", 1.0);
  EXPECT_EQ(collect.take().size(), 2u);
}

// Every path of a small DAG, by brute force: the longest hop count and the
// heaviest integer weight sum (exact in floating point).
struct PathMaxima {
  // Zero is what a path of one node scores, so neither maximum can fall below it. When all edges
  // are negative the weight stays 0.0, as the functions under test report.
  std::size_t hops = 0;
  double weight = 0.0;
};

PathMaxima brute_force_maxima(const Names& nodes, const Edges& edges,
                              const std::map<std::pair<std::string, std::string>, int>& w) {
  PathMaxima best;
  std::vector<std::pair<std::string, std::pair<std::size_t, double>>> stack;
  // A path may begin anywhere, so each node is pushed as a start with nothing accumulated.
  for (const auto& n : nodes) stack.push_back({n, {0, 0.0}});
  while (!stack.empty()) {
    // Copied out before the pop, because a reference into the stack would be left dangling.
    const auto [at, acc] = stack.back();
    stack.pop_back();
    best.hops = std::max(best.hops, acc.first);
    // Each partial path is scored as it is popped, so a path may also end anywhere. A heavy prefix
    // counts even if its continuation is negative.
    best.weight = std::max(best.weight, acc.second);
    // Ends only because the graph has no cycle. Nodes are revisited along each different path, so
    // the cost can grow exponentially and the graphs must stay small.
    for (const auto& [u, v] : edges) {
      if (u == at) stack.push_back({v, {acc.first + 1, acc.second + w.at({u, v})}});
    }
  }
  return best;
}

TEST(LongestPath, MatchesEveryPathOnRandomDags) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const auto [nodes, all_edges] = random_dag(3 + seed % 8, 2 + seed % 14, seed);
    // One edge per pair, so that each pair has a single weight in `w`.
    const Edges edges = distinct(all_edges);
    std::mt19937 rng(seed);
    // Negative weights make some edges not worth taking, so the heaviest path is not always the
    // longest one.
    std::uniform_int_distribution<int> pick(-3, 9);
    std::map<std::pair<std::string, std::string>, int> w;
    WeightedEdges weighted;
    for (const auto& [u, v] : edges) {
      w[{u, v}] = pick(rng);
      weighted.emplace_back(u, v, AttrMap{{"w", std::int64_t{w[{u, v}]}}});
    }
    const DiGraph g = make_weighted_digraph(nodes, weighted);
    const PathMaxima best = brute_force_maxima(nodes, edges, w);

    const auto hop = dag_longest_path(g);
    ASSERT_TRUE(hop.has_value());
    // The path has at least one node since the graph has at least three, so the subtraction cannot
    // wrap around.
    EXPECT_EQ(hop->size() - 1, best.hops) << "seed " << seed;
    const auto heavy = dag_longest_path_weighted(g, "w", 1.0);
    ASSERT_TRUE(heavy.has_value());
    // Ties allow several correct paths, so the returned one is checked by its sum and not compared
    // node by node.
    double along = 0.0;
    for (std::size_t i = 0; i + 1 < heavy->size(); ++i) {
      // Checked before the lookup below, because operator[] would insert a missing pair with
      // weight 0 and hide a step that is not an edge.
      ASSERT_TRUE(w.count({(*heavy)[i], (*heavy)[i + 1]})) << "not a path, seed " << seed;
      along += w[{(*heavy)[i], (*heavy)[i + 1]}];
    }
    // Exact comparison is sound here, as sums of small integers have no rounding in a double.
    EXPECT_EQ(along, best.weight) << "seed " << seed;
    EXPECT_EQ(dag_longest_path_length_weighted(g, "w", 1.0), best.weight);
  }
}

TEST(LongestPath, MillionNodePath) {
  const auto path = dag_longest_path(deep_dipath());
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->size(), kDeep);
}

// ---------------------------------------------------------------------------
// Antichains

struct AntichainCase {
  const char* name;
  Names nodes;
  Edges edges;
  // Members in ascending node index, and the lists in lexicographic order of those indices, so the
  // empty antichain comes first.
  std::vector<Names> antichains;
};

class AntichainCases : public ::testing::TestWithParam<AntichainCase> {};

TEST_P(AntichainCases, IndexOrder) {
  const AntichainCase& c = GetParam();
  EXPECT_EQ(antichains(make_digraph(c.nodes, c.edges)), c.antichains);
}

// An antichain is followed by its extensions before the next start: a, ab, abc, ac, then b. Even
// the empty graph has one antichain, the empty one. CycleAndIsolated expects the same list as
// EdgeAndIsolated, because a cycle makes a and b comparable just as one edge does.
INSTANTIATE_TEST_SUITE_P(
    Dag, AntichainCases,
    ::testing::Values(
        AntichainCase{"Empty", {}, {}, {Names{}}},
        AntichainCase{"ThreeIsolated",
                      {"a", "b", "c"},
                      {},
                      {{}, {"a"}, {"a", "b"}, {"a", "b", "c"}, {"a", "c"}, {"b"}, {"b", "c"}, {"c"}}},
        AntichainCase{"Chain", {"a", "b", "c"}, {{"a", "b"}, {"b", "c"}}, {{}, {"a"}, {"b"}, {"c"}}},
        AntichainCase{"EdgeAndIsolated",
                      {"a", "b", "c"},
                      {{"a", "b"}},
                      {{}, {"a"}, {"a", "c"}, {"b"}, {"b", "c"}, {"c"}}},
        // a <-> b    c : nodes on a common cycle are comparable
        AntichainCase{"CycleAndIsolated",
                      {"a", "b", "c"},
                      {{"a", "b"}, {"b", "a"}},
                      {{}, {"a"}, {"a", "c"}, {"b"}, {"b", "c"}, {"c"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Antichains, EqualTheIncomparableSubsets) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const std::size_t n = 1 + seed % 7;
    const auto [nodes, edges] = random_edges({n, seed % 10, seed});
    const auto reach = reachability(nodes, edges);
    // Subsets as ascending index sequences, sorted lexicographically.
    std::vector<std::vector<std::size_t>> subsets;
    // Each bit pattern below 2^n stands for one subset, at most 128 for seven nodes.
    for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
      std::vector<std::size_t> members;
      bool ok = true;
      for (std::size_t i = 0; i < n && ok; ++i) {
        if (!(mask >> i & 1u)) continue;
        // A new member is tested against all earlier ones in both directions, since reachability
        // either way makes two nodes comparable. The first clash ends the loop through `ok`.
        for (const std::size_t m : members) ok = ok && !reach[m][i] && !reach[i][m];
        members.push_back(i);
      }
      if (ok) subsets.push_back(members);
    }
    // Comparing vectors puts a prefix before its extensions, for example {0}, {0, 1}, {1}, which
    // is the order the function promises.
    std::sort(subsets.begin(), subsets.end());
    std::vector<Names> expected;
    for (const auto& s : subsets) {
      Names names;
      for (const std::size_t i : s) names.push_back(nodes[i]);
      expected.push_back(names);
    }
    EXPECT_EQ(antichains(make_digraph(nodes, edges)), expected) << "seed " << seed;
  }
}

TEST(Antichains, ResultBeyondTheLimitIsBadAlloc) {
  Names nodes;
  // Sixteen nodes without edges make every subset an antichain, so there are 2^16 = 65536 results.
  for (int i = 0; i < 16; ++i) nodes.push_back(std::to_string(i));
  const DiGraph g = make_digraph(nodes, {});
  // A limit equal to the number of results is already too small, while 2^30 lets all of them
  // through.
  EXPECT_THROW((void)antichains(g, EnumerationLimit{1 << 16}), std::bad_alloc);
  EXPECT_EQ(antichains(g, EnumerationLimit{std::size_t{1} << 30}).size(), 65536u);
  // The reachability matrix of a million nodes is refused before it is built.
  EXPECT_THROW((void)antichains(deep_dipath(), EnumerationLimit{std::size_t{1} << 30}),
               std::bad_alloc);
}

// ---------------------------------------------------------------------------
// Dominators

using IdomMap = std::map<std::string, std::string>;
using FrontierMap = std::map<std::string, std::set<std::string>>;

IdomMap as_map(const std::vector<std::pair<std::string, std::string>>& v) {
  return IdomMap(v.begin(), v.end());
}

FrontierMap as_map(const std::vector<std::pair<std::string, NameList>>& v) {
  FrontierMap out;
  for (const auto& [k, f] : v) {
    // The set drops repeated names, so the size check on the next line is what reports a frontier
    // that lists a node twice.
    out[k] = std::set<std::string>(f.begin(), f.end());
    EXPECT_EQ(out[k].size(), f.size()) << "repeated frontier entry of " << k;
  }
  return out;
}

struct DominatorCase {
  const char* name;
  Names nodes;
  Edges edges;
  std::string start;
  // The start maps to itself, and nodes that are not reached have no entry.
  IdomMap idom;
  // Each reached node has an entry, even when its frontier is empty.
  FrontierMap frontiers;
};

class DominatorCases : public ::testing::TestWithParam<DominatorCase> {};

TEST_P(DominatorCases, IdomAndFrontiers) {
  const DominatorCase& c = GetParam();
  const DiGraph g = make_digraph(c.nodes, c.edges);
  EXPECT_EQ(as_map(immediate_dominators(g, c.start)), c.idom);
  EXPECT_EQ(as_map(dominance_frontiers(g, c.start)), c.frontiers);
}

// In Diamond c can be reached through a or b, so its immediate dominator is s, and c lies on the
// frontier of both. In Loop a dominates b and b leads back to a, which puts a on b's frontier and
// on its own. A start that is not in the graph gives two empty results.
INSTANTIATE_TEST_SUITE_P(
    Dag, DominatorCases,
    ::testing::Values(
        DominatorCase{"Alone", {"s"}, {}, "s", {{"s", "s"}}, {{"s", {}}}},
        //   s -> a -> c
        //   s -> b -> c
        DominatorCase{"Diamond",
                      {"s", "a", "b", "c"},
                      {{"s", "a"}, {"s", "b"}, {"a", "c"}, {"b", "c"}},
                      "s",
                      {{"s", "s"}, {"a", "s"}, {"b", "s"}, {"c", "s"}},
                      {{"s", {}}, {"a", {"c"}}, {"b", {"c"}}, {"c", {}}}},
        //   s -> a <-> b
        DominatorCase{"Loop",
                      {"s", "a", "b"},
                      {{"s", "a"}, {"a", "b"}, {"b", "a"}},
                      "s",
                      {{"s", "s"}, {"a", "s"}, {"b", "a"}},
                      {{"s", {}}, {"a", {"a"}}, {"b", {"a"}}}},
        // x -> s -> a: x is not reached, and its edge makes a no join node.
        DominatorCase{"Unreached",
                      {"x", "s", "a"},
                      {{"x", "a"}, {"s", "a"}},
                      "s",
                      {{"s", "s"}, {"a", "s"}},
                      {{"s", {}}, {"a", {}}}},
        DominatorCase{"StartMissing", {"a"}, {}, "q", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Dominators by the definition: d dominates v when v is not reached from the
// start once d is removed. The immediate dominator is the strict dominator
// that every other strict dominator dominates.
TEST(Dominators, MatchTheDefinitionOnRandomGraphs) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const std::size_t n = 2 + seed % 9;
    const auto [nodes, edges] = random_edges({n, n + seed % 12, seed});
    const std::string start = nodes[seed % n];
    const std::size_t s = index_of(nodes, start);
    auto reached_without = [&](std::optional<std::size_t> removed) {
      std::vector<bool> seen(n, false);
      // Without the start nothing is reached, which makes it a dominator of every other reached
      // node. An empty `removed` compares unequal to any index, so the plain search passes both
      // this test and the one in the loop.
      if (removed == s) return seen;
      std::vector<std::size_t> stack{s};
      seen[s] = true;
      while (!stack.empty()) {
        const std::size_t x = stack.back();
        stack.pop_back();
        for (const auto& [u, v] : edges) {
          const std::size_t a = index_of(nodes, u), b = index_of(nodes, v);
          if (a != x || b == removed || seen[b]) continue;
          seen[b] = true;
          stack.push_back(b);
        }
      }
      return seen;
    };
    const auto reached = reached_without(std::nullopt);
    // dom[v]: the strict dominators of v.
    std::vector<std::set<std::size_t>> dom(n);
    for (std::size_t d = 0; d < n; ++d) {
      if (!reached[d]) continue;
      const auto without = reached_without(d);
      for (std::size_t v = 0; v < n; ++v) {
        // Leaving out v == d keeps the sets strict, and unreached nodes are skipped because they
        // have no dominators to report.
        if (v != d && reached[v] && !without[v]) dom[v].insert(d);
      }
    }
    IdomMap expected{{start, start}};
    for (std::size_t v = 0; v < n; ++v) {
      if (!reached[v] || v == s) continue;
      for (const std::size_t d : dom[v]) {
        // The strict dominators of a node form a chain, so the closest one has exactly one fewer
        // than v. On s -> a -> b, dom[b] is {s, a} and dom[a] is {s}: a fits with 2 = 1 + 1, while
        // s with 0 does not.
        if (dom[v].size() == dom[d].size() + 1) expected[nodes[v]] = nodes[d];
      }
    }
    const DiGraph g = make_digraph(nodes, edges);
    EXPECT_EQ(as_map(immediate_dominators(g, start)), expected) << "seed " << seed;

    // Frontiers by the definition, for join nodes: y is
    // in DF(x) when x dominates (or is) a reached predecessor of y and does
    // not strictly dominate y.
    FrontierMap frontiers;
    for (std::size_t x = 0; x < n; ++x) {
      // The bare lookup creates an empty set, so reached nodes without a frontier still appear in
      // the expected map.
      if (reached[x]) frontiers[nodes[x]];
    }
    for (std::size_t y = 0; y < n; ++y) {
      // Read from the graph and not from `edges`, so a pair drawn twice counts as one predecessor.
      const auto preds = g.predecessors(nodes[y]);
      if (!reached[y] || preds->size() < 2) continue;
      for (const std::string_view p_name : *preds) {
        const std::size_t p = index_of(nodes, std::string(p_name));
        if (!reached[p]) continue;
        for (std::size_t x = 0; x < n; ++x) {
          // The walk stops at the start, which never joins its own frontier.
          if (y == s && x == s) continue;
          // The second test uses strict dominance, so x == y passes it. That is how a loop header
          // lands on its own frontier: with y = a and p = b in the Loop case, a dominates b but
          // not strictly itself.
          if ((x == p || dom[p].count(x)) && !dom[y].count(x)) frontiers[nodes[x]].insert(nodes[y]);
        }
      }
    }
    EXPECT_EQ(as_map(dominance_frontiers(g, start)), frontiers) << "seed " << seed;
  }
}

TEST(Dominators, MillionNodePath) {
  const auto idom = immediate_dominators(deep_dipath(), "0");
  // Must hold before back() is used below. On a path each node is dominated by the one before it,
  // and the last node is listed last.
  ASSERT_EQ(idom.size(), kDeep);
  EXPECT_EQ(idom.back(), (std::pair<std::string, std::string>{std::to_string(kDeep - 1),
                                                             std::to_string(kDeep - 2)}));
}

}  // namespace
}  // namespace vko_algorithms::testing
