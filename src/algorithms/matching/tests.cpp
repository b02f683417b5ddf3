// The matching tests and the edge-cover test.
#include "algorithms/bridge/kernel_helpers.hpp"
#include "algorithms/matching/matching.hpp"

namespace vko_algorithms {

using vko_classes::Graph;

std::optional<MatchingState> matching_state(const Graph& g, std::span<const NamePair> pairs) {
  MatchingState state;
  for (const auto& [u, v] : pairs) {
    if (u == v) return std::nullopt;
    if (!g.has_node(u) || !g.has_node(v) || !g.has_edge(u, v)) return std::nullopt;
    if (!state.matched_nodes.insert(u).second) return std::nullopt;
    if (!state.matched_nodes.insert(v).second) return std::nullopt;
    state.edges.insert(canonical_undirected_edge(u, v));
  }
  return state;
}

bool is_matching(const Graph& g, std::span<const NamePair> pairs) { return matching_state(g, pairs).has_value(); }

bool is_maximal_matching(const Graph& g, std::span<const NamePair> pairs) {
  const auto state = matching_state(g, pairs);
  if (!state) return false;
  // Matched flags by index: an edge between two unmatched nodes is never a
  // matching edge, so the pair set need not be looked at.
  const std::size_t n = g.node_count();
  std::vector<std::uint8_t> matched(n, 0);
  for (const std::string& name : state->matched_nodes) matched[*g.node_index(name)] = 1;
  const auto& rows = g.adjacency();
  for (std::size_t u = 0; u < n; ++u) {
    if (matched[u]) continue;
    for (vko_classes::NodeIndex v : rows[u])
      if (v != u && !matched[v]) return false;
  }
  return true;
}

bool is_perfect_matching(const Graph& g, std::span<const NamePair> pairs) {
  const auto state = matching_state(g, pairs);
  return state && state->matched_nodes.size() == g.node_count();
}

bool is_edge_cover(const Graph& g, std::span<const NamePair> pairs) {
  const std::size_t n = g.node_count();
  if (n == 0) return true;
  if (pairs.empty()) return false;
  std::vector<std::uint8_t> covered(n, 0);
  std::size_t count = 0;
  for (const auto& [u, v] : pairs) {
    const auto i = g.node_index(u);
    const auto j = g.node_index(v);
    if (!i || !j || !g.has_edge(u, v)) return false;
    for (std::size_t x : {*i, *j})
      if (!covered[x]) {
        covered[x] = 1;
        ++count;
      }
  }
  return count == n;
}

}  // namespace vko_algorithms
