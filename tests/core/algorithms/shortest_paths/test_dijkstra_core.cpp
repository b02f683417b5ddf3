// Heap order, weight rule, multi-source search, single-pair and single-source
// Dijkstra kernels.
#include <cmath>

#include "sp_test_util.hpp"

namespace vko_algorithms::testing {
namespace {

TEST(DijkstraHeap, PopsByCostThenPushOrder) {
  DijkstraHeap<int> heap;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> cost(0, 5);
  std::vector<DijkstraState<int>> pushed;
  for (int i = 1; i <= 200; ++i) {
    double c = cost(rng) == 5 ? kInf : cost(rng);
    heap.push(c, i, i);
    pushed.push_back({c, static_cast<std::uint64_t>(i), i});
  }
  std::stable_sort(pushed.begin(), pushed.end(),
                   [](const auto& a, const auto& b) { return a.cost < b.cost; });
  for (const auto& want : pushed) {
    auto got = heap.pop();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->seq, want.seq);
  }
  EXPECT_FALSE(heap.pop());
}

TEST(DijkstraHeap, NanCostsFollowTheSiftRules) {
  // A NaN compares equal to everything, so it is ordered by push sequence
  // against each entry it meets: pushed first, it stays at the root.
  DijkstraHeap<char> heap;
  heap.push(std::nan(""), 1, 'n');
  heap.push(1.0, 2, 'a');
  heap.push(0.5, 3, 'b');
  std::string order;
  while (auto e = heap.pop()) order += e->node;
  EXPECT_EQ(order, "nba");
}

// Weight of a single edge a-b as the searches see it (distance of b from a).
TEST(DijkstraWeightRule, ValuesBecomeWeightsAndFlags) {
  struct Case {
    const char* name;
    std::optional<RoveVazir> value;
    double weight;
    bool integral;
  };
  AttrMap nested{{"x", RoveVazir(1)}};
  const Case cases[] = {
      {"missing", std::nullopt, 1.0, true},
      {"int 3", RoveVazir(3), 3.0, true},
      {"float 3.0", RoveVazir(3.0), 3.0, false},
      {"true", RoveVazir(true), 1.0, true},
      {"false", RoveVazir(false), 0.0, true},
      {"int -2", RoveVazir(-2), 1.0, false},
      {"int -3", RoveVazir(-3), 1.0, false},
      {"text 2.5", RoveVazir("2.5"), 2.5, false},
      {"text abc", RoveVazir("abc"), 1.0, false},
      {"text inf", RoveVazir("inf"), 1.0, false},
      {"nan", RoveVazir(std::nan("")), 1.0, false},
      {"inf", RoveVazir(kInf), 1.0, false},
      {"-0.0", RoveVazir(-0.0), 0.0, false},
      {"-1.5", RoveVazir(-1.5), 1.0, false},
      {"map", RoveVazir(nested), 1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AttrMap attrs = weight_attrs(c.value);
    TypedWeight tw = dijkstra_weight(&attrs, "weight");
    EXPECT_EQ(tw.weight, c.weight);
    EXPECT_EQ(tw.integral, c.integral);
    // The same reading inside the searches, undirected and directed.
    Graph g = ugraph({{"a", "b", c.value}});
    DiGraph d = dgraph({{"a", "b", c.value}});
    auto rows = single_source_dijkstra_path_length_typed_with_pred(g, "a", "weight", {});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].distance, c.weight);
    EXPECT_EQ(rows[1].integral, c.integral);
    auto drows = single_source_dijkstra_directed(d, "a", "weight");
    ASSERT_EQ(drows.size(), 2u);
    EXPECT_EQ(drows[1].second, c.weight);
  }
  // The general rule keeps negatives; non-finite values read 1 unless kept.
  const AttrMap neg = weight_attrs(RoveVazir(-2));
  const AttrMap text = weight_attrs(RoveVazir("abc"));
  const AttrMap inf = weight_attrs(RoveVazir(kInf));
  const AttrMap neg_inf = weight_attrs(RoveVazir(-kInf));
  EXPECT_EQ(general_weight(&neg, "weight"), -2.0);
  EXPECT_EQ(general_weight(&text, "weight"), 1.0);
  EXPECT_EQ(general_weight(&inf, "weight"), 1.0);
  EXPECT_EQ(general_weight(&neg_inf, "weight", true), -kInf);
  EXPECT_EQ(general_weight(nullptr, "weight"), 1.0);
}

