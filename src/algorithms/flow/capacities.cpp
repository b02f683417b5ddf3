// The capacity reader of the flow and connectivity kernels.
#include <unordered_map>

#include "algorithms/flow/flow.hpp"

namespace vko_algorithms {

namespace {

using vko_classes::Graph;
using vko_classes::MultiGraph;
using vko_classes::digraph::DiGraph;
using vko_classes::digraph::MultiDiGraph;

using PairSums = std::unordered_map<std::uint64_t, double>;

// The key is ordered: (2, 5) becomes 2 * 2^32 + 5, while (5, 2) gives a different key. Both
// indices must fit in 32 bits, or the low half would spill into the high one.
std::uint64_t pair_key(std::uint64_t a, std::uint64_t b) noexcept { return (a << 32) | b; }

double capacity_of(const vko_runtime::AttrMap* attrs, std::string_view capacity) {
  return dijkstra_weight(attrs, capacity).weight;
}

// Every row position of `rows` given `at(u, v)`.
template <class At>
void refill(WeightedRows& rows, At&& at) {
  const WeightedCsrView v = rows.view();
  for (std::size_t u = 0; u < v.node_count(); ++u)
    for (std::uint64_t p = v.offsets[u]; p < v.offsets[u + 1]; ++p) rows.weights[p] = at(u, v.targets[p]);
}

}  // namespace

WeightedRows capacity_rows(const Graph& g, std::string_view capacity) {
  return WeightedRows::undirected(g, capacity, WeightRule::dijkstra);
}

WeightedRows capacity_rows(const DiGraph& g, std::string_view capacity) {
  return WeightedRows::directed(g, capacity, WeightRule::dijkstra);
}

void sum_parallel_capacities(const MultiGraph& m, std::string_view capacity, WeightedRows& rows) {
  PairSums sums;
  for (const auto& e : m.edges_ordered_indices_borrowed()) {
    // Ordering the endpoints gives an edge one key whichever end is stored as left. The refill
    // orders its lookups the same way, so parallel edges of 3 and 4 between nodes 1 and 2 put 7.0
    // in both rows.
    const auto lo = std::min(e.left, e.right), hi = std::max(e.left, e.right);
    sums[pair_key(lo, hi)] += capacity_of(e.attrs, capacity);
  }
  refill(rows, [&](std::uint64_t u, std::uint64_t v) { return sums[pair_key(std::min(u, v), std::max(u, v))]; });
}

void sum_parallel_capacities(const MultiDiGraph& m, std::string_view capacity, WeightedRows& rows,
                             bool undirected) {
  PairSums sums;
  for (const auto& e : m.edges_ordered_borrowed()) {
    const auto u = m.node_index(e.source), v = m.node_index(e.target);
    // The key keeps the arc's direction, so u -> v and v -> u add up separately. An edge with an
    // endpoint that has no index is left out.
    if (u && v) sums[pair_key(*u, *v)] += capacity_of(e.attrs, capacity);
  }
  refill(rows, [&](std::uint64_t u, std::uint64_t v) {
    if (undirected) {
      // The copy keeps the attributes of the arc whose tail comes later.
      if (u < v) std::swap(u, v);
      // u is now the later node. With 1 -> 4 summing to 3 and 4 -> 1 to 5, both rows get 5. With
      // only 1 -> 4 the lookup misses and the line below returns 3.
      if (auto it = sums.find(pair_key(u, v)); it != sums.end()) return it->second;
      return sums[pair_key(v, u)];
    }
    return sums[pair_key(u, v)];
  });
}

}  // namespace vko_algorithms
