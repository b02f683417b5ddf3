// All simple paths, K shortest simple paths, path checks and path weights.
#include "uw_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

TEST(AllSimplePaths, WorkedExamples) {
  // 0 - 1 - 2 - 3 - 0 with a self-loop at 1.
  const std::vector<E> ring = {{"0", "3"}, {"3", "2"}, {"0", "1"}, {"1", "2"}, {"1", "1"}};
  const Graph g = ugraph(ring);
  const auto r = all_simple_paths(g, "0", "2", std::nullopt);
  // The self-loop adds no path, since taking it would visit 1 twice. The order is that of the
  // keys, not of insertion: 0-3 was added before 0-1.
  EXPECT_EQ(r.paths, (Paths{{"0", "1", "2"}, {"0", "3", "2"}}));
  EXPECT_EQ(r.witness.algorithm, "all_simple_paths");
  EXPECT_EQ(r.witness.complexity_claim, "O(|V|! / (|V|-k)!)");
  EXPECT_EQ(all_simple_paths(g, "2", "2", std::nullopt).paths, (Paths{{"2"}}));
  // With source equal to target the witness changes as well: it claims O(1) instead of the
  // factorial bound above.
  EXPECT_EQ(all_simple_paths(g, "2", "2", std::nullopt).witness,
            (ComplexityWitness{"all_simple_paths", "O(1)", 1, 0, 1}));
  // A target that is not in the graph gives an empty list, not an error.
  EXPECT_TRUE(all_simple_paths(g, "0", "q", std::nullopt).paths.empty());
  // Key order: the path through 10 before the one through 9.
  const Graph keys = ugraph({{"0", "9"}, {"9", "3"}, {"0", "10"}, {"10", "3"}});
  // Keys compare as strings, so "10" sorts before "9".
  EXPECT_EQ(all_simple_paths(keys, "0", "3", std::nullopt).paths,
            (Paths{{"0", "10", "3"}, {"0", "9", "3"}}));
  const DiGraph back = dgraph({{"1", "0"}});
  EXPECT_TRUE(all_simple_paths_directed(back, "0", "1", std::nullopt).paths.empty());
  EXPECT_EQ(all_simple_paths_directed(back, "1", "0", std::nullopt).paths, (Paths{{"1", "0"}}));
}