// Multi-source search on both store kinds: the cases hold for either.
struct MultiCase {
  const char* name;
  std::vector<E> edges;
  Strings sources;
  Strings order;  // finalize order
  Strings preds;  // "-" for none
  std::vector<double> dist;
};

TEST(MultiSourceDijkstra, CasesOnBothStoreKinds) {
  const MultiCase cases[] = {
      // s-b(1) added before s-a(1): b is in s's row first, so b finalizes first.
      {"push order", {{"s", "b", 1}, {"s", "a", 1}}, {"s"}, {"s", "b", "a"}, {"-", "s", "s"},
       {0, 1, 1}},
      {"repeated source", {{"a", "b", 2}}, {"a", "a"}, {"a", "b"}, {"-", "a"}, {0, 2}},
      {"unknown sources skipped", {{"a", "b", 2}}, {"zz", "a"}, {"a", "b"}, {"-", "a"}, {0, 2}},
      {"all unknown", {{"a", "b", 2}}, {"zz"}, {}, {}, {}},
      // s1 -0- s2: the second source keeps no predecessor.
      {"zero edge between sources", {{"s1", "s2", 0}, {"s2", "x", 1}}, {"s1", "s2"},
       {"s1", "s2", "x"}, {"-", "-", "s2"}, {0, 0, 1}},
      // a-b(1), b-c(1), a-c(2): c keeps the direct edge found first.
      {"equal paths keep the first", {{"a", "b", 1}, {"a", "c", 2}, {"b", "c", 1}}, {"a"},
       {"a", "b", "c"}, {"-", "a", "a"}, {0, 1, 2}},
      // the detour through b is shorter by only 1e-13: no replacement.
      {"tolerance", {{"a", "c", 2.0}, {"a", "b", 1.0}, {"b", "c", 1.0 - 1e-13}}, {"a"},
       {"a", "b", "c"}, {"-", "a", "a"}, {0, 1, 2}},
      {"sources first", {{"a", "x", 0}, {"b", "y", 5}}, {"b", "a"}, {"b", "a", "x", "y"},
       {"-", "-", "a", "b"}, {0, 0, 0, 5}},
  };
  for (const MultiCase& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g = ugraph(c.edges);
    DiGraph d = dgraph(c.edges);
    for (const auto& r : {multi_source_dijkstra(g, c.sources, "weight"),
                          multi_source_dijkstra_directed(d, c.sources, "weight")}) {
      EXPECT_EQ(nodes_of(r), c.order);
      EXPECT_EQ(preds_of(r), c.preds);
      std::vector<double> dist;
      for (const auto& e : r.distances) dist.push_back(e.distance);
      EXPECT_EQ(dist, c.dist);
      EXPECT_FALSE(r.negative_cycle_detected);
      if (c.order.empty()) {
        EXPECT_EQ(r.witness.nodes_touched, 0u);
      }
    }
  }
}

TEST(MultiSourceDijkstra, ResultAssemblyFollowsTheOrder) {
  const std::map<std::string, double> dist{{"a", 0.0}, {"b", 2.0}};
  const std::map<std::string, std::optional<std::string>> pred{{"a", std::nullopt}, {"b", "a"}};
  auto r = weighted_paths_result(Strings{"b", "x", "a"}, dist, pred, {"k", "c", 1, 2, 3});
  EXPECT_EQ(nodes_of(r), (Strings{"b", "a"}));  // keys without a distance are skipped
  EXPECT_EQ(preds_of(r), (Strings{"a", "-"}));
  EXPECT_EQ(r.witness.queue_peak, 3u);
  EXPECT_FALSE(r.negative_cycle_detected);
}

