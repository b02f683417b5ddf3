// All shortest paths: breadth-first, Dijkstra and Bellman-Ford kernels
// against worked examples and a brute-force enumeration.
#include <algorithm>

#include "uw_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

// Checks the kernels that list every shortest path, unweighted and weighted, on undirected and
// directed graphs. Worked examples fix the order of the paths and the edge cases, while random
// graphs are compared, after sorting, with a brute-force search over simple paths. The last test
// checks the all-pairs form row by row against the single-pair kernels. An unreachable or absent
// target gives an empty list, whereas the Bellman-Ford forms return an optional that is empty for
// a negative cycle.
TEST(AllShortestPaths, WorkedExamples) {
  // 0 - 1 - 2 - 3 - 0, edges in that order.
  const std::vector<E> ring = {{"0", "1"}, {"1", "2"}, {"2", "3"}, {"3", "0"}};
  EXPECT_EQ(all_shortest_paths(ugraph(ring), "0", "2"), (Paths{{"0", "1", "2"}, {"0", "3", "2"}}));
  EXPECT_EQ(all_shortest_paths_directed(dgraph(ring), "0", "2"), (Paths{{"0", "1", "2"}}));
  EXPECT_TRUE(all_shortest_paths_directed(dgraph(ring), "0", "q").empty());
  EXPECT_TRUE(all_shortest_paths(ugraph(ring, {"9"}), "0", "9").empty());

  // 0.1 + 0.2 is within 1e-12 of 0.3.
  const std::vector<E> tie = {{"s", "t", 0.3}, {"s", "a", 0.1}, {"a", "t", 0.2}};
  // In doubles 0.1 + 0.2 comes out slightly above 0.3, so an exact comparison would list only the
  // direct path.
  EXPECT_EQ(all_shortest_paths_weighted(ugraph(tie), "s", "t", "weight"),
            (Paths{{"s", "t"}, {"s", "a", "t"}}));
  EXPECT_EQ(all_shortest_paths_weighted_directed(dgraph(tie), "s", "t", "weight"),
            (Paths{{"s", "t"}, {"s", "a", "t"}}));
  // A zero weight reaches t again after it was popped.
  const std::vector<E> zero = {{"s", "t", RoveVazir(std::int64_t{1})},
                               {"s", "a", RoveVazir(std::int64_t{1})},
                               {"a", "t", RoveVazir(std::int64_t{0})}};
  EXPECT_EQ(all_shortest_paths_weighted(ugraph(zero), "s", "t", "weight"),
            (Paths{{"s", "t"}, {"s", "a", "t"}}));
  // A negative weight counts 1 for Dijkstra.
  const std::vector<E> neg = {{"s", "t", RoveVazir(std::int64_t{2})},
                              {"s", "a", RoveVazir(std::int64_t{-5})},
                              {"a", "t", RoveVazir(std::int64_t{1})}};
  // With -5 counted as 1, the detour costs 1 + 1 = 2 and ties with the direct edge.
  EXPECT_EQ(all_shortest_paths_weighted(ugraph(neg), "s", "t", "weight"),
            (Paths{{"s", "t"}, {"s", "a", "t"}}));
  // Bellman-Ford: a reachable negative edge is a cycle on a Graph, not on a
  // DiGraph without a directed cycle.
  EXPECT_EQ(all_shortest_paths_weighted_bellman_ford(ugraph(neg), "s", "t", "weight"),
            std::nullopt);
  // The arc from s to a cannot be walked back, so the true weights count: -5 + 1 = -4 beats 2.
  EXPECT_EQ(all_shortest_paths_weighted_directed_bellman_ford(dgraph(neg), "s", "t", "weight"),
            (Paths{{"s", "a", "t"}}));
  // The same graph has a negative cycle, yet equal endpoints still give the one-node path rather
  // than an empty optional.
  EXPECT_EQ(all_shortest_paths_weighted_bellman_ford(ugraph(neg), "s", "s", "weight"),
            (Paths{{"s"}}));
  EXPECT_EQ(all_shortest_paths_weighted_bellman_ford(ugraph(tie), "s", "t", "weight"),
            (Paths{{"s", "t"}, {"s", "a", "t"}}));
  // Source equal to target, every kernel.
  const Graph g = ugraph(ring);
  const DiGraph d = dgraph(ring);
  EXPECT_EQ(all_shortest_paths(g, "1", "1"), (Paths{{"1"}}));
  EXPECT_EQ(all_shortest_paths_weighted_directed(d, "1", "1", "weight"), (Paths{{"1"}}));
  EXPECT_EQ(all_shortest_paths_weighted_directed_bellman_ford(d, "1", "1", "weight"),
            (Paths{{"1"}}));
}

// Zero-weight edges back into the source record it as its own predecessor's
// successor; each path still comes out once.
TEST(AllShortestPaths, ZeroWeightCycleThroughTheSourceListsEachPathOnce) {
  // Both s and b lie at distance 0, so the step from b to s ties and makes b a predecessor of s.
  // The direct path costs 1 and the detour 0 + 1 = 1, so both are listed, but a walk back through
  // s must not go round again.
  const std::vector<E> edges = {{"s", "b", RoveVazir(std::int64_t{0})},
                                {"b", "s", RoveVazir(std::int64_t{0})},
                                {"s", "t", RoveVazir(std::int64_t{1})},
                                {"b", "t", RoveVazir(std::int64_t{1})}};
  EXPECT_EQ(all_shortest_paths_weighted(ugraph(edges), "s", "t", "weight"),
            (Paths{{"s", "t"}, {"s", "b", "t"}}));
  EXPECT_EQ(all_shortest_paths_weighted_directed(dgraph(edges), "s", "t", "weight"),
            (Paths{{"s", "t"}, {"s", "b", "t"}}));
  EXPECT_EQ(all_shortest_paths_weighted_directed_bellman_ford(dgraph(edges), "s", "t", "weight"),
            (Paths{{"s", "t"}, {"s", "b", "t"}}));
}

