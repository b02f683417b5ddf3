// Katz and eigenvector power iterations: worked values, the iteration limits,
// witnesses, and a plain replay over sorted names (std::map rows) on seeded
// random graphs that must agree bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/centrality/power_iteration.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms::testing {
namespace {

using vko_classes::Graph;
using vko_classes::digraph::DiGraph;
using vko_runtime::CompatibilityMode;
using Names = std::vector<std::string>;
using Edges = std::vector<std::pair<std::string, std::string>>;

// Nodes go in before edges, so the list fixes the store's node order; an endpoint not listed is
// created by the first edge that names it. That is why tests can pass no nodes at all and still
// index the scores by first use.
template <class Store>
Store make(const Names& nodes, const Edges& edges) {
  Store g(CompatibilityMode::strict);
  for (const auto& n : nodes) g.add_node_with_attrs(n, {});
  for (const auto& [u, v] : edges) EXPECT_TRUE(g.add_edge_with_attrs(u, v, {}).ok());
  return g;
}

// Each unordered pair appears once, as i < j: n = 10 gives 45 edges.
Edges complete(int n) {
  Edges e;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) e.emplace_back(std::to_string(i), std::to_string(j));
  return e;
}

// Keys the scores by name, so two results can be compared whatever node order their stores hold.
// Equality of the maps is exact equality of the doubles.
std::map<std::string, double> as_map(const KatzCentralityResult& r) {
  std::map<std::string, double> out;
  for (const auto& [k, v] : r.scores) out[k] = v;
  return out;
}

TEST(KatzCentrality, WorkedValues) {
  // a -> b: a = 1.0, b = 1.1 before scaling.
  const auto path = katz_centrality_generic(make<DiGraph>({}, {{"a", "b"}}));
  ASSERT_TRUE(path.converged);
  // The divisor is the Euclidean norm: 1.0² + 1.1² = 2.21.
  EXPECT_DOUBLE_EQ(path.scores[0].second, 1.0 / std::sqrt(2.21));
  EXPECT_DOUBLE_EQ(path.scores[1].second, 1.1 / std::sqrt(2.21));
  // two isolated nodes settle at the second round.
  const auto pair = katz_centrality_generic(make<Graph>({"x", "y"}, {}));
  ASSERT_TRUE(pair.converged);
  EXPECT_EQ(pair.scores[0].second, 1.0 / std::sqrt(2.0));
  // Two nodes times two rounds. The first moves both from 0 to 1 (error 2), the second changes
  // nothing.
  EXPECT_EQ(pair.witness.nodes_touched, 4u);
  EXPECT_EQ(pair.witness.algorithm, "katz_centrality_power_iteration");
  // empty and single node (a self-loop too).
  const auto empty = katz_centrality_generic(Graph(CompatibilityMode::strict));
  EXPECT_TRUE(empty.converged);
  EXPECT_TRUE(empty.scores.empty());
  EXPECT_EQ(empty.witness.nodes_touched, 0u);
  const auto one = katz_centrality_generic(make<Graph>({}, {{"s", "s"}}));
  EXPECT_EQ(one.scores, (std::vector<CentralityScore>{{"s", 1.0}}));
  // The count shows that a lone node skips the iteration: with its self-loop it would go 1, 1.1,
  // 1.11 and take several rounds, yet still scale to 1.0.
  EXPECT_EQ(one.witness.nodes_touched, 1u);
  // K10 settles with equal scores; K11 and K12 never do.
  const auto k10 = katz_centrality_generic(make<Graph>({}, complete(10)));
  ASSERT_TRUE(k10.converged);
  for (const auto& [k, v] : k10.scores) EXPECT_NEAR(v, 1.0 / std::sqrt(10.0), 1e-12) << k;
  // With equal scores a round is x -> 0.1 * (n - 1) * x + 1. K10 has factor 0.9 and tends to 10;
  // K11 has factor 1, so each node grows by 1 every round; K12 has 1.1 and grows ever faster.
  for (int n : {11, 12}) {
    const auto checked = katz_centrality_checked(make<Graph>({}, complete(n)));
    ASSERT_TRUE(std::holds_alternative<vko_runtime::Error>(checked)) << n;
    EXPECT_EQ(std::get<vko_runtime::Error>(checked), vko_runtime::Error::not_converged(std::uint64_t{1000}));
  }
  EXPECT_TRUE(std::holds_alternative<KatzCentralityResult>(
      katz_centrality_directed_checked(make<DiGraph>({}, {{"a", "b"}}))));
}