TEST(MultiSourceDijkstra, UndirectedAndDirectedDiffer) {
  // a -> b -> c; c -> d.   From c: undirected reaches all, directed only d.
  std::vector<E> edges{{"a", "b", 1}, {"b", "c", 1}, {"c", "d", 1}};
  EXPECT_EQ(nodes_of(multi_source_dijkstra(ugraph(edges), Strings{"c"}, "weight")),
            (Strings{"c", "b", "d", "a"}));
  EXPECT_EQ(nodes_of(multi_source_dijkstra_directed(dgraph(edges), Strings{"c"}, "weight")),
            (Strings{"c", "d"}));
}

TEST(MultiSourceDijkstra, WitnessCountersAndLedger) {
  // a - b - c, unit weights.
  Graph g = ugraph({{"a", "b"}, {"b", "c"}});
  CollectWitnesses collect;
  auto r = multi_source_dijkstra(g, Strings{"a"}, "weight");
  EXPECT_EQ(r.witness, (ComplexityWitness{"multi_source_dijkstra", "O(|E| log |V|)", 3, 4, 1}));
  auto filed = collect.take();
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed[0].observed_count, 2u);
  EXPECT_EQ(filed[0].dominant_term, "n_plus_m_log_n");
  EXPECT_EQ(filed[0].n, 3u);
  EXPECT_EQ(filed[0].m, 2u);
  EXPECT_EQ(filed[0].policy.kind(), vko_cgse::TieBreakPolicy::Kind::weight_then_insertion_order);

  // Decisions hash (u, previous predecessor or v): a->b: (a, b), b->c: (b, c).
  vko_cgse::WitnessSink expect(vko_cgse::TieBreakPolicy::Kind::weight_then_insertion_order);
  expect.record_decision("a", "b");
  expect.record_decision("b", "c");
  EXPECT_EQ(filed[0].decision_path_hash, expect.digest());

  DiGraph d = dgraph({{"a", "b"}, {"b", "c"}});
  auto rd = multi_source_dijkstra_directed(d, Strings{"a"}, "weight");
  EXPECT_EQ(rd.witness.algorithm, "multi_source_dijkstra_directed");
  EXPECT_TRUE(collect.take().empty());
}

