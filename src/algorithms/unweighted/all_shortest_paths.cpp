// Every shortest path between two nodes: breadth-first, Dijkstra and
// Bellman-Ford distances with predecessor lists, then one depth-first walk
// back from the target.
#include <cmath>

#include "algorithms/shortest_paths/sp_internal.hpp"
#include "algorithms/unweighted/uw_internal.hpp"

namespace vko_algorithms {
namespace {

using sp_detail::DirectedStore;
using sp_detail::kInf;
using sp_detail::kTolerance;
using sp_detail::UndirectedStore;
using Preds = std::vector<std::vector<std::uint32_t>>;

// The answer before any search: none when a search is needed.
template <class Store>
std::optional<std::vector<KeyPath>> trivial_answer(const Store& s, std::string_view source,
                                                   std::string_view target) {
  // An unknown endpoint is tested before equality, so asking for a node that is not in the graph
  // gives an empty list even when source and target are the same name. Once this returns nullopt
  // both lookups are known to succeed, which is what lets the callers dereference index()
  // unchecked.
  if (!s.index(source) || !s.index(target)) return std::vector<KeyPath>{};
  if (source == target) return std::vector<KeyPath>{KeyPath{std::string(source)}};
  return std::nullopt;
}

// The path builder works on indices alone; keys[i] has to be the key of node i, so the list is
// filled in index order for the whole graph.
template <class Store>
std::vector<KeyPath> paths_of(const Store& s, const Preds& preds, std::size_t source,
                              std::size_t target) {
  const std::size_t n = s.node_count();
  std::vector<std::string_view> keys;
  keys.reserve(n);
  for (std::size_t i = 0; i < n; ++i) keys.push_back(s.key(i));
  return build_all_paths_from_preds_index(preds, source, target, keys);
}

// Breadth-first distances and predecessor lists from `src`; with a target
// the search stops once the queue reaches the target's level.
template <class Store>
std::vector<std::uint32_t> bfs_preds(const Store& s, std::uint32_t src, std::optional<std::uint32_t> tgt,
                                     Preds& preds) {
  const std::size_t n = s.node_count();
  constexpr std::uint32_t kUnreached = uw_detail::kNone;
  std::vector<std::uint32_t> dist(n, kUnreached);
  // Wipes the lists of an earlier search as well, since the all-pairs caller passes the same Preds
  // for every source.
  preds.assign(n, {});
  std::vector<std::uint32_t> queue{src};
  dist[src] = 0;
  std::uint32_t target_dist = kUnreached;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t u = queue[head];
    const std::uint32_t d = dist[u];
    // Nodes leave the queue in order of distance, so the first one at the target's level proves
    // that the whole level before it has been expanded and the target's list is complete. With the
    // target found at depth 3, the remaining depth 2 nodes still run and may add themselves. Lists
    // of other nodes at that level or deeper can be partial, but the walk back from the target
    // never visits them.
    if (target_dist != kUnreached && d >= target_dist) break;
    for (const auto v : s.row(u)) {
      if (v >= n) continue;
      if (dist[v] == kUnreached) {
        dist[v] = d + 1;
        preds[v].push_back(u);
        queue.push_back(v);
        if (tgt && v == *tgt) target_dist = d + 1;
      } else if (dist[v] == d + 1) {
        // Another node of the same level reaches v with equally few hops. The distance stays and v
        // is already queued, so only the list grows.
        preds[v].push_back(u);
      }
    }
  }
  return dist;
}

template <class Store>
std::vector<KeyPath> breadth_first(const Store& s, std::string_view source,
                                   std::string_view target) {
  if (auto answer = trivial_answer(s, source, target)) return std::move(*answer);
  const auto src = static_cast<std::uint32_t>(*s.index(source));
  const auto tgt = static_cast<std::uint32_t>(*s.index(target));
  Preds preds;
  const auto dist = bfs_preds(s, src, tgt, preds);
  if (dist[tgt] == uw_detail::kNone) return {};
  return paths_of(s, preds, src, tgt);
}

// Runs one full search per source, then one walk back per reached target. Each source gets a row,
// in index order, even if it reaches nothing; unreached targets are left out of the row.
template <class Store>
std::vector<AllShortestPathsRow> all_pairs_breadth_first(const Store& s) {
  const std::size_t n = s.node_count();
  std::vector<std::string_view> keys;
  keys.reserve(n);
  for (std::size_t i = 0; i < n; ++i) keys.push_back(s.key(i));
  std::vector<AllShortestPathsRow> out;
  out.reserve(n);
  Preds preds;
  for (std::size_t src = 0; src < n; ++src) {
    // The distances are dropped: without a target the search covers all it can reach, and a
    // non-empty predecessor list already marks a node other than the source as reached.
    bfs_preds(s, static_cast<std::uint32_t>(src), std::nullopt, preds);
    AllShortestPathsRow row{src, {}};
    for (std::size_t t = 0; t < n; ++t)
      if (t != src && !preds[t].empty())
        row.second.emplace_back(t, build_all_paths_from_preds_index(preds, src, t, keys));
    out.push_back(std::move(row));
  }
  return out;
}

// Label-setting search that keeps every predecessor tied within kTolerance, not just one, so that
// paths_of can list all cheapest paths.
template <class Store>
std::vector<KeyPath> dijkstra(const Store& s, std::string_view source, std::string_view target,
                              std::string_view weight) {
  if (auto answer = trivial_answer(s, source, target)) return std::move(*answer);
  const std::size_t n = s.node_count();
  const auto src = static_cast<std::uint32_t>(*s.index(source));
  const auto tgt = static_cast<std::uint32_t>(*s.index(target));
  std::vector<double> dist(n, kInf);
  Preds preds(n);
  DijkstraHeap<std::uint32_t> heap;
  std::uint64_t seq = 1;
  dist[src] = 0.0;
  heap.push(0.0, seq++, src);
  double target_dist = kInf;
  vko_runtime::RoveVazir scratch;
  while (auto top = heap.pop()) {
    const double c = top->cost;
    const std::uint32_t u = top->node;
    // The search goes on after the target is popped, until costs exceed its distance by more than
    // the tolerance. If the target is settled at 5 and another node at 5 has a zero-weight edge to
    // it, that node is still expanded and recorded as a predecessor.
    if (c > target_dist + kTolerance) break;
    // A node is pushed again whenever its distance drops, so an older, dearer entry may surface
    // later and is skipped.
    if (c > dist[u] + kTolerance) continue;
    if (u == tgt) target_dist = c;
    for (const auto v : s.row(u)) {
      if (v >= n) continue;
      const double cand = dijkstra_weight(s.value(u, v, weight, scratch)).weight + c;
      // A real improvement replaces the whole list, because the earlier predecessors belong to
      // longer paths: with dist[v] at 7 through two nodes, a candidate of 5 leaves only u. An
      // infinite candidate passes neither this test nor the tie test below.
      if (dist[v] - kTolerance > cand) {
        dist[v] = cand;
        preds[v].assign(1, u);
        heap.push(cand, seq++, v);
      } else if (std::fabs(cand - dist[v]) < kTolerance) {
        // A tie leaves the distance alone, so v needs no new heap entry.
        preds[v].push_back(u);
      }
    }
  }
  if (std::isinf(dist[tgt])) return {};
  return paths_of(s, preds, src, tgt);
}

// Pass-based Bellman-Ford over the edge list (undirected: both orientations).
template <bool Undirected, class Store>
std::optional<std::vector<KeyPath>> bellman_ford(const Store& s,
                                                 const std::vector<vko_classes::IndexPair>& edges,
                                                 std::string_view source, std::string_view target,
                                                 std::string_view weight) {
  if (auto answer = trivial_answer(s, source, target)) return std::move(*answer);
  const std::size_t n = s.node_count();
  const auto src = *s.index(source);
  const auto tgt = *s.index(target);
  std::vector<double> w;
  w.reserve(edges.size());
  vko_runtime::RoveVazir scratch;
  // Weights are read once here, since each pass needs them again; w[e] belongs to edges[e], so the
  // two must keep the same order.
  for (const auto& [a, b] : edges) w.push_back(general_weight(s.value(a, b, weight, scratch)));
  std::vector<double> dist(n, 0.0);
  // This flag, not an infinite distance, marks a node as reached; dist holds a meaningless 0 until
  // has is set.
  std::vector<std::uint8_t> has(n);
  has[src] = 1;
  auto relax = [&](std::size_t u, std::size_t v, double wt) {
    if (!has[u]) return false;
    const double cand = wt + dist[u];
    // The gain must exceed the tolerance, otherwise rounding noise could keep reporting changes
    // and use up the passes.
    if (!has[v] || dist[v] > kTolerance + cand) {
      dist[v] = cand;
      has[v] = 1;
      return true;
    }
    return false;
  };
  // The same test as relax but without writing, so the check after the passes leaves the distances
  // as they are. Keep the two conditions in step.
  auto can_relax = [&](std::size_t u, std::size_t v, double wt) {
    if (!has[u]) return false;
    if (!has[v]) return true;
    return dist[v] > wt + dist[u] + kTolerance;
  };
  if (n > 1 && !edges.empty()) {
    std::size_t passes = 0;
    bool changed = true;
    // A path without repeated nodes has at most n - 1 edges, so 4 nodes need at most 3 passes. A
    // pass that changes nothing ends the loop sooner.
    while (changed && passes < n - 1) {
      changed = false;
      for (std::size_t e = 0; e < edges.size(); ++e) {
        const auto [a, b] = edges[e];
        if (relax(a, b, w[e])) changed = true;
        if (Undirected && relax(b, a, w[e])) changed = true;
      }
      ++passes;
    }
  }
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const auto [a, b] = edges[e];
    // An edge that still improves after the passes means a negative cycle reachable from the
    // source, and the whole query yields nullopt whether or not the target lies on it. Undirected,
    // one edge of weight -1 is enough: crossing it back and forth lowers both ends each time.
    if (can_relax(a, b, w[e]) || (Undirected && can_relax(b, a, w[e]))) return std::nullopt;
  }
  // An empty list means the target is unreachable, as opposed to nullopt for a negative cycle,
  // which takes precedence.
  if (!has[tgt]) return std::vector<KeyPath>{};
  Preds preds(n);
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const auto [a, b] = edges[e];
    if (!has[a] || !has[b]) continue;
    // Predecessors come from the final distances, not from the relaxations: with dist[a] = 2,
    // weight 3 and dist[b] = 5, a precedes b. An undirected zero-weight edge can make each end a
    // predecessor of the other; the path walk copes with such loops.
    if (std::fabs(w[e] + dist[a] - dist[b]) < kTolerance) preds[b].push_back(a);
    if (Undirected && std::fabs(w[e] + dist[b] - dist[a]) < kTolerance) preds[a].push_back(b);
  }
  return paths_of(s, preds, src, tgt);
}

