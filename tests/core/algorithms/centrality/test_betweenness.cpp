// Node betweenness drivers: batch sizes, witnesses, weighted search details,
// and a plain serial Brandes (predecessor lists, the same float operations)
// that every driver must match bit for bit on both sides of the serial,
// parallel and chunked-fold thresholds, for pools of one and several threads.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "algorithms/centrality/betweenness.hpp"
#include "algorithms/centrality/brandes_pass.hpp"
#include "algorithms/centrality/source_parallel.hpp"
#include "../store_fixtures.hpp"

namespace vko_algorithms {
namespace {

using vko_classes::Graph;
using vko_classes::digraph::DiGraph;
using vko_runtime::CompatibilityMode;
using Edge = std::pair<std::string, std::string>;

template <class Store>
Store build(const std::vector<Edge>& edges, const std::vector<std::string>& nodes = {}) {
  Store g(CompatibilityMode::strict);
  g.extend_nodes_unrecorded(std::span<const std::string>(nodes));
  g.extend_edges_unrecorded(std::span<const Edge>(edges));
  return g;
}

template <class Store>
Store seeded(std::size_t n, std::size_t m, std::uint32_t seed) {
  return testing::seeded_store<Store>(n, m, seed);
}

std::vector<double> values(const BetweennessCentralityResult& r) {
  std::vector<double> out;
  for (const auto& row : r.scores) out.push_back(row.second);
  return out;
}

// Plain serial Brandes with predecessor lists over neighbour (or successor)
// index lists, summing sources in order with the drivers' float operations.
std::vector<double> serial_brandes(const std::vector<std::vector<std::uint32_t>>& rows, bool endpoints) {
  const std::size_t n = rows.size();
  std::vector<double> totals(n, 0.0);
  // Room for one pass, reused (the predecessor lists of the nodes a pass met
  // are emptied after it).
  std::vector<double> sigma, delta;
  std::vector<long> dist;
  std::vector<std::vector<std::uint32_t>> preds(n);
  std::vector<std::uint32_t> order;
  for (std::uint32_t s = 0; s < n; ++s) {
    sigma.assign(n, 0.0);
    delta.assign(n, 0.0);
    dist.assign(n, -1);
    order.clear();
    // `order` is the queue too: the nodes met, in the order they are met.
    order.push_back(s);
    sigma[s] = 1.0;
    dist[s] = 0;
    for (std::size_t head = 0; head < order.size(); ++head) {
      const auto v = order[head];
      for (const auto w : rows[v]) {
        if (dist[w] < 0) {
          dist[w] = dist[v] + 1;
          order.push_back(w);
        }
        if (dist[w] == dist[v] + 1) {
          sigma[w] = sigma[w] + sigma[v];
          preds[w].push_back(v);
        }
      }
    }
    if (endpoints) totals[s] += static_cast<double>(order.size() - 1);
    for (std::size_t k = order.size(); k-- > 0;) {
      const auto w = order[k];
      for (const auto v : preds[w]) delta[v] = (sigma[v] / sigma[w]) * (delta[w] + 1.0) + delta[v];
      if (w != s) totals[w] += endpoints ? delta[w] + 1.0 : delta[w];
    }
    for (const auto w : order) preds[w].clear();
  }
  return totals;
}

std::vector<std::vector<std::uint32_t>> rows_of(const Graph& g) {
  std::vector<std::vector<std::uint32_t>> rows(g.node_count());
  for (std::size_t i = 0; i < g.node_count(); ++i) {
    for (const auto v : g.adjacency()[i]) rows[i].push_back(static_cast<std::uint32_t>(v));
  }
  return rows;
}

TEST(BrandesRunner, BatchSizes) {
  struct Case {
    std::size_t row_len, sources, batch;
  };
  const Case cases[] = {{1000, 1000, 1000}, {10000, 10000, 838},  {100000, 100000, 83}, {1000000, 1000000, 8},
                        {8388608, 8388608, 1}, {8388609, 8388609, 1}, {2896, 2896, 2896},  {2897, 2897, 2895},
                        {0, 5, 5}};
  for (const auto& c : cases) EXPECT_EQ(brandes::batch_size(c.row_len, c.sources), c.batch) << c.row_len;
}

TEST(BrandesRunner, ScratchForNoNodes) {
  brandes::BrandesScratch a(0);
  brandes::WeightedScratch b(0);
  EXPECT_TRUE(a.sigma.empty() && a.dist.empty() && a.delta.empty() && a.queue.empty());
  EXPECT_TRUE(b.sigma.empty() && b.preds.empty());
}

TEST(Betweenness, Witnesses) {
  const auto empty = betweenness_centrality_with_params(build<Graph>({}), true, false);
  EXPECT_TRUE(empty.scores.empty());
  EXPECT_EQ(empty.witness, (ComplexityWitness{"brandes_betweenness_centrality", "O(|V| * |E|)", 0, 0, 0}));
  const auto edgeless = betweenness_centrality_directed_with_params(build<DiGraph>({}, {"a", "b"}), true, true);
  EXPECT_EQ(values(edgeless), (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(edgeless.witness.nodes_touched, 2u);
  EXPECT_EQ(edgeless.witness.queue_peak, 1u);
  // a - b - c: three passes reach three nodes and scan four entries each.
  const auto path = betweenness_centrality_with_params(build<Graph>({{"a", "b"}, {"b", "c"}}), false, false);
  EXPECT_EQ(path.witness, (ComplexityWitness{"brandes_betweenness_centrality", "O(|V| * |E|)", 9, 12, 2}));
  const auto w = betweenness_centrality_weighted(build<Graph>({{"a", "b"}}), "weight", true, false);
  EXPECT_EQ(w.witness, (ComplexityWitness{"brandes_betweenness_centrality_weighted",
                                          "O(|V| * (|E| + |V| log |V|))", 0, 0, 0}));
}

TEST(Betweenness, WeightedSearchTiesAndZeroWeights) {
  // A zero-weight self-loop doubles its node's count and lists it as its own
  // predecessor; equal sums tie, both routes count.
  //   s -1- a -1- t      s -1- b -1- t      a -0- a
  Graph g(CompatibilityMode::strict);
  const std::vector<Edge> edges{{"s", "a"}, {"a", "t"}, {"s", "b"}, {"b", "t"}, {"a", "a"}};
  g.extend_edges_unrecorded(std::span<const Edge>(edges));
  brandes::WeightedScratch sc(4);
  auto rows = WeightedRows::undirected(g, "weight", WeightRule::general);
  for (std::size_t k = 0; k < rows.weights.size(); ++k) rows.weights[k] = 1.0;
  // The self-loop entry of a (index 1) weighs 0.
  const auto view0 = rows.view();
  for (std::uint64_t k = view0.offsets[1]; k < view0.offsets[2]; ++k) {
    if (view0.targets[k] == 1) rows.weights[k] = 0.0;
  }
  brandes::weighted_search(sc, rows.view(), 0);
  EXPECT_EQ(sc.sigma[0], 2.0);
  EXPECT_EQ(sc.sigma[1], 4.0);  // 2 from s, doubled by the loop
  EXPECT_EQ(sc.preds[1], (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(sc.sigma[2], 6.0);  // t: 4 via a + 2 via b
  EXPECT_EQ(sc.stack, (std::vector<std::uint32_t>{0, 1, 3, 2}));
}

struct ArenaCase {
  const char* name;
  std::size_t n;
  bool directed;
};

class AgainstSerial : public ::testing::TestWithParam<ArenaCase> {};

TEST_P(AgainstSerial, SameBitsForEveryPoolSize) {
  const auto& c = GetParam();
  // The largest graphs check one flag and leave the weighted pass to the small ones.
  const bool small = c.n < 1000;
  for (const bool endpoints : {false, true}) {
    if (!small && endpoints) continue;
    std::vector<double> want;
    std::vector<std::vector<double>> got;
    if (c.directed) {
      const auto g = seeded<DiGraph>(c.n, 2 * c.n, static_cast<std::uint32_t>(c.n));
      std::vector<std::vector<std::uint32_t>> rows(c.n);
      for (std::size_t i = 0; i < c.n; ++i) {
        for (const auto v : digraph_rows(g)->successors(i)) rows[i].push_back(v);
      }
      want = serial_brandes(rows, endpoints);
      for (const int threads : {1, 4}) {
        tbb::task_arena arena(threads);
        got.push_back(arena.execute([&] { return values(betweenness_centrality_directed_with_params(g, false, endpoints)); }));
      }
    } else {
      const auto g = seeded<Graph>(c.n, 2 * c.n, static_cast<std::uint32_t>(c.n));
      want = serial_brandes(rows_of(g), endpoints);
      for (double& v : want) v *= 0.5;
      for (const int threads : {1, 4}) {
        tbb::task_arena arena(threads);
        got.push_back(arena.execute([&] { return values(betweenness_centrality_with_params(g, false, endpoints)); }));
        if (!small) continue;
        // Weighted without a name: every edge 1.0, the same path counts.
        const auto w = arena.execute([&] { return values(betweenness_centrality_weighted(g, std::nullopt, false, endpoints)); });
        ASSERT_EQ(w.size(), want.size());
        for (std::size_t i = 0; i < w.size(); ++i) ASSERT_NEAR(w[i], want[i], 1e-9 * (1.0 + want[i])) << i;
      }
    }
    for (const auto& g : got) EXPECT_EQ(g, want) << c.name << " endpoints=" << endpoints;
  }
}

INSTANTIATE_TEST_SUITE_P(Thresholds, AgainstSerial,
                         ::testing::Values(ArenaCase{"n30", 30, false}, ArenaCase{"n399", 399, false},
                                           ArenaCase{"n400", 400, false}, ArenaCase{"n499", 499, false},
                                           ArenaCase{"n500", 500, false}, ArenaCase{"d499", 499, true},
                                           ArenaCase{"d500", 500, true}, ArenaCase{"n8191", 8191, false},
                                           ArenaCase{"n8192", 8192, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Betweenness, WeightedSameBitsForEveryPoolSize) {
  for (const std::size_t n : {399u, 400u, 900u}) {
    const auto g = seeded<DiGraph>(n, 3 * n, static_cast<std::uint32_t>(n));
    std::vector<std::vector<double>> got;
    for (const int threads : {1, 3, 8}) {
      tbb::task_arena arena(threads);
      got.push_back(arena.execute([&] { return values(betweenness_centrality_weighted_directed(g, "weight", true, true)); }));
    }
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(got[0], got[2]);
  }
}

TEST(Betweenness, SampledSkipsAndRepeats) {
  const auto g = build<Graph>({{"a", "b"}, {"b", "c"}});
  const std::vector<std::string> none{"x"}, all{"a", "b", "c"}, with_unknown{"a", "b", "c", "x"};
  EXPECT_FALSE(betweenness_centrality_sampled_with_params(g, none, true, false).has_value());
  EXPECT_EQ(values(*betweenness_centrality_sampled_with_params(g, all, false, false)),
            values(*betweenness_centrality_sampled_with_params(g, with_unknown, false, false)));
  EXPECT_TRUE(betweenness_centrality_sampled_with_params(build<Graph>({}), none, true, false)->scores.empty());
}

TEST(Betweenness, SubsetWitness) {
  const auto g = build<DiGraph>({{"a", "b"}, {"b", "c"}});
  const std::vector<std::string> s{"a", "a"}, t{"c"};
  const auto r = betweenness_centrality_subset_directed(g, s, t, false);
  EXPECT_EQ(values(r), (std::vector<double>{0.0, 2.0, 0.0}));
  EXPECT_EQ(r.witness, (ComplexityWitness{"brandes_betweenness_centrality_subset", "O(|S| * |E|)", 6, 4, 1}));
}

}  // namespace
}  // namespace vko_algorithms
