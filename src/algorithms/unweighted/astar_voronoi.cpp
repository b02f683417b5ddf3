// A* search, Voronoi cells by hop count and nearest sources by weighted
// distance.
#include <unordered_map>

#include "algorithms/shortest_paths/sp_internal.hpp"
#include "algorithms/unweighted/uw_internal.hpp"

namespace vko_algorithms {
namespace {

using sp_detail::DirectedStore;
using sp_detail::kInf;
using sp_detail::kTolerance;
using sp_detail::UndirectedStore;
using uw_detail::kNone;

// The heap entry's cost field holds the priority (cost + estimate); the node
// carries the cost itself.
struct AstarNode {
  // Kept apart from the priority so that the exact path cost is at hand when the entry is popped.
  double cost = 0.0;
  std::uint32_t node = 0;
};

// Best-first search ordered by cost plus estimate. A closed node is never reopened, so the path
// found is sure to be cheapest only if the estimate never drops by more than the weight of the
// edge crossed.
template <class Store>
AstarOutcome astar(const Store& s, std::string_view source, std::string_view target,
                   std::string_view weight, const AstarHeuristic* heuristic) {
  AstarOutcome out;
  const auto src = s.index(source);
  const auto tgt = s.index(target);
  if (!src || !tgt) return out;
  if (*src == *tgt) {
    out.kind = AstarOutcome::Kind::found;
    out.path.emplace_back(source);
    return out;
  }
  auto estimate = [&](std::uint32_t i) -> std::optional<double> {
    // Without a usable heuristic each estimate is 0 and the order is by cost alone. An empty
    // result from the heuristic instead aborts the search as heuristic_failed.
    if (heuristic == nullptr || !*heuristic) return 0.0;
    return (*heuristic)(s.key(i));
  };
  const std::size_t n = s.node_count();
  std::vector<double> best(n, kInf);
  std::vector<std::uint32_t> pred(n, kNone);
  std::vector<std::uint8_t> closed(n);
  DijkstraHeap<AstarNode> heap;
  std::uint64_t seq = 0;
  const auto s0 = static_cast<std::uint32_t>(*src);
  best[s0] = 0.0;
  const auto e0 = estimate(s0);
  if (!e0) {
    out.kind = AstarOutcome::Kind::heuristic_failed;
    return out;
  }
  heap.push(*e0, seq++, AstarNode{0.0, s0});
  vko_runtime::RoveVazir scratch;
  while (auto top = heap.pop()) {
    const std::uint32_t u = top->node.node;
    const double cost = top->node.cost;
    // The search ends when the target is popped, not when it is first seen, since a cheaper route
    // may still turn up in between. The path is then read backwards through pred.
    if (u == *tgt) {
      std::vector<std::uint32_t> rev{u};
      while (rev.back() != s0) {
        const std::uint32_t p = pred[rev.back()];
        if (p == kNone) return out;
        rev.push_back(p);
      }
      out.kind = AstarOutcome::Kind::found;
      for (auto it = rev.rbegin(); it != rev.rend(); ++it) out.path.emplace_back(s.key(*it));
      return out;
    }
    if (closed[u]) continue;
    closed[u] = 1;
    if (cost > best[u]) continue;
    for (const auto w : s.row(u)) {
      if (w >= n || closed[w]) continue;
      const double tentative = general_weight(s.value(u, w, weight, scratch)) + cost;
      // Written as a negation so that a NaN cost is rejected too; on a tie the earlier predecessor
      // stays.
      if (!(best[w] > tentative)) continue;
      best[w] = tentative;
      pred[w] = u;
      const auto e = estimate(w);
      if (!e) {
        out.kind = AstarOutcome::Kind::heuristic_failed;
        return out;
      }
      // With a cost of 4 and an estimate of 3 the entry is ordered by 7 but carries 4.
      heap.push(*e + tentative, seq++, AstarNode{tentative, w});
    }
  }
  return out;
}

}  // namespace

AstarOutcome astar_path(const Graph& g, std::string_view source, std::string_view target,
                        std::string_view weight, const AstarHeuristic* heuristic) {
  return astar(UndirectedStore{g}, source, target, weight, heuristic);
}

AstarOutcome astar_path(const DiGraph& g, std::string_view source, std::string_view target,
                        std::string_view weight, const AstarHeuristic* heuristic) {
  return astar(DirectedStore{g}, source, target, weight, heuristic);
}

std::vector<VoronoiCell> voronoi_cells(const Graph& g, std::span<const std::string> centers) {
  const std::size_t n = g.node_count();
  const auto rows = uw_detail::forward_rows(g);
  // Cells in centre order, one per distinct key; cell_of[p] is the cell of
  // the centre at list position p.
  std::vector<VoronoiCell> cells;
  std::unordered_map<std::string_view, std::size_t> cell_by_key;
  std::vector<std::size_t> cell_of(centers.size());
  for (std::size_t p = 0; p < centers.size(); ++p) {
    // A repeated centre maps to its first cell: centres a, b, a give two cells and cell_of 0, 1,
    // 0. The map's keys view the strings in centers, which outlive it.
    auto [it, fresh] = cell_by_key.emplace(centers[p], cells.size());
    if (fresh) cells.emplace_back(centers[p], std::vector<std::string>{});
    cell_of[p] = it->second;
  }
  constexpr std::uint64_t kFar = ~std::uint64_t{0};
  std::vector<std::uint32_t> owner(n, kNone);
  std::vector<std::uint64_t> dist(n, kFar);
  std::vector<std::uint32_t> queue;
  for (std::size_t p = 0; p < centers.size(); ++p) {
    const auto x = g.node_index(centers[p]);
    // A centre that is not in the graph keeps its cell, which stays empty.
    if (!x) continue;
    // The owner is a list position, not a node. A repeated centre overwrites it with the later
    // position, which cell_of resolves to the same cell.
    owner[*x] = static_cast<std::uint32_t>(p);
    dist[*x] = 0;
    queue.push_back(static_cast<std::uint32_t>(*x));
  }
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t u = queue[head];
    const std::uint64_t d = dist[u];
    for (const auto x : rows(u)) {
      // Only a strictly shorter distance claims a node, so ties go to the centre whose wave
      // arrives first: on a path a-x-b with centres a, b in that order, x joins a.
      if (x >= n || d + 1 >= dist[x]) continue;
      dist[x] = d + 1;
      owner[x] = owner[u];
      queue.push_back(x);
    }
  }
  std::optional<std::size_t> unreachable;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t cell = 0;
    if (owner[i] != kNone) {
      cell = cell_of[owner[i]];
    } else {
      // Created on first need, so this cell comes after those of the centres and is absent when
      // every node is reached.
      if (!unreachable) {
        unreachable = cells.size();
        cells.emplace_back(std::string(kUnreachableCell), std::vector<std::string>{});
      }
      cell = *unreachable;
    }
    cells[cell].second.emplace_back(g.node_name(i));
  }
  return cells;
}