std::vector<vko_classes::IndexPair> directed_edge_list(const DiGraph& g) {
  std::vector<vko_classes::IndexPair> out;
  out.reserve(g.edge_count());
  const auto& succ = g.succ_rows();
  for (std::size_t u = 0; u < succ.size() && u < g.node_count(); ++u) {
    for (const auto v : succ[u]) out.emplace_back(static_cast<vko_classes::NodeIndex>(u), v);
  }
  return out;
}

}  // namespace

// Walks back from the target with an explicit stack that holds the current partial path, target at
// the bottom. A node is marked in seen only while it is on the stack, so paths may share nodes but
// none repeats one. With t preceded by a and b, and both by s, it yields s-a-t and then s-b-t. The
// number of paths can grow exponentially with the graph.
std::vector<KeyPath> build_all_paths_from_preds_index(
    const std::vector<std::vector<std::uint32_t>>& preds, std::size_t source, std::size_t target,
    std::span<const std::string_view> keys) {
  std::vector<KeyPath> out;
  if (target >= preds.size() || preds[target].empty()) return out;
  std::vector<std::uint8_t> seen(preds.size());
  // Each entry pairs a node with the position of its next untried predecessor.
  std::vector<std::pair<std::uint32_t, std::size_t>> stack{{static_cast<std::uint32_t>(target), 0}};
  seen[target] = 1;
  while (!stack.empty()) {
    // These references point into the stack, so they must not be used after the emplace_back or
    // pop_back below.
    auto& [x, i] = stack.back();
    if (x == source) {
      // A path is complete at the source: its own predecessors (zero-weight
      // edges back to it) would only lead to the same path again.
      KeyPath path;
      path.reserve(stack.size());
      for (auto it = stack.rbegin(); it != stack.rend(); ++it) path.emplace_back(keys[it->first]);
      out.push_back(std::move(path));
      seen[x] = 0;
      stack.pop_back();
      continue;
    }
    if (i < preds[x].size()) {
      const std::uint32_t y = preds[x][i++];
      // A node already on the current path is skipped, which keeps zero-weight cycles from looping
      // forever.
      if (y >= preds.size() || seen[y]) continue;
      seen[y] = 1;
      stack.emplace_back(y, 0);
    } else {
      // With its predecessors exhausted, the node is released so that other branches can pass
      // through it.
      seen[x] = 0;
      stack.pop_back();
    }
  }
  return out;
}

