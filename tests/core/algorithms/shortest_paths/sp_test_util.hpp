// Fixtures for the shortest-path kernel tests: small stores from edge lists,
// seeded random weighted stores, and witness-collection scopes.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "algorithms/shortest_paths/shortest_paths.hpp"
#include "runtime/cgse/witness.hpp"
#include "../witness_capture.hpp"

namespace vko_algorithms::testing {

using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;
using vko_runtime::RoveVazir;
using Strings = std::vector<std::string>;

// One edge; `w` is stored under "weight" when given.
struct E {
  std::string u;
  std::string v;
  std::optional<RoveVazir> w = std::nullopt;
};

inline AttrMap weight_attrs(const std::optional<RoveVazir>& w) {
  AttrMap attrs;
  if (w) attrs.emplace("weight", *w);
  return attrs;
}

inline Graph ugraph(const std::vector<E>& edges, const Strings& nodes = {}) {
  Graph g(CompatibilityMode::strict);
  for (const auto& n : nodes) g.add_node_with_attrs(n, {});
  for (const auto& e : edges) EXPECT_TRUE(g.add_edge_with_attrs(e.u, e.v, weight_attrs(e.w)).ok());
  return g;
}

inline DiGraph dgraph(const std::vector<E>& edges, const Strings& nodes = {}) {
  DiGraph g(CompatibilityMode::strict);
  for (const auto& n : nodes) g.add_node_with_attrs(n, {});
  for (const auto& e : edges) EXPECT_TRUE(g.add_edge_with_attrs(e.u, e.v, weight_attrs(e.w)).ok());
  return g;
}

// Random simple store on nodes "n0".."n{n-1}" (inserted in order) with about
// `m` edges; Int weights in [lo, hi] or, when `floats`, Float weights.
struct RandomEdges {
  std::vector<E> edges;
  Strings nodes;
};
inline RandomEdges random_edges(std::uint32_t seed, int n, int m, int lo, int hi,
                                bool floats = false) {
  std::mt19937 rng(seed);
  RandomEdges r;
  for (int i = 0; i < n; ++i) r.nodes.push_back("n" + std::to_string(i));
  std::uniform_int_distribution<int> node(0, n - 1);
  std::uniform_int_distribution<int> wi(lo, hi);
  std::uniform_real_distribution<double> wf(lo, hi);
  for (int k = 0; k < m; ++k) {
    int a = node(rng);
    int b = node(rng);
    RoveVazir w = floats ? RoveVazir(wf(rng)) : RoveVazir(static_cast<std::int64_t>(wi(rng)));
    r.edges.push_back({r.nodes[a], r.nodes[b], w});
  }
  return r;
}

inline Strings nodes_of(const WeightedShortestPathsResult& r) {
  Strings out;
  for (const auto& d : r.distances) out.push_back(d.node);
  return out;
}

inline Strings preds_of(const WeightedShortestPathsResult& r) {
  Strings out;
  for (const auto& p : r.predecessors) out.push_back(p.predecessor.value_or("-"));
  return out;
}

constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace vko_algorithms::testing
