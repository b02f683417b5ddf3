// Group betweenness of an undirected store over hop counts: one
// breadth-first search per non-member source counts all shortest paths and
// those whose interior avoids the group.
#include <algorithm>

#include "algorithms/centrality/betweenness.hpp"
#include "algorithms/centrality/brandes_pass.hpp"

namespace vko_algorithms {

using namespace brandes;

// Counts are doubles, as in every Brandes pass: exact up to 2^53 paths and
// rounded above, where 64-bit integers would wrap. The pair ratios are summed
// source by source in position order, targets in position order.
double group_betweenness_centrality(const vko_classes::Graph& g, std::span<const std::string> group) {
  const std::size_t n = g.node_count();
  if (n <= 1) return 0.0;
  const auto member = target_mask(g, group);
  const auto members = static_cast<std::size_t>(std::count(member.begin(), member.end(), std::uint8_t{1}));
  if (members + 1 >= n) return 0.0;
  const HopRows rows(g);
  const RowView fwd = rows.fwd();
  BrandesScratch sc(n);
  double total = 0.0;
  for (std::uint32_t s = 0; s < n; ++s) {
    if (member[s]) continue;
    bfs_count(sc, fwd, s);  // sigma: every shortest path
    const double* all = sc.sigma.data();
    const std::int64_t* dist = sc.dist.data();
    double* avoid = sc.delta.data();  // the paths whose interior avoids the group
    avoid[s] = 1.0;
    for (const std::uint32_t t : sc.queue) {
      if (member[t]) continue;
      const std::int64_t next = dist[t] + 1;
      for (const std::uint32_t v : fwd.row(t)) {
        if (dist[v] == next) avoid[v] = avoid[v] + avoid[t];
      }
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (k == s || dist[k] < 0 || member[k]) continue;
      total += std::max(all[k] - avoid[k], 0.0) / all[k];
    }
  }
  const std::uint64_t rest = n - members;
  return (1.0 / static_cast<double>(rest * (rest - 1))) * total;
}

}  // namespace vko_algorithms
