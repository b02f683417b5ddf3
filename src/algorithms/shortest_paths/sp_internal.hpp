// Pieces shared by the shortest-path kernels' .cpp files (not public).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "algorithms/shortest_paths/shortest_paths.hpp"
#include "runtime/cgse/witness.hpp"

namespace vko_algorithms::sp_detail {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kTolerance = 1e-12;
inline constexpr const char* kDijkstraClaim = "O(|E| log |V|)";

// A ledger sink for the calling thread when witness collection is on.
inline std::optional<vko_cgse::WitnessSink> open_sink(vko_cgse::TieBreakPolicy::Kind kind) {
  return vko_cgse::WitnessSink::open_if_collecting(vko_cgse::TieBreakPolicy(kind));
}
inline std::optional<vko_cgse::WitnessSink> open_dijkstra_sink() {
  return open_sink(vko_cgse::TieBreakPolicy::Kind::weight_then_insertion_order);
}

// Uniform access to the rows and edge maps of the two simple stores: `row(u)`
// is the adjacency row (undirected) or the successor row (directed), and
// `value(u, v, weight, scratch)` the value `weight` of the edge read along
// that row (null: none; a value the store keeps in compact form is made in
// `scratch`). With `rows` set (the store's Dijkstra-rule rows, same row
// order) a search reads its weights from their flat column instead.
struct UndirectedStore {
  const Graph& g;
  const WeightedCsrView* rows = nullptr;
  std::size_t node_count() const noexcept { return g.node_count(); }
  std::size_t edge_count() const noexcept { return g.edge_count(); }
  std::optional<std::size_t> index(std::string_view key) const { return g.node_index(key); }
  std::string_view key(std::size_t i) const { return g.node_name(i); }
  std::span<const vko_classes::NodeIndex> row(std::size_t u) const noexcept {
    const auto& adj = g.adjacency();
    return u < adj.size() ? std::span<const vko_classes::NodeIndex>(adj[u])
                          : std::span<const vko_classes::NodeIndex>{};
  }
  const vko_runtime::RoveVazir* value(std::size_t u, std::size_t v, std::string_view weight,
                                      vko_runtime::RoveVazir& scratch) const {
    return undirected_edge_value(g, u, v, weight, scratch);
  }
};

struct DirectedStore {
  const DiGraph& g;
  const WeightedCsrView* rows = nullptr;
  std::size_t node_count() const noexcept { return g.node_count(); }
  std::size_t edge_count() const noexcept { return g.edge_count(); }
  std::optional<std::size_t> index(std::string_view key) const { return g.node_index(key); }
  std::string_view key(std::size_t i) const { return g.node_key(i); }
  std::span<const vko_classes::NodeIndex> row(std::size_t u) const noexcept {
    const auto& succ = g.succ_rows();
    return u < succ.size() ? std::span<const vko_classes::NodeIndex>(succ[u])
                           : std::span<const vko_classes::NodeIndex>{};
  }
  const vko_runtime::RoveVazir* value(std::size_t u, std::size_t v, std::string_view weight,
                                      vko_runtime::RoveVazir&) const {
    return directed_edge_value(g, u, v, weight);
  }
};

struct EarlyExitCounters {
  std::uint64_t nodes_touched = 1;
  std::uint64_t edges_scanned = 0;
  std::uint64_t queue_peak = 1;
};

// Dijkstra from `source` that stops when `target` is popped, reading each
// weight from the store as the edge is walked. A pop whose cost exceeds the
// stored distance by more than 1e-12 is stale; an edge relaxes when the
// candidate (weight + popped cost) beats the stored distance by more than
// 1e-12. `on_settle(u)` runs at a node's first accepted pop (the target's
// included), `on_relax(u, v)` before each relaxation. Returns the cost with
// which the target was popped, or none; `dist` and `pred` (sized n, +inf and
// kNoNode) hold the search's state afterwards.
template <class Store, class OnSettle, class OnRelax>
std::optional<double> search_to_target(const Store& s, std::uint32_t source, std::uint32_t target,
                                       std::string_view weight, std::vector<double>& dist,
                                       std::vector<std::uint32_t>& pred,
                                       EarlyExitCounters& counters, OnSettle&& on_settle,
                                       OnRelax&& on_relax) {
  std::vector<std::uint8_t> settled(dist.size(), 0);
  DijkstraHeap<std::uint32_t> heap;
  std::uint64_t seq = 1;
  dist[source] = 0.0;
  heap.push(0.0, seq, source);
  vko_runtime::RoveVazir scratch;
  auto relax = [&](std::uint32_t u, std::uint32_t v, double tentative) {
    if (!(tentative < dist[v] - kTolerance)) return;
    on_relax(u, v);
    if (dist[v] == kInf) ++counters.nodes_touched;
    dist[v] = tentative;
    pred[v] = u;
    heap.push(tentative, ++seq, v);
    if (heap.size() > counters.queue_peak) counters.queue_peak = heap.size();
  };
  while (auto top = heap.pop()) {
    const auto [cost, _, u] = *top;
    if (cost > dist[u] + kTolerance) continue;
    if (!settled[u]) {
      settled[u] = 1;
      on_settle(u);
    }
    if (u == target) return cost;
    if (const WeightedCsrView* r = s.rows) {
      const std::uint64_t end = r->offsets[u + 1];
      counters.edges_scanned += end - r->offsets[u];
      for (std::uint64_t p = r->offsets[u]; p < end; ++p) relax(u, r->targets[p], r->weights[p] + cost);
      continue;
    }
    auto row = s.row(u);
    counters.edges_scanned += row.size();
    for (std::uint32_t v : row) relax(u, v, dijkstra_weight(s.value(u, v, weight, scratch)).weight + cost);
  }
  return std::nullopt;
}

// Node indices from `node` back along `pred` (kNoNode ends the walk), then
// reversed: the start node first. At most `limit` nodes are taken.
inline std::vector<std::uint32_t> index_path(std::uint32_t node,
                                             const std::vector<std::uint32_t>& pred,
                                             std::size_t limit) {
  std::vector<std::uint32_t> path;
  for (std::uint32_t x = node; x != kNoNode && path.size() < limit; x = pred[x]) path.push_back(x);
  return {path.rbegin(), path.rend()};
}

template <class Keys>
std::vector<std::string> keys_of(const std::vector<std::uint32_t>& indices, const Keys& key) {
  std::vector<std::string> out;
  out.reserve(indices.size());
  for (std::uint32_t i : indices) out.emplace_back(key(i));
  return out;
}

// Path rows of a dense result, one per settled node in settled order.
template <class Keys>
std::vector<PathRow> settled_path_rows(const IndexedDijkstraFull& full, const Keys& key) {
  std::vector<PathRow> rows;
  rows.reserve(full.settled_order.size());
  for (std::uint32_t u : full.settled_order) {
    rows.emplace_back(std::string(key(u)),
                      keys_of(index_path(u, full.predecessor, full.predecessor.size()), key));
  }
  return rows;
}

// A node of the queue-based relaxations waits while a node through which it
// was reached is still queued.
inline bool reached_through_queued(const std::vector<std::uint32_t>& reached_from,
                                   const std::vector<std::uint8_t>& in_queue) {
  for (std::uint32_t p : reached_from) {
    if (in_queue[p]) return true;
  }
  return false;
}

// The single-source searches over rows built once by the caller (the
// all-pairs drivers build them once for every source).
WeightedShortestPathsResult multi_source_dijkstra_on(const Graph& g, const WeightedRows& rows,
                                                     std::span<const std::string> sources);
DistancesAndPaths single_source_full_on(const Graph& g, const WeightedRows& rows,
                                        std::string_view source);
DistancesAndPaths directed_single_source_on(const DiGraph& g, const WeightedRows& rows,
                                            std::string_view source, bool with_paths);

// Path rows from a record's predecessor entries (the path rule): each node
// followed back to a source, reversed; at most as many steps as rows.
std::vector<PathRow> path_rows_of(const WeightedShortestPathsResult& record);

}  // namespace vko_algorithms::sp_detail
