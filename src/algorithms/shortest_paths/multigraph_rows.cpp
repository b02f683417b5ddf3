/*
 * Prices the parallel edges of a node pair down to one weight and prepares what the Dijkstra
 * searches run on. A strict and a lenient pricing rule serve the directed and undirected
 * multigraphs; the builder applies the strict one to a whole directed graph and yields an indexed
 * snapshot, or none if a pair is refused. Callers normally get the snapshot through the one-slot
 * cache, which is consulted first and filled after a successful build. The searches' scratch lives
 * here too, one per thread, and must be prepared before each search.
 */
#include "algorithms/shortest_paths/multigraph_rows.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace vko_algorithms {

using vko_classes::MultiGraph;
using vko_classes::digraph::DirectedEdgeKeyRef;
using vko_classes::digraph::MultiDiGraph;
using vko_runtime::AttrMap;
using vko_runtime::RoveVazir;

namespace {

// The strict reading of one parallel edge, or none when it is refused.
std::optional<TypedWeight> strict_weight(const AttrMap& attrs, std::string_view weight) {
  auto it = attrs.find(weight);
  // An edge without the attribute costs 1 and counts as integral.
  if (it == attrs.end()) return TypedWeight{1.0, true};
  const RoveVazir& value = it->second;
  switch (value.kind()) {
    case RoveVazir::Kind::Bool: return TypedWeight{*value.if_bool() ? 1.0 : 0.0, true};
    case RoveVazir::Kind::Int:
      if (*value.if_int() < 0) return std::nullopt;
      return TypedWeight{static_cast<double>(*value.if_int()), true};
    case RoveVazir::Kind::Float: {
      double f = *value.if_float();
      // The finite test also rejects NaN, which the comparison with zero would let through. A
      // Float such as 2.0 is accepted but stays non-integral.
      if (!std::isfinite(f) || f < 0.0) return std::nullopt;
      return TypedWeight{f, false};
    }
    case RoveVazir::Kind::String:
    case RoveVazir::Kind::Map: return std::nullopt;
  }
  return std::nullopt;
}

// The lenient rule's selection value of one parallel edge.
double selection_value(const AttrMap& attrs, std::string_view weight) {
  return general_weight(&attrs, weight);
}

}  // namespace

namespace {

// The strict rule over the parallel edges of one pair, in key order.
template <class PairKeys>
std::optional<TypedWeight> strict_min(const PairKeys& keys, std::string_view weight) {
  if (keys.empty()) return std::nullopt;
  std::optional<TypedWeight> best;
  // The scan cannot stop early, as one unusable edge refuses the whole pair: 3, 1 and a String
  // give none, although 1 was already found.
  for (const auto& [key, attrs] : keys) {
    auto w = strict_weight(attrs, weight);
    if (!w) return std::nullopt;
    // The strict comparison keeps the first edge on ties, which decides the flag: Int 2 followed
    // by Float 2.0 gives 2.0 integral.
    if (!best || w->weight < best->weight) best = w;
  }
  return best;
}

}  // namespace

std::optional<TypedWeight> multidigraph_min_parallel_dijkstra_weight(const MultiDiGraph& g,
                                                                      std::string_view u,
                                                                      std::string_view v,
                                                                      std::string_view weight) {
  // The key is ordered, so only edges from u to v are found; those from v to u form a pair of
  // their own.
  auto pair = g.edges().find(DirectedEdgeKeyRef{u, v});
  if (pair == g.edges().end()) return std::nullopt;
  return strict_min(pair->second, weight);
}

std::optional<TypedWeight> multigraph_min_parallel_dijkstra_weight(const MultiGraph& g,
                                                                   std::string_view u,
                                                                   std::string_view v,
                                                                   std::string_view weight) {
  auto values = g.edge_attr_values(u, v);
  if (!values) return std::nullopt;
  const AttrMap* best = nullptr;
  double best_value = 0.0;
  while (const AttrMap* attrs = values->next()) {
    double value = selection_value(*attrs, weight);
    // The null test lets the first edge in whatever its value, so no sentinel is needed that a
    // real reading could collide with.
    if (best == nullptr || value < best_value) {
      best = attrs;
      best_value = value;
    }
  }
  if (best == nullptr) return std::nullopt;
  // The reading that selected the edge is not the price: the winner is priced again by the
  // Dijkstra rule, which also supplies the integral flag.
  return dijkstra_weight(best, weight);
}

