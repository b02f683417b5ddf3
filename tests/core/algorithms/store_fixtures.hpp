// Store fixtures shared by the algorithm suites: multigraph stores built from
// edge lists, and the node keys of a simple store in node order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/digraph/digraph.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/graph.hpp"
#include "classes/multigraph.hpp"

namespace vko_algorithms::testing {

// A simple store (Graph or DiGraph) with the nodes "0" .. "n-1" in order, then
// m edges between seeded random ends (repeats and self-loops as they fall).
template <class Store>
Store seeded_store(std::size_t n, std::size_t m, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> nodes;
  for (std::size_t i = 0; i < n; ++i) nodes.push_back(std::to_string(i));
  std::uniform_int_distribution<std::size_t> pick(0, n - 1);
  std::vector<std::pair<std::string, std::string>> edges;
  for (std::size_t k = 0; k < m; ++k) edges.emplace_back(nodes[pick(rng)], nodes[pick(rng)]);
  Store g(vko_runtime::CompatibilityMode::strict);
  g.extend_nodes_unrecorded(std::span<const std::string>(nodes));
  g.extend_edges_unrecorded(std::span<const std::pair<std::string, std::string>>(edges));
  return g;
}

// The nodes first (in the given order), then one new parallel edge per pair,
// in order (endpoints created on first use).
inline vko_classes::MultiGraph build_multigraph(const std::vector<std::string>& nodes,
                                                const std::vector<std::pair<std::string, std::string>>& edges) {
  vko_classes::MultiGraph g(vko_runtime::CompatibilityMode::strict);
  for (const auto& n : nodes) g.add_node_with_attrs(std::string_view(n), {});
  for (const auto& [u, v] : edges) EXPECT_TRUE(g.add_edge_impl(u, v, std::nullopt, {}).ok());
  return g;
}

inline vko_classes::digraph::MultiDiGraph build_multidigraph(
    const std::vector<std::string>& nodes, const std::vector<std::pair<std::string, std::string>>& edges) {
  vko_classes::digraph::MultiDiGraph g(vko_runtime::CompatibilityMode::strict);
  for (const auto& n : nodes) g.add_node_with_attrs(n, {});
  for (const auto& [u, v] : edges) EXPECT_TRUE(g.add_edge_impl(u, v, std::nullopt, {}).ok());
  return g;
}

// The node keys in node order.
inline std::vector<std::string> node_names_in_order(const vko_classes::Graph& g) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < g.node_count(); ++i) out.emplace_back(g.node_name(i));
  return out;
}

inline std::vector<std::string> node_names_in_order(const vko_classes::digraph::DiGraph& g) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < g.node_count(); ++i) out.emplace_back(g.node_key(i));
  return out;
}

}  // namespace vko_algorithms::testing
