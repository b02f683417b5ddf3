// The push-relabel flow value against the shortest-augmenting-path method on
// small networks drawn by hand and on seeded random ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "algorithms/flow/flow.hpp"

namespace vko_algorithms {
namespace {

// Capacity rows of n nodes from (tail, head, capacity) arcs, rows in arc order.
struct Rows {
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint32_t> targets;
  std::vector<double> capacities;
  CapacityRowsView view() const { return {offsets, targets, capacities}; }
};

Rows rows_of(std::size_t n, const std::vector<std::tuple<std::uint32_t, std::uint32_t, double>>& arcs) {
  Rows r;
  r.offsets.assign(n + 1, 0);
  for (const auto& [u, v, c] : arcs) ++r.offsets[u + 1];
  for (std::size_t i = 0; i < n; ++i) r.offsets[i + 1] += r.offsets[i];
  r.targets.resize(arcs.size());
  r.capacities.resize(arcs.size());
  std::vector<std::uint64_t> at(r.offsets.begin(), r.offsets.end() - 1);
  for (const auto& [u, v, c] : arcs) {
    r.targets[at[u]] = v;
    r.capacities[at[u]++] = c;
  }
  return r;
}

double augmenting_value(std::size_t n, const Rows& r, std::size_t s, std::size_t t) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i) names.push_back("n" + std::to_string(i));
  FlowNetwork net(std::vector<std::string_view>(names.begin(), names.end()), r.view());
  FlowCounters c;
  return net.run(s, t, c);
}

TEST(PushRelabelValue, SmallNetworks) {
  using Arcs = std::vector<std::tuple<std::uint32_t, std::uint32_t, double>>;
  struct Case {
    const char* name;
    std::size_t n;
    Arcs arcs;
    double value;
  };
  const Case cases[] = {
      // 0 -> 1 -> 3, 0 -> 2 -> 3, with a cross arc 1 -> 2
      {"diamond", 4, {{0, 1, 3}, {0, 2, 2}, {1, 2, 5}, {1, 3, 2}, {2, 3, 3}}, 5},
      // the sink cut off: 0 -> 1, 2 -> 3
      {"unreachable", 4, {{0, 1, 4}, {2, 3, 4}}, 0},
      // antiparallel arcs and a loop: 0 <-> 1 -> 2, 1 -> 1
      {"antiparallel", 3, {{0, 1, 4}, {1, 0, 9}, {1, 1, 7}, {1, 2, 6}}, 4},
      // zero capacities carry nothing: 0 -> 1 (0) -> 2
      {"zero", 3, {{0, 1, 0}, {1, 2, 5}}, 0},
      // flow must come back over an arc: the classic crossing path
      {"crossing", 6, {{0, 1, 1}, {0, 2, 1}, {1, 3, 1}, {2, 3, 1}, {2, 4, 1}, {3, 5, 1}, {4, 5, 1}}, 2},
      // a dead end beside the path: 0 -> 1 -> 3, 0 -> 2 (no way on)
      {"dead end", 4, {{0, 1, 2}, {1, 3, 1}, {0, 2, 8}}, 1},
  };
  for (const Case& c : cases) {
    const Rows r = rows_of(c.n, c.arcs);
    const std::size_t t = c.n - 1;
    EXPECT_EQ(exact_max_flow_value(r.view(), c.n, 0, t), std::optional<double>(c.value)) << c.name;
    EXPECT_EQ(augmenting_value(c.n, r, 0, t), c.value) << c.name;
  }
}

TEST(PushRelabelValue, DeclinesCapacitiesThatAreNotExact) {
  using Arcs = std::vector<std::tuple<std::uint32_t, std::uint32_t, double>>;
  const Arcs fractional{{0, 1, 1.5}, {1, 2, 2}};
  EXPECT_FALSE(exact_max_flow_value(rows_of(3, fractional).view(), 3, 0, 2));
  const Arcs huge{{0, 1, 9007199254740992.0}, {1, 2, 2}};  // the sum passes 2^53
  EXPECT_FALSE(exact_max_flow_value(rows_of(3, huge).view(), 3, 0, 2));
  const Arcs fine{{0, 1, 9007199254740991.0}, {1, 2, 1}};
  EXPECT_EQ(exact_max_flow_value(rows_of(3, fine).view(), 3, 0, 2), std::optional<double>(1));
  EXPECT_FALSE(exact_max_flow_value(rows_of(3, fine).view(), 3, 1, 1));
}

// Seeded random networks as a simple store's rows give them (each pair of
// nodes at most once a direction), sparse and dense, directed arcs and both
// directions of undirected edges, loops, terminals far and near.
TEST(PushRelabelValue, AgreesWithAugmentingPathsOnRandomNetworks) {
  std::mt19937_64 rng(20261217);
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = 2 + rng() % (round < 150 ? 12 : 200);
    const std::size_t m = rng() % (4 * n + 1);
    const bool undirected = round % 3 == 0;
    std::vector<std::tuple<std::uint32_t, std::uint32_t, double>> arcs;
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    for (std::size_t k = 0; k < m; ++k) {
      const auto u = static_cast<std::uint32_t>(rng() % n), v = static_cast<std::uint32_t>(rng() % n);
      const double c = static_cast<double>(rng() % (round % 2 ? 3 : 100));
      if (!seen.emplace(u, v).second || (undirected && !seen.emplace(v, u).second)) continue;
      arcs.emplace_back(u, v, c);
      if (undirected && u != v) arcs.emplace_back(v, u, c);
    }
    const Rows r = rows_of(n, arcs);
    const std::size_t s = rng() % n;
    std::size_t t = rng() % n;
    if (t == s) t = (s + 1) % n;
    const std::optional<double> fast = exact_max_flow_value(r.view(), n, s, t);
    ASSERT_TRUE(fast.has_value());
    EXPECT_EQ(*fast, augmenting_value(n, r, s, t)) << "round " << round;
  }
}

}  // namespace
}  // namespace vko_algorithms
