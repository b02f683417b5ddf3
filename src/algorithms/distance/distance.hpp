// Distance measures over hop counts and edge weights: eccentricity and what
// follows from it (diameter, radius, center, periphery), barycenter, the
// Wiener-type indices, closeness vitality, average shortest path length and
// efficiency.
//
// Conventions
//   * Kernels take a borrowed, read-only store and never fail on input (out of
//     memory is std::bad_alloc). Node i is the i-th node of the store's node
//     map; a node without a stored row has no neighbours; a self-loop is one
//     entry of its own row and changes no distance.
//   * Hop distances are counted in unsigned 64-bit integers and converted to
//     double once, where a value is formed. Floating-point sums run in the
//     fixed orders stated per kernel, so every result is the same bit for bit
//     whatever the thread count, the lane width or the route taken.
//   * Counters (ComplexityWitness) ride in the results only; nothing here is
//     filed in the witness ledger except what the Dijkstra kernels file
//     themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/common/all_pairs_bfs.hpp"
#include "algorithms/common/witness.hpp"
#include "algorithms/traversal/traversal.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms {

// ===========================================================================
// One breadth-first search after another over the same rows

// Reused by every serial hop-distance sweep here: each search gets a fresh
// stamp, so nothing is cleared between sources. The popped nodes of the last
// search are `order()` (discovery order, the source first); their distances
// are `dist(v)`.
class HopSweep {
 public:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  // Rows with an entry or offset out of range raise std::out_of_range.
  explicit HopSweep(const AllPairsBfsCsr& rows);

  // Searches from `source` (< n), never entering `skip` (kNone: no node is
  // skipped). Returns the number of nodes reached, the source included.
  std::size_t run(std::size_t source, std::size_t skip = kNone);

  bool reached(std::size_t v) const noexcept { return stamp_[v] == current_; }
  std::uint64_t dist(std::size_t v) const noexcept { return dist_[v]; }
  const std::vector<std::uint32_t>& order() const noexcept { return order_; }
  // Of the last search: row entries of every popped node (the skipped node's
  // entries excluded), and the longest queue after a node's row was pushed.
  std::uint64_t edges_scanned() const noexcept { return edges_; }
  std::uint64_t queue_peak() const noexcept { return peak_; }

 private:
  template <bool kSkip>
  void expand(std::size_t skip);

  const AllPairsBfsCsr& rows_;
  std::vector<std::uint64_t> stamp_;
  std::vector<std::uint64_t> dist_;
  std::vector<std::uint32_t> order_;  // doubles as the FIFO queue
  std::uint64_t current_ = 0;
  std::uint64_t edges_ = 0;
  std::uint64_t peak_ = 0;
};

// ===========================================================================
// Route choice of the eccentricity and average-path-length kernels

// PerSource: one search per source (serial sweep; the average path length
// runs its sources on the pool from 500 nodes). OneBatch: one bit-parallel
// batch of all sources on the calling thread. PoolBatches: bit-parallel
// batches of `width` words on the worker pool.
enum class BitParRoute : std::uint8_t { None = 0, PerSource = 1, OneBatch = 2, PoolBatches = 3 };

struct BitParRouteChoice {
  BitParRoute route = BitParRoute::None;
  unsigned width = 0;  // lane words of a bit-parallel route, else 0
};

// n = 0: None. PerSource arm, or rows that do not fit 32 bits (`fits`
// false): PerSource. n < 500: OneBatch of width ceil(n / 64). Otherwise
// Chunked: PoolBatches of bitpar_lane_width(n, threads); Auto: PoolBatches of
// the profitable width, else PerSource.
BitParRouteChoice choose_bitpar_route(std::size_t n, BitParArm arm, bool fits,
                                      std::size_t threads) noexcept;
// "none", "persource", "one_batch", "pool_batches".
std::string_view bitpar_route_name(BitParRoute route) noexcept;

// ===========================================================================
// Eccentricity and its measures

struct DistanceMeasuresResult {
  std::vector<std::pair<std::string, std::uint64_t>> eccentricity;  // node order
  std::vector<std::string> center;     // eccentricity == radius, key-text order
  std::vector<std::string> periphery;  // eccentricity == diameter, key-text order
  ComplexityWitness witness;           // "bfs_distance_measures", "O(|V| * (|V| + |E|))"
  std::uint64_t diameter = 0;
  std::uint64_t radius = 0;
  BitParRoute route = BitParRoute::None;  // the route taken (diagnostics)
};

// Hop eccentricity of every node of an undirected store. No connectivity
// test: on a disconnected store each eccentricity is the largest distance
// within the node's component. Every route gives the same rows, center,
// periphery, diameter and radius; only the counters differ.
DistanceMeasuresResult distance_measures_arm(const Graph& graph, BitParArm arm);