TEST(KatzCentrality, UndirectedEqualsBothDirections) {
  // As strings, "10" sorts before "2", so name order differs from insertion order here.
  const Edges e = {{"1", "2"}, {"2", "10"}, {"10", "3"}, {"3", "1"}, {"3", "3"}};
  Edges both = e;
  // Reversing the self-loop gives ("3", "3") again, so equality also needs a repeated edge to
  // count once.
  for (const auto& [u, v] : e) both.emplace_back(v, u);
  EXPECT_EQ(as_map(katz_centrality_generic(make<Graph>({}, e))),
            as_map(katz_centrality_generic(make<DiGraph>({}, both))));
}

TEST(EigenvectorCentrality, WorkedValues) {
  const auto cycle = eigenvector_centrality_directed_with_params(make<DiGraph>({}, {{"0", "1"}, {"1", "2"}, {"2", "0"}}),
                                                                 100, 1e-6);
  ASSERT_TRUE(cycle.converged);
  for (const auto& [k, v] : cycle.scores) EXPECT_NEAR(v, 1.0 / std::sqrt(3.0), 1e-15) << k;
  const auto isolated = eigenvector_centrality_with_params(make<Graph>({"a", "b", "c", "d"}, {}), 100, 1e-6);
  ASSERT_TRUE(isolated.converged);
  // From 1/4 each, the norm is 1/2, so round one gives 0.5 and round two confirms it: 4 nodes * 2.
  EXPECT_EQ(isolated.witness.nodes_touched, 8u);  // two rounds
  for (const auto& [k, v] : isolated.scores) EXPECT_EQ(v, 0.5) << k;
  const auto fork = eigenvector_centrality_directed_with_params(make<DiGraph>({}, {{"0", "1"}, {"0", "2"}}), 100, 1e-6);
  // Before scaling, node 0 stays at 1 while each leaf gains 1 a round, reaching 101 after 100
  // rounds: 1 / sqrt(1 + 2 * 101²) is about 0.0070. The change per round shrinks too slowly to
  // meet the tolerance.
  EXPECT_FALSE(fork.converged);
  EXPECT_NEAR(fork.scores[0].second, 0.0070, 1e-4);
  EXPECT_NEAR(fork.scores[1].second, 0.7071, 1e-4);
  const auto zero = eigenvector_centrality_with_params(make<Graph>({}, {{"a", "b"}}), 0, 1e-6);
  EXPECT_FALSE(zero.converged);
  // With no rounds allowed, the uniform start 1/n comes back unscaled.
  EXPECT_EQ(zero.scores[0].second, 0.5);
  EXPECT_EQ(zero.witness.nodes_touched, 0u);
  const auto one = eigenvector_centrality_with_params(make<Graph>({"z"}, {}), 0, 1e-6);
  // A single node counts as converged even with no rounds allowed.
  EXPECT_TRUE(one.converged);
  EXPECT_EQ(one.scores[0].second, 1.0);
  EXPECT_TRUE(eigenvector_centrality_with_params(Graph(CompatibilityMode::strict), 0, 1e-6).converged);
  // A NaN tolerance never settles.
  EXPECT_FALSE(eigenvector_centrality_with_params(make<Graph>({}, {{"a", "b"}}), 50, std::nan("")).converged);
}

// ---- plain replay: rows from std::map over sorted names ----

struct Replay {
  std::vector<double> x;  // by sorted name
  bool converged = false;
};

// rows[c]: targets of sorted node c (sorted when `sort_rows`, else store row order).
Replay replay_katz(const std::vector<std::vector<std::size_t>>& rows) {
  const std::size_t n = rows.size();
  std::vector<double> x(n, 0.0), next(n);
  Replay r;
  for (int it = 1; it <= 1000; ++it) {
    std::fill(next.begin(), next.end(), 0.0);
    // Sources are taken in ascending name order, so each target adds its terms in that order.
    // Another order could change the last bits.
    for (std::size_t c = 0; c < n; ++c)
      for (std::size_t k : rows[c]) next[k] += x[c];
    for (double& v : next) v = v * 0.1 + 1.0;
    // Minus zero is the exact identity of addition, so the first term enters the sum unchanged.
    double err = -0.0;
    for (std::size_t i = 0; i < n; ++i) err += std::fabs(next[i] - x[i]);
    x = next;
    if (static_cast<double>(n) * 1e-6 > err) {
      r.converged = true;
      break;
    }
  }
  double s = -0.0;
  for (double v : x) s += v * v;
  // Scaling happens once, after the loop, and also when the rounds run out.
  for (double& v : x) v /= s > 0 ? std::sqrt(s) : 1.0;
  r.x = x;
  return r;
}

