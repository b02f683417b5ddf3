// The two minimum-cost flow kernels against each other on seeded integer
// networks larger than the Python tables use (many pivots, many tree
// updates), with every flow checked for balance and bounds.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <cstdint>
#include <random>
#include <vector>

#include "algorithms/min_cost_flow/min_cost_flow.hpp"

namespace vko_algorithms::testing {
namespace {

namespace ns = network_simplex_int;

struct Instance {
  std::vector<std::int64_t> demands;
  std::vector<std::uint64_t> src, tgt;
  std::vector<std::int64_t> cap, wt;
};

Instance random_instance(std::mt19937_64& rng, bool negative) {
  Instance in;
  const std::size_t n = 10 + rng() % 90;
  in.demands.assign(n, 0);
  for (std::size_t k = rng() % n; k-- > 0;) {
    const std::int64_t d = 1 + static_cast<std::int64_t>(rng() % 20);
    in.demands[rng() % n] -= d;
    in.demands[rng() % n] += d;
  }
  const std::size_t m = n + rng() % (5 * n);
  for (std::size_t k = 0; k < m; ++k) {
    const std::uint64_t u = rng() % n, v = rng() % n;
    if (u == v) continue;
    const bool free = rng() % 8 == 0;
    const std::int64_t w = static_cast<std::int64_t>(rng() % 60) - (negative ? 20 : 0);
    if (free && w < 0) continue;  // no unbounded negative cycles here
    in.src.push_back(u);
    in.tgt.push_back(v);
    in.cap.push_back(free ? ns::kUnbounded : static_cast<std::int64_t>(rng() % 40));
    in.wt.push_back(w);
  }
  if (rng() % 3 != 0)  // a ring of dear unbounded arcs: feasible
    for (std::uint64_t i = 0; i < n; ++i) {
      in.src.push_back(i);
      in.tgt.push_back((i + 1) % n);
      in.cap.push_back(ns::kUnbounded);
      in.wt.push_back(200);
    }
  return in;
}

// A long chain 0 -> 1 -> ... -> n-1 of cheap arcs with a few random ones
// beside it, supplies near its start and demands near its end: the basis
// grows into deep paths, so every pivot moves subtrees far below the root.
Instance chain_instance(std::mt19937_64& rng) {
  Instance in;
  const std::size_t n = 200 + rng() % 800;
  in.demands.assign(n, 0);
  for (std::size_t k = 1 + rng() % 20; k-- > 0;) {
    const std::int64_t d = 1 + static_cast<std::int64_t>(rng() % 9);
    in.demands[rng() % (n / 4)] -= d;
    in.demands[n - 1 - rng() % (n / 4)] += d;
  }
  for (std::uint64_t i = 0; i + 1 < n; ++i) {
    in.src.push_back(i);
    in.tgt.push_back(i + 1);
    in.cap.push_back(rng() % 4 == 0 ? 5 + static_cast<std::int64_t>(rng() % 20) : ns::kUnbounded);
    in.wt.push_back(static_cast<std::int64_t>(rng() % 3));
  }
  for (std::size_t k = n / 2; k-- > 0;) {
    const std::uint64_t u = rng() % n, v = rng() % n;
    if (u == v) continue;
    in.src.push_back(u);
    in.tgt.push_back(v);
    in.cap.push_back(static_cast<std::int64_t>(rng() % 30));
    in.wt.push_back(static_cast<std::int64_t>(rng() % 40) + (v > u ? 0 : 10));
  }
  return in;
}

MinCostNetwork as_network(const Instance& in) {
  MinCostNetwork net;
  for (std::int64_t d : in.demands) net.excess.push_back(-static_cast<double>(d));
  for (std::size_t k = 0; k < in.src.size(); ++k)
    net.arcs.push_back({static_cast<std::uint32_t>(in.src[k]), static_cast<std::uint32_t>(in.tgt[k]),
                        in.cap[k] == ns::kUnbounded ? 1.7976931348623157e308 : static_cast<double>(in.cap[k]),
                        static_cast<double>(in.wt[k])});
  return net;
}

TEST(MinCostFlow, SimplexAndShortestPathsAgree) {
  std::mt19937_64 rng(2061);
  int optimal = 0, infeasible = 0;
  for (int round = 0; round < 440; ++round) {
    const Instance in = round < 400 ? random_instance(rng, round % 2 == 1) : chain_instance(rng);
    ASSERT_FALSE(ns::check_input(in.demands, in.src, in.tgt, in.cap, in.wt).has_value());
    const ns::Result s = ns::network_simplex_int(in.demands, in.src, in.tgt, in.cap, in.wt);
    const MinCostFlowResult p = solve_min_cost_flow(as_network(in));
    ASSERT_NE(s.status, 2) << round;
    if (s.status == 1) {
      EXPECT_EQ(p.status, MinCostStatus::unfeasible) << round;
      ++infeasible;
      continue;
    }
    ++optimal;
    ASSERT_EQ(p.status, MinCostStatus::optimal) << round;
    EXPECT_EQ(static_cast<double>(s.cost), p.cost) << round;
    std::vector<std::int64_t> net_s(in.demands.size(), 0);
    std::vector<double> net_p(in.demands.size(), 0.0);
    for (std::size_t k = 0; k < in.src.size(); ++k) {
      ASSERT_GE(s.flows[k], 0);
      ASSERT_LE(s.flows[k], in.cap[k]);
      ASSERT_GE(p.flow[k], 0.0);
      ASSERT_LE(p.flow[k], static_cast<double>(in.cap[k]));
      net_s[in.src[k]] -= s.flows[k];
      net_s[in.tgt[k]] += s.flows[k];
      net_p[in.src[k]] -= p.flow[k];
      net_p[in.tgt[k]] += p.flow[k];
    }
    for (std::size_t v = 0; v < in.demands.size(); ++v) {
      EXPECT_EQ(net_s[v], in.demands[v]);
      EXPECT_EQ(net_p[v], static_cast<double>(in.demands[v]));
    }
  }
  EXPECT_GT(optimal, 100);
  EXPECT_GT(infeasible, 10);
}

// The cost alone takes the simplex where it gives the paths' float, bit for
// bit, and the paths' status wherever there is no optimum. Networks of
// every kind: whole numbers with and without negative costs, fractional
// costs, capacities and demands, unbounded arcs, unbalanced demands,
// negative cycles of unbounded arcs, demands out of reach.
TEST(MinCostFlow, CostAloneMatchesShortestPaths) {
  std::mt19937_64 rng(7193);
  int optimal = 0, failed = 0;
  for (int round = 0; round < 600; ++round) {
    Instance in = round % 10 == 9 ? chain_instance(rng) : random_instance(rng, round % 4 == 1);
    MinCostNetwork net = as_network(in);
    switch (round % 8) {
      case 2: net.arcs[rng() % net.arcs.size()].cost += 0.5; break;
      case 3: net.arcs[rng() % net.arcs.size()].capacity = 2.5; break;
      case 4: net.excess[rng() % net.excess.size()] += 1.0; break;
      case 5: {  // a negative cycle of two unbounded arcs
        const std::uint32_t u = static_cast<std::uint32_t>(rng() % net.excess.size());
        const std::uint32_t v = (u + 1) % static_cast<std::uint32_t>(net.excess.size());
        net.arcs.push_back({u, v, 1.7976931348623157e308, -3.0});
        net.arcs.push_back({v, u, 1.7976931348623157e308, 1.0});
        break;
      }
      case 6: net.arcs.push_back({0, 1, std::numeric_limits<double>::infinity(), 7.0}); break;
      default: break;
    }
    const MinCostFlowResult paths = solve_min_cost_flow(net);
    const MinCostFlowResult alone = min_cost_flow_status_and_cost(net);
    ASSERT_EQ(alone.status, paths.status) << round;
    EXPECT_TRUE(alone.flow.empty()) << round;
    if (paths.status != MinCostStatus::optimal) {
      ++failed;
      continue;
    }
    EXPECT_EQ(std::bit_cast<std::uint64_t>(alone.cost), std::bit_cast<std::uint64_t>(paths.cost)) << round;
    ++optimal;
  }
  EXPECT_GT(failed, 50);
  EXPECT_GT(optimal, 200);
}

}  // namespace
}  // namespace vko_algorithms::testing
