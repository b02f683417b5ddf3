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
    if (reached_through_queued(reached_from[u], in_queue)) continue;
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
  // The reduced weights are not negative up to rounding; the tolerant search
  // (stale above distance + 1e-12, improvements by more than 1e-12) absorbs it.
  for (std::size_t s = 0; s < n; ++s) {
    IndexedDijkstraFull full = single_source_dijkstra_indexed_csr(s, rows);
    out.emplace_back(std::string(names[s]), settled_path_rows(full, key));
  }
  return out;
}

}  // namespace vko_algorithms
