// Multigraph stores for the algorithm suites: the nodes first (in the given
// order), then one new parallel edge per pair, in order (endpoints created on
// first use).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/digraph/multidigraph.hpp"
#include "classes/multigraph.hpp"

namespace vko_algorithms::testing {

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

}  // namespace vko_algorithms::testing
