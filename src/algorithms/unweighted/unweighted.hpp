// Unweighted shortest paths and the path utilities beside them: breadth-first
// paths and hop counts (single pair, bidirectional, single source and target,
// all pairs, dense length matrices, predecessor lists), the breadth-first
// searches on the multigraph stores, A*, all shortest paths, all simple paths,
// K shortest simple paths, path checks and weights, Voronoi cells.
//
// Every kernel is a plain function over a borrowed store that it only reads.
// Kernels take canonical node keys (or node indices where the name says
// "index"), never raise, and answer an unknown node with an empty result or
// none. Running out of memory throws std::bad_alloc, nothing else is thrown.
// No kernel recurses: depth-first enumerations keep an explicit stack.
//
// Orders (part of every result):
//   - node index = position in the store's node order; rows are read in their
//     stored order (insertion order of the edges);
//   - discovery order: a breadth-first result lists the start node, then level
//     by level, within a level by the discovering node's position in the
//     previous level and then by row order;
//   - key order compares canonical keys byte by byte, a proper prefix first, so
//     the integer nodes 1, 2, 10 sort as 1, 10, 2; path order compares two
//     paths position by position in key order, a proper prefix first;
//   - results that a hash map would leave unordered (predecessor lists,
//     Voronoi cells, undirected single-target lengths) come in discovery or
//     index order, stated per kernel.
//
// Parallel kernels (all-pairs lengths, length matrices) write into pre-sized
// per-source slots, so their results do not depend on the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/common/all_pairs_bfs.hpp"
#include "algorithms/common/witness.hpp"
#include "algorithms/shortest_paths/shortest_paths.hpp"
#include "classes/digraph/di_csr.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/graph.hpp"
#include "classes/multigraph.hpp"

