// Link analysis kernels: what only the core shows (an unsettled run's
// scores, the weighted form without weights), and the multigraph pair-sum
// collapse, including a store that refuses a pair.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "algorithms/rows/projections.hpp"
#include "algorithms/link_analysis/link_analysis.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/graph.hpp"
#include "classes/multigraph.hpp"

namespace {

namespace ka = vko_algorithms;
using vko_classes::Graph;
using vko_classes::MultiGraph;
using vko_classes::digraph::DiGraph;
using vko_classes::digraph::MultiDiGraph;
using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;
using vko_runtime::RoveVazir;

struct Arc {
  std::string u, v;
  std::optional<double> w;
};

template <class Store>
Store make(const std::vector<Arc>& arcs, std::vector<std::string> nodes = {}) {
  Store g(CompatibilityMode::strict);
  for (const auto& n : nodes) g.add_node_with_attrs(n, {});
  for (const auto& a : arcs) {
    AttrMap attrs;
    if (a.w) attrs = AttrMap{{"w", RoveVazir(*a.w)}};
    if constexpr (std::is_same_v<Store, MultiGraph> || std::is_same_v<Store, MultiDiGraph>)
      EXPECT_TRUE(g.add_edge_impl(a.u, a.v, std::nullopt, std::move(attrs)).ok());
    else
      EXPECT_TRUE(g.add_edge_with_attrs(a.u, a.v, std::move(attrs)).ok());
  }
  return g;
}

template <class Store>
ka::PageRankResult ranked(const Store& g, std::uint64_t max_iter, std::optional<std::string_view> weight) {
  auto out = ka::pagerank_with_weight_checked(g, max_iter, weight, 0.85, 1.0e-6);
  EXPECT_TRUE(std::holds_alternative<ka::PageRankResult>(out));
  return std::get<ka::PageRankResult>(out);
}

TEST(PageRank, OneUnsettledRoundKeepsItsScores) {
  const auto r = ranked(make<DiGraph>({{"a", "b", {}}}), 1, std::nullopt);
  EXPECT_FALSE(r.converged);
  ASSERT_EQ(r.scores.size(), 2u);
  // base = (0.5 * 0.85) / 2 + 0.15 / 2 for both; b adds a's 1.0 * (0.5 * 0.85).
  const double base = (0.5 * 0.85) / 2.0 + (1.0 - 0.85) / 2.0;
  EXPECT_EQ(r.scores[0].second, 0.2875);
  EXPECT_EQ(r.scores[1].second, 1.0 * (0.5 * 0.85) + base);
  EXPECT_NEAR(r.scores[1].second, 0.7125, 1e-15);
}

TEST(PageRank, NoRoundAndEmptyStores) {
  EXPECT_FALSE(ranked(make<Graph>({{"a", "b", {}}}), 0, std::nullopt).converged);
  const auto empty = ranked(make<DiGraph>({}), 0, "w");
  EXPECT_TRUE(empty.converged);
  EXPECT_TRUE(empty.scores.empty());
}

// Without any edge carrying the attribute, the weighted form reads 1.0
// everywhere and must give the weight-free bits.
TEST(PageRank, WeightedFormWithoutWeightsIsTheWeightFreeForm) {
  const std::vector<Arc> arcs = {{"1", "10", {}}, {"2", "1", {}}, {"10", "2", {}}, {"2", "10", {}},
                                 {"x", "1", {}}, {"1", "1", {}}};
  for (bool directed : {false, true}) {
    SCOPED_TRACE(directed);
    auto plain = directed ? ranked(make<DiGraph>(arcs), 100, std::nullopt).scores
                          : ranked(make<Graph>(arcs), 100, std::nullopt).scores;
    auto weighted = directed ? ranked(make<DiGraph>(arcs), 100, "w").scores
                             : ranked(make<Graph>(arcs), 100, "w").scores;
    EXPECT_EQ(plain, weighted);
  }
}

TEST(PageRank, NegativeWeightRefusedNegativeZeroTaken) {
  const auto refused = ka::pagerank_with_weight_checked(make<Graph>({{"a", "b", -1.0}}), 100, "w", 0.85, 1e-6);
  EXPECT_TRUE(std::holds_alternative<ka::NegativeWeight>(refused));
  const auto taken = ka::pagerank_with_weight_checked(make<DiGraph>({{"a", "b", -0.0}}), 100, "w", 0.85, 1e-6);
  ASSERT_TRUE(std::holds_alternative<ka::PageRankResult>(taken));
  EXPECT_EQ(std::get<ka::PageRankResult>(taken).scores[0].second, 0.5);  // a dangling too
}

// Pair sums: a-b twice (2 and 3, listed both ways), a self-loop, c-a once
// without the attribute, and b-d twice summing past the largest double.
TEST(PairSumRows, SumsPerPairInEdgeOrder) {
  const std::vector<Arc> arcs = {{"a", "b", 2.0}, {"b", "a", 3.0}, {"a", "a", 1.5}, {"c", "a", {}},
                                 {"b", "d", 1e308}, {"b", "d", 1e308}};
  using Row = std::vector<std::pair<std::string, double>>;
  const MultiGraph mg = make<MultiGraph>(arcs);
  auto summed = ka::multigraph_pair_sum_rows(mg, "w");
  ASSERT_TRUE(summed.ok());
  auto row = [&](std::string_view u) {
    Row out;
    const std::size_t i = *mg.node_position(u);
    const auto& r = summed.value();
    for (std::uint64_t e = r.offsets[i]; e < r.offsets[i + 1]; ++e)
      out.emplace_back(std::string(mg.node_name(r.targets[e])), r.weights[e]);
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(row("a"), (Row{{"a", 1.5}, {"b", 5.0}, {"c", 1.0}}));
  EXPECT_EQ(row("b"), (Row{{"a", 5.0}, {"d", 1.0}}));  // an infinite sum weighs 1.0
  auto counted = ka::multigraph_pair_sum_rows(mg, std::nullopt);
  ASSERT_TRUE(counted.ok());
  EXPECT_EQ(counted.value().offsets.back(), 7u);  // a-b, a-c, b-d both ways, the loop once
  auto directed = ka::multidigraph_pair_sum_rows(make<MultiDiGraph>(arcs), "w");
  ASSERT_TRUE(directed.ok());
  EXPECT_EQ(directed.value().offsets.back(), 5u);  // a -> b and b -> a stay apart
}

// A multigraph whose policy changed after its self-loop went in: the collapse
// must report the refusal, never run on a graph that lacks the pair.
TEST(PairSumRows, RefusedPairIsAnError) {
  vko_runtime::RuntimePolicy refusing(CompatibilityMode::strict);
  refusing.loss_matrix.allow_false_negative = 200.0;  // refuses self-loops
  auto mg = make<MultiGraph>({{"a", "a", {}}, {"a", "b", {}}});
  mg.set_runtime_policy(refusing);
  const auto undirected = ka::multigraph_pair_sum_rows(mg, std::nullopt);
  ASSERT_FALSE(undirected.ok());
  EXPECT_FALSE(undirected.error().empty());
  auto mdg = make<MultiDiGraph>({{"a", "a", {}}});
  mdg.set_runtime_policy(refusing);
  EXPECT_FALSE(ka::multidigraph_pair_sum_rows(mdg, "w").ok());
  EXPECT_TRUE(ka::multidigraph_pair_sum_rows(make<MultiDiGraph>({{"a", "b", {}}}), "w").ok());
  auto loopless = make<MultiGraph>({{"a", "b", {}}});
  loopless.set_runtime_policy(refusing);
  EXPECT_TRUE(ka::multigraph_pair_sum_rows(loopless, "w").ok());
}

// The kept rows: one build per graph state and weight (counted rows serve
// every weight of a graph without edge attributes); a changed state or dirty
// edge dicts build again; the refusal is asked of the policy as it is.
TEST(PairSumRows, KeptForTheSameGraphState) {
  const auto builds = [before = ka::multidigraph_pair_rows_builds()] {
    return ka::multidigraph_pair_rows_builds() - before;
  };
  auto weighed = [](const ka::PairSumRows& r) { return std::vector<double>(r.weights.begin(), r.weights.end()); };
  MultiDiGraph plain = make<MultiDiGraph>({{"a", "b", {}}, {"a", "b", {}}, {"b", "a", {}}});
  const ka::MultiDiGraphState ps{301, 1, 1, false};
  auto first = ka::multidigraph_pair_rows_for_graph(plain, ps, "w");
  EXPECT_EQ(weighed(*first), (std::vector<double>{2.0, 1.0}));
  EXPECT_EQ(ka::multidigraph_pair_rows_for_graph(plain, ps, std::nullopt), first);
  EXPECT_EQ(ka::multidigraph_pair_rows_for_graph(plain, ps, "other"), first);
  EXPECT_EQ(builds(), 1u);
  for (ka::MultiDiGraphState moved : {ka::MultiDiGraphState{302, 1, 1, false}, ka::MultiDiGraphState{301, 2, 1, false},
                                      ka::MultiDiGraphState{301, 1, 2, false}, ka::MultiDiGraphState{301, 1, 1, true}})
    EXPECT_NE(ka::multidigraph_pair_rows_for_graph(plain, moved, "w"), first);
  EXPECT_EQ(builds(), 5u);

  MultiDiGraph weighted = make<MultiDiGraph>({{"a", "b", 2.0}, {"a", "b", 3.0}, {"a", "a", 1.0}});
  const ka::MultiDiGraphState ws{303, 1, 1, false};
  auto by_w = ka::multidigraph_pair_rows_for_graph(weighted, ws, "w");
  EXPECT_EQ(weighed(*by_w), (std::vector<double>{5.0, 1.0}));
  EXPECT_EQ(ka::multidigraph_pair_rows_for_graph(weighted, ws, "w"), by_w);
  EXPECT_EQ(weighed(*ka::multidigraph_pair_rows_for_graph(weighted, ws, std::nullopt)), (std::vector<double>{2.0, 1.0}));
  EXPECT_EQ(builds(), 7u);
  // An attribute replaced moves the store's revision: the rows are built again.
  ASSERT_TRUE(weighted.replace_edge_attrs("a", "b", 0, AttrMap{{"w", RoveVazir(7.0)}}));
  EXPECT_EQ(weighed(*ka::multidigraph_pair_rows_for_graph(weighted, ws, "w")), (std::vector<double>{10.0, 1.0}));
  EXPECT_EQ(builds(), 8u);

  // Rows kept before the policy changed meet the refusal of the new policy.
  auto loop = make<MultiDiGraph>({{"a", "a", {}}});
  const ka::MultiDiGraphState ls{304, 1, 1, false};
  auto kept = ka::multidigraph_pair_rows_for_graph(loop, ls, std::nullopt);
  EXPECT_FALSE(ka::directed_pair_refusal(loop.runtime_policy(), *kept));
  vko_runtime::RuntimePolicy refusing(CompatibilityMode::strict);
  refusing.loss_matrix.allow_false_negative = 200.0;  // refuses self-loops
  loop.set_runtime_policy(refusing);
  EXPECT_EQ(ka::multidigraph_pair_rows_for_graph(loop, ls, std::nullopt), kept);
  EXPECT_TRUE(ka::directed_pair_refusal(loop.runtime_policy(), *kept));
}

TEST(Hits, OneNodeAndNoNode) {
  const auto one = ka::hits_centrality(make<Graph>({{"a", "a", {}}}));
  ASSERT_EQ(one.hubs.size(), 1u);
  EXPECT_EQ(one.hubs[0].second, 1.0);
  EXPECT_EQ(one.authorities[0].second, 1.0);
  EXPECT_TRUE(ka::hits_centrality_directed(make<DiGraph>({})).hubs.empty());
}

TEST(GoogleMatrix, SelfLoopTwiceUndirectedOnceDirected) {
  const auto u = ka::google_matrix(make<Graph>({{"a", "a", {}}, {"a", "b", {}}}), "w", 0.85);
  EXPECT_EQ(u, (std::vector<double>{0.6416666666666666, 0.35833333333333334, 0.925, 0.07500000000000001}));
  const auto d = ka::google_matrix_directed(make<DiGraph>({{"a", "a", {}}, {"a", "b", {}}}), "w", 0.85);
  EXPECT_EQ(d, (std::vector<double>{0.5, 0.5, 0.5, 0.5}));
}

}  // namespace
