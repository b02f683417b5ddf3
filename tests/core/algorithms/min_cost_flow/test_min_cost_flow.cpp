// The two minimum-cost flow kernels against each other on seeded integer
// networks larger than the Python tables use (many pivots, many tree
// updates), with every flow checked for balance and bounds.
#include <gtest/gtest.h>

#include <algorithm>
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

// The pivot rule written out plainly: the tree as parent links alone,
// every potential recomputed from the root after each pivot, the cycle as
// two lists. Slow, but it has no thread, no subtree sizes and no residuals
// kept between pivots to get wrong, so the kernel must match it flow for
// flow, including which of several optima it picks.
ns::Result plain_simplex(const Instance& in) {
  using i64 = std::int64_t;
  constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  ns::Result out;
  const std::size_t n = in.demands.size(), e = in.src.size(), root = n;
  if (n == 0) return out;
  __int128 caps = 0, weights = 0, demands = 0;
  for (std::size_t k = 0; k < e; ++k) {
    if (in.cap[k] != ns::kUnbounded) caps += in.cap[k];
    weights += in.wt[k] < 0 ? -in.wt[k] : in.wt[k];
  }
  for (i64 d : in.demands) demands += d < 0 ? -d : d;
  const __int128 most = std::max({caps, weights, demands});
  const i64 F = most == 0 ? 1 : static_cast<i64>(3 * most);

  std::vector<std::size_t> src(in.src.begin(), in.src.end()), tgt(in.tgt.begin(), in.tgt.end());
  std::vector<i64> cap = in.cap, wt = in.wt, flow(e, 0);
  std::vector<std::size_t> parent(n + 1, root), parent_edge(n + 1, none);
  parent[root] = none;
  for (std::size_t k = 0; k < n; ++k) {
    src.push_back(in.demands[k] > 0 ? root : k);
    tgt.push_back(in.demands[k] > 0 ? k : root);
    cap.push_back(F);
    wt.push_back(F);
    flow.push_back(in.demands[k] < 0 ? -in.demands[k] : in.demands[k]);
    parent_edge[k] = e + k;
  }
  std::vector<i64> potential(n + 1, 0);
  auto recompute_potentials = [&] {  // every tree arc at reduced cost 0, the root at 0
    std::vector<std::vector<std::size_t>> children(n + 1);
    for (std::size_t x = 0; x < n; ++x) children[parent[x]].push_back(x);
    std::vector<std::size_t> stack{root};
    while (!stack.empty()) {
      const std::size_t x = stack.back();
      stack.pop_back();
      for (std::size_t c : children[x]) {
        const std::size_t a = parent_edge[c];
        potential[c] = src[a] == c ? potential[x] + wt[a] : potential[x] - wt[a];
        stack.push_back(c);
      }
    }
  };
  recompute_potentials();
  auto path_up = [&](std::size_t x, std::size_t stop, std::vector<std::size_t>& nodes, std::vector<std::size_t>& arcs) {
    nodes.assign(1, x);
    arcs.clear();
    for (; x != stop; x = parent[x]) {
      arcs.push_back(parent_edge[x]);
      nodes.push_back(parent[x]);
    }
  };

  const std::size_t B = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(e)))));
  const std::size_t M = e == 0 ? 0 : (e + B - 1) / B;
  std::vector<std::size_t> nodes, arcs, q_nodes, q_arcs;
  for (std::size_t f = 0, m = 0; m < M;) {
    std::size_t best = none;
    i64 best_rc = 0;
    for (std::size_t step = 0; step < B; ++step) {
      const std::size_t k = (f + step) % e;
      if (cap[k] == 0) continue;
      const i64 c = wt[k] - potential[src[k]] + potential[tgt[k]];
      const i64 rc = flow[k] == 0 ? c : -c;
      if (best == none || rc < best_rc) {
        best = k;
        best_rc = rc;
      }
    }
    f = (f + B) % e;
    if (best == none || best_rc >= 0) {
      ++m;
      continue;
    }
    m = 0;
    const std::size_t i = best;
    std::size_t p = flow[i] == 0 ? src[i] : tgt[i], q = flow[i] == 0 ? tgt[i] : src[i];
    std::vector<bool> above_p(n + 1, false);
    for (std::size_t x = p; x != none; x = parent[x]) above_p[x] = true;
    std::size_t w = q;
    while (!above_p[w]) w = parent[w];
    path_up(p, w, nodes, arcs);
    std::reverse(nodes.begin(), nodes.end());
    std::reverse(arcs.begin(), arcs.end());
    arcs.push_back(i);
    path_up(q, w, q_nodes, q_arcs);
    nodes.insert(nodes.end(), q_nodes.begin(), q_nodes.end() - 1);
    arcs.insert(arcs.end(), q_arcs.begin(), q_arcs.end());
    auto residual = [&](std::size_t k) { return src[arcs[k]] == nodes[k] ? cap[arcs[k]] - flow[arcs[k]] : flow[arcs[k]]; };
    std::size_t jpos = arcs.size() - 1;
    for (std::size_t k = arcs.size() - 1; k-- > 0;)
      if (residual(k) < residual(jpos)) jpos = k;
    const i64 d = residual(jpos);
    for (std::size_t k = 0; k < arcs.size(); ++k) flow[arcs[k]] += src[arcs[k]] == nodes[k] ? d : -d;
    const std::size_t j = arcs[jpos];
    if (j == i) continue;
    const std::size_t t = parent_edge[src[j]] == j ? src[j] : tgt[j];
    const std::size_t ipos = static_cast<std::size_t>(std::find(arcs.begin(), arcs.end(), i) - arcs.begin());
    if (ipos > jpos) std::swap(p, q);
    path_up(q, t, q_nodes, q_arcs);  // turn the path from t down to q around
    for (std::size_t k = q_nodes.size() - 1; k > 0; --k) {
      parent[q_nodes[k]] = q_nodes[k - 1];
      parent_edge[q_nodes[k]] = parent_edge[q_nodes[k - 1]];
    }
    parent[q] = p;
    parent_edge[q] = i;
    recompute_potentials();
  }

  for (std::size_t k = e; k < e + n; ++k)
    if (flow[k] != 0) {
      out.status = 1;
      return out;
    }
  for (std::size_t k = 0; k < e; ++k)
    if (2 * static_cast<__int128>(flow[k]) >= F) {
      out.status = 2;
      return out;
    }
  out.flows.assign(flow.begin(), flow.begin() + static_cast<std::ptrdiff_t>(e));
  for (std::size_t k = 0; k < e; ++k) out.cost += static_cast<__int128>(flow[k]) * wt[k];
  return out;
}