Replay replay_eigenvector(const std::vector<std::vector<std::size_t>>& rows, int max_iter, double tol) {
  const std::size_t n = rows.size();
  std::vector<double> x(n, 1.0 / static_cast<double>(n));
  Replay r;
  for (int it = 1; it <= max_iter; ++it) {
    // Starting from x rather than zero iterates on A + I, which keeps bipartite graphs from
    // swinging between two vectors.
    std::vector<double> s = x;
    for (std::size_t m = 0; m < n; ++m)
      for (std::size_t j : rows[m]) s[j] += x[m];
    double q = -0.0;
    for (double v : s) q += v * v;
    // Unlike the Katz replay, this scales every round, before the error is measured.
    for (double& v : s) v /= q > 0 ? std::sqrt(q) : 1.0;
    double err = -0.0;
    for (std::size_t i = 0; i < n; ++i) err += std::fabs(s[i] - x[i]);
    x = s;
    if (tol * static_cast<double>(n) > err) {
      r.converged = true;
      break;
    }
  }
  r.x = x;
  return r;
}

template <class Store>
void check_against_replay(const Names& nodes, const Edges& edges, bool directed) {
  const Store g = make<Store>(nodes, edges);
  std::set<std::string> sorted_names(nodes.begin(), nodes.end());
  std::vector<std::string> sorted(sorted_names.begin(), sorted_names.end());
  std::map<std::string, std::size_t> pos;
  for (std::size_t i = 0; i < sorted.size(); ++i) pos[sorted[i]] = i;
  // Store row order: edges in insertion order, each once per endpoint row.
  std::vector<std::vector<std::size_t>> rows(sorted.size());
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& [u, v] : edges) {
    // Undirected pairs are put in one order, so (v, u) counts as a repeat of (u, v).
    auto key = directed || u < v ? std::make_pair(u, v) : std::make_pair(v, u);
    if (!seen.insert(key).second) continue;
    // pos[] would give an unknown name index 0, so every endpoint must be in `nodes`.
    rows[pos[u]].push_back(pos[v]);
    // An undirected self-loop enters its row once.
    if (!directed && u != v) rows[pos[v]].push_back(pos[u]);
  }
  const Replay eig = replay_eigenvector(rows, 200, 1e-9);
  // Sorted only after the eigenvector replay has walked the rows in store order.
  for (auto& row : rows) std::sort(row.begin(), row.end());
  const Replay katz = replay_katz(rows);
  const auto got_katz = as_map(katz_centrality_generic(g));
  EigenvectorCentralityResult got_eig_r;
  // The discarded branch is not instantiated, so each store needs to fit only its own call.
  if constexpr (std::is_same_v<Store, DiGraph>) got_eig_r = eigenvector_centrality_directed_with_params(g, 200, 1e-9);
  else got_eig_r = eigenvector_centrality_with_params(g, 200, 1e-9);
  EXPECT_EQ(got_eig_r.converged, eig.converged);
  const auto got_eig = as_map(got_eig_r);
  for (std::size_t c = 0; c < sorted.size(); ++c) {
    EXPECT_EQ(got_katz.at(sorted[c]), katz.x[c]) << sorted[c];
    EXPECT_EQ(got_eig.at(sorted[c]), eig.x[c]) << sorted[c];
  }
}

// Graph and DiGraph store types accept add_edge_with_attrs on (u, v) only in
// their own sense, so the replay is told which one it checks.
void random_case(std::uint32_t seed, bool directed) {
  std::mt19937 rng(seed);
  const int n = 5 + static_cast<int>(rng() % 40);
  Names nodes;
  // For n = 5 the names are str:1:a0, 4, 3, str:1:d3, 1: sorted order differs from insertion
  // order.
  for (int i = 0; i < n; ++i) nodes.push_back(i % 3 == 0 ? "str:1:" + std::string(1, char('a' + i % 26)) + std::to_string(i)
                                                         : std::to_string(n - i));
  Edges edges;
  const int m = static_cast<int>(rng() % (2 * n));
  // Ends are drawn independently, so self-loops and repeats can occur; m may also be 0.
  for (int k = 0; k < m; ++k) edges.emplace_back(nodes[rng() % n], nodes[rng() % n]);
  if (directed) check_against_replay<DiGraph>(nodes, edges, true);
  else check_against_replay<Graph>(nodes, edges, false);
}

TEST(PowerIteration, MatchesPlainReplayBitForBit) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    random_case(seed, false);
    // The same seed rebuilds the same names and edges, now read as directed.
    random_case(seed, true);
  }
}

}  // namespace
}  // namespace vko_algorithms::testing
