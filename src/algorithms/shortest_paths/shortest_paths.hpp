// Weighted shortest paths: Dijkstra in all its forms, Bellman-Ford (SPFA),
// negative cycles, Johnson and Floyd-Warshall.
//
// Every kernel here is a plain function over a borrowed store (`Graph`,
// `DiGraph`) or over weighted compressed rows (weight_rows.hpp). Kernels take
// canonical node keys and a weight attribute name, only read the store, never
// raise (out of memory propagates as std::bad_alloc), and answer an unknown
// node with an empty result or none. Callers run them with the interpreter
// lock released.
//
// Orders. Every Dijkstra list follows the finalize order: increasing distance,
// equal distances in push order (the heap of dijkstra_heap.hpp), sources first
// in the order given. Bellman-Ford lists follow discovery order (the source,
// then nodes in the order first reached). Floyd-Warshall rows follow node
// order at both levels.
//
// Tolerances. Dijkstra kernels relax an edge only when the candidate beats the
// stored distance by more than 1e-12 (the bidirectional kernels and the
// predecessor-collecting kernel compare exactly); Dijkstra cutoffs keep a
// candidate equal to the cutoff. Floating-point sums are formed as stated per
// kernel (edge weight + popped cost), so results are reproducible to the bit.
//
// Witnesses. `ComplexityWitness` is the counters record a kernel puts into
// its result. The kernels named "instrumented" below also file one ledger
// witness per call (vko_cgse) while witness collection is on for the calling
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/common/witness.hpp"
#include "algorithms/shortest_paths/dijkstra_heap.hpp"
#include "algorithms/shortest_paths/weight_rows.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"

namespace vko_cgse {
class WitnessSink;
}