// Networks with many optima: costs of 0 and 1 only on lattices and dense
// transport networks, parallel and opposite arcs, arcs of capacity 0 and
// self-loops (which never enter, or enter once and fill up).
Instance tied_instance(std::mt19937_64& rng, int shape) {
  Instance in;
  auto add = [&](std::uint64_t u, std::uint64_t v, std::int64_t cap, std::int64_t w) {
    in.src.push_back(u);
    in.tgt.push_back(v);
    in.cap.push_back(cap);
    in.wt.push_back(w);
  };
  auto some_cap = [&] { return rng() % 6 == 0 ? ns::kUnbounded : 1 + static_cast<std::int64_t>(rng() % 12); };
  std::size_t n = 0, suppliers = 0;  // supplies come from nodes below `suppliers`, demands go to the others
  if (shape == 0) {  // a side x side lattice, each arc pointing either way
    const std::size_t side = 2 + rng() % 12;
    n = side * side;
    suppliers = n;
    for (std::uint64_t x = 0; x < n; ++x) {
      if ((x + 1) % side) rng() % 2 ? add(x, x + 1, some_cap(), rng() % 2) : add(x + 1, x, some_cap(), rng() % 2);
      if (x + side < n) rng() % 2 ? add(x, x + side, some_cap(), rng() % 2) : add(x + side, x, some_cap(), rng() % 2);
    }
  } else if (shape == 1) {  // supplies on the left, demands on the right
    const std::size_t left = 1 + rng() % 15, right = 1 + rng() % 15;
    n = left + right;
    suppliers = left;
    for (std::uint64_t x = 0; x < left; ++x)
      for (std::uint64_t y = left; y < n; ++y)
        if (rng() % 4) add(x, y, some_cap(), rng() % 2);
  } else {  // random arcs, with repeats, capacity 0 and self-loops
    n = 2 + rng() % 40;
    suppliers = n;
    for (std::size_t k = 4 * n; k-- > 0;) {
      const std::uint64_t u = rng() % n, v = rng() % 8 == 0 ? u : rng() % n;
      const std::int64_t w = static_cast<std::int64_t>(rng() % 3) - (u == v ? 1 : 0);
      add(u, v, rng() % 7 == 0 ? 0 : u == v ? 1 + static_cast<std::int64_t>(rng() % 5) : some_cap(), w);
    }
  }
  in.demands.assign(n, 0);
  for (std::size_t k = rng() % (2 * n); k-- > 0;) {
    const std::int64_t d = 1 + static_cast<std::int64_t>(rng() % 4);
    in.demands[rng() % suppliers] -= d;
    in.demands[suppliers == n ? rng() % n : suppliers + rng() % (n - suppliers)] += d;
  }
  if (rng() % 2)  // a ring of dear unbounded arcs: feasible
    for (std::uint64_t x = 0; x < n; ++x) add(x, (x + 1) % n, ns::kUnbounded, 1000);
  return in;
}

// The 600 networks are drawn in one sequence; each of four shards solves
// every fourth run of six (each run holds every kind of network), so ctest
// runs the shards side by side.
class SimplexAgainstPlainRule : public ::testing::TestWithParam<int> {};

TEST_P(SimplexAgainstPlainRule, PicksThePlainRulesOptimum) {
  constexpr int kShards = 4;
  const int shard = GetParam();
  std::mt19937_64 rng(4409);
  int optimal = 0, other = 0;
  for (int round = 0; round < 600; ++round) {
    const Instance in = round % 6 < 3 ? tied_instance(rng, round % 3)
                        : round % 6 == 3 ? chain_instance(rng)
                                         : random_instance(rng, round % 6 == 5);
    if ((round / 6) % kShards != shard) continue;
    ASSERT_FALSE(ns::check_input(in.demands, in.src, in.tgt, in.cap, in.wt).has_value()) << round;
    const ns::Result got = ns::network_simplex_int(in.demands, in.src, in.tgt, in.cap, in.wt);
    const ns::Result want = plain_simplex(in);
    ASSERT_EQ(got.status, want.status) << round;
    EXPECT_EQ(got.cost, want.cost) << round;
    EXPECT_EQ(got.flows, want.flows) << round;
    (got.status == 0 ? optimal : other) += 1;
  }
  // Both outcomes in every shard's share of the mix.
  EXPECT_GT(optimal, 300 / kShards);
  EXPECT_GT(other, 30 / kShards);
}

INSTANTIATE_TEST_SUITE_P(MinCostFlow, SimplexAgainstPlainRule, ::testing::Range(0, 4));

}  // namespace
}  // namespace vko_algorithms::testing