std::vector<std::pair<std::string, std::string>> multi_source_dijkstra_nearest_source(
    const Graph& g, std::span<const std::string> sources, std::string_view weight) {
  const std::size_t n = g.node_count();
  std::vector<double> dist(n, kInf);
  std::vector<std::uint32_t> owner(n, kNone);
  std::vector<std::uint8_t> settled(n);
  std::vector<std::uint32_t> order;
  DijkstraHeap<std::uint32_t> heap;
  std::uint64_t seq = 1;
  for (const auto& key : sources) {
    const auto s = g.node_index(key);
    // Skips unknown sources and repeats; a source already seeded has distance 0, not infinity.
    if (!s || !std::isinf(dist[*s])) continue;
    dist[*s] = 0.0;
    owner[*s] = static_cast<std::uint32_t>(*s);
    heap.push(0.0, seq++, static_cast<std::uint32_t>(*s));
  }
  std::vector<std::pair<std::string, std::string>> out;
  // With no valid source, the weighted rows need not be built.
  if (heap.empty()) return out;
  const WeightedRows weighted = WeightedRows::undirected(g, weight, WeightRule::dijkstra);
  const WeightedCsrView rows = weighted.view();
  while (auto top = heap.pop()) {
    const double c = top->cost;
    const std::uint32_t u = top->node;
    if (c > dist[u]) continue;
    // Each node is listed once, at its first current pop, so the result follows the order of
    // settling and omits unreached nodes.
    if (!settled[u]) {
      settled[u] = 1;
      order.push_back(u);
    }
    for (std::uint64_t k = rows.offsets[u]; k < rows.offsets[u + 1]; ++k) {
      const std::uint32_t v = rows.targets[k];
      const double cand = rows.weights[k] + c;
      // Owners change only for a gain above the tolerance: at equal distance from two sources, a
      // node stays with the one that reached it first.
      if (dist[v] - kTolerance > cand) {
        dist[v] = cand;
        owner[v] = owner[u];
        heap.push(cand, seq++, v);
      }
    }
  }
  out.reserve(order.size());
  // Here owner holds the node index of the source itself, so a source is paired with its own name.
  for (const auto v : order) out.emplace_back(g.node_name(v), g.node_name(owner[v]));
  return out;
}

}  // namespace vko_algorithms