// A listed path never has more edges than the cutoff.
TEST(AllSimplePaths, CutoffBoundsTheEdgeCount) {
  // s - t directly, s - a - t, s - a - b - t.
  const Graph g = ugraph({{"s", "t"}, {"s", "a"}, {"a", "t"}, {"a", "b"}, {"b", "t"}});
  struct Case {
    // Counts edges, not nodes: 2 admits s-a-t but not s-a-b-t, which has three. 0 leaves nothing
    // because s and t differ, and nullopt sets no bound.
    HopCutoff cutoff;
    Paths want;
  } cases[] = {
      {0, {}},
      {1, {{"s", "t"}}},
      {2, {{"s", "a", "t"}, {"s", "t"}}},
      {3, {{"s", "a", "b", "t"}, {"s", "a", "t"}, {"s", "t"}}},
      {std::nullopt, {{"s", "a", "b", "t"}, {"s", "a", "t"}, {"s", "t"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cutoff ? std::to_string(*c.cutoff) : "none");
    EXPECT_EQ(all_simple_paths(g, "s", "t", c.cutoff).paths, c.want);
    // All arcs point from s towards t, so the directed store must list the same paths as the
    // undirected one for each cutoff.
    EXPECT_EQ(all_simple_paths_directed(dgraph({{"s", "t"}, {"s", "a"}, {"a", "t"}, {"a", "b"},
                                                {"b", "t"}}),
                                        "s", "t", c.cutoff)
                  .paths,
              c.want);
  }
}

TEST(AllSimplePaths, RandomGraphsMatchBruteForce) {
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    const int n = 8;
    // Both ends of an edge are drawn independently, so self-loops and repeated edges can occur
    // among the 14.
    const auto edges = random_int_edges(seed, n, 14);
    const Graph g = ugraph(edges, int_nodes(n));
    const DiGraph d = dgraph(edges, int_nodes(n));
    for (int si = 0; si < n; ++si) {
      // Targets 0, 3 and 6 are enough to include pairs with s equal to t, where the oracle returns
      // the one-node path.
      for (int ti = 0; ti < n; ti += 3) {
        const std::string s = std::to_string(si), t = std::to_string(ti);
        // The oracle returns its paths sorted and without duplicates, so this equality checks the
        // order of the listing as well as its content.
        EXPECT_EQ(all_simple_paths(g, s, t, std::nullopt).paths, simple_paths_oracle(g, s, t));
        EXPECT_EQ(all_simple_paths_directed(d, s, t, std::nullopt).paths,
                  simple_paths_oracle(d, s, t));
        Paths short_ones;
        for (const auto& p : simple_paths_oracle(g, s, t)) {
          // A path of 3 nodes has 2 edges, which matches the cutoff of 2 used below. Filtering
          // keeps the oracle's sorted order.
          if (p.size() <= 3) short_ones.push_back(p);
        }
        EXPECT_EQ(all_simple_paths(g, s, t, 2).paths, short_ones);
      }
    }
  }
}

TEST(PathChecks, SimplePathsWeightsAndPathGraphs) {
  // Each edge holds a different kind of weight: a negative integer, numeric text, other text, a
  // Bool, a fraction and none at all. The long walk from b to g below adds up the last five as 2 +
  // 1 + 1 + 2.5 + 1 = 7.5.
  const Graph g = ugraph({{"a", "b", RoveVazir(std::int64_t{-2})},
                          {"b", "c", RoveVazir(std::string("2"))},
                          {"c", "d", RoveVazir(std::string("abc"))},
                          {"d", "e", RoveVazir(true)},
                          {"e", "f", RoveVazir(2.5)},
                          {"f", "g"}});
  const DiGraph d = dgraph({{"b", "a", RoveVazir(std::int64_t{-2})}, {"b", "c"}});
  struct SimpleCase {
    // An empty path is not simple, a lone node is simple only if the graph has it, and a repeated
    // node rules a path out even when each step is an edge, as in a, b, a.
    Path path;
    bool undirected;
    bool directed;
  } simple[] = {
      {{}, false, false},           {{"a"}, true, true},          {{"q"}, false, false},
      {{"a", "b"}, true, false},    {{"b", "a"}, true, true},     {{"a", "b", "a"}, false, false},
      {{"a", "c"}, false, false},   {{"a", "b", "c"}, true, false}, {{"a", "q"}, false, false},
  };
  for (const auto& c : simple) {
    SCOPED_TRACE(::testing::PrintToString(c.path));
    EXPECT_EQ(is_simple_path(g, c.path), c.undirected);
    EXPECT_EQ(is_simple_path_directed(d, c.path), c.directed);
  }
  struct WeightCase {
    Path path;
    // Without a step there is nothing to look up, so an empty path and even the unknown node q
    // weigh 0.0. One step that is not an edge makes the whole result nullopt.
    std::optional<double> undirected;
    std::optional<double> directed;
  } weights[] = {
      {{}, 0.0, 0.0},
      {{"q"}, 0.0, 0.0},
      {{"a", "b"}, -2.0, std::nullopt},  // d has only b -> a
      {{"b", "a"}, -2.0, -2.0},          // stored weights, negatives kept
      {{"b", "c", "d", "e", "f", "g"}, 2.0 + 1.0 + 1.0 + 2.5 + 1.0, std::nullopt},
      {{"a", "q"}, std::nullopt, std::nullopt},
      {{"a", "c"}, std::nullopt, std::nullopt},
  };
  for (const auto& c : weights) {
    SCOPED_TRACE(::testing::PrintToString(c.path));
    EXPECT_EQ(path_weight(g, c.path, "weight"), c.undirected);
    EXPECT_EQ(path_weight_directed(d, c.path, "weight"), c.directed);
  }
  struct ShapeCase {
    const char* name;
    std::vector<E> edges;
    // Nodes added ahead of the edges, which is how a graph with an isolated node and no edges is
    // built.
    Strings nodes;
    bool want;
  } shapes[] = {
      {"empty", {}, {}, false},
      {"single node", {}, {"x"}, true},
      {"single node with a loop", {{"x", "x"}}, {}, false},
      {"one edge", {{"a", "b"}}, {}, true},
      {"chain", {{"a", "b"}, {"c", "b"}, {"c", "d"}}, {}, true},
      {"triangle", {{"a", "b"}, {"b", "c"}, {"c", "a"}}, {}, false},
      {"two edges apart", {{"a", "b"}, {"c", "d"}}, {}, false},
      {"path and cycle", {{"a", "b"}, {"c", "d"}, {"d", "e"}, {"e", "c"}}, {}, false},
      {"star", {{"a", "b"}, {"a", "c"}, {"a", "d"}}, {}, false},
      {"chain with a loop", {{"a", "b"}, {"b", "b"}}, {}, false},
  };
  // Counting edges is not enough to pass these cases: "path and cycle" has 5 nodes, 4 edges and no
  // node of degree above 2, yet it is disconnected, and "star" also has one edge fewer than nodes
  // but a centre of degree 3.
  for (const auto& c : shapes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_path_graph(ugraph(c.edges, c.nodes)), c.want);
  }
}