std::optional<MultiDiDijkstraRows> build_multidigraph_dijkstra_rows(const MultiDiGraph& g,
                                                                    std::string_view weight) {
  auto csr = g.csr();
  // A failed adjacency build throws, which keeps it apart from the none that stands for a refused
  // weight.
  if (!csr) throw std::length_error(csr.error().message());
  MultiDiDijkstraRows out;
  const std::size_t n = g.node_count();
  out.names.reserve(n);
  out.index.reserve(n);
  for (const auto& entry : g.nodes().values_container()) {
    // The index is taken before the push, so it equals the position the name is about to get. The
    // container's order has to agree with node_index, which the pricing below uses.
    out.index.emplace(entry.first, static_cast<std::uint32_t>(out.names.size()));
    out.names.push_back(entry.first);
  }
  // Every pair priced once, walking the keyed edge map in its own order (the
  // attribute maps are read in the order they were stored), and filed under
  // its source; any refusal abandons the build, as some successor row holds
  // every pair.
  struct Priced {
    std::uint32_t target;
    TypedWeight weight;
  };
  std::vector<std::uint64_t> start(n + 1, 0);
  std::vector<std::pair<std::uint32_t, Priced>> priced;
  priced.reserve(g.pair_count());
  for (const auto& [pair, keys] : g.edges()) {
    auto w = strict_min(keys, weight);
    if (!w) return std::nullopt;
    auto u = g.node_index(pair.source);
    auto v = g.node_index(pair.target);
    if (!u || !v || *v >= n) continue;
    priced.push_back({static_cast<std::uint32_t>(*u), {static_cast<std::uint32_t>(*v), *w}});
    // Counts are kept one place to the right so that the running sum turns them into row starts.
    // With 2, 0 and 1 pairs for three nodes, {0, 2, 0, 1} becomes {0, 2, 2, 3}, and node u owns
    // the range start[u] to start[u + 1].
    ++start[*u + 1];
  }
  for (std::size_t u = 0; u < n; ++u) start[u + 1] += start[u];
  std::vector<Priced> by_source(priced.size());
  {
    // A copy of the row starts serves as write cursors, because start itself is still needed to
    // bound the rows below.
    std::vector<std::uint64_t> fill(start.begin(), start.end() - 1);
    for (const auto& [u, p] : priced) by_source[fill[u]++] = p;
  }
  priced = {};
  // Rows in successor-row order: each row's prices looked up by target
  // through a scratch slot per node, cleared after the row.
  constexpr std::uint64_t kNone = static_cast<std::uint64_t>(-1);
  std::vector<std::uint64_t> slot(n, kNone);
  out.rows.resize(n);
  for (std::size_t u = 0; u < n; ++u) {
    // Only this node's targets are marked, so the work per row follows its number of pairs and not
    // n.
    for (std::uint64_t i = start[u]; i < start[u + 1]; ++i) slot[by_source[i].target] = i;
    auto& row = out.rows[u];
    row.reserve(csr->successors(u).size());
    for (std::uint32_t v : csr->successors(u)) {
      if (v >= n) continue;
      std::optional<TypedWeight> w;
      if (slot[v] != kNone) {
        w = by_source[slot[v]].weight;
      } else {
        // Covers a successor that has no filed price by looking the pair up directly; if that
        // finds no usable edge, the whole build is abandoned.
        w = multidigraph_min_parallel_dijkstra_weight(g, out.names[u], out.names[v], weight);
      }
      if (!w) return std::nullopt;
      row.push_back({v, w->weight, w->integral});
    }
    // A slot left set would give a later node's successor this node's weight instead of sending it
    // to the direct lookup.
    for (std::uint64_t i = start[u]; i < start[u + 1]; ++i) slot[by_source[i].target] = kNone;
  }
  return out;
}

