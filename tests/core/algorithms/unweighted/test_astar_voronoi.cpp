// A* (with and without an estimate), Voronoi cells and nearest sources.
#include "uw_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

using Kind = AstarOutcome::Kind;

// The checks share the diamond graph and reassign r, so a check that needs a different graph must
// build its own, as the directed one at the end does.
TEST(Astar, WorkedExamples) {
  // s - a - t and s - b - t, weight 1 each: equal priorities go by push order.
  const std::vector<E> diamond = {{"s", "a", RoveVazir(std::int64_t{1})},
                                  {"s", "b", RoveVazir(std::int64_t{1})},
                                  {"a", "t", RoveVazir(std::int64_t{1})},
                                  {"b", "t", RoveVazir(std::int64_t{1})}};
  const Graph g = ugraph(diamond, {"x"});
  auto r = astar_path(g, "s", "t", "weight");
  EXPECT_EQ(r.kind, Kind::found);
  EXPECT_EQ(r.path, (Path{"s", "a", "t"}));
  // The isolated x and the unknown q both come back as no_path, so a caller can't tell an absent
  // target from an unreachable one by the kind alone.
  EXPECT_EQ(astar_path(g, "s", "x", "weight").kind, Kind::no_path);
  EXPECT_EQ(astar_path(g, "s", "q", "weight").kind, Kind::no_path);

  int calls = 0;
  const AstarHeuristic counting = [&](std::string_view) -> std::optional<double> {
    ++calls;
    return 0.0;
  };
  // When source and target are the same node, the one-node path is returned before any estimate is
  // asked for, so calls stays at 0.
  r = astar_path(g, "s", "s", "weight", &counting);
  EXPECT_EQ(r.path, (Path{"s"}));
  EXPECT_EQ(calls, 0);
  // An estimate that prefers b steers the search through it.
  const AstarHeuristic prefer_b = [](std::string_view key) -> std::optional<double> {
    // Priority is cost so far plus estimate: a is queued at 1 + 5 = 6 and b at 1 + 0 = 1. b is
    // therefore expanded first and t comes out at 2, while a is still waiting at 6.
    return key == "a" ? 5.0 : 0.0;
  };
  EXPECT_EQ(astar_path(g, "s", "t", "weight", &prefer_b).path, (Path{"s", "b", "t"}));
  // A failing estimate ends the search at once.
  calls = 0;
  // Returning nullopt for a signals failure, which is different from a large estimate. a comes
  // before b in the row of s, so a count of 3 would mean the search went on to ask about b after
  // the failure.
  const AstarHeuristic failing = [&](std::string_view key) -> std::optional<double> {
    ++calls;
    if (key == "a") return std::nullopt;
    return 0.0;
  };
  EXPECT_EQ(astar_path(g, "s", "t", "weight", &failing).kind, Kind::heuristic_failed);
  EXPECT_EQ(calls, 2);  // s, then a
  // NaN estimates tie with everything: push order decides.
  const AstarHeuristic nan = [](std::string_view) -> std::optional<double> {
    return std::numeric_limits<double>::quiet_NaN();
  };
  EXPECT_EQ(astar_path(g, "s", "t", "weight", &nan).path, (Path{"s", "a", "t"}));
  // Directed: only along the arcs.
  const DiGraph d = dgraph({{"s", "a"}, {"t", "a"}});
  EXPECT_EQ(astar_path(d, "s", "t", "weight").kind, Kind::no_path);
  EXPECT_EQ(astar_path(d, "t", "a", "weight").path, (Path{"t", "a"}));
}