std::vector<KeyPath> all_shortest_paths(const Graph& g, std::string_view source,
                                        std::string_view target) {
  return breadth_first(UndirectedStore{g}, source, target);
}

std::vector<KeyPath> all_shortest_paths_directed(const DiGraph& g, std::string_view source,
                                                 std::string_view target) {
  return breadth_first(DirectedStore{g}, source, target);
}

std::vector<AllShortestPathsRow> all_pairs_all_shortest_paths(const Graph& g) {
  return all_pairs_breadth_first(UndirectedStore{g});
}

std::vector<AllShortestPathsRow> all_pairs_all_shortest_paths_directed(const DiGraph& g) {
  return all_pairs_breadth_first(DirectedStore{g});
}

std::vector<KeyPath> all_shortest_paths_weighted(const Graph& g, std::string_view source,
                                                 std::string_view target,
                                                 std::string_view weight) {
  return dijkstra(UndirectedStore{g}, source, target, weight);
}

std::vector<KeyPath> all_shortest_paths_weighted_directed(const DiGraph& g,
                                                          std::string_view source,
                                                          std::string_view target,
                                                          std::string_view weight) {
  return dijkstra(DirectedStore{g}, source, target, weight);
}

std::optional<std::vector<KeyPath>> all_shortest_paths_weighted_bellman_ford(
    const Graph& g, std::string_view source, std::string_view target, std::string_view weight) {
  const UndirectedStore s{g};
  // Answering here avoids collecting the edge list for a query that needs no search.
  if (auto answer = trivial_answer(s, source, target)) return answer;
  return bellman_ford<true>(s, g.edges_ordered_indices(), source, target, weight);
}

std::optional<std::vector<KeyPath>> all_shortest_paths_weighted_directed_bellman_ford(
    const DiGraph& g, std::string_view source, std::string_view target, std::string_view weight) {
  const DirectedStore s{g};
  if (auto answer = trivial_answer(s, source, target)) return answer;
  // The false argument relaxes each edge from tail to head only, matching the list built from the
  // successor rows.
  return bellman_ford<false>(s, directed_edge_list(g), source, target, weight);
}

}  // namespace vko_algorithms