TEST(ShortestSimplePaths, WorkedExamples) {
  const std::vector<E> square = {{"0", "1"}, {"0", "2"}, {"1", "3"}, {"2", "3"}};
  EXPECT_EQ(shortest_simple_paths(ugraph(square), "0", "3", std::nullopt),
            (Paths{{"0", "1", "3"}, {"0", "2", "3"}}));
  // Equal costs in key order: 10 before 9.
  const std::vector<E> keys = {{"0", "9"}, {"0", "10"}, {"9", "3"}, {"10", "3"}};
  EXPECT_EQ(shortest_simple_paths(ugraph(keys), "0", "3", std::nullopt),
            (Paths{{"0", "10", "3"}, {"0", "9", "3"}}));
  EXPECT_EQ(shortest_simple_paths(ugraph(square), "2", "2", std::nullopt), (Paths{{"2"}}));
  // Here x exists but is isolated, while q on the next line is not in the graph; both give an
  // empty list.
  EXPECT_TRUE(shortest_simple_paths(ugraph(square, {"x"}), "0", "x", std::nullopt).empty());
  EXPECT_TRUE(shortest_simple_paths(ugraph(square), "0", "q", std::nullopt).empty());
  // Weight readings: "2.5" counts 2.5, false 0, a negative value 1.
  const std::vector<E> weighted = {{"s", "a", RoveVazir(std::string("2.5"))},
                                   {"a", "t", RoveVazir(false)},
                                   {"s", "b", RoveVazir(-7.0)},
                                   {"b", "t", RoveVazir(std::string("x"))},
                                   {"s", "t", RoveVazir(std::int64_t{3})}};
  // The costs are 1 + 1 = 2 through b, 2.5 + 0 = 2.5 through a and 3 for the direct edge. The
  // search counts -7 as 1, whereas path_weight keeps negative values as stored.
  EXPECT_EQ(shortest_simple_paths(ugraph(weighted), "s", "t", "weight"),
            (Paths{{"s", "b", "t"}, {"s", "a", "t"}, {"s", "t"}}));
  // Directed stores follow the arcs: t -> a is never walked backwards.
  const DiGraph d = dgraph({{"s", "a"}, {"t", "a"}, {"s", "b"}, {"b", "t"}});
  EXPECT_EQ(shortest_simple_paths_directed(d, "s", "t", std::nullopt), (Paths{{"s", "b", "t"}}));
  // The same pairs without direction open the route s-a-t too. Both routes have two edges, so key
  // order puts a before b.
  EXPECT_EQ(shortest_simple_paths(ugraph({{"s", "a"}, {"t", "a"}, {"s", "b"}, {"b", "t"}}), "s",
                                  "t", std::nullopt),
            (Paths{{"s", "a", "t"}, {"s", "b", "t"}}));
}