// The length of an A* path is its path weight; the flag tells whether every
// weight on it was stored as an integer (or a bool, or not at all).
TEST(Astar, LengthAndIntegralFlag) {
  // The route over a weighs 1 + 2 = 3. The route over b starts with 2.5 and, with true read as 1,
  // weighs 3.5, so the search takes a and the sum checked below is 3.0.
  const Graph g = ugraph({{"s", "a", RoveVazir(std::int64_t{1})},
                          {"a", "t", RoveVazir(std::int64_t{2})},
                          {"s", "b", RoveVazir(2.5)},
                          {"b", "t", RoveVazir(true)},
                          {"t", "u"}});
  const auto r = astar_path(g, "s", "t", "weight");
  ASSERT_EQ(r.path, (Path{"s", "a", "t"}));
  EXPECT_EQ(path_weight(g, r.path, "weight"), 3.0);
  EXPECT_TRUE(path_weights_integral(g, r.path, "weight"));
  EXPECT_TRUE(path_weights_integral(g, Path{"b", "t", "u"}, "weight"));
  EXPECT_FALSE(path_weights_integral(g, Path{"s", "b", "t"}, "weight"));
  // No edge joins s to q or q to t, and a pair without an edge counts like an edge without a
  // weight. The flag therefore doesn't prove that the path exists.
  EXPECT_TRUE(path_weights_integral(g, Path{"s", "q", "t"}, "weight"));
  // The arc b to s stores the text "2" and the arc s to a stores the double 1.0. Both make the
  // flag false below: it goes by the stored type, not by whether the value is whole.
  const DiGraph d = dgraph({{"b", "s", RoveVazir(std::string("2"))}, {"s", "a", RoveVazir(1.0)}});
  // The stored arc runs from b to s, so the step from s to b finds nothing and leaves the flag
  // true. Walking the same pair the other way meets the string and gives false.
  EXPECT_TRUE(path_weights_integral_directed(d, Path{"s", "b"}, "weight"));
  EXPECT_FALSE(path_weights_integral_directed(d, Path{"b", "s"}, "weight"));
  EXPECT_FALSE(path_weights_integral_directed(d, Path{"s", "a"}, "weight"));
}

// Without an estimate the path found weighs the Dijkstra distance.
TEST(Astar, RandomGraphsMatchDijkstra) {
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    // The node list goes to both stores as well as the edges, so nodes without an edge exist too.
    // It must hold at least 40 names, because ti below reaches 39.
    const auto r = random_edges(seed, 40, 90, 1, 9);
    const Graph g = ugraph(r.edges, r.nodes);
    const DiGraph d = dgraph(r.edges, r.nodes);
    for (int si = 0; si < 40; si += 7) {
      const std::string& s = r.nodes[si];
      const auto ud = single_source_dijkstra_full(g, s, "weight").distances;
      const auto dd = single_source_dijkstra_full_directed(d, s, "weight").distances;
      std::map<std::string, double> um(ud.begin(), ud.end()), dm(dd.begin(), dd.end());
      for (int ti = 0; ti < 40; ti += 3) {
        const std::string& t = r.nodes[ti];
        const auto up = astar_path(g, s, t, "weight");
        // A path must be found exactly when Dijkstra lists t. This is an ASSERT because um.at(t)
        // below would throw if the two disagreed.
        ASSERT_EQ(up.kind == Kind::found, um.count(t) == 1);
        if (up.kind == Kind::found) {
          // The sums are compared without a tolerance. The path itself isn't compared, since
          // several paths may share the smallest weight.
          EXPECT_EQ(*path_weight(g, up.path, "weight"), um.at(t));
          EXPECT_EQ(up.path.front(), s);
          EXPECT_EQ(up.path.back(), t);
        }
        const auto dp = astar_path(d, s, t, "weight");
        ASSERT_EQ(dp.kind == Kind::found, dm.count(t) == 1);
        if (dp.kind == Kind::found) { EXPECT_EQ(*path_weight_directed(d, dp.path, "weight"), dm.at(t)); }
      }
    }
  }
}

