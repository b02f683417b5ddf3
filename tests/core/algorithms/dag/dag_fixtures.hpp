// Builders, seeded random DAGs and small oracles of the DAG tests, on top of
// the builders and the reachability oracle of the components tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../components/components_fixtures.hpp"
#include "algorithms/dag/dag.hpp"

namespace vko_algorithms::testing {

using Matrix = std::vector<std::vector<bool>>;

inline std::size_t index_of(const Names& nodes, const std::string& name) {
  return static_cast<std::size_t>(std::find(nodes.begin(), nodes.end(), name) - nodes.begin());
}

// A random DAG: n nodes named by a shuffled numbering and inserted in a
// shuffled order, m edges each oriented from the lower to the higher rank of
// a hidden ranking (repeats collapse in the store, no self-loops).
inline std::pair<Names, Edges> random_dag(std::size_t n, std::size_t m, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Names ranked = random_names(n, rng);  // rank = position
  Names inserted = ranked;
  std::shuffle(inserted.begin(), inserted.end(), rng);
  Edges edges;
  if (n < 2) return {inserted, edges};
  std::uniform_int_distribution<std::size_t> pick(0, n - 1);
  for (std::size_t e = 0; e < m; ++e) {
    std::size_t a = pick(rng);
    std::size_t b = pick(rng);
    if (a == b) continue;
    if (a > b) std::swap(a, b);
    edges.emplace_back(ranked[a], ranked[b]);
  }
  return {inserted, edges};
}

// The distinct edges of a list, first occurrence kept.
inline Edges distinct(const Edges& edges) {
  Edges out;
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& e : edges) {
    if (seen.insert(e).second) out.push_back(e);
  }
  return out;
}

// Whether `order` lists every node once and puts every edge forward.
inline bool is_topological(const Names& nodes, const Edges& edges, const Names& order) {
  if (std::set<std::string>(order.begin(), order.end()) !=
          std::set<std::string>(nodes.begin(), nodes.end()) ||
      order.size() != nodes.size()) {
    return false;
  }
  std::map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < order.size(); ++i) at[order[i]] = i;
  for (const auto& [u, v] : edges) {
    if (at[u] >= at[v]) return false;
  }
  return true;
}

// Reachability by one or more edges (the diagonal only on a cycle): i
// reaches j when an edge leaves i for some k that reaches j.
inline Matrix strict_reachability(const Names& nodes, const Edges& edges) {
  const auto reach = reachability(nodes, edges);
  const std::size_t n = nodes.size();
  Matrix out(n, std::vector<bool>(n, false));
  for (const auto& [u, v] : edges) {
    const std::size_t i = index_of(nodes, u), k = index_of(nodes, v);
    for (std::size_t j = 0; j < n; ++j) {
      if (reach[k][j]) out[i][j] = true;
    }
  }
  return out;
}

inline Edges out_edge_list(const DiGraph& g) {
  Edges out;
  for (const BorrowedEdge& e : g.edges_ordered_borrowed()) out.emplace_back(e.left, e.right);
  return out;
}

inline Names decision_operations(const vko_runtime::RuntimePolicy& policy) {
  Names out;
  for (const auto& r : policy.decision_log.records) out.push_back(r.operation.str());
  return out;
}

inline DiGraph make_weighted_digraph(
    const Names& nodes, const std::vector<std::tuple<std::string, std::string, vko_runtime::AttrMap>>& edges) {
  DiGraph g(CompatibilityMode::strict);
  for (const auto& n : nodes) g.add_node_with_attrs(n, {});
  for (const auto& [u, v, attrs] : edges) EXPECT_TRUE(g.add_edge_with_attrs(u, v, attrs).ok());
  return g;
}

}  // namespace vko_algorithms::testing
