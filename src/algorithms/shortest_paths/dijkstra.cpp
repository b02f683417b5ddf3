// Multi-source Dijkstra, the single-pair path kernels and the single-source
// distance and path forms built on them.
#include <algorithm>
#include <unordered_map>

#include "algorithms/shortest_paths/sp_internal.hpp"

namespace vko_algorithms {

using namespace sp_detail;

namespace {

// One multi-source search over weighted rows (the store's rows in row
// order, so ties resolve exactly as a walk of the store would); the weights
// are resolved once, before the search. `instrumented` files a ledger witness.
template <class Store>
WeightedShortestPathsResult multi_source_search(const Store& s, const WeightedRows& rows,
                                                std::span<const std::string> sources,
                                                bool instrumented, const char* label) {
  // The sink stays empty when `instrumented` is false. The loop tests it before recording a
  // decision, while `cgse_publish` receives it either way.
  std::optional<vko_cgse::WitnessSink> sink;
  if (instrumented) sink = open_dijkstra_sink();
  const WeightedCsrView view = rows.view();
  const std::size_t n = s.node_count();
  std::vector<double> dist(n, kInf);
  std::vector<std::uint32_t> pred(n, kNoNode);
  // `finalized` guards `order` alone. A node popped again after a later improvement has its row
  // scanned again but is not listed twice.
  std::vector<std::uint8_t> finalized(n, 0);
  std::vector<std::uint32_t> order;
  DijkstraHeap<std::uint32_t> heap;
  std::uint64_t seq = 0;
  ComplexityWitness witness{label, kDijkstraClaim, 0, 0, 0};

  // Seeding skips names that are not nodes, and also repeats: for sources a, b, a the second a
  // already has distance 0.0, so it adds neither a heap entry nor a count. If no name is known the
  // heap starts empty and the result has no rows.
  for (const std::string& key : sources) {
    auto idx = s.index(key);
    if (!idx || dist[*idx] != kInf) continue;
    dist[*idx] = 0.0;
    heap.push(0.0, ++seq, static_cast<std::uint32_t>(*idx));
    ++witness.nodes_touched;
  }
  // The peak has to start from the seeds, because the loop below updates it only after a push. A
  // search that improves nothing still reports the number of seeds.
  witness.queue_peak = heap.size();

  while (auto top = heap.pop()) {
    const auto [cost, _, u] = *top;
    // An improved node leaves its older entries in the heap, and this test drops them. If v was
    // pushed at 5 and then at 3, the 3 is scanned first; when the 5 comes up it exceeds `dist[v]`
    // and is skipped before its edges are counted.
    if (cost > dist[u]) continue;
    if (!finalized[u]) {
      finalized[u] = 1;
      order.push_back(u);
    }
    witness.edges_scanned += view.offsets[u + 1] - view.offsets[u];
    for (std::uint64_t p = view.offsets[u]; p < view.offsets[u + 1]; ++p) {
      const std::uint32_t v = view.targets[p];
      double tentative = view.weights[p] + cost;
      // An improvement must beat the old distance by more than `kTolerance`, so a tie keeps the
      // predecessor found first. An unreached v has distance `kInf`, which a finite sum passes.
      // The negated form also rejects a NaN sum.
      if (!(tentative < dist[v] - kTolerance)) continue;
      // This must run before `pred[v]` is overwritten: the second key is the predecessor being
      // replaced, or v itself when it has none yet.
      if (sink) sink->record_decision(s.key(u), s.key(pred[v] != kNoNode ? pred[v] : v));
      // The count needs the old distance, since `kInf` is what marks a first reach. After the
      // assignment below, no node would be counted here.
      if (dist[v] == kInf) ++witness.nodes_touched;
      dist[v] = tentative;
      pred[v] = u;
      heap.push(tentative, ++seq, v);
      witness.queue_peak = std::max<std::uint64_t>(witness.queue_peak, heap.size());
    }
  }
  cgse_publish(vko_cgse::ReferenceAlgorithm::dijkstra, n, s.edge_count(), sink);

  WeightedShortestPathsResult out;
  out.witness = std::move(witness);
  out.distances.reserve(order.size());
  out.predecessors.reserve(order.size());
  // Rows come out in the order nodes were first scanned, with one distance row and one predecessor
  // row per node at matching positions. Nodes that were not reached are absent, and a source that
  // kept its 0.0 has an empty predecessor.
  for (std::uint32_t u : order) {
    out.distances.push_back({std::string(s.key(u)), dist[u]});
    std::optional<std::string> p;
    if (pred[u] != kNoNode) p.emplace(s.key(pred[u]));
    out.predecessors.push_back({std::string(s.key(u)), std::move(p)});
  }
  return out;
}

// Single-pair search with early exit at the target.
template <class Store>
ShortestPathResult single_pair_search(const Store& s, std::string_view source,
                                      std::string_view target, std::string_view weight,
                                      bool instrumented, const char* label) {
  std::optional<vko_cgse::WitnessSink> sink;
  if (instrumented) sink = open_dijkstra_sink();
  const std::size_t n = s.node_count();
  ShortestPathResult out;
  out.witness = {label, kDijkstraClaim, 0, 0, 0};
  // The undirected kernel's claim on its two early returns.
  const char* early_claim = instrumented ? "O(|V|^2 + |E|)" : kDijkstraClaim;

  // Both names are resolved before they are compared, so asking for the path from an unknown node
  // to itself gives no path rather than a one-node path.
  auto si = s.index(source);
  auto ti = s.index(target);
  if (!si || !ti) {
    out.witness.complexity_claim = early_claim;
    cgse_publish(vko_cgse::ReferenceAlgorithm::dijkstra, n, s.edge_count(), sink);
    return out;
  }
  // A known node reaches itself without a search. The witness is replaced as a whole here, and the
  // path is that single key.
  if (source == target) {
    out.witness = {label, early_claim, 1, 0, 1};
    out.path = std::vector<std::string>{std::string(source)};
    cgse_publish(vko_cgse::ReferenceAlgorithm::dijkstra, n, s.edge_count(), sink);
    return out;
  }

  std::vector<double> dist(n, kInf);
  std::vector<std::uint32_t> pred(n, kNoNode);
  const auto tgt = static_cast<std::uint32_t>(*ti);
  EarlyExitCounters counters;
  // The search fills `dist`, `pred` and `counters` in place. The last callback passes its two
  // nodes to the sink in swapped order, and does nothing when there is no sink.
  search_to_target(
      s, static_cast<std::uint32_t>(*si), tgt, weight, dist, pred, counters, [](std::uint32_t) {},
      [&](std::uint32_t u, std::uint32_t v) {
        if (sink) sink->record_decision(s.key(v), s.key(u));
      });
  // The counters are copied and the witness published before reachability is tested, so a search
  // that fails to reach the target still reports its work.
  out.witness.nodes_touched = counters.nodes_touched;
  out.witness.edges_scanned = counters.edges_scanned;
  out.witness.queue_peak = counters.queue_peak;
  cgse_publish(vko_cgse::ReferenceAlgorithm::dijkstra, n, s.edge_count(), sink);
  // A distance still at `kInf` means the target was not reached. The path is then left unset,
  // which callers can tell apart from the one-node path of equal endpoints.
  if (dist[tgt] == kInf) return out;
  out.path = keys_of(index_path(tgt, pred, n), [&](std::uint32_t i) { return s.key(i); });
  return out;
}

}  // namespace

// The undirected form runs instrumented and the directed form further down does not, so of the two
// only this one opens a sink and records decisions.
WeightedShortestPathsResult sp_detail::multi_source_dijkstra_on(
    const Graph& g, const WeightedRows& rows, std::span<const std::string> sources) {
  return multi_source_search(UndirectedStore{g}, rows, sources, true, "multi_source_dijkstra");
}

// This form uses the indexed compressed-row search rather than `multi_source_search`, so it yields
// no witness. An unknown source gives empty distances and paths. The rows must have been built
// from the same graph, because node indices are used directly as row numbers.
DistancesAndPaths sp_detail::directed_single_source_on(const DiGraph& g, const WeightedRows& rows,
                                                       std::string_view source, bool with_paths) {
  auto si = g.node_index(source);
  if (!si) return {};
  IndexedDijkstraFull full = single_source_dijkstra_indexed_csr(*si, rows.view());
  auto key = [&](std::uint32_t i) { return g.node_key(i); };
  DistancesAndPaths out;
  out.distances.reserve(full.settled_order.size());
  for (std::uint32_t u : full.settled_order) {
    out.distances.emplace_back(std::string(key(u)), full.distance[u]);
  }
  // Path strings are built only on request; distance-only callers avoid that cost and get `paths`
  // empty.
  if (with_paths) out.paths = settled_path_rows(full, key);
  return out;
}

// The source goes through the multi-source search as a list of one, and the paths are then rebuilt
// from the keyed record. An unknown source seeds nothing, so both lists come back empty.
DistancesAndPaths sp_detail::single_source_full_on(const Graph& g, const WeightedRows& rows,
                                                   std::string_view source) {
  const std::string sources[1] = {std::string(source)};
  return distances_and_paths_of(multi_source_dijkstra_on(g, rows, sources));
}

WeightedShortestPathsResult multi_source_dijkstra(const Graph& g,
                                                  std::span<const std::string> sources,
                                                  std::string_view weight) {
  // The temporary rows live until the call returns, and the result holds its own strings, so
  // nothing in it refers back to them.
  return multi_source_dijkstra_on(g, WeightedRows::undirected(g, weight, WeightRule::dijkstra),
                                  sources);
}

WeightedShortestPathsResult multi_source_dijkstra_directed(const DiGraph& g,
                                                           std::span<const std::string> sources,
                                                           std::string_view weight) {
  WeightedRows rows = WeightedRows::directed(g, weight, WeightRule::dijkstra);
  return multi_source_search(DirectedStore{g}, rows, sources, false,
                             "multi_source_dijkstra_directed");
}

ShortestPathResult shortest_path_weighted(const Graph& g, std::string_view source,
                                          std::string_view target, std::string_view weight) {
  return single_pair_search(UndirectedStore{g}, source, target, weight, true,
                            "dijkstra_shortest_path");
}

ShortestPathResult shortest_path_weighted_directed(const DiGraph& g, std::string_view source,
                                                   std::string_view target,
                                                   std::string_view weight) {
  return single_pair_search(DirectedStore{g}, source, target, weight, false,
                            "dijkstra_shortest_path_directed");
}

// This overload takes weights resolved beforehand, so several pairs can be asked of one graph
// without rebuilding the rows. They must belong to `g`.
ShortestPathResult shortest_path_weighted(const Graph& g, const WeightedRows& rows, std::string_view source,
                                          std::string_view target) {
  // The store is given the address of this local view, so the view has to stay in scope until the
  // search returns.
  const WeightedCsrView view = rows.view();
  return single_pair_search(UndirectedStore{g, &view}, source, target, {}, true, "dijkstra_shortest_path");
}

ShortestPathResult shortest_path_weighted_directed(const DiGraph& g, const WeightedRows& rows,
                                                   std::string_view source, std::string_view target) {
  const WeightedCsrView view = rows.view();
  return single_pair_search(DirectedStore{g, &view}, source, target, {}, false, "dijkstra_shortest_path_directed");
}

// Each path is found by walking predecessors back from its node and reversing the result. The map
// holds views and pointers into `record`, which must stay unchanged during the walk; the returned
// rows own their strings.
std::vector<PathRow> sp_detail::path_rows_of(const WeightedShortestPathsResult& record) {
  std::unordered_map<std::string_view, const std::optional<std::string>*> pred;
  pred.reserve(record.predecessors.size());
  for (const auto& e : record.predecessors) pred.emplace(e.node, &e.predecessor);
  std::vector<PathRow> rows;
  rows.reserve(record.distances.size());
  // The limit stops the walk if a record's predecessors form a cycle. A proper chain over 3
  // entries has at most 3 names and ends by itself, while a cycle is cut off once the path holds
  // 4.
  const std::size_t limit = record.predecessors.size();
  for (const auto& d : record.distances) {
    std::vector<std::string> path{d.node};
    for (;;) {
      auto it = pred.find(path.back());
      // The walk ends at a node without an entry or with an empty predecessor, which is how a
      // source appears. With c after b and b after a, it collects c, b, a, and the reversal gives
      // a, b, c.
      if (it == pred.end() || !*it->second || path.size() > limit) break;
      path.push_back(**it->second);
    }
    std::reverse(path.begin(), path.end());
    rows.emplace_back(d.node, std::move(path));
  }
  return rows;
}

// Distances and paths keep the order of the record's distance rows, so the same position in both
// lists describes the same node.
DistancesAndPaths distances_and_paths_of(const WeightedShortestPathsResult& record) {
  DistancesAndPaths out;
  out.distances.reserve(record.distances.size());
  for (const auto& d : record.distances) out.distances.emplace_back(d.node, d.distance);
  out.paths = path_rows_of(record);
  return out;
}

DistancesAndPaths single_source_dijkstra_full(const Graph& g, std::string_view source,
                                              std::string_view weight) {
  return single_source_full_on(g, WeightedRows::undirected(g, weight, WeightRule::dijkstra),
                               source);
}

std::vector<PathRow> single_source_dijkstra_path(const Graph& g, std::string_view source,
                                                 std::string_view weight) {
  // The full search runs and its distances are dropped, so a caller that needs both should take
  // the full form once.
  return single_source_dijkstra_full(g, source, weight).paths;
}

DistancesAndPaths single_source_dijkstra_full_directed(const DiGraph& g, std::string_view source,
                                                       std::string_view weight) {
  // An unknown source is answered before any rows are built.
  if (!g.node_index(source)) return {};
  return directed_single_source_on(g, WeightedRows::directed(g, weight, WeightRule::dijkstra),
                                   source, true);
}

std::vector<DistanceRow> single_source_dijkstra_directed(const DiGraph& g,
                                                         std::string_view source,
                                                         std::string_view weight) {
  if (!g.node_index(source)) return {};
  return directed_single_source_on(g, WeightedRows::directed(g, weight, WeightRule::dijkstra),
                                   source, false)
      .distances;
}

std::vector<PredecessorRow> single_source_dijkstra_path_length_with_pred(
    const Graph& g, std::string_view source, std::string_view weight) {
  std::vector<PredecessorRow> out;
  // These undirected lengths come from the typed compressed-row search, not from
  // `multi_source_search`, so no witness is recorded. Without a cutoff, every node the search
  // reaches gets a row; the integral flag is dropped below.
  auto typed = single_source_dijkstra_path_length_typed_with_pred(g, source, weight, std::nullopt);
  out.reserve(typed.size());
  for (TypedRow& r : typed) {
    out.push_back({std::move(r.node), r.distance, std::move(r.predecessor)});
  }
  return out;
}

std::vector<DistanceRow> single_source_dijkstra_path_length(const Graph& g,
                                                            std::string_view source,
                                                            std::string_view weight) {
  std::vector<DistanceRow> out;
  // Rows keep their settled order here, and the predecessor strings are built and then discarded.
  auto rows = single_source_dijkstra_path_length_with_pred(g, source, weight);
  out.reserve(rows.size());
  for (PredecessorRow& r : rows) out.emplace_back(std::move(r.node), r.distance);
  return out;
}

}  // namespace vko_algorithms
