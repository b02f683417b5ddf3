#include "algorithms/connectivity/disjoint_paths.hpp"

#include <algorithm>

#include "algorithms/connectivity/connectivity.hpp"

namespace vko_algorithms::connectivity {

namespace {

using Lists = std::vector<std::vector<std::size_t>>;

// Per node, the heads of its flow-carrying edge arcs in arc order, an arc
// listed once per unit. Undirected: what u sends to w less what w sends to
// u, taken from u's first arcs to w.
Lists flow_lists(const SplitNetwork& net, bool undirected) {
  const std::size_t n = net.node_count();
  Lists lists(n);
  std::vector<std::int64_t> room(n, 0);
  for (std::size_t u = 0; u < n; ++u) {
    const auto out = net.arcs_of(SplitNetwork::out_node(u));
    for (std::uint32_t arc : out)
      if (net.is_forward(arc)) room[SplitNetwork::graph_node(net.head(arc))] += net.flow_on(arc);
    if (undirected)
      for (std::uint32_t arc : net.arcs_of(SplitNetwork::in_node(u)))
        if (!net.is_forward(arc)) room[SplitNetwork::graph_node(net.head(arc))] -= net.flow_on(net.reverse(arc));
    for (std::uint32_t arc : out) {
      if (!net.is_forward(arc)) continue;
      const std::size_t w = SplitNetwork::graph_node(net.head(arc));
      for (std::int64_t f = net.flow_on(arc); f > 0 && room[w] > 0; --f, --room[w]) lists[u].push_back(w);
    }
    for (std::uint32_t arc : out) room[SplitNetwork::graph_node(net.head(arc))] = 0;
    if (undirected)
      for (std::uint32_t arc : net.arcs_of(SplitNetwork::in_node(u))) room[SplitNetwork::graph_node(net.head(arc))] = 0;
  }
  return lists;
}

// Paths from s to t read off the flow lists, which they use up: each a
// shortest one by breadth-first search in list order, the target taken
// when dequeued; the first occurrence of each arc used is removed.
void read_paths(Lists& lists, std::size_t s, std::size_t t, IndexPaths& paths) {
  const std::size_t n = lists.size();
  std::vector<std::size_t> parent(n, 0), queue;
  std::vector<std::uint64_t> seen(n, 0);
  for (std::uint64_t round = 1;; ++round) {
    queue.assign(1, s);
    seen[s] = round;
    bool reached = false;
    for (std::size_t head = 0; head < queue.size() && !reached; ++head) {
      const std::size_t x = queue[head];
      if (x == t) {
        reached = true;
        break;
      }
      for (std::size_t y : lists[x])
        if (seen[y] != round) {
          seen[y] = round;
          parent[y] = x;
          queue.push_back(y);
        }
    }
    if (!reached) return;
    std::vector<std::size_t> path;
    for (std::size_t c = t; c != s; c = parent[c]) {
      path.push_back(c);
      auto& from = lists[parent[c]];
      from.erase(std::find(from.begin(), from.end(), c));
    }
    path.push_back(s);
    std::reverse(path.begin(), path.end());
    paths.push_back(std::move(path));
  }
}

// At most as many paths as arcs leave s or enter t (each aux list also
// holds the reverse of the node's inner arc).
std::uint64_t path_bound(const SplitNetwork& net, std::size_t s, std::size_t t) {
  return std::min(net.arcs_of(SplitNetwork::out_node(s)).size(), net.arcs_of(SplitNetwork::in_node(t)).size()) - 1;
}

}  // namespace

SplitNetwork unit_arc_network(const vko_classes::MultiGraph& g) {
  std::vector<std::vector<std::uint32_t>> rows(g.node_count());
  for (const auto& e : g.edges_ordered_indices_borrowed()) {
    if (e.left == e.right) continue;
    rows[e.left].push_back(static_cast<std::uint32_t>(e.right));
    rows[e.right].push_back(static_cast<std::uint32_t>(e.left));
  }
  return SplitNetwork::build(rows.size(), [&](std::size_t u) -> const auto& { return rows[u]; }, true);
}

SplitNetwork unit_arc_network(const vko_classes::digraph::MultiDiGraph& g) {
  std::vector<std::vector<std::uint32_t>> rows(g.node_count());
  for (const auto& e : g.edges_ordered_borrowed()) {
    const auto u = g.node_index(e.source), v = g.node_index(e.target);
    if (u && v && *u != *v) rows[*u].push_back(static_cast<std::uint32_t>(*v));
  }
  return SplitNetwork::build(rows.size(), [&](std::size_t u) -> const auto& { return rows[u]; }, true);
}

IndexPaths edge_disjoint_paths(SplitNetwork& net, bool undirected, std::size_t s, std::size_t t) {
  IndexPaths paths;
  const std::size_t n = net.node_count();
  if (s == t || s >= n || t >= n) return paths;
  if (unit_local_edge_connectivity(net, s, t) == 0) return paths;
  Lists lists = flow_lists(net, undirected);
  read_paths(lists, s, t, paths);
  return paths;
}

IndexPaths node_disjoint_paths(SplitNetwork& net, std::size_t s, std::size_t t) {
  IndexPaths paths;
  const std::size_t n = net.node_count();
  if (s == t || s >= n || t >= n) return paths;
  const bool direct = net.has_arc(s, t);
  // The direct arc is one path; the flow runs around it.
  if (direct) paths.push_back({s, t});
  const std::uint64_t rest = path_bound(net, s, t) - (direct ? 1 : 0);
  SplitCounters c;
  if (net.max_flow(SplitNetwork::out_node(s), SplitNetwork::in_node(t), rest, direct, c) == 0) return paths;
  // A node's flow crosses it once, so no flow arc runs both ways of an edge.
  Lists lists = flow_lists(net, false);
  read_paths(lists, s, t, paths);
  return paths;
}

std::vector<std::uint64_t> all_pairs_node_connectivity(const vko_classes::Graph& g) {
  const std::size_t n = g.node_count();
  std::vector<std::uint64_t> counts;
  if (n < 2) return counts;
  counts.reserve(n * (n - 1) / 2);
  SplitNetwork net = split_network(g);
  SplitCounters c;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) counts.push_back(local_node_connectivity(net, i, j, kNoCutoff, c));
  return counts;
}

