// Johnson's all-pairs paths on a directed store: potentials from a
// Bellman-Ford run started at every node at once, reweighted arcs, then one
// Dijkstra search per source.
#include <algorithm>
#include <deque>

#include "algorithms/shortest_paths/sp_internal.hpp"

namespace vko_algorithms {

using namespace sp_detail;

namespace {

// Potentials h by the queue-based relaxation from a virtual source joined to
// every node by weight-0 arcs (no tolerance). A node that improves one of the
// two nodes that last improved its own improver, or that enters the queue n
// times, proves a negative cycle: none.
std::optional<std::vector<double>> potentials(const WeightedCsrView& rows) {
  const std::size_t n = rows.node_count();
  std::vector<double> h(n, 0.0);
  std::deque<std::uint32_t> queue;
  for (std::size_t i = 0; i < n; ++i) queue.push_back(static_cast<std::uint32_t>(i));
  std::vector<std::uint8_t> in_queue(n, 1);
  std::vector<std::uint64_t> enqueued(n, 0);
  std::vector<std::vector<std::uint32_t>> reached_from(n);
  std::vector<std::uint32_t> last_improver(n, kNoNode);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> recent(n, {kNoNode, kNoNode});

  while (!queue.empty()) {
    const std::uint32_t u = queue.front();
    queue.pop_front();
    in_queue[u] = 0;
    bool waiting = std::any_of(reached_from[u].begin(), reached_from[u].end(),
                               [&](std::uint32_t p) { return in_queue[p] != 0; });
    if (waiting) continue;
    const double hu = h[u];
    for (std::uint64_t j = rows.offsets[u]; j < rows.offsets[u + 1]; ++j) {
      const std::uint32_t v = rows.targets[j];
      const double candidate = rows.weights[j] + hu;
      if (candidate < h[v]) {
        if (v == recent[u].first || v == recent[u].second) return std::nullopt;
        recent[v] = last_improver[v] == u ? recent[u] : std::pair{u, v};
        if (!in_queue[v]) {
          queue.push_back(v);
          in_queue[v] = 1;
          if (++enqueued[v] == n) return std::nullopt;
        }
        h[v] = candidate;
        reached_from[v].assign(1, u);
        last_improver[v] = u;
      } else if (candidate == h[v]) {
        reached_from[v].push_back(u);
      }
    }
  }
  return h;
}

}  // namespace

std::optional<std::vector<AllPairsPathsEntry>> johnson_path_directed(const DiGraph& g,
                                                                     std::string_view weight) {
  WeightedRows w = WeightedRows::directed(g, weight, WeightRule::general);
  const WeightedCsrView rows = w.view();
  const std::size_t n = rows.node_count();
  auto h = potentials(rows);
  if (!h) return std::nullopt;
  for (std::size_t u = 0; u < n; ++u) {
    for (std::uint64_t j = rows.offsets[u]; j < rows.offsets[u + 1]; ++j) {
      w.weights[j] = ((*h)[u] - (*h)[rows.targets[j]]) + w.weights[j];
    }
  }

  auto names = node_keys(g);
  auto key = [&](std::uint32_t i) { return names[i]; };
  std::vector<AllPairsPathsEntry> out;
  out.reserve(n);
  for (std::size_t s = 0; s < n; ++s) {
    std::vector<double> dist(n, kInf);
    std::vector<std::uint32_t> pred(n, kNoNode);
    std::vector<std::uint8_t> settled(n, 0);
    std::vector<std::uint32_t> order;
    DijkstraHeap<std::uint32_t> heap;
    std::uint64_t seq = 1;
    dist[s] = 0.0;
    heap.push(0.0, seq, static_cast<std::uint32_t>(s));
    while (auto top = heap.pop()) {
      const auto [c, _, x] = *top;
      if (c > dist[x] + kTolerance) continue;
      if (!settled[x]) {
        settled[x] = 1;
        order.push_back(x);
      }
      for (std::uint64_t j = rows.offsets[x]; j < rows.offsets[x + 1]; ++j) {
        const std::uint32_t v = rows.targets[j];
        const double nd = rows.weights[j] + c;
        if (!(dist[v] + (-kTolerance) > nd)) continue;
        dist[v] = nd;
        pred[v] = x;
        heap.push(nd, ++seq, v);
      }
    }
    std::vector<PathRow> paths;
    paths.reserve(order.size());
    for (std::uint32_t t : order) {
      paths.emplace_back(std::string(names[t]), keys_of(index_path(t, pred, n), key));
    }
    out.emplace_back(std::string(names[s]), std::move(paths));
  }
  return out;
}

}  // namespace vko_algorithms
