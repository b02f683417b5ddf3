// Modularity's weighted degrees: the walk on the pool (nodes in bands, edges
// in rounds) against the walk on one thread, bit for bit, at every worker
// count, on graphs past the sizes where the pool and the rounds take over;
// rows put out of storage order answer alike on every road.
#include "algorithms/community/community.hpp"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/attr_value.hpp"

namespace vko_algorithms {
namespace {

using vko_classes::Graph;
using vko_runtime::AttrMap;
using vko_runtime::RoveVazir;

// `m` random edges on `n` nodes (repeats merge, a few self-loops) whose
// weights round when summed: floats, ints, negatives, NaN and no weight.
Graph weighted_graph(std::size_t n, std::size_t m, std::uint32_t seed) {
  Graph g(vko_runtime::CompatibilityMode::strict);
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < n; ++i) g.add_node_with_attrs(std::to_string(i), {});
  std::uniform_real_distribution<double> unit(0.0, 3.0);
  for (std::size_t k = 0; k < m; ++k) {
    const std::size_t u = rng() % n, v = rng() % 97 == 0 ? u : rng() % n;
    AttrMap attrs;
    switch (rng() % 8) {
      case 0: attrs.emplace("weight", RoveVazir(static_cast<std::int64_t>(rng() % 9))); break;
      case 1: attrs.emplace("weight", RoveVazir(-1.5)); break;
      case 2: attrs.emplace("weight", RoveVazir(std::numeric_limits<double>::quiet_NaN())); break;
      case 3: break;
      default: attrs.emplace("weight", RoveVazir(unit(rng)));
    }
    EXPECT_TRUE(g.add_edge_with_attrs(std::to_string(u), std::to_string(v), std::move(attrs)).ok());
  }
  return g;
}

std::optional<std::vector<double>> degrees_with(int workers, const Graph& g) {
  std::optional<std::vector<double>> k;
  tbb::task_arena(workers).execute([&] { k = modularity_degrees(g, "weight"); });
  return k;
}

void expect_every_worker_count_alike(const Graph& g, bool in_order) {
  const std::optional<std::vector<double>> one = degrees_with(1, g);
  ASSERT_EQ(one.has_value(), in_order);
  for (const int workers : {2, 3, 8}) {
    SCOPED_TRACE(workers);
    const std::optional<std::vector<double>> k = degrees_with(workers, g);
    ASSERT_EQ(k.has_value(), in_order);
    if (!in_order) continue;
    ASSERT_EQ(k->size(), one->size());
    EXPECT_EQ(0, std::memcmp(k->data(), one->data(), k->size() * sizeof(double)));
  }
}

TEST(ModularityDegrees, PoolWalkMatchesTheSingleWalk) {
  // Below the pool's size, past it, and past one round of the pool walk.
  for (const auto& [n, m] : {std::pair<std::size_t, std::size_t>{300, 5000}, {4000, 90000}, {9000, 300000}}) {
    SCOPED_TRACE(m);
    const Graph g = weighted_graph(n, m, static_cast<std::uint32_t>(m));
    expect_every_worker_count_alike(g, true);
    EXPECT_EQ(degrees_with(8, g)->size(), n);
  }
}

TEST(ModularityDegrees, RowsOutOfStorageOrderRefusedOnEveryRoad) {
  Graph g = weighted_graph(4000, 90000, 5);
  // Edges taken out and put back: others move in storage into their places
  // while the rows keep theirs.
  std::mt19937 rng(9);
  for (int k = 0; k < 200; ++k) {
    const std::string u = std::to_string(rng() % 4000);
    for (const std::uint32_t v : std::vector<std::uint32_t>(g.adjacency()[g.node_index(u).value()].begin(),
                                                          g.adjacency()[g.node_index(u).value()].end())) {
      const std::string w(g.node_name(v));
      if (w == u) continue;
      ASSERT_TRUE(g.remove_edge(u, w));
      ASSERT_TRUE(g.add_edge_with_attrs(w, u, AttrMap{{"weight", RoveVazir(0.5)}}).ok());
      break;
    }
  }
  expect_every_worker_count_alike(g, false);
}

}  // namespace
}  // namespace vko_algorithms