// Fills diameter, radius, center, periphery and the witness from the rows.
DistanceMeasuresResult distance_measures_finalize(
    std::vector<std::pair<std::string, std::uint64_t>> rows, std::uint64_t nodes_touched,
    std::uint64_t edges_scanned, std::uint64_t queue_peak);

// The node indices, in node order, whose sum of hop distances to all nodes is
// least; a source that does not reach every node is never kept.
std::vector<vko_classes::NodeIndex> barycenter(const Graph& graph);

// ===========================================================================
// Wiener-type indices (serial, one search per source in node order)

// Sum of hop distances over unordered pairs (directed: ordered pairs along
// successor arcs); +inf when some pair is unreachable; 0.0 below 2 nodes.
double wiener_index(const Graph& graph);
double wiener_index_directed(const DiGraph& graph);
// The same over edge weights (the Dijkstra weight rule); a pair without a
// finite distance gives +inf.
double wiener_index_weighted(const Graph& graph, std::string_view weight);
double wiener_index_weighted_directed(const DiGraph& graph, std::string_view weight);
// Sum of d^2 + d over unordered pairs (not halved); none when disconnected.
std::optional<double> hyper_wiener_index(const Graph& graph);
std::optional<double> hyper_wiener_index_weighted(const Graph& graph, std::string_view weight);
// Sum of (deg s + deg t) d, and of deg s * deg t * d, over unordered pairs;
// the term in wrapping unsigned 64-bit arithmetic. None when disconnected.
std::optional<double> schultz_index(const Graph& graph);
std::optional<double> gutman_index(const Graph& graph);
// (n (n - 1) / 2) / sum of 1 / d over reachable unordered pairs; +inf when no
// pair is reachable; 0.0 below 2 nodes.
double harmonic_diameter(const Graph& graph);

// ===========================================================================
// Closeness vitality: Wiener index minus the Wiener index without the node

struct ClosenessVitalityResult {
  ComplexityWitness witness;  // "closeness_vitality", "O(|V|^2 * |E|)", queue peak 0
  // One (key, vitality) per node, in node order.
  std::vector<std::pair<std::string, double>> values;
};
ClosenessVitalityResult closeness_vitality(const Graph& graph);
// None when `key` is not a node.
std::optional<double> closeness_vitality_single(const Graph& graph, std::string_view key);

// ===========================================================================
// Average shortest path length

struct AverageShortestPathLengthResult {
  double value = 0.0;  // 0.0 below 2 nodes; +inf when an ordered pair is unreachable
  ComplexityWitness witness;
  BitParRoute route = BitParRoute::None;  // the route taken (diagnostics)
};

// Undirected hop average: "bfs_average_shortest_path_length". The same value
// on every route.
AverageShortestPathLengthResult average_shortest_path_length_arm(const Graph& graph,
                                                                 BitParArm arm);
// Directed hop average over successor arcs:
// "bfs_average_shortest_path_length_directed". One batch below 500 nodes,
// per-source searches on the pool from 500.
AverageShortestPathLengthResult average_shortest_path_length_directed(const DiGraph& graph);

// The weighted average's distance total: per source in node order, the
// single-source kernel's rows summed in their own order from -0.0 and added
// to the total. Dijkstra, or Bellman-Ford when `bellman_ford`.
enum class AsplFailure : std::uint8_t { Disconnected, NegativeCycle };
struct WeightedAsplTotal {
  double total = 0.0;
  std::optional<AsplFailure> failure;  // the first failing source decides
};
WeightedAsplTotal average_shortest_path_length_weighted_total(const Graph& graph,
                                                              std::string_view weight,
                                                              bool bellman_ford);
WeightedAsplTotal average_shortest_path_length_weighted_total(const DiGraph& graph,
                                                              std::string_view weight,
                                                              bool bellman_ford);

// ===========================================================================
// Efficiency

struct EfficiencyResult {
  double value = 0.0;
  ComplexityWitness witness;
};

// 1 / hop distance of the pair, 0.0 when unreachable; none when the keys are
// equal (a key that is not a node reaches nothing: 0.0).
std::optional<double> efficiency(const Graph& graph, std::string_view u, std::string_view v);
// Mean over nodes of the global efficiency of the subgraph induced by the
// node's neighbours (rows sorted by key text; targets in discovery order).
EfficiencyResult local_efficiency(const Graph& graph);
// Mean of 1 / d over ordered pairs of distinct nodes (unreachable: 0), added
// per source in source order by ascending distance.
EfficiencyResult global_efficiency(const Graph& graph);

}  // namespace vko_algorithms