TEST(ShortestPathWeighted, CasesOnBothStoreKinds) {
  struct Case {
    const char* name;
    std::vector<E> edges;
    std::string s, t;
    std::optional<Strings> path_u;  // undirected
    std::optional<Strings> path_d;  // directed
  };
  const Case cases[] = {
      {"triangle keeps the direct edge", {{"a", "b", 1}, {"b", "c", 1}, {"a", "c", 2}}, "a", "c",
       Strings{"a", "c"}, Strings{"a", "c"}},
      {"source is target with self-loop", {{"a", "a", 5}, {"a", "b", 1}}, "a", "a",
       Strings{"a"}, Strings{"a"}},
      {"edge against direction", {{"a", "b", 1}}, "b", "a", Strings{"b", "a"}, std::nullopt},
      {"unknown endpoint", {{"a", "b", 1}}, "a", "zz", std::nullopt, std::nullopt},
      {"unreachable", {{"a", "b", 1}, {"c", "d", 1}}, "a", "d", std::nullopt, std::nullopt},
      {"cheaper detour", {{"a", "d", 10}, {"a", "b", 1}, {"b", "c", 1}, {"c", "d", 1}}, "a", "d",
       Strings{"a", "b", "c", "d"}, Strings{"a", "b", "c", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shortest_path_weighted(ugraph(c.edges), c.s, c.t, "weight").path, c.path_u);
    EXPECT_EQ(shortest_path_weighted_directed(dgraph(c.edges), c.s, c.t, "weight").path,
              c.path_d);
  }
}

TEST(ShortestPathWeighted, WitnessRecords) {
  Graph g = ugraph({{"a", "a", 5}, {"a", "b", 1}, {"c", "d", 1}});
  CollectWitnesses collect;
  EXPECT_EQ(shortest_path_weighted(g, "a", "a", "weight").witness,
            (ComplexityWitness{"dijkstra_shortest_path", "O(|V|^2 + |E|)", 1, 0, 1}));
  EXPECT_EQ(shortest_path_weighted(g, "a", "zz", "weight").witness,
            (ComplexityWitness{"dijkstra_shortest_path", "O(|V|^2 + |E|)", 0, 0, 0}));
  // Unreachable: every node reached from a is counted (a, b).
  auto r = shortest_path_weighted(g, "a", "d", "weight");
  EXPECT_FALSE(r.path);
  EXPECT_EQ(r.witness.nodes_touched, 2u);
  EXPECT_EQ(r.witness.complexity_claim, "O(|E| log |V|)");
  EXPECT_EQ(collect.take().size(), 3u);  // one per call, early returns included

  DiGraph d = dgraph({{"a", "b", 1}});
  EXPECT_EQ(shortest_path_weighted_directed(d, "a", "a", "weight").witness,
            (ComplexityWitness{"dijkstra_shortest_path_directed", "O(|E| log |V|)", 1, 0, 1}));
  shortest_path_weighted_directed(d, "a", "b", "weight");
  EXPECT_TRUE(collect.take().empty());
}

TEST(SingleSourceDijkstra, FullPathsAndLengths) {
  //   s -1- a -1- t      s -2- t (added last, but in s's row): t keeps the
  //   x isolated         direct edge relaxed when s is expanded; the later
  //                      candidate through a (also 2) is not better.
  std::vector<E> edges{{"s", "a", 1}, {"a", "t", 1}, {"s", "t", 2}};
  Graph g = ugraph(edges, {"x"});
  DiGraph d = dgraph(edges, {"x"});
  const std::vector<DistanceRow> dist{{"s", 0.0}, {"a", 1.0}, {"t", 2.0}};
  const std::vector<PathRow> paths{{"s", {"s"}}, {"a", {"s", "a"}}, {"t", {"s", "t"}}};
  for (const auto& r : {single_source_dijkstra_full(g, "s", "weight"),
                        single_source_dijkstra_full_directed(d, "s", "weight")}) {
    EXPECT_EQ(r.distances, dist);
    EXPECT_EQ(r.paths, paths);
  }
  EXPECT_EQ(single_source_dijkstra_path(g, "s", "weight"), paths);
  EXPECT_EQ(single_source_dijkstra_directed(d, "s", "weight"), dist);
  EXPECT_EQ(single_source_dijkstra_path_length(g, "s", "weight"), dist);
  auto with_pred = single_source_dijkstra_path_length_with_pred(g, "s", "weight");
  ASSERT_EQ(with_pred.size(), 3u);
  EXPECT_EQ(with_pred[2], (PredecessorRow{"t", 2.0, "s"}));
  EXPECT_FALSE(with_pred[0].predecessor);

  // Isolated source and unknown source.
  EXPECT_EQ(single_source_dijkstra_full(g, "x", "weight").paths,
            (std::vector<PathRow>{{"x", {"x"}}}));
  EXPECT_TRUE(single_source_dijkstra_full(g, "zz", "weight").distances.empty());
  EXPECT_TRUE(single_source_dijkstra_full_directed(d, "zz", "weight").paths.empty());
  EXPECT_TRUE(single_source_dijkstra_path_length(g, "zz", "weight").empty());
  // Directed: nodes that only reach the source are absent.
  EXPECT_EQ(single_source_dijkstra_directed(d, "t", "weight"),
            (std::vector<DistanceRow>{{"t", 0.0}}));
}

}  // namespace
}  // namespace vko_algorithms::testing
