// Bellman-Ford: the queue-based (SPFA) kernel with its two store builders and
// the single-source and all-pairs cores on them, and the pass-based search
// for a negative cycle.
#include <algorithm>
#include <deque>

#include "algorithms/shortest_paths/sp_internal.hpp"

namespace vko_algorithms {

using namespace sp_detail;

namespace {
constexpr const char* kBellmanFordClaim = "O(|V| * |E|)";
}

// Relaxes the rows of queued nodes until the queue runs dry or some node has been queued too
// often. The source and every target must be below the node count, and names must cover all nodes
// when decisions is given. The two counters are added to, not reset, so the caller chooses their
// starting values. After a negative cycle the returned distances and predecessors are only the
// state at the moment of stopping.
BellmanFordSpfaState bellman_ford_spfa_csr(std::size_t source,
                                           std::span<const std::string_view> names,
                                           const WeightedCsrView& rows, std::size_t limit,
                                           vko_cgse::WitnessSink* decisions,
                                           std::uint64_t& nodes_touched,
                                           std::uint64_t& edges_scanned) {
  const std::size_t n = rows.node_count();
  BellmanFordSpfaState st;
  st.distances.assign(n, kInf);
  st.predecessor.assign(n, kNoNode);
  std::deque<std::uint32_t> queue;
  std::vector<std::uint8_t> in_queue(n, 0);
  // Counts how often a node is queued through a relaxation; the source's initial place in the
  // queue is not counted.
  std::vector<std::uint32_t> enqueued(n, 0);
  // Every neighbour through which a node's current distance was reached.
  std::vector<std::vector<std::uint32_t>> reached_from(n);

  const auto src = static_cast<std::uint32_t>(source);
  st.distances[src] = 0.0;
  st.discovery_order.push_back(src);
  queue.push_back(src);
  in_queue[src] = 1;
  st.queue_peak = 1;

  while (!queue.empty()) {
    const std::uint32_t u = queue.front();
    queue.pop_front();
    // Cleared before the skip below: a skipped node must look unqueued, or its later improvement
    // would stop at the in_queue test and the node would never be processed again.
    in_queue[u] = 0;
    // A node whose distance came through a node still waiting in the queue
    // will be improved again: skip it for now.
    if (reached_through_queued(reached_from[u], in_queue)) continue;
    const double du = st.distances[u];
    for (std::uint64_t j = rows.offsets[u]; j < rows.offsets[u + 1]; ++j) {
      ++edges_scanned;
      const std::uint32_t v = rows.targets[j];
      const double candidate = rows.weights[j] + du;
      // A distance still at kInf marks a first reach, which is accepted without comparing and
      // fixes the node's place in the discovery order.
      if (st.distances[v] == kInf) {
        ++nodes_touched;
        st.discovery_order.push_back(v);
      } else if (!(st.distances[v] > candidate + kTolerance)) {
        // An exact tie adds u as a further way to reach v but leaves the predecessor alone, so the
        // earlier one wins. A gain within kTolerance is dropped altogether, which keeps rounding
        // noise from requeueing nodes.
        if (candidate == st.distances[v]) reached_from[v].push_back(u);
        continue;
      }
      st.distances[v] = candidate;
      st.predecessor[v] = u;
      // The distance has changed, so neighbours that gave the old one no longer count and the list
      // restarts with u alone.
      reached_from[v].assign(1, u);
      // Every accepted relaxation is recorded, including ones that a later improvement replaces.
      if (decisions) decisions->record_decision(names[v], names[u]);
      // A waiting node needs no second entry: its distance is read when it is popped, so it will
      // use the value just stored.
      if (in_queue[v]) continue;
      const std::uint64_t count = std::uint64_t{enqueued[v]} + 1;
      // With limit 2 and arcs 0 -> 1 and 1 -> 0 of weight -1, source 0 queues node 1 at -1 (count
      // 1), node 1 queues node 0 at -2 (count 1), and node 0 improves node 1 to -3. That is count
      // 2, so the run stops here.
      if (count >= limit) {
        st.negative_cycle = true;
        return st;
      }
      enqueued[v] = static_cast<std::uint32_t>(count);
      queue.push_back(v);
      in_queue[v] = 1;
      st.queue_peak = std::max<std::uint64_t>(st.queue_peak, queue.size());
    }
  }
  return st;
}

// Lists nodes in discovery order, with distances and predecessors matching position by position.
// Nodes that were not reached have no entry, and a node without a predecessor gets an empty
// optional. Names are copied, so the result does not depend on the views passed in.
WeightedShortestPathsResult weighted_paths_result_from_spfa(
    std::span<const std::string_view> names, std::size_t n, BellmanFordSpfaState state,
    ComplexityWitness witness) {
  WeightedShortestPathsResult out;
  out.distances.reserve(state.discovery_order.size());
  out.predecessors.reserve(state.discovery_order.size());
  for (std::uint32_t p : state.discovery_order) {
    out.distances.push_back({std::string(names[p]), state.distances[p]});
    std::optional<std::string> pred;
    if (state.predecessor[p] != kNoNode) pred.emplace(names[state.predecessor[p]]);
    out.predecessors.push_back({std::string(names[p]), std::move(pred)});
  }
  out.negative_cycle_detected = state.negative_cycle;
  out.witness = std::move(witness);
  return out;
}

namespace {

WeightedShortestPathsResult run_spfa(std::size_t source, std::span<const std::string_view> names,
                                     const WeightedRows& rows, vko_cgse::WitnessSink* decisions,
                                     const char* label) {
  // Starts at 1 for the source, which the kernel does not count because its distance is set before
  // the loop.
  std::uint64_t touched = 1;
  std::uint64_t scanned = 0;
  BellmanFordSpfaState st = bellman_ford_spfa_csr(source, names, rows.view(), names.size(),
                                                  decisions, touched, scanned);
  // Read before st is moved from, since the order in which the call's arguments are evaluated is
  // not fixed.
  const std::uint64_t peak = st.queue_peak;
  return weighted_paths_result_from_spfa(names, names.size(), std::move(st),
                                         {label, kBellmanFordClaim, touched, scanned, peak});
}

}  // namespace

WeightedShortestPathsResult bellman_ford_shortest_paths(const Graph& g, std::string_view source,
                                                        std::string_view weight) {
  constexpr const char* label = "bellman_ford_shortest_paths";
  auto sink = open_sink(vko_cgse::TieBreakPolicy::Kind::insertion_order);
  auto si = g.node_index(source);
  // An unknown source yields an empty result with zero counts, yet the sink is still published, as
  // on the normal path.
  if (!si) {
    cgse_publish(vko_cgse::ReferenceAlgorithm::bellman_ford, g.node_count(), g.edge_count(), sink);
    WeightedShortestPathsResult empty;
    empty.witness = {label, kBellmanFordClaim, 0, 0, 0};
    return empty;
  }
  auto names = node_keys(g);
  WeightedRows rows = WeightedRows::undirected(g, weight, WeightRule::general);
  auto out = run_spfa(*si, names, rows, sink ? &*sink : nullptr, label);
  cgse_publish(vko_cgse::ReferenceAlgorithm::bellman_ford, g.node_count(), g.edge_count(), sink);
  return out;
}

// Runs the same kernel as the undirected version, but over directed rows and without a sink, so no
// decisions are recorded or published.
WeightedShortestPathsResult bellman_ford_shortest_paths_directed(const DiGraph& g,
                                                                 std::string_view source,
                                                                 std::string_view weight) {
  constexpr const char* label = "bellman_ford_shortest_paths_directed";
  auto si = g.node_index(source);
  if (!si) {
    WeightedShortestPathsResult empty;
    empty.witness = {label, kBellmanFordClaim, 0, 0, 0};
    return empty;
  }
  auto names = node_keys(g);
  WeightedRows rows = WeightedRows::directed(g, weight, WeightRule::general);
  return run_spfa(*si, names, rows, nullptr, label);
}

// ---- single-source cores: none when the run met a negative cycle

namespace {

// These two overloads let the templates below pick the right run from the store's type.
WeightedShortestPathsResult record_of(const Graph& g, std::string_view s, std::string_view w) {
  return bellman_ford_shortest_paths(g, s, w);
}
WeightedShortestPathsResult record_of(const DiGraph& g, std::string_view s, std::string_view w) {
  return bellman_ford_shortest_paths_directed(g, s, w);
}

template <class Store>
std::optional<std::vector<PathRow>> path_rows(const Store& g, std::string_view source,
                                              std::string_view weight) {
  auto record = record_of(g, source, weight);
  if (record.negative_cycle_detected) return std::nullopt;
  return path_rows_of(record);
}

template <class Store>
std::optional<std::vector<DistanceRow>> distance_rows(const Store& g, std::string_view source,
                                                      std::string_view weight) {
  auto record = record_of(g, source, weight);
  if (record.negative_cycle_detected) return std::nullopt;
  std::vector<DistanceRow> rows;
  rows.reserve(record.distances.size());
  // The names can be moved out because record is local and not read again.
  for (auto& d : record.distances) rows.emplace_back(std::move(d.node), d.distance);
  return rows;
}

}  // namespace

std::optional<DistancesAndPaths> single_source_bellman_ford(const Graph& g,
                                                            std::string_view source,
                                                            std::string_view weight) {
  auto record = bellman_ford_shortest_paths(g, source, weight);
  if (record.negative_cycle_detected) return std::nullopt;
  return distances_and_paths_of(record);
}

std::optional<std::vector<PathRow>> single_source_bellman_ford_path(const Graph& g,
                                                                    std::string_view source,
                                                                    std::string_view weight) {
  return path_rows(g, source, weight);
}

std::optional<std::vector<PathRow>> single_source_bellman_ford_path_directed(
    const DiGraph& g, std::string_view source, std::string_view weight) {
  return path_rows(g, source, weight);
}

std::optional<std::vector<DistanceRow>> single_source_bellman_ford_path_length(
    const Graph& g, std::string_view source, std::string_view weight) {
  return distance_rows(g, source, weight);
}

std::optional<std::vector<DistanceRow>> single_source_bellman_ford_path_length_directed(
    const DiGraph& g, std::string_view source, std::string_view weight) {
  return distance_rows(g, source, weight);
}

// Makes one full run per node, each building its own weighted rows and publishing its own sink. A
// single run that meets a negative cycle discards the results gathered so far.
std::optional<std::vector<AllPairsPathsEntry>> all_pairs_bellman_ford_path(
    const Graph& g, std::string_view weight) {
  std::vector<AllPairsPathsEntry> out;
  out.reserve(g.node_count());
  for (std::string_view s : node_keys(g)) {
    auto rows = single_source_bellman_ford_path(g, s, weight);
    if (!rows) return std::nullopt;
    out.emplace_back(std::string(s), std::move(*rows));
  }
  return out;
}

// ---- negative cycle by relaxation passes

namespace {

// One direction of an edge: an undirected edge between two different nodes gives two arcs, so a
// negative one already forms a cycle there and back.
struct Arc {
  std::uint32_t tail;
  std::uint32_t head;
  double weight;
};

// The cycle reached by walking n predecessor steps back from `start`, as a
// closed list in relaxation direction; none when the walk meets a node
// without predecessor.
std::optional<std::vector<std::uint32_t>> cycle_from(std::uint32_t start,
                                                     const std::vector<std::uint32_t>& pred) {
  const std::size_t n = pred.size();
  std::uint32_t c = start;
  // Among n nodes, n unbroken predecessor steps must repeat a node, so afterwards c lies on the
  // cycle itself and not on a tail leading out of it.
  for (std::size_t i = 0; i < n; ++i) {
    c = pred[c];
    if (c == kNoNode) return std::nullopt;
  }
  std::vector<std::uint8_t> seen(n, 0);
  std::vector<std::uint32_t> list{c};
  std::uint32_t p = pred[c];
  if (p == kNoNode) return std::nullopt;
  // A node that is its own predecessor skips the walk and gives the list c, c.
  if (p != c) {
    for (;;) {
      // With pred[2] = 1, pred[1] = 0, pred[0] = 2 and c = 2, the walk collects 2, 1, 0. Closing
      // it gives 2, 1, 0, 2, and reversing gives 2, 0, 1, 2, which follows the arcs.
      list.push_back(p);
      std::uint32_t q = pred[p];
      if (q == kNoNode) return std::nullopt;
      if (seen[q]) break;
      seen[q] = 1;
      if (q == c) break;
      p = q;
    }
  }
  list.push_back(c);
  std::reverse(list.begin(), list.end());
  return list;
}

}  // namespace

// Relaxes all arcs in n - 1 passes, looks for an arc that could still improve its head, and walks
// predecessors back from there to name the cycle. The returned list starts and ends with the same
// node. An unknown source gives none.
std::optional<std::vector<std::string>> find_negative_cycle(const Graph& g,
                                                            std::string_view source,
                                                            std::string_view weight) {
  auto si = g.node_index(source);
  const std::size_t n = g.node_count();
  if (!si || n == 0) return std::nullopt;
  std::vector<double> dist(n, kInf);
  std::vector<std::uint32_t> pred(n, kNoNode);
  dist[*si] = 0.0;

  // Weights are read once into this list, so the passes do not go back to the store. Its order
  // follows the adjacency rows and decides which predecessor wins a tie and which violating arc is
  // found first.
  std::vector<Arc> arcs;
  vko_runtime::RoveVazir scratch;
  const auto& adj = g.adjacency();
  for (std::size_t u = 0; u < n && u < adj.size(); ++u) {
    for (std::uint32_t v : adj[u]) {
      arcs.push_back({static_cast<std::uint32_t>(u), v,
                      general_weight(undirected_edge_value(g, u, v, weight, scratch), true)});
    }
  }
  // A path without repeated nodes has at most n - 1 arcs, so that many passes settle every
  // distance unless a negative cycle keeps lowering them.
  for (std::size_t pass = 1; pass < n; ++pass) {
    for (const Arc& a : arcs) {
      double candidate = a.weight + dist[a.tail];
      if (dist[a.head] > candidate) {
        dist[a.head] = candidate;
        pred[a.head] = a.tail;
      }
    }
  }
  // Compares exactly, with no kTolerance, just as the passes above do.
  auto violating = std::find_if(arcs.begin(), arcs.end(), [&](const Arc& a) {
    return dist[a.head] > dist[a.tail] + a.weight;
  });
  if (violating == arcs.end()) return std::nullopt;

  auto cycle = cycle_from(violating->head, pred);
  if (!cycle) {
    // The walk back from the violating arc's head ran into the source. Take
    // the arc's relaxation as the n-th pass would: the head's predecessor
    // becomes the tail, and the walk from the head then enters the cycle.
    pred[violating->head] = violating->tail;
    // A single node with a self-loop of weight -1 comes this way: no pass runs, the first walk
    // finds no predecessor, and once pred[0] is 0 the second walk returns 0, 0.
    cycle = cycle_from(violating->head, pred);
    if (!cycle) return std::nullopt;
  }
  std::vector<std::string> out;
  out.reserve(cycle->size());
  for (std::uint32_t x : *cycle) out.emplace_back(g.node_name(x));
  return out;
}

}  // namespace vko_algorithms