std::uint32_t MultiDiDijkstraTargetScratch::prepare(std::size_t n) {
  // Values left from earlier searches need no reset, as they are read only behind a matching
  // stamp. New stamps start at 0, which no epoch uses.
  if (dist.size() < n) dist.resize(n, std::numeric_limits<double>::infinity());
  if (pred.size() < n) pred.resize(n, kNoPred);
  if (is_int.size() < n) is_int.resize(n, 0);
  if (seen_stamp.size() < n) seen_stamp.resize(n, 0);
  if (settled_stamp.size() < n) settled_stamp.resize(n, 0);
  if (pred_stamp.size() < n) pred_stamp.resize(n, 0);
  // After the counter wraps, a stamp from a long finished search could equal the new epoch and
  // pass as current, so the stamps are zeroed before counting restarts at 1.
  if (epoch == std::numeric_limits<std::uint32_t>::max()) {
    std::fill(seen_stamp.begin(), seen_stamp.end(), 0);
    std::fill(settled_stamp.begin(), settled_stamp.end(), 0);
    std::fill(pred_stamp.begin(), pred_stamp.end(), 0);
    epoch = 0;
  }
  ++epoch;
  // A search that stops at its target leaves entries in the heap, and they would otherwise be
  // popped as nodes of the next graph.
  heap.clear();
  path.clear();
  records.clear();
  return epoch;
}

namespace {

// One instance per thread needs no lock, but two searches interleaved on the same thread would
// overwrite each other's state.
thread_local MultiDiDijkstraTargetScratch MULTIDIGRAPH_DIJKSTRA_TARGET_SCRATCH;
std::atomic<std::uint64_t> rows_builds{0};

}  // namespace

MultiDiDijkstraTargetScratch& multidigraph_dijkstra_target_scratch() {
  return MULTIDIGRAPH_DIJKSTRA_TARGET_SCRATCH;
}

MultiDiDijkstraRowsCache& multidigraph_dijkstra_rows_cache() {
  // Never destroyed: a search on another thread may still reach it while the
  // process shuts down.
  static MultiDiDijkstraRowsCache* const MULTIDIGRAPH_DIJKSTRA_ROWS_CACHE = new MultiDiDijkstraRowsCache();
  return *MULTIDIGRAPH_DIJKSTRA_ROWS_CACHE;
}

std::uint64_t multidigraph_dijkstra_rows_builds() noexcept {
  // Relaxed order is enough, because the counter is only a tally and no other data is published
  // through it.
  return rows_builds.load(std::memory_order_relaxed);
}

SharedMultiDiDijkstraRows multidigraph_dijkstra_rows_for_graph(const MultiDiGraph& g,
                                                               const MultiDiGraphState& state,
                                                               std::string_view weight) {
  if (state.edges_dirty) return nullptr;
  // Filled by position, and the first six fields share one type, so a change of their order in the
  // struct would mix them up without a compile error.
  MultiDiDijkstraRowsCacheKey key{state.graph_id, g.revision(),   state.nodes_seq,   state.edges_seq,
                                  g.node_count(), g.edge_count(), std::string(weight)};
  MultiDiDijkstraRowsCache& cache = multidigraph_dijkstra_rows_cache();
  if (auto held = cache.find(key)) return held;
  // Counted before the build, so an attempt that ends in a refusal or an exception counts as well,
  // while a cache hit does not.
  rows_builds.fetch_add(1, std::memory_order_relaxed);
  auto built = build_multidigraph_dijkstra_rows(g, weight);
  // A refusal is not remembered, so the next call with the same key builds again.
  if (!built) return nullptr;
  auto shared = std::make_shared<const MultiDiDijkstraRows>(std::move(*built));
  // The key is moved only now, after the lookup has used it. The returned pointer shares
  // ownership, so it stays valid if another thread replaces the slot.
  cache.put(std::move(key), shared);
  return shared;
}

}  // namespace vko_algorithms
