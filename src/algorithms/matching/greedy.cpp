// Greedy maximal matching and the minimum edge cover.
#include <algorithm>

#include "algorithms/rows/kernel_helpers.hpp"
#include "algorithms/matching/matching.hpp"

namespace vko_algorithms {

using vko_classes::Graph;

// Visits nodes in index order and pairs each free one with its first free neighbour of higher
// index. Looking only upwards loses nothing when rows are symmetric: a lower neighbour still free
// after its own turn found all its higher neighbours taken, this node included. On the path
// 0-1-2-3, node 0 takes 1 and node 2 takes 3.
IndexPairsResult maximal_matching(const Graph& g) {
  const std::size_t n = g.node_count();
  const auto& rows = g.adjacency();
  std::vector<std::uint8_t> matched(n, 0);
  IndexPairsResult out;
  for (std::size_t i = 0; i < n; ++i) {
    if (matched[i]) continue;
    for (vko_classes::NodeIndex j : rows[i]) {
      if (j > i && !matched[j]) {
        matched[i] = matched[j] = 1;
        out.pairs.emplace_back(static_cast<vko_classes::NodeIndex>(i), j);
        break;
      }
    }
  }
  out.witness = {"greedy_maximal_matching", "O(|E|)", n, g.edge_count(), 0};
  return out;
}

// Starts from a matching and adds one edge for each node it leaves out, so n nodes and p pairs
// give n - p edges: a star of five nodes has one pair plus three added edges, four in all. An
// isolated node yields no result, an empty graph an empty cover.
std::optional<NamePairsResult> min_edge_cover(const Graph& g, const vko_classes::MultiGraph* multi) {
  const std::size_t n = g.node_count();
  NamePairsResult out;
  if (n == 0) {
    out.witness = {"min_edge_cover", "O(|V|^3)", 0, 0, 0};
    return out;
  }
  for (std::size_t i = 0; i < n; ++i)
    if (g.degree_by_index(i) == 0) return std::nullopt;
  const WeightedMatchingResult m = max_weight_matching(g, true, "weight", multi);
  std::vector<std::uint8_t> covered(n, 0);
  std::vector<NamePair> cover = m.matching;  // already byte-wise oriented
  for (const auto& [u, v] : cover) covered[*g.node_index(u)] = covered[*g.node_index(v)] = 1;
  const auto& rows = g.adjacency();
  for (std::size_t i = 0; i < n; ++i) {
    if (covered[i]) continue;
    std::string_view w;
    // Makes the first neighbour the starting candidate, so the unset w is never compared.
    bool first = true;
    for (vko_classes::NodeIndex j : rows[i]) {
      const std::string_view name = g.node_name(j);
      if (first || canonical_key_less(name, w)) w = name;
      first = false;
    }
    cover.push_back(canonical_undirected_edge(g.node_name(i), w));
    covered[i] = 1;
  }
  // A later node's pair can repeat one already listed (its smallest
  // neighbour took it first): keep each pair once.
  std::sort(cover.begin(), cover.end());
  // unique drops only adjacent repeats, so it relies on the sort before it.
  cover.erase(std::unique(cover.begin(), cover.end()), cover.end());
  out.pairs = std::move(cover);
  out.witness = {"min_edge_cover", "O(|V|^3)", n, m.witness.edges_scanned, 0};
  return out;
}

}  // namespace vko_algorithms