// A complete graph on 9 nodes holds far more than 1000 simple paths between
// two nodes: exactly the first 1000 come back, in cost order.
TEST(ShortestSimplePaths, StopsAtOneThousandPaths) {
  // The 36 edges join each pair of the 9 nodes once. Between two of them there are 1 + 7 + 42 +
  // 210 + 840 + 2520 + 5040 + 5040 = 13,700 simple paths, by number of inner nodes from 0 to 7.
  std::vector<E> edges;
  for (int a = 0; a < 9; ++a) {
    for (int b = a + 1; b < 9; ++b) edges.push_back({std::to_string(a), std::to_string(b)});
  }
  const auto paths = shortest_simple_paths(ugraph(edges), "0", "8", std::nullopt);
  ASSERT_EQ(paths.size(), kMaxShortestSimplePaths);
  // Without a weight the cost is the edge count, one less than the number of nodes, so comparing
  // sizes compares costs. Equal neighbours are allowed because many paths tie.
  for (std::size_t i = 1; i < paths.size(); ++i) EXPECT_LE(paths[i - 1].size(), paths[i].size());
  EXPECT_EQ(paths[0], (Path{"0", "8"}));
}

// Costs in order equal the sorted costs of every simple path (brute force);
// every listed path is a distinct simple path of the graph.
TEST(ShortestSimplePaths, RandomGraphsMatchBruteForceCosts) {
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    const int n = 8;
    // Weights are integers from 1 to 4, so their sums are exact in a double and the cost lists can
    // be compared with ==.
    const auto edges = random_int_edges(seed, n, 14, 4);
    const Graph g = ugraph(edges, int_nodes(n));
    const DiGraph d = dgraph(edges, int_nodes(n));
    // Even sources and odd targets never coincide, so the one-node path does not arise here.
    for (int si = 0; si < n; si += 2) {
      for (int ti = 1; ti < n; ti += 2) {
        const std::string s = std::to_string(si), t = std::to_string(ti);
        // Takes either kind of store. The choice between the weight functions is an ordinary
        // conditional, so both arms are compiled for both stores; that is why they name g and d
        // instead of store.
        auto check = [&](const auto& store, const Paths& got) {
          std::vector<double> want;
          for (const auto& p : simple_paths_oracle(store, s, t)) {
            want.push_back(*(std::is_same_v<std::decay_t<decltype(store)>, Graph>
                                 ? path_weight(g, p, "weight")
                                 : path_weight_directed(d, p, "weight")));
          }
          // The oracle sorts by key, not by cost. Only the expected costs are sorted, so the
          // comparison below fails if the search returns its paths out of cost order.
          std::sort(want.begin(), want.end());
          std::vector<double> costs;
          for (const auto& p : got) {
            EXPECT_TRUE(is_walk(store, p));
            // A set drops repeats, so equal sizes mean that no node occurs twice in the path.
            EXPECT_EQ(std::set<std::string>(p.begin(), p.end()).size(), p.size());
            costs.push_back(std::is_same_v<std::decay_t<decltype(store)>, Graph>
                                ? *path_weight(g, p, "weight")
                                : *path_weight_directed(d, p, "weight"));
          }
          // Ties may come in another order than the oracle's, so costs are compared, not paths.
          // The search stops at kMaxShortestSimplePaths, so the graphs must stay small enough for
          // no pair to exceed it.
          EXPECT_EQ(costs, want);
          EXPECT_EQ(std::set<Path>(got.begin(), got.end()).size(), got.size());
        };
        check(g, shortest_simple_paths(g, s, t, "weight"));
        check(d, shortest_simple_paths_directed(d, s, t, "weight"));
      }
    }
  }
}

}  // namespace
}  // namespace vko_algorithms::testing