namespace vko_algorithms {

using vko_classes::Graph;
using vko_classes::digraph::DiGraph;

// ---------------------------------------------------------------------------
// Result records

struct WeightedDistanceEntry {
  std::string node;
  double distance = 0.0;
  friend bool operator==(const WeightedDistanceEntry&, const WeightedDistanceEntry&) = default;
};

struct WeightedPredecessorEntry {
  std::string node;
  std::optional<std::string> predecessor;  // none for a source
  friend bool operator==(const WeightedPredecessorEntry&,
                         const WeightedPredecessorEntry&) = default;
};

// Result of the single- and multi-source searches: parallel lists, one entry
// per reached node (Dijkstra: finalize order; Bellman-Ford: discovery order).
struct WeightedShortestPathsResult {
  std::vector<WeightedDistanceEntry> distances;
  std::vector<WeightedPredecessorEntry> predecessors;
  ComplexityWitness witness;
  bool negative_cycle_detected = false;  // set only by Bellman-Ford
};

// Result of the single-pair path kernels.
struct ShortestPathResult {
  std::optional<std::vector<std::string>> path;  // source .. target; none: no path
  ComplexityWitness witness;
};

using DistanceRow = std::pair<std::string, double>;
using PathRow = std::pair<std::string, std::vector<std::string>>;

struct DistancesAndPaths {
  std::vector<DistanceRow> distances;  // parallel lists
  std::vector<PathRow> paths;
};

// (node key, distance, predecessor key or none for the start node).
struct PredecessorRow {
  std::string node;
  double distance = 0.0;
  std::optional<std::string> predecessor;
  friend bool operator==(const PredecessorRow&, const PredecessorRow&) = default;
};

// A typed row: the distance and whether it is a sum of integer weights only.
struct TypedRow {
  std::string node;
  double distance = 0.0;
  bool integral = true;
  std::optional<std::string> predecessor;
  friend bool operator==(const TypedRow&, const TypedRow&) = default;
};

// The typed row in index form; predecessor kNoNode for the start node.
struct TypedIndexRow {
  std::uint32_t node = 0;
  double distance = 0.0;
  bool integral = true;
  std::uint32_t predecessor = kNoNode;
  friend bool operator==(const TypedIndexRow&, const TypedIndexRow&) = default;
};

// Dense result of one source over n nodes.
struct IndexedDijkstraFull {
  std::vector<std::uint32_t> settled_order;
  std::vector<std::uint32_t> predecessor;  // kNoNode: source or unreached
  std::vector<double> distance;            // +inf: unreached
  std::vector<std::uint8_t> integral;      // 0 for unreached
  std::size_t source = 0;
};

struct TypedDistanceRow {
  std::string node;
  double distance = 0.0;
  bool integral = true;
  friend bool operator==(const TypedDistanceRow&, const TypedDistanceRow&) = default;
};

// All shortest-path predecessors (first-reach order, the source first with an
// empty list) and the distances (finalize order).
struct PredecessorDistanceResult {
  std::vector<std::pair<std::string, std::vector<std::string>>> predecessors;
  std::vector<TypedDistanceRow> distances;
};

struct PathToTarget {
  double distance = 0.0;
  std::vector<std::string> path;
  bool all_integer = true;
};

struct BidirectionalDijkstraOutcome {
  enum class Kind : std::uint8_t { Found, NoPath, NodeMissing };
  Kind kind = Kind::NoPath;
  std::vector<std::string> path;  // Found only: source first
  double distance = 0.0;
  bool all_int = true;
};

// ---------------------------------------------------------------------------
// Dijkstra core (dijkstra.cpp)

// Multi-source search over the adjacency rows, their weights resolved once
// per call (WeightedRows). Sources seed in the order given; unknown keys are
// skipped, repeats pushed once. Instrumented.
WeightedShortestPathsResult multi_source_dijkstra(const Graph& g,
                                                  std::span<const std::string> sources,
                                                  std::string_view weight);
// The same over successor rows. Fills the counters, files no ledger witness.
WeightedShortestPathsResult multi_source_dijkstra_directed(const DiGraph& g,
                                                           std::span<const std::string> sources,
                                                           std::string_view weight);

// Assembles the record from the finalize order and two maps keyed by node
// key; keys absent from `distances` are skipped.
template <class DistanceMap, class PredecessorMap>
WeightedShortestPathsResult weighted_paths_result(const std::vector<std::string>& order,
                                                  const DistanceMap& distances,
                                                  const PredecessorMap& predecessors,
                                                  ComplexityWitness witness) {
  WeightedShortestPathsResult out;
  out.witness = std::move(witness);
  for (const std::string& key : order) {
    auto d = distances.find(key);
    if (d == distances.end()) continue;
    out.distances.push_back({key, d->second});
  }
  for (const std::string& key : order) {
    if (distances.find(key) == distances.end()) continue;
    auto p = predecessors.find(key);
    std::optional<std::string> pred;
    if (p != predecessors.end() && p->second) pred = *p->second;
    out.predecessors.push_back({key, std::move(pred)});
  }
  return out;
}

// Single pair with early exit at the target. Undirected: instrumented.
ShortestPathResult shortest_path_weighted(const Graph& g, std::string_view source,
                                          std::string_view target, std::string_view weight);
ShortestPathResult shortest_path_weighted_directed(const DiGraph& g, std::string_view source,
                                                   std::string_view target,
                                                   std::string_view weight);
// The same over the store's Dijkstra-rule rows for the weight (built once
// and shared by every search of one store state).
ShortestPathResult shortest_path_weighted(const Graph& g, const WeightedRows& rows, std::string_view source,
                                          std::string_view target);
ShortestPathResult shortest_path_weighted_directed(const DiGraph& g, const WeightedRows& rows,
                                                   std::string_view source, std::string_view target);

// Single source, finalize order. The undirected "full" form is a one-source
// multi_source_dijkstra (instrumented); the directed forms run over the
// store's compressed rows.
DistancesAndPaths single_source_dijkstra_full(const Graph& g, std::string_view source,
                                              std::string_view weight);
std::vector<PathRow> single_source_dijkstra_path(const Graph& g, std::string_view source,
                                                 std::string_view weight);
DistancesAndPaths single_source_dijkstra_full_directed(const DiGraph& g, std::string_view source,
                                                       std::string_view weight);
std::vector<DistanceRow> single_source_dijkstra_directed(const DiGraph& g,
                                                         std::string_view source,
                                                         std::string_view weight);
std::vector<PredecessorRow> single_source_dijkstra_path_length_with_pred(
    const Graph& g, std::string_view source, std::string_view weight);
std::vector<DistanceRow> single_source_dijkstra_path_length(const Graph& g,
                                                            std::string_view source,
                                                            std::string_view weight);

// ---------------------------------------------------------------------------
// Early exit, bidirectional and integer-preserving kernels (dijkstra_pair.cpp)

// (distance, path, every path edge integral), or none. Instrumented (both).
std::optional<PathToTarget> dijkstra_path_to_target(const Graph& g, std::string_view source,
                                                    std::string_view target,
                                                    std::string_view weight);
std::optional<PathToTarget> dijkstra_path_to_target_directed(const DiGraph& g,
                                                             std::string_view source,
                                                             std::string_view target,
                                                             std::string_view weight);

// Forward and backward searches popped alternately; exact comparisons.
BidirectionalDijkstraOutcome bidirectional_dijkstra_undirected(const Graph& g,
                                                               std::string_view source,
                                                               std::string_view target,
                                                               std::string_view weight);
BidirectionalDijkstraOutcome bidirectional_dijkstra_directed(const DiGraph& g,
                                                             std::string_view source,
                                                             std::string_view target,
                                                             std::string_view weight);
// The same over the store's Dijkstra-rule rows: the undirected rows both
// ways; the successor rows forward and the predecessor rows backward.
BidirectionalDijkstraOutcome bidirectional_dijkstra_undirected(const Graph& g, const WeightedRows& rows,
                                                               std::string_view source, std::string_view target,
                                                               std::string_view weight);
BidirectionalDijkstraOutcome bidirectional_dijkstra_directed(const DiGraph& g, const WeightedRows& successors,
                                                             const WeightedRows& predecessors,
                                                             std::string_view source, std::string_view target,
                                                             std::string_view weight);

// Typed rows (settled order) with integral flags; empty for an unknown start.
std::vector<TypedRow> single_source_dijkstra_path_length_typed_with_pred(
    const Graph& g, std::string_view source, std::string_view weight,
    std::optional<double> cutoff);
std::vector<TypedRow> single_source_dijkstra_path_length_typed_with_pred_directed(
    const DiGraph& g, std::string_view source, std::string_view weight,
    std::optional<double> cutoff);
// Reverse search: each row's distance is its node's distance to the target
// and its fourth field the next node towards the target.
std::vector<TypedRow> single_target_dijkstra_path_length_typed_with_pred_directed(
    const DiGraph& g, std::string_view target, std::string_view weight,
    std::optional<double> cutoff);
// (distance, integral flag), or none (unknown endpoint, unreachable target).
std::optional<std::pair<double, bool>> dijkstra_path_length_typed_directed(
    const DiGraph& g, std::string_view source, std::string_view target, std::string_view weight);

// ---------------------------------------------------------------------------
// Indexed and compressed-row kernels (dijkstra_csr.cpp). The caller
// guarantees source < n and every target < n.

std::vector<TypedIndexRow> single_source_dijkstra_typed_csr_indexed(
    std::size_t source, std::size_t n, const WeightedCsrView& rows, std::optional<double> cutoff);
std::vector<TypedRow> single_source_dijkstra_typed_csr(std::size_t source,
                                                       std::span<const std::string_view> keys,
                                                       const WeightedCsrView& rows,
                                                       std::optional<double> cutoff);
IndexedDijkstraFull single_source_dijkstra_indexed_csr(std::size_t source,
                                                       const WeightedCsrView& rows);
std::optional<IndexedDijkstraFull> single_source_dijkstra_indexed_full(const Graph& g,
                                                                       std::string_view source,
                                                                       std::string_view weight);
std::optional<IndexedDijkstraFull> single_source_dijkstra_indexed_full_directed(
    const DiGraph& g, std::string_view source, std::string_view weight);
// Exact comparisons: every predecessor whose path length equals the node's
// distance is recorded.
PredecessorDistanceResult single_source_dijkstra_predecessor_distance_csr(
    std::size_t source, std::span<const std::string_view> keys, const WeightedCsrView& rows,
    std::optional<double> cutoff);

PredecessorDistanceResult dijkstra_predecessor_and_distance(const Graph& g,
                                                            std::string_view source,
                                                            std::string_view weight,
                                                            std::optional<double> cutoff);
PredecessorDistanceResult dijkstra_predecessor_and_distance_directed(
    const DiGraph& g, std::string_view source, std::string_view weight,
    std::optional<double> cutoff);

// Node keys in node-index order, borrowed from the store.
std::vector<std::string_view> node_keys(const Graph& g);
std::vector<std::string_view> node_keys(const DiGraph& g);

// ---------------------------------------------------------------------------
// All pairs (dijkstra_all_pairs.cpp). Sources in node order.

using AllPairsDijkstraEntry = std::pair<std::string, DistancesAndPaths>;
using AllPairsPathsEntry = std::pair<std::string, std::vector<PathRow>>;

std::vector<AllPairsDijkstraEntry> all_pairs_dijkstra(const Graph& g, std::string_view weight);
std::vector<AllPairsDijkstraEntry> all_pairs_dijkstra_directed(const DiGraph& g,
                                                               std::string_view weight);
std::vector<AllPairsPathsEntry> all_pairs_dijkstra_path(const Graph& g, std::string_view weight);

// Node count from which the typed all-pairs drivers hand sources to the pool.
inline constexpr std::size_t kAllPairsDijkstraParallelNodes = 128;

// Typed rows per source index. Serial below 128 nodes; from 128 nodes the
// sources run on the work-stealing pool, each writing its own pre-sized slot,
// so the result does not depend on the number of threads.
std::vector<std::vector<TypedIndexRow>> all_pairs_dijkstra_path_length_indexed_with_pred(
    const Graph& g, std::string_view weight);
std::vector<std::vector<TypedIndexRow>> all_pairs_dijkstra_path_length_indexed_with_pred_directed(
    const DiGraph& g, std::string_view weight);
// The driver behind both, over prepared rows.
std::vector<std::vector<TypedIndexRow>> all_pairs_typed_rows(const WeightedCsrView& rows);

// ---------------------------------------------------------------------------
// Bellman-Ford (bellman_ford.cpp)

struct BellmanFordSpfaState {
  std::vector<double> distances;           // +inf: unreached
  std::vector<std::uint32_t> predecessor;  // kNoNode: none
  std::vector<std::uint32_t> discovery_order;
  std::uint64_t queue_peak = 0;
  bool negative_cycle = false;
};

// Queue-based Bellman-Ford over compressed rows with one weight per arc.
// A node entering the queue for the `limit`-th time proves a negative cycle.
// `decisions` (when given) receives one decision (v, u) per update of v
// through u. O(n * m) at worst.
BellmanFordSpfaState bellman_ford_spfa_csr(std::size_t source,
                                           std::span<const std::string_view> names,
                                           const WeightedCsrView& rows, std::size_t limit,
                                           vko_cgse::WitnessSink* decisions,
                                           std::uint64_t& nodes_touched,
                                           std::uint64_t& edges_scanned);

// Undirected builder (instrumented, policy insertion_order) and directed
// builder. A source that is not a node gives an empty record.
WeightedShortestPathsResult bellman_ford_shortest_paths(const Graph& g, std::string_view source,
                                                        std::string_view weight);
WeightedShortestPathsResult bellman_ford_shortest_paths_directed(const DiGraph& g,
                                                                 std::string_view source,
                                                                 std::string_view weight);
WeightedShortestPathsResult weighted_paths_result_from_spfa(
    std::span<const std::string_view> names, std::size_t n, BellmanFordSpfaState state,
    ComplexityWitness witness);

// None when the run met a negative cycle; rows in discovery order.
std::optional<DistancesAndPaths> single_source_bellman_ford(const Graph& g,
                                                            std::string_view source,
                                                            std::string_view weight);
std::optional<std::vector<PathRow>> single_source_bellman_ford_path(const Graph& g,
                                                                    std::string_view source,
                                                                    std::string_view weight);
std::optional<std::vector<PathRow>> single_source_bellman_ford_path_directed(
    const DiGraph& g, std::string_view source, std::string_view weight);
std::optional<std::vector<DistanceRow>> single_source_bellman_ford_path_length(
    const Graph& g, std::string_view source, std::string_view weight);
std::optional<std::vector<DistanceRow>> single_source_bellman_ford_path_length_directed(
    const DiGraph& g, std::string_view source, std::string_view weight);
// Distance rows and path rows of a record (the path rule: follow
// predecessors back to the source, reverse).
DistancesAndPaths distances_and_paths_of(const WeightedShortestPathsResult& record);

// Every node as a source, node order; none at the first negative cycle.
std::optional<std::vector<AllPairsPathsEntry>> all_pairs_bellman_ford_path(
    const Graph& g, std::string_view weight);

// Pass-based Bellman-Ford from `source` (non-finite weights kept), then a
// negative cycle from the predecessor links: a closed list, first node
// repeated at the end. None when no negative cycle is reachable, the source
// is not a node or the graph is empty.
std::optional<std::vector<std::string>> find_negative_cycle(const Graph& g,
                                                            std::string_view source,
                                                            std::string_view weight);

// ---------------------------------------------------------------------------
// Multigraph rows for Dijkstra: multigraph_rows.hpp.
//
// Johnson (johnson.cpp) and Floyd-Warshall (floyd_warshall.cpp)

// Paths between every ordered pair (sources in node order, targets in settle
// order), or none when the graph holds a negative cycle anywhere.
std::optional<std::vector<AllPairsPathsEntry>> johnson_path_directed(const DiGraph& g,
                                                                     std::string_view weight);

// Rows in node order at both levels, all n x n pairs (+inf: unreachable).
using FloydWarshallDistances =
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, double>>>>;
using FloydWarshallPredecessors = std::vector<
    std::pair<std::string, std::vector<std::pair<std::string, std::vector<std::string>>>>>;

FloydWarshallDistances floyd_warshall(const Graph& g, std::string_view weight);
std::pair<FloydWarshallPredecessors, FloydWarshallDistances>
floyd_warshall_predecessor_and_distance(const Graph& g, std::string_view weight);

// The recurrence in place on a row-major n x n matrix (+inf: no edge). For
// each k, candidates are built from row k as it stood before k began; a NaN
// candidate or entry never replaces anything.
void floyd_warshall_dense_inplace(std::span<double> matrix, std::size_t n);

}  // namespace vko_algorithms