namespace vko_algorithms {

using vko_classes::Graph;
using vko_classes::IntAdjRows;
using vko_classes::MultiGraph;
using vko_classes::digraph::DiCsr;
using vko_classes::digraph::DiGraph;
using vko_classes::digraph::MultiDiGraph;

using HopCount = std::uint64_t;
// A breadth-first depth limit: none, or keep the nodes at distance <= cutoff.
using HopCutoff = std::optional<std::uint64_t>;
using KeyPath = std::vector<std::string>;

// Path order over key paths: position by position, keys byte by byte, a
// proper prefix first.
inline bool path_order_less(const KeyPath& a, const KeyPath& b) noexcept { return a < b; }

// ===========================================================================
// Bidirectional breadth-first search (bidirectional.cpp)
//
// Two searches grow towards each other, one from the source along successor
// (adjacency) rows and one from the target along predecessor (adjacency)
// rows. Each step expands the whole fringe of one side: the forward side when
// its fringe is not longer than the reverse one (so the first step is always
// forward). A neighbour not yet reached by the expanding side is recorded with
// its parent and appended to the new fringe; then, new or not, if the other
// side has reached it, it is the meeting node and the search stops at once.
//
// A path entry is (node, link, side), from source to target:
//   - before the meeting node: link = forward parent (none for the source),
//     side false;
//   - the meeting node: link = the node whose expansion met it, side = the
//     expanding side (false forward, true reverse);
//   - after it: link = reverse parent (none for the target), side true.
// Source equal to target: the single entry (source, none, false). An end that
// is not a node, or no path: none.

template <class Node>
struct BidirectionalEntry {
  Node node{};
  std::optional<Node> link;
  bool side = false;
  friend bool operator==(const BidirectionalEntry&, const BidirectionalEntry&) = default;
};
using KeyPathEntry = BidirectionalEntry<std::string>;
// Also the path row of the multigraph searches: (node, parent, backward flag).
using IndexPathEntry = BidirectionalEntry<std::size_t>;

std::optional<std::vector<KeyPathEntry>> bidirectional_shortest_path_meta(
    const Graph& g, std::string_view source, std::string_view target);
std::optional<std::vector<KeyPathEntry>> bidirectional_shortest_path_directed_meta(
    const DiGraph& g, std::string_view source, std::string_view target);
std::optional<std::vector<IndexPathEntry>> bidirectional_shortest_path_index_meta(
    const Graph& g, std::string_view source, std::string_view target);
std::optional<std::vector<IndexPathEntry>> bidirectional_shortest_path_directed_index_meta(
    const DiGraph& g, std::string_view source, std::string_view target);

// The same search on the multigraph stores: a MultiGraph reads its distinct
// neighbours on both sides, a MultiDiGraph its successor rows forward and its
// predecessor rows backward. Node indices are positions in node order.
std::optional<std::vector<IndexPathEntry>> multigraph_bidirectional_path(
    const MultiGraph& g, std::string_view source, std::string_view target);
std::optional<std::vector<IndexPathEntry>> multidigraph_bidirectional_path(
    const MultiDiGraph& g, std::string_view source, std::string_view target);

// Path rows handed to the conversion into node objects are checked first: the
// first row (in order) whose node, then whose parent, is not below
// `name_count` is reported. Never the case for rows a search above produced.
enum class PathRowFault : std::uint8_t { node_out_of_bounds, parent_out_of_bounds };
struct PathRowError {
  std::size_t row = 0;
  PathRowFault fault = PathRowFault::node_out_of_bounds;
  friend bool operator==(const PathRowError&, const PathRowError&) = default;
};
std::optional<PathRowError> check_path_rows(std::span<const IndexPathEntry> rows,
                                            std::size_t name_count) noexcept;

// ===========================================================================
// Breadth-first searches on the multigraph stores (multigraph_bfs.cpp)

// Hop distance by a bidirectional search over distinct neighbour names: the
// backward side expands when its frontier is strictly shorter, the first
// meeting returns (distance on this side + 1 + other side's distance). Equal
// keys give 0 without consulting the store.
std::optional<HopCount> multigraph_target_bfs_distance(const MultiGraph& g,
                                                       std::string_view source,
                                                       std::string_view target);
// Hop distance along successor rows; the target is tested when generated.
std::optional<HopCount> multidigraph_target_bfs_distance(const MultiDiGraph& g,
                                                         std::string_view source,
                                                         std::string_view target);

struct DepthParentRow {
  std::size_t node = 0;
  HopCount depth = 0;
  std::optional<std::size_t> parent;  // none for the source
  friend bool operator==(const DepthParentRow&, const DepthParentRow&) = default;
};
// Discovery order over integer rows (MultiGraph::int_adjacency()); a node at
// depth >= cutoff is not expanded. Entries not below `n` are skipped. The
// caller guarantees source < n.
std::vector<DepthParentRow> multigraph_sssp_length_with_parents(std::size_t n,
                                                                std::size_t source,
                                                                HopCutoff cutoff,
                                                                const IntAdjRows& rows);

// ===========================================================================
// Single pair, single source and single target (bfs_paths.cpp)

// A hop count with the counters of the run ("bfs_shortest_path_length").
struct ShortestPathLengthResult {
  std::optional<HopCount> length;
  ComplexityWitness witness;
};

// One-sided search from the source; the target is tested when discovered.
// ShortestPathResult::path is source .. target, none without a path.
ShortestPathResult shortest_path_unweighted(const Graph& g, std::string_view source,
                                            std::string_view target);
// The same along successor rows; a source with three or more successors and
// an edge to the target answers [source, target] without a search.
ShortestPathResult shortest_path_unweighted_directed(const DiGraph& g, std::string_view source,
                                                     std::string_view target);
// Hop count; the target is tested when popped.
ShortestPathLengthResult shortest_path_length(const Graph& g, std::string_view source,
                                              std::string_view target);

// Level-synchronous searches from one node with an optional cutoff. Rows in
// discovery order, the start first; a node is reported once, with the parent
// whose row first reached it. An unknown start gives an empty result.
using IndexPathRow = std::pair<std::size_t, std::vector<std::size_t>>;
using HopRow = std::pair<std::string, HopCount>;
using BorrowedHopRow = std::pair<std::string_view, HopCount>;
struct BorrowedHopParentRow {
  std::string_view node;
  HopCount distance = 0;
  std::optional<std::string_view> parent;
  friend bool operator==(const BorrowedHopParentRow&, const BorrowedHopParentRow&) = default;
};
struct HopParentRow {
  std::string node;
  HopCount distance = 0;
  std::optional<std::string> parent;
  friend bool operator==(const HopParentRow&, const HopParentRow&) = default;
};

std::vector<IndexPathRow> single_source_shortest_path_index(const Graph& g,
                                                            std::string_view source,
                                                            HopCutoff cutoff);
std::vector<IndexPathRow> single_source_shortest_path_directed_index(const DiGraph& g,
                                                                     std::string_view source,
                                                                     HopCutoff cutoff);
std::vector<PathRow> single_source_shortest_path(const Graph& g, std::string_view source,
                                                 HopCutoff cutoff);
std::vector<PathRow> single_source_shortest_path_directed(const DiGraph& g,
                                                          std::string_view source,
                                                          HopCutoff cutoff);
// Keys borrowed from the store (valid while it is unchanged).
std::vector<BorrowedHopParentRow> single_source_shortest_path_length_with_parents_borrowed(
    const Graph& g, std::string_view source, HopCutoff cutoff);
std::vector<BorrowedHopRow> single_source_shortest_path_length_borrowed(const Graph& g,
                                                                        std::string_view source,
                                                                        HopCutoff cutoff);
std::vector<HopRow> single_source_shortest_path_length(const Graph& g, std::string_view source,
                                                       HopCutoff cutoff);
// Undirected: the single-source search from the target, in its discovery
// order.
std::vector<HopRow> single_target_shortest_path_length(const Graph& g, std::string_view target,
                                                       HopCutoff cutoff);
// Directed: the nodes that reach the target, found over predecessor rows.
std::vector<HopRow> single_target_shortest_path_length_directed(const DiGraph& g,
                                                                std::string_view target,
                                                                HopCutoff cutoff);
// The same rows by node index; the start's parent is kNoParentIndex.
inline constexpr std::uint32_t kNoParentIndex = 0xFFFFFFFFu;
struct IndexHopParentRow {
  std::uint32_t node = 0;
  std::uint32_t depth = 0;
  std::uint32_t parent = kNoParentIndex;
  friend bool operator==(const IndexHopParentRow&, const IndexHopParentRow&) = default;
};
std::vector<IndexHopParentRow> single_source_shortest_path_length_with_parents_index(
    const Graph& g, std::string_view source, HopCutoff cutoff);
std::vector<IndexHopParentRow> single_source_shortest_path_length_directed_with_parents_index(
    const DiGraph& g, std::string_view source, HopCutoff cutoff);
// Over the successor rows of the store's compressed rows.
std::vector<HopParentRow> single_source_shortest_path_length_directed_with_parents(
    const DiGraph& g, std::string_view source, HopCutoff cutoff);

// Breadth-first predecessor lists: every reached node with the neighbours one
// level closer to the source, in the order the search met them; the source
// first with an empty list; nodes in discovery order.
using PredecessorList = std::pair<std::string, std::vector<std::string>>;
std::vector<PredecessorList> predecessor(const Graph& g, std::string_view source,
                                         HopCutoff cutoff);

// ===========================================================================
// All pairs and dense length matrices (all_pairs.cpp)

// The pool takes the matrix with more than 3 sources and sources x row entries
// of at least 131072, all pairs with at least 128 nodes and nodes x row
// entries of at least 262144; never with a cutoff of 0.
inline constexpr std::size_t kMatrixSerialMaxSources = 3;
inline constexpr std::uint64_t kMatrixParallelMinWork = 0x20000;
inline constexpr std::size_t kAllPairsParallelMinNodes = 128;
inline constexpr std::uint64_t kAllPairsParallelMinWork = 0x40000;
inline constexpr std::int32_t kUnreachedHops = -1;
// The matrix searches up to 64 sources at once on graphs of at most this
// many nodes (where its three words per node stay in the core's cache);
// larger graphs get one search per source.
inline constexpr std::size_t kMatrixBatchMaxNodes = 1 << 15;

// Row-major len(sources) x n matrix: entry (r, j) the hop distance from
// sources[r] to node j (saturated at 2^31 - 1), -1 when unreached or beyond
// the cutoff. A source not below n gets a row of -1. A matrix too large to
// allocate throws std::bad_alloc before any search.
std::vector<std::int32_t> shortest_path_length_matrix_indexed(const Graph& g,
                                                              std::span<const std::size_t> sources,
                                                              HopCutoff cutoff);
std::vector<std::int32_t> shortest_path_length_matrix_directed_indexed(
    const DiGraph& g, std::span<const std::size_t> sources, HopCutoff cutoff);
std::vector<std::int32_t> shortest_path_length_matrix_indexed_csr(
    const AllPairsBfsCsr& csr, std::size_t n, std::span<const std::size_t> sources,
    HopCutoff cutoff);
// The same matrix written into `out`, which holds len(sources) x n entries
// (its contents before do not matter). Up to 3 sources, or any number on a
// graph of more than kMatrixBatchMaxNodes nodes, are searched one by one;
// else in batches of up to 64 searched at once, one bit per source.
void shortest_path_length_matrix_into(const Graph& g, std::span<const std::size_t> sources,
                                      HopCutoff cutoff, std::span<std::int32_t> out);
void shortest_path_length_matrix_directed_into(const DiGraph& g, std::span<const std::size_t> sources,
                                               HopCutoff cutoff, std::span<std::int32_t> out);
void shortest_path_length_matrix_into(const AllPairsBfsCsr& csr, std::size_t n,
                                      std::span<const std::size_t> sources, HopCutoff cutoff,
                                      std::span<std::int32_t> out);
// One matrix row; `row` holds n entries pre-filled with -1.
void shortest_path_length_matrix_source(AllPairsBfsScratch& scratch, const AllPairsBfsCsr& csr,
                                        std::size_t source, HopCutoff cutoff,
                                        std::span<std::int32_t> row);

// One source's (node index, distance) row in discovery order, source first.
using AllPairsHopRow = std::pair<std::size_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>>;
std::vector<AllPairsHopRow> all_pairs_shortest_path_length_indexed(const Graph& g,
                                                                   HopCutoff cutoff);
std::vector<AllPairsHopRow> all_pairs_shortest_path_length_directed_indexed(const DiGraph& g,
                                                                            HopCutoff cutoff);
std::vector<AllPairsHopRow> all_pairs_shortest_path_length_indexed_csr(const AllPairsBfsCsr& csr,
                                                                       std::size_t n,
                                                                       HopCutoff cutoff);
AllPairsHopRow all_pairs_bfs_source(AllPairsBfsScratch& scratch, const AllPairsBfsCsr& csr,
                                    std::size_t source, HopCutoff cutoff);

// ===========================================================================
// All shortest paths (all_shortest_paths.cpp)
//
// Distances and predecessor lists first, then every path by a depth-first
// walk from the target back over the predecessor lists (earliest recorded
// predecessor first). An end that is not a node gives an empty list; source
// equal to target [[source]]; an unreachable target an empty list.

// Breadth-first; stops once the queue reaches the target's level.
std::vector<KeyPath> all_shortest_paths(const Graph& g, std::string_view source,
                                        std::string_view target);
std::vector<KeyPath> all_shortest_paths_directed(const DiGraph& g, std::string_view source,
                                                 std::string_view target);
// Every source in index order with, for each node it reaches other than
// itself (index order), every shortest path to it.
using AllShortestPathsRow = std::pair<std::size_t, std::vector<std::pair<std::size_t, std::vector<KeyPath>>>>;
std::vector<AllShortestPathsRow> all_pairs_all_shortest_paths(const Graph& g);
std::vector<AllShortestPathsRow> all_pairs_all_shortest_paths_directed(const DiGraph& g);
// Dijkstra (weight rule of weight_rows.hpp) with a 1e-12 tolerance: a
// candidate within 1e-12 of a node's distance adds a predecessor.
std::vector<KeyPath> all_shortest_paths_weighted(const Graph& g, std::string_view source,
                                                 std::string_view target,
                                                 std::string_view weight);
std::vector<KeyPath> all_shortest_paths_weighted_directed(const DiGraph& g,
                                                          std::string_view source,
                                                          std::string_view target,
                                                          std::string_view weight);
// Pass-based Bellman-Ford (general weight rule, negatives kept) over the edge
// list; none when a negative cycle is found (on a Graph: any reachable
// negative edge).
std::optional<std::vector<KeyPath>> all_shortest_paths_weighted_bellman_ford(
    const Graph& g, std::string_view source, std::string_view target, std::string_view weight);
std::optional<std::vector<KeyPath>> all_shortest_paths_weighted_directed_bellman_ford(
    const DiGraph& g, std::string_view source, std::string_view target, std::string_view weight);

// The depth-first walk over predecessor lists by node index (an empty target
// list gives no path); `keys` maps indices to keys.
std::vector<KeyPath> build_all_paths_from_preds_index(
    const std::vector<std::vector<std::uint32_t>>& preds, std::size_t source, std::size_t target,
    std::span<const std::string_view> keys);

// ===========================================================================
// Simple paths, path checks and path weights (simple_paths.cpp)

struct AllSimplePathsResult {
  std::vector<KeyPath> paths;  // path order
  ComplexityWitness witness;   // "all_simple_paths" / "all_simple_paths_directed"
};
// Every simple path from source to target with at most `cutoff` edges
// (default: node count - 1), sorted in path order. Cutoff 0 between distinct
// ends lists nothing.
AllSimplePathsResult all_simple_paths(const Graph& g, std::string_view source,
                                      std::string_view target, HopCutoff cutoff);
AllSimplePathsResult all_simple_paths_directed(const DiGraph& g, std::string_view source,
                                               std::string_view target, HopCutoff cutoff);

// Whether the keys form a simple path: non-empty, every key a node, no node
// twice, each next node in the previous node's row (directed: successor row).
bool is_simple_path(const Graph& g, std::span<const std::string> path);
bool is_simple_path_directed(const DiGraph& g, std::span<const std::string> path);
// Sum of the edge weights along the path in order from 0.0 (general weight
// rule, negatives kept); 0.0 for fewer than two nodes; none when a node or an
// edge (directed: the edge u -> v) is missing.
std::optional<double> path_weight(const Graph& g, std::span<const std::string> path,
                                  std::string_view weight);
std::optional<double> path_weight_directed(const DiGraph& g, std::span<const std::string> path,
                                           std::string_view weight);
// Whether no edge along the path holds the weight attribute as a Float,
// String or Map value (absent attributes, Bools and Ints keep it true; pairs
// that are no edge and keys that are no node are passed over).
bool path_weights_integral(const Graph& g, std::span<const std::string> path,
                           std::string_view weight);
bool path_weights_integral_directed(const DiGraph& g, std::span<const std::string> path,
                                    std::string_view weight);

// Integer fast paths over node indices. They apply only when every index is
// below the node count and index-identical (the node at position i is the
// integer i); otherwise they answer none and the caller takes the general
// road.
//
// The weight sum of the path's edges: an integer sum while every value is an
// Int (none on signed 64-bit overflow), a float sum from the first Float on
// (the integer sum so far converted, then each value added in path order).
// None also for fewer than two indices, a missing edge, a missing attribute
// and a Bool, String or Map value.
struct IndexPathWeight {
  bool is_float = false;
  std::int64_t integer = 0;
  double real = 0.0;
  friend bool operator==(const IndexPathWeight&, const IndexPathWeight&) = default;
};
std::optional<IndexPathWeight> sum_path_weight_by_indices(const Graph& g,
                                                          std::span<const std::uint64_t> path,
                                                          std::string_view weight);
std::optional<IndexPathWeight> sum_path_weight_by_indices_directed(
    const DiGraph& g, std::span<const std::uint64_t> path, std::string_view weight);
// Whether every consecutive pair is an edge (directed: an arc from the earlier
// to the later node); true for fewer than two indices.
std::optional<bool> path_exists_by_indices(const Graph& g, std::span<const std::uint64_t> path);
std::optional<bool> path_exists_by_indices_directed(const DiGraph& g,
                                                    std::span<const std::uint64_t> path);

// Whether the whole graph is one path: nodes, no self-loop, two ends of
// degree 1, every other node of degree 2, connected.
bool is_path_graph(const Graph& g);

// ===========================================================================
// K shortest simple paths (k_shortest.cpp)

inline constexpr std::size_t kMaxShortestSimplePaths = 1000;

// Simple paths from source to target in order of increasing cost, equal costs
// in path order, at most 1000 (Yen's method). No weight name: every edge
// weighs 1; with one, the Dijkstra weight rule of weight_rows.hpp. The
// directed form follows edge directions and removes edges as ordered pairs.
std::vector<KeyPath> shortest_simple_paths(const Graph& g, std::string_view source,
                                           std::string_view target,
                                           std::optional<std::string_view> weight);
std::vector<KeyPath> shortest_simple_paths_directed(const DiGraph& g, std::string_view source,
                                                    std::string_view target,
                                                    std::optional<std::string_view> weight);

// ===========================================================================
// A* and nearest centres (astar_voronoi.cpp)

// A remaining-cost estimate for a node key; none means it failed (the caller
// keeps the reason) and ends the search at once.
using AstarHeuristic = std::function<std::optional<double>(std::string_view key)>;

struct AstarOutcome {
  enum class Kind : std::uint8_t { found, no_path, heuristic_failed };
  Kind kind = Kind::no_path;
  KeyPath path;  // found: source .. target
};
// A* over the adjacency (successor) rows with the general weight rule. Heap:
// least priority (cost + estimate) first, equal or NaN priorities in push
// order. The target is recognised when popped; a closed node is never
// reopened. Without a heuristic the estimate is 0. Source equal to target:
// [source], the heuristic not called.
AstarOutcome astar_path(const Graph& g, std::string_view source, std::string_view target,
                        std::string_view weight, const AstarHeuristic* heuristic = nullptr);
AstarOutcome astar_path(const DiGraph& g, std::string_view source, std::string_view target,
                        std::string_view weight, const AstarHeuristic* heuristic = nullptr);

// Cells by hop count from a multi-source breadth-first search (centres seed
// in the given order; a tie goes to the wave that reached the node first).
// Cells come in the order of the centre list (a repeated centre once, a
// centre that is not a node with an empty cell), then, when some node is
// reached by no centre, the cell "unreachable". Members in node order.
using VoronoiCell = std::pair<std::string, std::vector<std::string>>;
inline constexpr std::string_view kUnreachableCell = "unreachable";
std::vector<VoronoiCell> voronoi_cells(const Graph& g, std::span<const std::string> centers);

// (node, nearest source) in the order a multi-source Dijkstra (Dijkstra
// weight rule) settles the nodes; ties keep the first owner. Unknown and
// repeated sources are skipped; unreached nodes are absent.
std::vector<std::pair<std::string, std::string>> multi_source_dijkstra_nearest_source(
    const Graph& g, std::span<const std::string> sources, std::string_view weight);

}  // namespace vko_algorithms
