// Triangle census, local clustering, transitivity and triangle listing
// against naive set-based counts, at every worker count; directed
// clustering and the s-metric on small worked graphs.
#include "algorithms/clustering/clustering.hpp"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../store_fixtures.hpp"

namespace vko_algorithms {
namespace {

using testing::seeded_store;
using vko_classes::Graph;
using vko_classes::digraph::DiGraph;

template <class Store>
Store build(std::size_t n, const std::vector<std::pair<int, int>>& edges) {
  std::vector<std::string> nodes;
  for (std::size_t i = 0; i < n; ++i) nodes.push_back(std::to_string(i));
  std::vector<std::pair<std::string, std::string>> named;
  for (const auto& [u, v] : edges) named.emplace_back(nodes[u], nodes[v]);
  Store g(vko_runtime::CompatibilityMode::strict);
  g.extend_nodes_unrecorded(std::span<const std::string>(nodes));
  g.extend_edges_unrecorded(std::span<const std::pair<std::string, std::string>>(named));
  return g;
}

std::vector<std::set<std::uint32_t>> neighbour_sets(const Graph& g) {
  const std::size_t n = g.node_count();
  std::vector<std::set<std::uint32_t>> nb(n);
  for (std::size_t v = 0; v < n; ++v)
    for (const std::uint32_t w : g.adjacency()[v])
      if (w != v) nb[v].insert(w);
  return nb;
}

// Triangles through each node, from every pair of its (loop-free) neighbours.
std::vector<std::uint64_t> naive_counts(const Graph& g) {
  const auto nb = neighbour_sets(g);
  std::vector<std::uint64_t> t(nb.size(), 0);
  for (std::size_t v = 0; v < nb.size(); ++v)
    for (auto a = nb[v].begin(); a != nb[v].end(); ++a)
      for (auto b = std::next(a); b != nb[v].end(); ++b) t[v] += nb[*a].count(*b);
  return t;
}

void expect_same_bits(double got, double want) { EXPECT_EQ(0, std::memcmp(&got, &want, sizeof(double))) << got; }

// Counts, coefficients, their average and transitivity against the naive
// counts, bit for bit, at 1, 2, 4 and 8 workers.
void expect_census_matches_naive(const Graph& g) {
  const std::size_t n = g.node_count();
  const std::vector<std::uint64_t> want = naive_counts(g);
  const auto nb = neighbour_sets(g);
  std::uint64_t s2 = 0, three_t = 0;
  for (std::size_t v = 0; v < n; ++v) {
    s2 += nb[v].size() * (nb[v].size() - (nb[v].empty() ? 0 : 1));
    three_t += want[v];
  }
  const double want_transitivity = s2 == 0 ? 0.0 : 2.0 * static_cast<double>(three_t) / static_cast<double>(s2);
  ClusteringCoefficientResult serial;
  tbb::task_arena(1).execute([&] { serial = clustering_coefficient(g); });
  for (std::size_t v = 0; v < n; ++v) {
    const std::size_t d = nb[v].size();
    expect_same_bits(serial.scores[v],
                     d < 2 ? 0.0 : static_cast<double>(want[v]) / static_cast<double>(d * (d - 1) / 2));
  }
  expect_same_bits(serial.transitivity, want_transitivity);
  for (const int workers : {1, 2, 4, 8}) {
    SCOPED_TRACE(workers);
    tbb::task_arena(workers).execute([&] {
      EXPECT_EQ(triangles(g).counts, want);
      const ClusteringCoefficientResult r = clustering_coefficient(g);
      ASSERT_EQ(r.scores.size(), n);
      for (std::size_t v = 0; v < n; ++v) expect_same_bits(r.scores[v], serial.scores[v]);
      expect_same_bits(r.average_clustering, serial.average_clustering);
      expect_same_bits(r.transitivity, serial.transitivity);
      expect_same_bits(transitivity(g), want_transitivity);
    });
  }
}

class CensusSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CensusSizes, CountsAndBitsAtEveryWorkerCount) {
  const std::size_t n = GetParam();
  expect_census_matches_naive(seeded_store<Graph>(n, 4 * n, static_cast<std::uint32_t>(n)));
}

// Degrees far apart or tied, so the order the census meets a triangle's
// nodes in differs from their index order: hubs at the first and last index
// (self-loops on them), a wheel, a clique with a tail; and rows all short
// enough to be read where they lie.
struct Shape {
  const char* name;
  std::size_t n;
  std::vector<std::pair<int, int>> edges;
};

std::vector<Shape> census_shapes() {
  std::vector<Shape> out;
  {
    // 0 and n-1 joined to every node and to each other; random edges between the rest.
    Shape s{"two_hubs", 1300, {{0, 0}, {1299, 1299}, {0, 1299}}};
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(1, 1298);
    for (int v = 1; v < 1299; ++v) s.edges.insert(s.edges.end(), {{0, v}, {v, 1299}});
    for (int k = 0; k < 2000; ++k) s.edges.emplace_back(pick(rng), pick(rng));
    out.push_back(std::move(s));
  }
  {
    //   1 - 2 - ... - 599 - 1 (rim), every rim node joined to the hub 600, chords every 7th.
    Shape s{"wheel", 601, {}};
    for (int v = 1; v < 600; ++v) s.edges.insert(s.edges.end(), {{v, v % 599 + 1}, {600, v}});
    for (int v = 1; v + 7 < 600; v += 7) s.edges.emplace_back(v, v + 7);
    out.push_back(std::move(s));
  }
  {
    // K_12 on 0..11, a tail 11 - 12 - ... - 29, isolated 30..39 and a loop on 5.
    Shape s{"clique_tail", 40, {{5, 5}}};
    for (int a = 0; a < 12; ++a)
      for (int b = a + 1; b < 12; ++b) s.edges.emplace_back(b, a);
    for (int v = 11; v < 29; ++v) s.edges.emplace_back(v, v + 1);
    out.push_back(std::move(s));
  }
  {
    // A ring of 700 triangles sharing corners, a self-loop on every fifth
    // node: rows of at most 5 entries, degrees 4 and 2 only, ties everywhere.
    Shape s{"short_rows_tied_degrees", 1400, {}};
    for (int k = 0; k < 700; ++k) {
      const int a = 2 * k, b = 2 * k + 1, c = (2 * k + 2) % 1400;
      s.edges.insert(s.edges.end(), {{a, b}, {b, c}, {c, a}});
    }
    for (int v = 0; v < 1400; v += 5) s.edges.emplace_back(v, v);
    out.push_back(std::move(s));
  }
  return out;
}

TEST(CensusShapes, CountsAndBitsAtEveryWorkerCount) {
  for (const Shape& s : census_shapes()) {
    SCOPED_TRACE(s.name);
    expect_census_matches_naive(build<Graph>(s.n, s.edges));
  }
}

TEST_P(CensusSizes, TriangleListInNameOrderGroupedByNodeOrder) {
  const std::size_t n = GetParam();
  const Graph g = seeded_store<Graph>(n, 4 * n, static_cast<std::uint32_t>(n) + 1);
  const auto nb = neighbour_sets(g);
  const auto name = [&](std::uint32_t i) { return std::string(g.node_name(i)); };
  std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> want;
  for (std::uint32_t u = 0; u < n; ++u)
    for (const std::uint32_t v : nb[u])
      for (const std::uint32_t w : nb[v])
        if (nb[u].count(w) && name(u) < name(v) && name(v) < name(w)) want.insert({u, v, w});
  const std::vector<IndexTriple> got = all_triangles(g);
  std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> seen;
  for (std::size_t k = 0; k < got.size(); ++k) {
    seen.insert({got[k].a, got[k].b, got[k].c});
    if (k > 0) {
      EXPECT_LE(got[k - 1].a, got[k].a) << "groups follow node order";
    }
  }
  EXPECT_EQ(seen.size(), got.size()) << "each triangle once";
  EXPECT_EQ(seen, want);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CensusSizes, ::testing::Values(30, 499, 500, 1300));

TEST(Census, EmptyAndLoopOnlyGraphs) {
  const Graph empty = build<Graph>(0, {});
  EXPECT_TRUE(triangles(empty).counts.empty());
  EXPECT_TRUE(all_triangles(empty).empty());
  EXPECT_EQ(transitivity(empty), 0.0);
  const Graph loops = build<Graph>(3, {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 0}});
  EXPECT_EQ(triangles(loops).counts, (std::vector<std::uint64_t>{1, 1, 1}));
  EXPECT_EQ(all_triangles(loops).size(), 1U);
  EXPECT_EQ(transitivity(loops), 1.0);
}

TEST(DirectedClustering, CycleAndOppositePair) {
  const DiGraph cycle = build<DiGraph>(3, {{0, 1}, {1, 2}, {2, 0}});
  for (const double c : clustering_coefficient_directed(cycle).scores) EXPECT_EQ(c, 0.5);
  const DiGraph pair = build<DiGraph>(2, {{0, 1}, {1, 0}});
  for (const double c : clustering_coefficient_directed(pair).scores) EXPECT_EQ(c, 0.0);
}

TEST(SMetric, PathAndSelfLoop) {
  // Degrees 1, 2, 1: 1*2 + 2*1.
  EXPECT_EQ(s_metric(build<Graph>(3, {{0, 1}, {1, 2}})), 4.0);
  // The loop counts twice in node 0's degree (3) and once as an edge: 3*3 + 3*1.
  EXPECT_EQ(s_metric(build<Graph>(2, {{0, 0}, {0, 1}})), 12.0);
}

}  // namespace
}  // namespace vko_algorithms
