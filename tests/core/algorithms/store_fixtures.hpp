// Store fixtures shared by the algorithm suites: multigraph stores built from
// edge lists, and the node keys of a simple store in node order.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/digraph/digraph.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/graph.hpp"
#include "classes/multigraph.hpp"

namespace vko_algorithms::testing {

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
