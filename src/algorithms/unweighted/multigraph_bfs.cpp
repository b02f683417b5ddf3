// Breadth-first hop distances read directly from the multigraph stores.
#include <deque>
#include <unordered_map>

#include "algorithms/unweighted/uw_internal.hpp"

namespace vko_algorithms {

std::optional<HopCount> multigraph_target_bfs_distance(const MultiGraph& g,
                                                       std::string_view source,
                                                       std::string_view target) {
  // Names are compared before any lookup, so equal names answer 0 without touching the graph.
  if (source == target) return 0;
  const auto s = g.node_position(source);
  const auto t = g.node_position(target);
  if (!s || !t) return std::nullopt;
  const auto& st = g.storage();
  // Per side: distance by position and the frontier. Hash maps keep a near
  // target cheap on a large graph.
  std::unordered_map<std::size_t, HopCount> dist[2];
  // A distance entry also marks its node as visited on that side.
  dist[0].emplace(*s, 0);
  dist[1].emplace(*t, 0);
  std::vector<std::size_t> frontier[2] = {{*s}, {*t}};
  std::vector<std::size_t> next;
  while (!frontier[0].empty() && !frontier[1].empty()) {
    // Expands the smaller frontier by one whole level, the source side on a tie.
    const int side = frontier[1].size() < frontier[0].size() ? 1 : 0;
    auto& mine = dist[side];
    const auto& other = dist[1 - side];
    next.clear();
    for (const std::size_t x : frontier[side]) {
      const HopCount d = mine.at(x);
      auto names = g.neighbors_iter(*st.name_at(x));
      if (!names) continue;
      while (auto name = names->next()) {
        const auto y = st.position_of(*name);
        if (!y) continue;
        // The first contact gives the shortest distance: both sides have completed their earlier
        // levels without meeting, so no shorter route is left. In the chain a b c d the source
        // side reaches c at 2, and its edge to d then gives 2 + 1 + 0 = 3.
        if (const auto hit = other.find(*y); hit != other.end()) return d + 1 + hit->second;
        if (!mine.emplace(*y, d + 1).second) continue;
        next.push_back(*y);
      }
    }
    frontier[side].swap(next);
  }
  return std::nullopt;
}

// Searches forward from the source along successors, comparing names first and using indices just
// for the visited flags.
std::optional<HopCount> multidigraph_target_bfs_distance(const MultiDiGraph& g,
                                                         std::string_view source,
                                                         std::string_view target) {
  if (source == target) return 0;
  const auto& succ = g.succ();
  const std::size_t n = g.node_count();
  std::vector<std::uint8_t> seen(n);
  std::deque<std::pair<std::size_t, HopCount>> queue;
  // Walks x's successors: the target answers d + 1, a new node is queued.
  auto walk = [&](std::string_view x, HopCount d) -> bool {
    const auto it = succ.find(x);
    if (it == succ.end()) return false;
    for (const auto& entry : it->second.values_container()) {
      const std::string_view y = entry.first;
      if (y == target) return true;
      // The source is walked separately and never flagged, so it is kept out of the queue by name.
      if (y == source) continue;
      const auto yi = g.node_index(y);
      if (!yi || seen[*yi]) continue;
      seen[*yi] = 1;
      queue.emplace_back(*yi, d + 1);
    }
    return false;
  };
  // A direct successor answers 1 before the queue is used.
  if (walk(source, 0)) return 1;
  const auto& nodes = g.nodes().values_container();
  while (!queue.empty()) {
    // The pair is copied, as removing it from the queue would end the life of a reference to it.
    const auto [x, d] = queue.front();
    queue.pop_front();
    if (walk(nodes[x].first, d)) return d + 1;
  }
  return std::nullopt;
}

std::vector<DepthParentRow> multigraph_sssp_length_with_parents(std::size_t n,
                                                                std::size_t source,
                                                                HopCutoff cutoff,
                                                                const IntAdjRows& rows) {
  std::vector<DepthParentRow> out;
  // A source outside the range gives no rows at all, not even one for itself.
  if (source >= n) return out;
  std::vector<std::uint8_t> visited(n);
  visited[source] = 1;
  out.push_back({source, 0, std::nullopt});
  // The result doubles as the queue: rows are appended in discovery order.
  for (std::size_t head = 0; head < out.size(); ++head) {
    // Node and depth are copied because appending rows below may move the storage they sit in.
    const std::size_t u = out[head].node;
    const HopCount d = out[head].depth;
    // A node at the cutoff depth keeps its row but is not expanded. With a cutoff of 1 the result
    // is the source and its neighbours.
    if (cutoff && d >= *cutoff) continue;
    // There may be fewer rows than nodes; a node past the end is treated as having no edges.
    if (u >= rows.size()) continue;
    for (const auto w : rows[u]) {
      if (w >= n || visited[w]) continue;
      visited[w] = 1;
      out.push_back({static_cast<std::size_t>(w), d + 1, u});
    }
  }
  return out;
}

}  // namespace vko_algorithms
