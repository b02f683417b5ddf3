// The push-relabel flow value against the shortest-augmenting-path method on
// small networks drawn by hand and on seeded random ones, and the one
// solver's asks against the network they share.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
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

std::vector<std::string> names_of(std::size_t n) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i) names.push_back("n" + std::to_string(i));
  return names;
}

double augmenting_value(std::size_t n, const Rows& r, std::size_t s, std::size_t t) {
  const std::vector<std::string> names = names_of(n);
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

// A seeded random network as a simple store's rows give them (each pair of
// nodes at most once a direction), sparse and dense, directed arcs and both
// directions of undirected edges, loops, terminals far and near.
struct Network {
  std::size_t n;
  Rows rows;
  std::size_t s, t;
};

Network random_network(std::mt19937_64& rng, int round) {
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
  Rows r = rows_of(n, arcs);
  const std::size_t s = rng() % n;
  std::size_t t = rng() % n;
  if (t == s) t = (s + 1) % n;
  return {n, std::move(r), s, t};
}

TEST(PushRelabelValue, AgreesWithAugmentingPathsOnRandomNetworks) {
  std::mt19937_64 rng(20261217);
  for (int round = 0; round < 300; ++round) {
    const Network w = random_network(rng, round);
    const std::optional<double> fast = exact_max_flow_value(w.rows.view(), w.n, w.s, w.t);
    ASSERT_TRUE(fast.has_value());
    EXPECT_EQ(*fast, augmenting_value(w.n, w.rows, w.s, w.t)) << "round " << round;
  }
}

// Every ask of the one solver gives the value augmenting paths give; the
// flows are the arcs they load, and the cut the nodes that reach the sink
// after them (after any maximum flow of an exact network); the named kernel
// reports the flows of the flows ask, by key.
TEST(SolveMaxFlow, EveryAskAgreesWithTheNetwork) {
  std::mt19937_64 rng(20261218);
  for (int round = 0; round < 300; ++round) {
    const Network w = random_network(rng, round);
    const std::vector<std::string> names = names_of(w.n);
    const std::vector<std::string_view> views(names.begin(), names.end());
    FlowNetwork net(views, w.rows.view());
    FlowCounters counters;
    const double value = net.run(w.s, w.t, counters);
    const std::vector<FlowNetwork::Arc> arcs = net.flow_arcs();
    const std::vector<std::uint8_t> sides = net.reaching(w.t, counters);
    for (const FlowAsk ask : {FlowAsk::value, FlowAsk::paths, FlowAsk::flows, FlowAsk::sides})
      EXPECT_EQ(solve_max_flow(views, w.rows.view(), w.s, w.t, ask).value, value)
          << "round " << round << " ask " << static_cast<int>(ask);
    const FlowSolution flows = solve_max_flow(views, w.rows.view(), w.s, w.t, FlowAsk::flows);
    ASSERT_EQ(flows.arcs.size(), arcs.size()) << "round " << round;
    for (std::size_t k = 0; k < arcs.size(); ++k) {
      EXPECT_EQ(std::tie(flows.arcs[k].tail, flows.arcs[k].head, flows.arcs[k].flow),
                std::tie(arcs[k].tail, arcs[k].head, arcs[k].flow))
          << "round " << round << " arc " << k;
    }
    EXPECT_EQ(solve_max_flow(views, w.rows.view(), w.s, w.t, FlowAsk::sides).reaches_sink, sides)
        << "round " << round;
    const auto named = max_flow_edmonds_karp(views, w.rows.view(), views[w.s], views[w.t]);
    const auto* got = std::get_if<MaxFlowResult>(&named);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->flow_value, value);
    ASSERT_EQ(got->flows.size(), arcs.size());
    for (std::size_t k = 0; k < arcs.size(); ++k) {
      EXPECT_EQ(got->flows[k].tail, names[arcs[k].tail]);
      EXPECT_EQ(got->flows[k].head, names[arcs[k].head]);
      EXPECT_EQ(got->flows[k].flow, arcs[k].flow);
    }
  }
}

}  // namespace
}  // namespace vko_algorithms
