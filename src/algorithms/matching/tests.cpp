// The matching tests and the edge-cover test, over node index pairs.
#include "algorithms/matching/matching.hpp"

namespace vko_algorithms {

using vko_classes::Graph;
using vko_classes::IndexPair;
using vko_classes::NodeIndex;

namespace {

// The edge map is looked up with the lower index first, so (5, 2) is searched as {2, 5} and
// callers may pass either orientation. An absent end answers false before any lookup.
bool is_edge(const Graph& g, NodeIndex u, NodeIndex v) {
  if (u == kAbsentNode || v == kAbsentNode) return false;
  const auto& edges = g.edge_map();
  return edges.find(u <= v ? IndexPair{u, v} : IndexPair{v, u}) != edges.end();
}

}  // namespace

std::optional<std::vector<std::uint8_t>> matching_state(const Graph& g, NodePairs pairs) {
  std::vector<std::uint8_t> matched(g.node_count(), 0);
  for (const IndexPair& p : pairs) {
    const NodeIndex u = p.first, v = p.second;
    // This must come before the flag reads: it turns away kAbsentNode, which would index far past
    // the end of `matched`. A self-loop needs its own check because the store can hold it as an
    // edge.
    if (u == v || !is_edge(g, u, v)) return std::nullopt;
    if (matched[u] || matched[v]) return std::nullopt;
    matched[u] = matched[v] = 1;
  }
  return matched;
}

bool is_matching(const Graph& g, NodePairs pairs) { return matching_state(g, pairs).has_value(); }

bool is_maximal_matching(const Graph& g, NodePairs pairs) {
  const auto matched = matching_state(g, pairs);
  if (!matched) return false;
  // An edge between two unmatched nodes is never a matching edge.
  const auto& rows = g.adjacency();
  for (std::size_t u = 0; u < matched->size(); ++u) {
    if ((*matched)[u]) continue;
    for (NodeIndex v : rows[u])
      if (v != u && !(*matched)[v]) return false;
  }
  return true;
}

bool is_perfect_matching(const Graph& g, NodePairs pairs) {
  const auto matched = matching_state(g, pairs);
  // Pairs of a matching share no node, so they cover exactly twice their number: 3 pairs are
  // perfect on 6 nodes. A graph without nodes passes with no pairs.
  return matched && 2 * pairs.size() == g.node_count();
}

bool is_edge_cover(const Graph& g, NodePairs pairs) {
  const std::size_t n = g.node_count();
  if (n == 0) return true;
  if (pairs.empty()) return false;
  std::vector<std::uint8_t> covered(n, 0);
  std::size_t count = 0;
  for (const IndexPair& p : pairs) {
    if (!is_edge(g, p.first, p.second)) return false;
    // Only the first touch of a node counts. The flag is set before the second end is read, so a
    // self-loop adds one, not two.
    count += !covered[p.first];
    covered[p.first] = 1;
    count += !covered[p.second];
    covered[p.second] = 1;
  }
  return count == n;
}

}  // namespace vko_algorithms