// The set of simple paths of least weight, by brute force.
template <class G>
Paths least_paths_oracle(const G& g, const std::string& s, const std::string& t, bool weighted) {
  Paths all = simple_paths_oracle(g, s, t);
  // Paths are grouped by exact cost, and the first key is the least. Ties meet under one key only
  // if their sums are equal to the last bit, which holds for small integer weights but not for 0.1
  // + 0.2 against 0.3.
  std::map<double, Paths> by_cost;
  for (const auto& p : all) {
    double cost = 0.0;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
      cost += weighted ? general_weight(g.edge_attrs(p[i], p[i + 1]), "weight") : 1.0;
    }
    by_cost[cost].push_back(p);
  }
  // No simple path means the target is unreachable, and begin() could not be dereferenced.
  return by_cost.empty() ? Paths{} : by_cost.begin()->second;
}

// Takes a copy and puts the paths in lexicographic order, since the kernels list ties in their own
// order. Only the kernel side is sorted below, so the oracle's paths have to arrive in that order
// already.
Paths sorted(Paths p) {
  std::sort(p.begin(), p.end());
  return p;
}

TEST(AllShortestPaths, RandomGraphsMatchBruteForce) {
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    const int n = 9;
    const auto edges = random_int_edges(seed, n, 16, 3);
    const Graph g = ugraph(edges, int_nodes(n));
    const DiGraph d = dgraph(edges, int_nodes(n));
    // Five sources and eight other targets give 40 pairs per seed. Nine nodes keep the enumeration
    // of simple paths small.
    for (int si = 0; si < n; si += 2) {
      for (int ti = 0; ti < n; ++ti) {
        if (si == ti) continue;
        const std::string s = std::to_string(si), t = std::to_string(ti);
        EXPECT_EQ(sorted(all_shortest_paths(g, s, t)), least_paths_oracle(g, s, t, false));
        EXPECT_EQ(sorted(all_shortest_paths_directed(d, s, t)), least_paths_oracle(d, s, t, false));
        EXPECT_EQ(sorted(all_shortest_paths_weighted(g, s, t, "weight")),
                  least_paths_oracle(g, s, t, true));
        EXPECT_EQ(sorted(all_shortest_paths_weighted_directed(d, s, t, "weight")),
                  least_paths_oracle(d, s, t, true));
        // The dereference relies on these edges forming no negative cycle, for which the kernel
        // would return an empty optional.
        EXPECT_EQ(sorted(*all_shortest_paths_weighted_bellman_ford(g, s, t, "weight")),
                  least_paths_oracle(g, s, t, true));
        EXPECT_EQ(sorted(*all_shortest_paths_weighted_directed_bellman_ford(d, s, t, "weight")),
                  least_paths_oracle(d, s, t, true));
      }
    }
  }
}

}  // namespace
}  // namespace vko_algorithms::testing

namespace vko_algorithms::testing {
namespace {

TEST(AllPairsAllShortestPaths, AgreesWithTheSinglePairKernel) {
  // The 4-cycle 0-1, 0-2, 1-3, 2-3 and an isolated node 4.
  const std::vector<E> square = {{"0", "1"}, {"0", "2"}, {"1", "3"}, {"2", "3"}};
  for (bool directed : {false, true}) {
    const Graph ug = ugraph(square, {"4"});
    const DiGraph dg = dgraph(square, {"4"});
    const auto rows = directed ? all_pairs_all_shortest_paths_directed(dg) : all_pairs_all_shortest_paths(ug);
    const auto keys = directed ? all_keys(dg) : all_keys(ug);
    ASSERT_EQ(rows.size(), 5u);
    for (std::size_t s = 0; s < rows.size(); ++s) {
      EXPECT_EQ(rows[s].first, s);
      std::size_t last = 0;
      // Targets must rise strictly. The flag exempts the first one, because last starts at 0 and a
      // first target of 0 would fail t > last.
      bool first = true;
      for (const auto& [t, paths] : rows[s].second) {
        EXPECT_NE(t, s);
        EXPECT_TRUE(first || t > last);
        first = false;
        last = t;
        const auto& key_s = keys[s];
        const auto& key_t = keys[t];
        // Compared without sorting, so the order of tied paths has to agree as well.
        EXPECT_EQ(paths, directed ? all_shortest_paths_directed(dg, key_s, key_t)
                                  : all_shortest_paths(ug, key_s, key_t));
      }
    }
    // The index of "4" is looked up by name, so the check does not depend on where the store
    // places it. Its row exists but is empty: neither the source itself nor unreachable targets
    // are listed.
    const auto isolated = static_cast<std::size_t>(std::find(keys.begin(), keys.end(), "4") - keys.begin());
    EXPECT_TRUE(rows[isolated].second.empty());
  }
  const auto rows = all_pairs_all_shortest_paths(ugraph(square));
  ASSERT_EQ(rows[0].second.size(), 3u);
  // Row 0 lists the targets 1, 2 and 3 in that order, so entry 2 is the opposite corner, reached
  // both ways round the square.
  EXPECT_EQ(rows[0].second[2].second, (Paths{{"0", "1", "3"}, {"0", "2", "3"}}));
}

}  // namespace
}  // namespace vko_algorithms::testing
