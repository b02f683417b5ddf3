// The nearest-neighbour tour, built only when every step is unambiguous.
#include <cmath>
#include <limits>

#include "algorithms/basic/basic.hpp"

namespace vko_algorithms::basic {

namespace {

// The weight of one edge: missing attribute 1.0, else the value read as a
// number; none when the value yields no number.
std::optional<double> tsp_weight(const vko_runtime::AttrMap& attrs, std::string_view weight) {
  auto it = attrs.find(weight);
  if (it == attrs.end()) return 1.0;
  return it->second.as_f64();
}

// `row(c)` gives c's row, `attrs(c, m)` the attribute map of the edge c-m.
template <class RowOf, class AttrsOf>
std::optional<std::vector<NodeIndex>> greedy_walk(std::size_t n, std::size_t start, RowOf&& row,
                                                  AttrsOf&& attrs, std::string_view weight) {
  // An out-of-range start must be turned away here, before it indexes visited; fewer than three
  // nodes also give no tour.
  if (n < 3 || start >= n) return std::nullopt;
  auto complete = [&](std::size_t c) {
    std::size_t others = 0;
    for (NodeIndex m : row(c)) others += m != c;
    return others == n - 1;
  };
  std::vector<std::uint8_t> visited(n, 0);
  std::vector<NodeIndex> tour;
  tour.reserve(n + 1);
  visited[start] = 1;
  tour.push_back(static_cast<NodeIndex>(start));
  std::size_t current = start;
  for (std::size_t step = 1; step < n; ++step) {
    std::optional<NodeIndex> best;
    // An infinite weight can only tie with this starting value, so a node whose remaining edges
    // are all infinite ends the walk without a tour. A NaN fails both comparisons below and is
    // passed over.
    double best_w = std::numeric_limits<double>::infinity();
    bool tie = false;
    std::size_t others = 0;
    for (NodeIndex m : row(current)) {
      if (m == current) continue;
      // Counted before the visited test, because the check after the loop asks whether the whole
      // row reaches the n - 1 other nodes, not just the unvisited ones.
      ++others;
      if (visited[m]) continue;
      std::optional<double> w = tsp_weight(*vko_runtime::attr_map_address(attrs(current, m)), weight);
      if (!w) return std::nullopt;
      if (*w < best_w) {
        best = m;
        best_w = *w;
        // A strictly lighter edge cancels a tie among heavier ones: weights 5, 5, 3 set the flag
        // at the second 5 and clear it at 3, while 3, 5, 5 never set it.
        tie = false;
      } else if (*w == best_w) {
        tie = true;
      }
    }
    if (others != n - 1 || !best || tie) return std::nullopt;
    visited[*best] = 1;
    tour.push_back(*best);
    current = *best;
  }
  // The loop checks the row of each node it leaves, and the last node is never left. This check
  // also guarantees the closing edge back to start, whose weight is not read.
  if (!complete(current)) return std::nullopt;
  tour.push_back(static_cast<NodeIndex>(start));
  return tour;
}

}  // namespace

std::optional<std::vector<NodeIndex>> greedy_tsp(const Graph& g, std::string_view weight,
                                                 std::size_t start) {
  const auto& adj = g.adjacency();
  return greedy_walk(
      g.node_count(), start, [&](std::size_t c) -> vko_classes::RowView { return adj[c]; },
      [&](std::size_t c, NodeIndex m) { return g.edge_attrs_between(static_cast<NodeIndex>(c), m); },
      weight);
}

std::optional<std::vector<NodeIndex>> greedy_tsp_directed(const DiGraph& g, std::string_view weight,
                                                          std::size_t start) {
  const auto& succ = g.succ_rows();
  const auto& edges = g.edge_map();
  return greedy_walk(
      g.node_count(), start,
      [&](std::size_t c) -> vko_classes::RowView { return succ[c]; },
      [&](std::size_t c, NodeIndex m) -> const vko_runtime::AttrMap& {
        // Relies on every successor entry having its arc in the edge map. The key is ordered, so
        // (c, m) and (m, c) are different arcs.
        return edges.find(IndexPair{static_cast<NodeIndex>(c), m})->second.get();
      },
      weight);
}

}  // namespace vko_algorithms::basic