namespace vko_algorithms::testing {
namespace {

using Indices = std::vector<std::uint64_t>;

TEST(PathChecks, IntegerFastPaths) {
  // Nodes 0..3 in order; 0 - 1 weight 2, 1 - 2 weight 3, 2 - 3 weight 0.5.
  const std::vector<E> edges = {{"0", "1", RoveVazir(std::int64_t{2})},
                                {"1", "2", RoveVazir(std::int64_t{3})},
                                {"2", "3", RoveVazir(0.5)}};
  // Passing int_nodes(4) adds 0 to 3 first, so each key equals its position, which the index
  // functions rely on.
  const Graph g = ugraph(edges, int_nodes(4));
  const DiGraph d = dgraph(edges, int_nodes(4));
  using W = IndexPathWeight;
  struct Case {
    Indices path;
    // No sum is given for fewer than two nodes, a missing edge or an index out of range. For 0, 1,
    // 2, 3 the integers give 2 + 3 = 5, and 0.5 then sets the flag and brings the floating total
    // to 5.5.
    std::optional<W> undirected;
    std::optional<W> directed;
    // Three outcomes: true, false for a missing edge between known positions (0 to 2), and nullopt
    // when no answer is given (position 9). Paths without a step count as existing.
    std::optional<bool> exists;
    std::optional<bool> exists_directed;
  } cases[] = {
      {{}, std::nullopt, std::nullopt, true, true},
      {{1}, std::nullopt, std::nullopt, true, true},
      {{0, 1, 2}, W{false, 5, 0.0}, W{false, 5, 0.0}, true, true},
      {{2, 1, 0}, W{false, 5, 0.0}, std::nullopt, true, false},
      {{0, 1, 2, 3}, W{true, 5, 5.5}, W{true, 5, 5.5}, true, true},
      {{0, 2}, std::nullopt, std::nullopt, false, false},
      {{0, 9}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.path));
    EXPECT_EQ(sum_path_weight_by_indices(g, c.path, "weight"), c.undirected);
    EXPECT_EQ(sum_path_weight_by_indices_directed(d, c.path, "weight"), c.directed);
    EXPECT_EQ(path_exists_by_indices(g, c.path), c.exists);
    EXPECT_EQ(path_exists_by_indices_directed(d, c.path), c.exists_directed);
  }
  // Nodes that are not the integers of their positions, a missing attribute,
  // a Bool value and an overflowing sum leave the fast path.
  const Graph strings = ugraph({{"a", "b", RoveVazir(std::int64_t{1})}});
  EXPECT_EQ(sum_path_weight_by_indices(strings, Indices{0, 1}, "weight"), std::nullopt);
  // The edge a-b exists, yet the result is nullopt and not false: the function declines to answer
  // for such keys.
  EXPECT_EQ(path_exists_by_indices(strings, Indices{0, 1}), std::nullopt);
  EXPECT_EQ(sum_path_weight_by_indices(g, Indices{0, 1}, "other"), std::nullopt);
  const Graph flags = ugraph({{"0", "1", RoveVazir(true)}});
  EXPECT_EQ(sum_path_weight_by_indices(flags, Indices{0, 1}, "weight"), std::nullopt);
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  const Graph huge = ugraph({{"0", "1", RoveVazir(big)}, {"1", "2", RoveVazir(std::int64_t{1})}});
  // The largest 64-bit integer still fits by itself; adding the next edge's 1 overflows, and the
  // result is then nullopt, not a wrapped sum.
  EXPECT_EQ(sum_path_weight_by_indices(huge, Indices{0, 1}, "weight"), (W{false, big, 0.0}));
  EXPECT_EQ(sum_path_weight_by_indices(huge, Indices{0, 1, 2}, "weight"), std::nullopt);
}

}  // namespace
}  // namespace vko_algorithms::testing