TEST(Voronoi, WorkedExamples) {
  using Cells = std::vector<VoronoiCell>;
  const Graph abcd = ugraph({{"a", "b"}, {"b", "c"}, {"c", "d"}});
  // Cells come in the order of the centres, but members come in node order. That is why the cell
  // of d lists c first here, and the same cell keeps its inner order when the centres are swapped
  // below.
  EXPECT_EQ(voronoi_cells(abcd, Strings{"a", "d"}), (Cells{{"a", {"a", "b"}}, {"d", {"c", "d"}}}));
  EXPECT_EQ(voronoi_cells(abcd, Strings{"d", "a"}), (Cells{{"d", {"c", "d"}}, {"a", {"a", "b"}}}));
  // Equidistant b goes to the centre listed first.
  const Graph abc = ugraph({{"a", "b"}, {"b", "c"}}, {"z"});
  EXPECT_EQ(voronoi_cells(abc, Strings{"c", "a"}),
            (Cells{{"c", {"b", "c"}}, {"a", {"a"}}, {"unreachable", {"z"}}}));
  // The repeated a gives one cell, and q, which isn't in the graph, still gets an empty one. z
  // can't be reached from a centre and goes to the extra cell at the end.
  EXPECT_EQ(voronoi_cells(abc, Strings{"a", "q", "a"}),
            (Cells{{"a", {"a", "b", "c"}}, {"q", {}}, {"unreachable", {"z"}}}));
  // Without centres each node is unreachable. z leads the list because the extra nodes are added
  // before those that the edges bring in.
  EXPECT_EQ(voronoi_cells(abc, Strings{}), (Cells{{"unreachable", {"z", "a", "b", "c"}}}));
}

TEST(Voronoi, CellsHoldTheNearestCentre) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    const int n = 50;
    const Graph g = ugraph(random_int_edges(seed, n, 45), int_nodes(n));
    const Strings centers{"3", "17", "40"};
    std::vector<std::map<std::string, std::uint64_t>> dist;
    // dist is filled in the order of centers, so one index serves both; the lookup by pos below
    // depends on that.
    for (const auto& c : centers) dist.push_back(bfs_oracle(g, c));
    for (const auto& [center, members] : voronoi_cells(g, centers)) {
      for (const auto& m : members) {
        // best stays empty when no centre reaches m, which is exactly what membership of the
        // unreachable cell requires.
        std::optional<std::uint64_t> best;
        for (const auto& d : dist) {
          if (d.count(m) && (!best || d.at(m) < *best)) best = d.at(m);
        }
        if (center == "unreachable") {
          EXPECT_FALSE(best);
        } else {
          const auto pos = std::find(centers.begin(), centers.end(), center) - centers.begin();
          // Ties pass with either centre, because distances are compared and not names. The tie
          // rule itself is pinned by the worked examples above.
          EXPECT_EQ(dist[pos].at(m), *best);
        }
      }
    }
  }
}

TEST(NearestSource, WorkedExamples) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // a - b - c - d, weights 1, 1, 5; and an isolated e.
  const Graph g = ugraph({{"a", "b", RoveVazir(std::int64_t{1})},
                          {"b", "c", RoveVazir(std::int64_t{1})},
                          {"c", "d", RoveVazir(std::int64_t{5})}},
                         {"e"});
  // Sources come first, in the order given, then nodes by distance. c goes to a because 1 + 1 = 2
  // is less than 5 from d, and the unreached e gets no row.
  EXPECT_EQ(multi_source_dijkstra_nearest_source(g, Strings{"d", "a"}, "weight"),
            (Pairs{{"d", "d"}, {"a", "a"}, {"b", "a"}, {"c", "a"}}));
  // The second a adds no row, and an unknown source, as in the q call below, is skipped rather
  // than reported.
  EXPECT_EQ(multi_source_dijkstra_nearest_source(g, Strings{"a", "d", "a"}, "weight"),
            (Pairs{{"a", "a"}, {"d", "d"}, {"b", "a"}, {"c", "a"}}));
  EXPECT_TRUE(multi_source_dijkstra_nearest_source(g, Strings{}, "weight").empty());
  EXPECT_TRUE(multi_source_dijkstra_nearest_source(g, Strings{"q"}, "weight").empty());
  EXPECT_EQ(multi_source_dijkstra_nearest_source(g, Strings{"e"}, "weight"), (Pairs{{"e", "e"}}));
  // Unweighted reading: c is one hop from d and two from a.
  EXPECT_EQ(multi_source_dijkstra_nearest_source(g, Strings{"a", "d"}, "other"),
            (Pairs{{"a", "a"}, {"d", "d"}, {"b", "a"}, {"c", "d"}}));
}

}  // namespace
}  // namespace vko_algorithms::testing
