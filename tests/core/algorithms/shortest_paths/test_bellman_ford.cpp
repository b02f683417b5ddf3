// Bellman-Ford (SPFA) record and cores, negative cycles, Johnson and
// Floyd-Warshall.
#include <cmath>

#include "sp_test_util.hpp"

namespace vko_algorithms::testing {
namespace {

TEST(BellmanFord, SingleNodeRecord) {
  Graph g = ugraph({}, {"s"});
  auto r = bellman_ford_shortest_paths(g, "s", "weight");
  EXPECT_EQ(r.distances, (std::vector<WeightedDistanceEntry>{{"s", 0.0}}));
  EXPECT_EQ(r.predecessors, (std::vector<WeightedPredecessorEntry>{{"s", std::nullopt}}));
  EXPECT_EQ(r.witness,
            (ComplexityWitness{"bellman_ford_shortest_paths", "O(|V| * |E|)", 1, 0, 1}));
  auto missing = bellman_ford_shortest_paths_directed(dgraph({}, {"s"}), "zz", "weight");
  EXPECT_TRUE(missing.distances.empty());
  EXPECT_EQ(missing.witness,
            (ComplexityWitness{"bellman_ford_shortest_paths_directed", "O(|V| * |E|)", 0, 0, 0}));
}

TEST(BellmanFord, CasesOnBothStoreKinds) {
  struct Case {
    const char* name;
    std::vector<E> edges;
    bool cycle_u, cycle_d;
    Strings order;  // discovery order when no cycle (same for both kinds)
    Strings preds;
    std::vector<double> dist;
  };
  AttrMap nested{{"x", RoveVazir(1)}};
  const Case cases[] = {
      // s-b added before s-a: discovery follows row order, not node order.
      {"discovery order", {{"s", "b", 2}, {"s", "a", 1}, {"a", "b", 1}}, false, false,
       {"s", "b", "a"}, {"-", "s", "s"}, {0, 2, 1}},
      // s-a(1)-t(1) against s-t(2): equal, the first arrival stays.
      {"equal length keeps first", {{"s", "t", 2}, {"s", "a", 1}, {"a", "t", 1}}, false, false,
       {"s", "t", "a"}, {"-", "s", "s"}, {0, 2, 1}},
      {"shorter by at most 1e-12 keeps first",
       {{"s", "t", 2.0}, {"s", "a", 1.0}, {"a", "t", 1.0 - 1e-13}}, false, false,
       {"s", "t", "a"}, {"-", "s", "s"}, {0, 2, 1}},
      {"weights by rule", {{"s", "a", "2.5"}, {"a", "b", "abc"}, {"b", "c", nested},
                           {"c", "d", std::nan("")}, {"d", "e", true}, {"e", "f", false}},
       false, false, {"s", "a", "b", "c", "d", "e", "f"}, {"-", "s", "a", "b", "c", "d", "e"},
       {0, 2.5, 3.5, 4.5, 5.5, 6.5, 6.5}},
      // a -1 edge: a two-arc negative cycle undirected, an ordinary arc directed.
      {"negative edge", {{"s", "a", 1}, {"a", "b", -1}}, true, false, {"s", "a", "b"},
       {"-", "s", "a"}, {0, 1, 0}},
      {"negative self-loop", {{"s", "s", -1}}, true, true, {}, {}, {}},
      // Undirected, b-a is the edge a-b again and its weight becomes 1.
      {"directed negative cycle", {{"s", "a", 1}, {"a", "b", -2}, {"b", "a", 1}}, false, true,
       {"s", "a", "b"}, {"-", "s", "a"}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto u = bellman_ford_shortest_paths(ugraph(c.edges), "s", "weight");
    auto d = bellman_ford_shortest_paths_directed(dgraph(c.edges), "s", "weight");
    EXPECT_EQ(u.negative_cycle_detected, c.cycle_u);
    EXPECT_EQ(d.negative_cycle_detected, c.cycle_d);
    for (const auto* r : {&u, &d}) {
      if (r->negative_cycle_detected) continue;
      EXPECT_EQ(nodes_of(*r), c.order);
      EXPECT_EQ(preds_of(*r), c.preds);
      std::vector<double> dist;
      for (const auto& e : r->distances) dist.push_back(e.distance);
      EXPECT_EQ(dist, c.dist);
    }
  }
}

TEST(BellmanFord, ZeroCycleTerminates) {
  // s -> a -> b -> s, all 0.
  std::vector<E> edges{{"s", "a", 0}, {"a", "b", 0}, {"b", "s", 0}};
  auto u = bellman_ford_shortest_paths(ugraph(edges), "s", "weight");
  auto d = bellman_ford_shortest_paths_directed(dgraph(edges), "s", "weight");
  EXPECT_FALSE(u.negative_cycle_detected);
  EXPECT_FALSE(d.negative_cycle_detected);
  EXPECT_EQ(preds_of(u), (Strings{"-", "s", "s"}));
  EXPECT_EQ(preds_of(d), (Strings{"-", "s", "a"}));
}

TEST(BellmanFord, LedgerWitnessOnlyUndirected) {
  Graph g = ugraph({{"s", "a", 1}, {"a", "b", 2}});
  CollectWitnesses collect;
  bellman_ford_shortest_paths(g, "s", "weight");
  bellman_ford_shortest_paths(g, "zz", "weight");
  bellman_ford_shortest_paths_directed(dgraph({{"s", "a", 1}}), "s", "weight");
  auto filed = collect.take();
  ASSERT_EQ(filed.size(), 2u);
  EXPECT_EQ(filed[0].dominant_term, "n_m");
  EXPECT_EQ(filed[0].policy.kind(), vko_cgse::TieBreakPolicy::Kind::insertion_order);
  vko_cgse::WitnessSink expect(vko_cgse::TieBreakPolicy::Kind::insertion_order);
  expect.record_decision("a", "s");  // (v, u) per update
  expect.record_decision("b", "a");
  EXPECT_EQ(filed[0].observed_count, 2u);
  EXPECT_EQ(filed[0].decision_path_hash, expect.digest());
  EXPECT_EQ(filed[1].observed_count, 0u);
}

TEST(BellmanFord, PathAndLengthCores) {
  //   s -1- a -2- b     c -1- d unreachable from s
  std::vector<E> edges{{"s", "a", 1}, {"a", "b", 2}, {"c", "d", 1}};
  Graph g = ugraph(edges);
  DiGraph d = dgraph(edges);
  const std::vector<PathRow> paths{{"s", {"s"}}, {"a", {"s", "a"}}, {"b", {"s", "a", "b"}}};
  const std::vector<DistanceRow> dist{{"s", 0}, {"a", 1}, {"b", 3}};
  EXPECT_EQ(single_source_bellman_ford(g, "s", "weight")->paths, paths);
  EXPECT_EQ(single_source_bellman_ford(g, "s", "weight")->distances, dist);
  EXPECT_EQ(single_source_bellman_ford_path(g, "s", "weight"), paths);
  EXPECT_EQ(single_source_bellman_ford_path_directed(d, "s", "weight"), paths);
  EXPECT_EQ(single_source_bellman_ford_path_length(g, "s", "weight"), dist);
  EXPECT_EQ(single_source_bellman_ford_path_length_directed(d, "s", "weight"), dist);
  EXPECT_EQ(single_source_bellman_ford_path(g, "zz", "weight"), std::vector<PathRow>{});

  // a -1 edge: undirected none from every core; directed an ordinary arc.
  std::vector<E> neg{{"a", "b", 1}, {"b", "c", -1}};
  EXPECT_FALSE(single_source_bellman_ford(ugraph(neg), "a", "weight"));
  EXPECT_FALSE(single_source_bellman_ford_path_length(ugraph(neg), "a", "weight"));
  EXPECT_EQ(single_source_bellman_ford_path_directed(dgraph(neg), "a", "weight")->back(),
            (PathRow{"c", {"a", "b", "c"}}));
  EXPECT_EQ(single_source_bellman_ford_path_length_directed(dgraph(neg), "a", "weight")->back(),
            (DistanceRow{"c", 0.0}));

  // All pairs: node order, every source's rows as the single-source core.
  auto all = all_pairs_bellman_ford_path(g, "weight");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 5u);
  EXPECT_EQ((*all)[0], (AllPairsPathsEntry{"s", paths}));
  EXPECT_EQ((*all)[4].second.front(), (PathRow{"d", {"d"}}));
  EXPECT_FALSE(all_pairs_bellman_ford_path(ugraph(neg), "weight"));
  EXPECT_EQ(all_pairs_bellman_ford_path(ugraph({}), "weight"), std::vector<AllPairsPathsEntry>{});
}

TEST(FindNegativeCycle, Cases) {
  struct Case {
    const char* name;
    std::vector<E> edges;
    Strings nodes;
    std::string source;
    std::optional<Strings> cycle;
  };
  const Case cases[] = {
      {"two-step cycle", {{"a", "b", -1}}, {}, "a", Strings{"b", "a", "b"}},
      {"non-negative weights", {{"a", "b", 1}, {"b", "c", 2}}, {}, "a", std::nullopt},
      {"unreachable negative edge", {{"a", "b", 1}, {"c", "d", -1}}, {}, "a", std::nullopt},
      {"unknown source", {{"a", "b", -1}}, {}, "zz", std::nullopt},
      {"negative self-loop", {{"a", "b", 1}, {"b", "b", -1}}, {}, "a", Strings{"b", "b"}},
      // The first violating arc after the passes is (a, s), whose walk back
      // meets the source; the cycle a-b is still found.
      {"walk meets the source", {{"s", "a", 1}, {"a", "b", -1}}, {}, "s",
       Strings{"a", "b", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_negative_cycle(ugraph(c.edges, c.nodes), c.source, "weight"), c.cycle);
  }
  EXPECT_FALSE(find_negative_cycle(ugraph({}), "a", "weight"));
}

TEST(Johnson, Cases) {
  EXPECT_EQ(johnson_path_directed(dgraph({}), "weight"), std::vector<AllPairsPathsEntry>{});
  EXPECT_EQ(johnson_path_directed(dgraph({}, {"a"}), "weight"),
            (std::vector<AllPairsPathsEntry>{{"a", {{"a", {"a"}}}}}));
  EXPECT_FALSE(johnson_path_directed(dgraph({{"a", "a", -1}}), "weight"));
  // A negative cycle that "x" cannot reach still counts.
  EXPECT_FALSE(johnson_path_directed(dgraph({{"b", "c", -2}, {"c", "b", 1}}, {"x"}), "weight"));

  // s -> a (4), s -> b (1), b -> a (-2), a -> c (1): settle order per source.
  auto r = johnson_path_directed(dgraph({{"s", "a", 4}, {"s", "b", 1}, {"b", "a", -2},
                                         {"a", "c", 1}}),
                                 "weight");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 4u);
  EXPECT_EQ((*r)[0], (AllPairsPathsEntry{"s",
                                         {{"s", {"s"}},
                                          {"b", {"s", "b"}},
                                          {"a", {"s", "b", "a"}},
                                          {"c", {"s", "b", "a", "c"}}}}));
  EXPECT_EQ((*r)[3], (AllPairsPathsEntry{"c", {{"c", {"c"}}}}));
}

TEST(FloydWarshall, DistancesAndPredecessors) {
  // a -1- b -2- c      x, y: a component of their own
  Graph g = ugraph({{"a", "b", 1}, {"b", "c", 2}, {"x", "y", "2.5"}});
  auto dist = floyd_warshall(g, "weight");
  ASSERT_EQ(dist.size(), 5u);
  EXPECT_EQ(dist[0].first, "a");
  EXPECT_EQ(dist[0].second, (std::vector<std::pair<std::string, double>>{
                                {"a", 0}, {"b", 1}, {"c", 3}, {"x", kInf}, {"y", kInf}}));
  EXPECT_EQ(dist[3].second[4], (std::pair<std::string, double>{"y", 2.5}));
  auto [preds, dist2] = floyd_warshall_predecessor_and_distance(g, "weight");
  EXPECT_EQ(dist2, dist);
  EXPECT_EQ(preds[0].second[2], (std::pair<std::string, Strings>{"c", {"b"}}));
  EXPECT_EQ(preds[0].second[0].second, Strings{});   // no closed walk through a
  EXPECT_EQ(preds[0].second[3].second, Strings{});   // unreachable
  EXPECT_EQ(preds[2].second[0].second, Strings{"b"});

  EXPECT_TRUE(floyd_warshall(ugraph({}), "weight").empty());
  auto single = floyd_warshall_predecessor_and_distance(ugraph({}, {"u"}), "weight");
  EXPECT_EQ(single.second[0].second, (std::vector<std::pair<std::string, double>>{{"u", 0}}));
  EXPECT_EQ(single.first[0].second[0].second, Strings{});

  // A -1 edge: negative diagonal, no error.
  auto neg = floyd_warshall(ugraph({{"a", "b", -1}}), "weight");
  EXPECT_LT(neg[0].second[0].second, 0.0);
}

TEST(FloydWarshall, EqualRoutesCollectPredecessors) {
  // s-a-t and s-b-t both 2: (s, t) holds a then b.
  Graph g = ugraph({{"s", "a", 1}, {"a", "t", 1}, {"s", "b", 1}, {"b", "t", 1}});
  auto [preds, dist] = floyd_warshall_predecessor_and_distance(g, "weight");
  EXPECT_EQ(preds[0].second[2], (std::pair<std::string, Strings>{"t", {"a", "b"}}));
  // A zero-weight edge puts both ends into their own diagonal sets.
  auto zero = floyd_warshall_predecessor_and_distance(ugraph({{"p", "q", 0}}), "weight");
  EXPECT_EQ(zero.first[0].second[0].second, Strings{"q"});
}

TEST(FloydWarshallDense, Kernel) {
  std::vector<double> empty;
  floyd_warshall_dense_inplace(empty, 0);
  // a -> b weight 2
  std::vector<double> m{0, 2, kInf, 0};
  floyd_warshall_dense_inplace(m, 2);
  EXPECT_EQ(m, (std::vector<double>{0, 2, kInf, 0}));
  // undirected -1 edge: negative diagonal.
  std::vector<double> neg{0, -1, -1, 0};
  floyd_warshall_dense_inplace(neg, 2);
  EXPECT_LT(neg[0], 0.0);
  // A NaN entry is never replaced and never replaces anything.
  std::vector<double> nan{0, std::nan(""), 1, 0};
  floyd_warshall_dense_inplace(nan, 2);
  EXPECT_TRUE(std::isnan(nan[1]));
  EXPECT_EQ(nan[2], 1.0);
  EXPECT_EQ(nan[0], 0.0);
}

}  // namespace
}  // namespace vko_algorithms::testing