std::uint64_t approximate_local_node_connectivity(const vko_classes::Graph& g, std::size_t s, std::size_t t,
                                                  std::optional<std::uint64_t> cutoff) {
  const std::size_t n = g.node_count();
  if (s == t || s >= n || t >= n) return 0;
  const auto& rows = g.adjacency();
  const auto& loops = g.self_loop_flags();
  auto degree = [&](std::size_t v) -> std::uint64_t { return rows[v].size() + (v < loops.size() && loops[v]); };
  std::uint64_t limit = std::min(degree(s), degree(t));
  if (cutoff) limit = std::min(limit, *cutoff);
  if (limit == 0) return 0;

  std::vector<std::uint8_t> excluded(n, 0);
  // Per side: the search round that visited a node, and its parent there.
  std::vector<std::uint64_t> seen[2] = {std::vector<std::uint64_t>(n, 0), std::vector<std::uint64_t>(n, 0)};
  std::vector<std::size_t> parent[2] = {std::vector<std::size_t>(n, 0), std::vector<std::size_t>(n, 0)};
  std::vector<std::size_t> frontier[2], next;
  const std::size_t root[2] = {s, t};
  std::uint64_t count = 0;
  for (std::uint64_t round = 1;; ++round) {
    for (int side = 0; side < 2; ++side) {
      seen[side][root[side]] = round;
      frontier[side].assign(1, root[side]);
    }
    std::optional<std::size_t> meet;
    for (int side = 0; !meet && !frontier[0].empty() && !frontier[1].empty(); side ^= 1) {
      next.clear();
      for (std::size_t u : frontier[side]) {
        for (auto w : rows[u]) {
          if (excluded[w]) continue;
          if (seen[side][w] != round) {
            seen[side][w] = round;
            parent[side][w] = u;
            next.push_back(w);
          }
          if (seen[side ^ 1][w] == round) {
            meet = w;
            break;
          }
        }
        if (meet) break;
      }
      if (!meet) frontier[side].swap(next);
    }
    if (!meet) return count;
    std::vector<std::size_t> path{*meet};
    for (std::size_t v = *meet; v != s;) path.push_back(v = parent[0][v]);
    std::reverse(path.begin(), path.end());
    for (std::size_t v = *meet; v != t;) path.push_back(v = parent[1][v]);
    for (std::size_t v : path) excluded[v] = 1;
    if (++count == limit) return limit;
  }
}

}  // namespace vko_algorithms::connectivity
