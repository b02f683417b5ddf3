// Distance measures: worked examples, agreement of every route and thread
// count, and a plain reference on seeded random graphs.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "algorithms/distance/distance.hpp"

namespace vko_algorithms {
namespace {

using vko_runtime::CompatibilityMode;
using Edge = std::pair<std::string, std::string>;
using Edges = std::vector<Edge>;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Listed nodes go in before the edges, so they take the first indices, and endpoints not listed
// follow in order of first appearance. Tests that expect node indices rely on this. Nodes without
// edges are how the tests build disconnected graphs.
Graph undirected(const Edges& edges, const std::vector<std::string>& nodes = {}) {
  Graph g(CompatibilityMode::strict);
  g.extend_nodes_unrecorded(std::span<const std::string>(nodes));
  g.extend_edges_unrecorded(std::span<const Edge>(edges));
  return g;
}

DiGraph directed(const Edges& edges) {
  DiGraph g(CompatibilityMode::strict);
  g.extend_edges_unrecorded(std::span<const Edge>(edges));
  return g;
}

// A seeded random graph of n nodes "0" .. "n-1" and about m edges.
Graph random_graph(std::size_t n, std::size_t m, std::uint32_t seed) {
  // The engine's sequence is fixed by the standard but the distribution's mapping is not, so the
  // graph for a seed may differ between standard libraries. Tests should compare against values
  // computed from the same graph, not against stored numbers.
  std::mt19937 rng(seed);
  std::vector<std::string> nodes;
  for (std::size_t i = 0; i < n; ++i) nodes.push_back(std::to_string(i));
  Edges edges;
  // n must be at least 1, as n - 1 would wrap around at 0.
  std::uniform_int_distribution<std::size_t> pick(0, n - 1);
  // Both ends are drawn independently, so self-loops and repeated pairs can occur and the graph
  // may hold fewer than m distinct edges.
  for (std::size_t k = 0; k < m; ++k) edges.emplace_back(nodes[pick(rng)], nodes[pick(rng)]);
  return undirected(edges, nodes);
}

// Reference all-pairs hop distances by plain breadth-first search (-1: none).
std::vector<std::vector<long>> hop_matrix(const Graph& g) {
  const std::size_t n = g.node_count();
  std::vector<std::vector<long>> d(n, std::vector<long>(n, -1));
  for (std::size_t s = 0; s < n; ++s) {
    // The vector is a queue read through the index h. An index stays valid when push_back
    // reallocates, where an iterator would not.
    std::vector<std::size_t> queue{s};
    d[s][s] = 0;
    for (std::size_t h = 0; h < queue.size(); ++h) {
      const std::size_t u = queue[h];
      for (const auto v : g.adjacency()[u]) {
        // A negative entry doubles as the unvisited mark. Setting the distance on pushing means
        // each node enters the queue once.
        if (d[s][v] < 0) {
          d[s][v] = d[s][u] + 1;
          queue.push_back(v);
        }
      }
    }
  }
  return d;
}

const BitParArm kArms[] = {BitParArm::Auto, BitParArm::PerSource, BitParArm::Chunked};

// On the path 10 - 5 - 2 the eccentricities are 2, 1, 2, which gives the diameter, the radius, the
// ends as periphery and 5 as center.
TEST(DistanceMeasures, WorkedExamples) {
  const Graph path = undirected({{"10", "5"}, {"5", "2"}});
  const auto r = distance_measures_arm(path, BitParArm::Auto);
  EXPECT_EQ(r.periphery, (std::vector<std::string>{"10", "2"}));
  EXPECT_EQ(r.center, (std::vector<std::string>{"5"}));
  EXPECT_EQ(r.diameter, 2u);
  EXPECT_EQ(r.radius, 1u);
  EXPECT_EQ(r.witness.algorithm, "bfs_distance_measures");

  // Every node of a four-cycle has eccentricity 2, so all are central. The names come back sorted
  // as text, 10 before 2, although 2 was added first. The barycenter holds node indices instead.
  const Graph cycle = undirected({{"2", "10"}, {"10", "3"}, {"3", "4"}, {"4", "2"}});
  EXPECT_EQ(distance_measures_arm(cycle, BitParArm::PerSource).center,
            (std::vector<std::string>{"10", "2", "3", "4"}));
  EXPECT_EQ(barycenter(cycle), (std::vector<vko_classes::NodeIndex>{0, 1, 2, 3}));
  // The distance sums along a, b, c, d are 6, 4, 4, 6, so the minimum is at indices 1 and 2.
  const Graph abcd = undirected({{"a", "b"}, {"b", "c"}, {"c", "d"}});
  EXPECT_EQ(barycenter(abcd), (std::vector<vko_classes::NodeIndex>{1, 2}));

  const Graph empty = undirected({});
  const auto e = distance_measures_arm(empty, BitParArm::Auto);
  EXPECT_TRUE(e.eccentricity.empty());
  EXPECT_EQ(e.diameter, 0u);
  EXPECT_TRUE(barycenter(empty).empty());
  // Two isolated nodes: both eccentricities 0, both central and peripheral.
  const Graph two = undirected({}, {"x", "y"});
  for (const auto arm : kArms) {
    const auto t = distance_measures_arm(two, arm);
    EXPECT_EQ(t.center, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(t.periphery, t.center);
  }
}

TEST(DistanceMeasures, RouteChooser) {
  EXPECT_EQ(choose_bitpar_route(0, BitParArm::Auto, true, 8).route, BitParRoute::None);
  // 499 is the largest size that goes in one batch; the checks at 500 below pin the other side of
  // the boundary.
  EXPECT_EQ(choose_bitpar_route(499, BitParArm::Auto, true, 8).route, BitParRoute::OneBatch);
  // The width counts 64-bit words with one bit per node: 499 nodes need 8 words and 65 nodes need
  // 2.
  EXPECT_EQ(choose_bitpar_route(499, BitParArm::Chunked, true, 8).width, 8u);
  EXPECT_EQ(choose_bitpar_route(65, BitParArm::Auto, true, 8).width, 2u);
  EXPECT_EQ(choose_bitpar_route(499, BitParArm::PerSource, true, 8).route, BitParRoute::PerSource);
  // Rows that do not fit 32 bits never take a bit-parallel route.
  EXPECT_EQ(choose_bitpar_route(100, BitParArm::Chunked, false, 8).route, BitParRoute::PerSource);
  EXPECT_EQ(choose_bitpar_route(500, BitParArm::Chunked, true, 8).route, BitParRoute::PoolBatches);
  // 500 nodes at width 1 make 8 batches: profitable for 32 threads, not 33.
  EXPECT_EQ(choose_bitpar_route(500, BitParArm::Auto, true, 32).route, BitParRoute::PoolBatches);
  EXPECT_EQ(choose_bitpar_route(500, BitParArm::Auto, true, 33).route, BitParRoute::PerSource);
}

// Every arm, at 1 and 8 threads, gives the same eccentricities and average
// as the reference, on sizes that take every route.
TEST(DistanceMeasures, RoutesAndThreadsAgreeWithReference) {
  // The first three sizes stay below 500 nodes and the last two lie above it. 300 edges cannot
  // connect 700 nodes, so the last graph always takes the infinite average.
  for (const auto& [n, m] : {std::pair<std::size_t, std::size_t>{20, 25}, {130, 400}, {499, 900},
                            {1200, 2600}, {700, 300}}) {
    const Graph g = random_graph(n, m, static_cast<std::uint32_t>(n * 31 + m));
    const auto d = hop_matrix(g);
    std::vector<std::uint64_t> ecc(n, 0);
    std::uint64_t total = 0;
    bool connected = true;
    for (std::size_t s = 0; s < n; ++s) {
      for (std::size_t t = 0; t < n; ++t) {
        // An unreachable pair makes the average infinite but does not touch the eccentricity,
        // which is the maximum over the reached nodes only.
        if (d[s][t] < 0) {
          connected = false;
          continue;
        }
        ecc[s] = std::max<std::uint64_t>(ecc[s], d[s][t]);
        total += d[s][t];
      }
    }
    // The total runs over ordered pairs, hence the divisor n(n - 1). The sum is kept in integers
    // and divided once, so the exact comparison below is meaningful.
    const double average = connected ? static_cast<double>(total) / (double(n) * (n - 1)) : kInf;
    for (const int threads : {1, 8}) {
      // The arena caps how many threads work on what runs inside execute, so the kernels have to
      // be called from within the lambda.
      tbb::task_arena arena(threads);
      arena.execute([&] {
        for (const auto arm : kArms) {
          const auto r = distance_measures_arm(g, arm);
          // A failed assertion returns from the lambda only, so the remaining thread counts and
          // sizes still run.
          ASSERT_EQ(r.eccentricity.size(), n);
          for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(r.eccentricity[i].second, ecc[i]) << n;
          const auto a = average_shortest_path_length_arm(g, arm);
          EXPECT_EQ(a.value, average) << n << " " << bitpar_route_name(a.route);
        }
      });
    }
  }
}

TEST(DistanceMeasures, WienerFamilyOnAPath) {
  // The pair distances are 1, 1, 2 and the degrees 1, 2, 1. Wiener: 1 + 1 + 2 = 4. Hyper-Wiener
  // sums d + d^2: 2 + 2 + 6 = 10. Schultz weights each distance by the degree sum: 3 + 3 + 4 = 10.
  // Gutman uses the degree product: 2 + 2 + 2 = 6. The harmonic diameter is 6 ordered pairs over
  // reciprocal distances summing to 5, or 1.2.
  const Graph abc = undirected({{"a", "b"}, {"b", "c"}});
  EXPECT_EQ(wiener_index(abc), 4.0);
  EXPECT_EQ(hyper_wiener_index(abc), 10.0);
  EXPECT_EQ(schultz_index(abc), 10.0);
  EXPECT_EQ(gutman_index(abc), 6.0);
  EXPECT_EQ(harmonic_diameter(abc), 1.2);
  // The edges carry no weight attribute, and the unchanged results show that a missing one counts
  // as 1.
  EXPECT_EQ(wiener_index_weighted(abc, "weight"), 4.0);
  EXPECT_EQ(hyper_wiener_index_weighted(abc, "weight"), 10.0);

  // Without a path between x and y, the Wiener index and the harmonic diameter are infinite, while
  // the other three return no value.
  const Graph two = undirected({}, {"x", "y"});
  EXPECT_EQ(wiener_index(two), kInf);
  EXPECT_FALSE(hyper_wiener_index(two));
  EXPECT_FALSE(schultz_index(two));
  EXPECT_FALSE(gutman_index(two));
  EXPECT_EQ(harmonic_diameter(two), kInf);
  EXPECT_EQ(wiener_index(undirected({}, {"x"})), 0.0);

  // Directed sums take ordered pairs, so the missing way back from c makes the path infinite. On
  // the three-cycle each node has distances 1 and 2, giving 3 * 3 = 9.
  EXPECT_EQ(wiener_index_directed(directed({{"a", "b"}, {"b", "c"}})), kInf);
  EXPECT_EQ(wiener_index_directed(directed({{"a", "b"}, {"b", "c"}, {"c", "a"}})), 9.0);
  EXPECT_EQ(wiener_index_weighted_directed(directed({{"a", "b"}, {"b", "c"}, {"c", "a"}}), "w"),
            9.0);
  // A self-loop adds to the degree terms only.
  const Graph loop = undirected({{"a", "b"}, {"b", "c"}, {"a", "a"}});
  EXPECT_EQ(wiener_index(loop), 4.0);
  // 4 + 3 + 6 = 13, with a degree of 2 for a.
  EXPECT_EQ(schultz_index(loop), 13.0);
}

// Vitality is the Wiener index of the graph minus that of the graph without the node. Removing a
// leaves one edge, 4 - 1 = 3; removing b separates a from c, 4 - inf = -inf. In the triangle it is
// 3 - 1 = 2. An unknown node gives no value.
TEST(DistanceMeasures, ClosenessVitality) {
  const Graph abc = undirected({{"a", "b"}, {"b", "c"}});
  const auto r = closeness_vitality(abc);
  ASSERT_EQ(r.values.size(), 3u);
  EXPECT_EQ(r.values[0].second, 3.0);
  EXPECT_EQ(r.values[1].second, -kInf);
  EXPECT_EQ(r.values[2].second, 3.0);
  EXPECT_EQ(closeness_vitality_single(abc, "b"), -kInf);
  EXPECT_FALSE(closeness_vitality_single(abc, "z"));
  const Graph tri = undirected({{"a", "b"}, {"b", "c"}, {"c", "a"}});
  EXPECT_EQ(closeness_vitality_single(tri, "a"), 2.0);
  const Graph two = undirected({}, {"x", "y"});
  // The index is infinite before the removal and 0 for the single node left, so the result is
  // +inf.
  EXPECT_EQ(closeness_vitality(two).values[0].second, kInf);
  EXPECT_EQ(closeness_vitality_single(undirected({}, {"x"}), "x"), 0.0);
}

TEST(DistanceMeasures, AverageShortestPathLength) {
  const Graph path = undirected({{"1", "2"}, {"2", "3"}});
  for (const auto arm : kArms) {
    // The ordered distances sum to 8 over 6 pairs.
    EXPECT_EQ(average_shortest_path_length_arm(path, arm).value, 1.3333333333333333);
    EXPECT_EQ(average_shortest_path_length_arm(undirected({}, {"x", "y"}), arm).value, kInf);
  }
  EXPECT_EQ(average_shortest_path_length_arm(undirected({}, {"x"}), BitParArm::Auto).witness.nodes_touched, 1u);
  EXPECT_EQ(average_shortest_path_length_directed(directed({{"1", "2"}, {"2", "3"}})).value, kInf);
  EXPECT_EQ(average_shortest_path_length_directed(directed({{"1", "2"}, {"2", "3"}, {"3", "1"}})).value,
            1.5);

  // The weighted distances are 1, 3 and 4, so the total over ordered pairs is 16. The function
  // returns that total undivided, and the test divides by n(n - 1) = 6. Both values of the flag
  // must agree.
  Graph weighted(CompatibilityMode::strict);
  vko_runtime::AttrMap w1, w3;
  w1.insert_or_assign("weight", vko_runtime::RoveVazir(1.0));
  w3.insert_or_assign("weight", vko_runtime::RoveVazir(3.0));
  ASSERT_TRUE(weighted.add_edge_with_attrs("1", "2", w1).ok());
  ASSERT_TRUE(weighted.add_edge_with_attrs("2", "3", w3).ok());
  for (const bool bf : {false, true}) {
    const auto t = average_shortest_path_length_weighted_total(weighted, "weight", bf);
    EXPECT_FALSE(t.failure);
    EXPECT_EQ(t.total / 6.0, 2.6666666666666665);
  }
  EXPECT_EQ(average_shortest_path_length_weighted_total(undirected({}, {"x", "y"}), "weight", false).failure,
            AsplFailure::Disconnected);
}

// Efficiency is the reciprocal of the distance, and a node paired with itself has none. Globally
// the path 1 - 2 - 3 gives 2 * (1 + 1 + 0.5) / 6 = 0.8333.
TEST(DistanceMeasures, Efficiency) {
  const Graph path = undirected({{"1", "2"}, {"2", "3"}, {"3", "4"}}, {});
  EXPECT_EQ(efficiency(path, "1", "2"), 1.0);
  EXPECT_EQ(efficiency(path, "1", "4"), 1.0 / 3.0);
  EXPECT_FALSE(efficiency(path, "1", "1"));
  EXPECT_EQ(global_efficiency(undirected({{"1", "2"}, {"2", "3"}})).value, 0.8333333333333334);
  EXPECT_EQ(global_efficiency(undirected({}, {"x", "y"})).value, 0.0);
  // Local efficiency averages the efficiency among each node's neighbours. Nodes 0 and 1 score 1,
  // node 2 has one edge among three neighbours and scores 1/3, and node 3 has a single neighbour
  // and scores 0: 2.3333 / 4 = 0.5833.
  EXPECT_EQ(local_efficiency(undirected({{"0", "1"}, {"1", "2"}, {"2", "0"}, {"2", "3"}})).value,
            0.5833333333333334);
  EXPECT_EQ(local_efficiency(undirected({{"0", "1"}, {"0", "2"}, {"0", "3"}})).value, 0.0);
  EXPECT_EQ(local_efficiency(undirected({})).value, 0.0);
  // Large enough for the pooled histograms: the same value at 1 and 8 threads.
  const Graph g = random_graph(900, 2000, 7);
  double one = 0.0, eight = 0.0;
  tbb::task_arena(1).execute([&] { one = global_efficiency(g).value; });
  tbb::task_arena(8).execute([&] { eight = global_efficiency(g).value; });
  // Exact equality is intended: the value must not depend on how the work was split or in which
  // order partial results were merged.
  EXPECT_EQ(one, eight);
}

}  // namespace
}  // namespace vko_algorithms
