// Dijkstra over multigraphs: the parallel-edge weight rules, the weighted
// successor snapshot of a MultiDiGraph, and the epoch-stamped scratch of the
// searches that walk it.
//
// Strict rule (MultiDiGraph, ordered pair): the least Dijkstra weight over the
// parallel edges u -> v, visited in edge-key insertion order (the first on
// ties), or none when the pair has no edge or some parallel edge carries a
// value Dijkstra cannot use (a negative Int, a negative or non-finite Float,
// a String or a Map).
//
// Lenient rule (MultiGraph, unordered pair): the parallel edge with the
// strictly least general-rule reading (negatives kept, unparsable or
// non-finite readings 1) wins, the first on ties; the pair costs that edge's
// Dijkstra weight with its integral flag. None only when no edge joins them.
// So parallel weights 5 and -2 select -2, which costs 1.0, not integral.
//
// The searches built on them (multigraph_dijkstra.cpp) never raise and run
// without the interpreter lock; the snapshot cache below is safe to use from
// several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "algorithms/common/one_slot_cache.hpp"
#include "algorithms/shortest_paths/dijkstra_heap.hpp"
#include "algorithms/shortest_paths/shortest_paths.hpp"
#include "algorithms/shortest_paths/weight_rows.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/multigraph.hpp"

namespace vko_algorithms {

// Strict rule: none when the pair has no edge or some parallel edge is refused.
std::optional<TypedWeight> multidigraph_min_parallel_dijkstra_weight(
    const vko_classes::digraph::MultiDiGraph& g, std::string_view u, std::string_view v,
    std::string_view weight);
// Lenient rule: none only when no edge joins u and v.
std::optional<TypedWeight> multigraph_min_parallel_dijkstra_weight(const vko_classes::MultiGraph& g,
                                                                   std::string_view u,
                                                                   std::string_view v,
                                                                   std::string_view weight);

// Snapshot of a MultiDiGraph for Dijkstra: per node, its distinct successors
// in successor-row order, each with the strict-rule weight of the pair.
struct MultiDiDijkstraRows {
  struct Entry {
    std::uint32_t target = 0;
    double weight = 1.0;
    bool integral = true;
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  std::vector<std::string> names;          // node keys; position = node index
  std::vector<std::vector<Entry>> rows;    // one per node index
  std::unordered_map<std::string, std::uint32_t, vko_classes::NameHash, vko_classes::NameEqual>
      index;  // key -> node index
};

// The snapshot, or none when the strict rule refuses some pair.
std::optional<MultiDiDijkstraRows> build_multidigraph_dijkstra_rows(
    const vko_classes::digraph::MultiDiGraph& g, std::string_view weight);

// Working arrays of the snapshot searches, reused between searches: an entry
// counts only where its stamp equals the current epoch, so a search starts
// without clearing anything and costs what it explores.
struct MultiDiDijkstraTargetScratch {
  static constexpr std::size_t kNoPred = static_cast<std::size_t>(-1);

  std::vector<double> dist;
  std::vector<std::size_t> pred;
  std::vector<std::uint8_t> is_int;
  std::vector<std::uint32_t> seen_stamp;
  std::vector<std::uint32_t> settled_stamp;
  std::vector<std::uint32_t> pred_stamp;
  DijkstraHeap<std::size_t> heap;
  std::vector<std::size_t> path;
  struct Record {
    std::size_t node;
    double distance;
    bool integral;
    std::optional<std::size_t> predecessor;
    friend bool operator==(const Record&, const Record&) = default;
  };
  std::vector<Record> records;
  std::uint32_t epoch = 0;

  // Grows the arrays to n (never shrinks), starts a new epoch (clearing every
  // stamp when the counter would wrap), empties the buffers; the new epoch,
  // never 0.
  std::uint32_t prepare(std::size_t n);

  bool seen(std::size_t v) const noexcept { return seen_stamp[v] == epoch; }
  bool settled(std::size_t v) const noexcept { return settled_stamp[v] == epoch; }
  bool has_pred(std::size_t v) const noexcept { return pred_stamp[v] == epoch; }
};

// The calling thread's scratch of the MultiDiGraph snapshot and store
// searches (created empty at the thread's first use).
MultiDiDijkstraTargetScratch& multidigraph_dijkstra_target_scratch();

// ---------------------------------------------------------------------------
// The snapshot cache: one process-wide slot holding the last snapshot built,
// keyed by everything that tells one graph state from another.

// The identity of a MultiDiGraph object as its owner tracks it: an instance
// id never given to another object, the node and edge mutation counters, and
// whether some edge dict the owner hands out may differ from the store.
struct MultiDiGraphState {
  std::uint64_t graph_id = 0;
  std::uint64_t nodes_seq = 0;
  std::uint64_t edges_seq = 0;
  bool edges_dirty = false;
};

struct MultiDiDijkstraRowsCacheKey {
  std::uint64_t graph_id = 0;
  std::uint64_t revision = 0;
  std::uint64_t nodes_seq = 0;
  std::uint64_t edges_seq = 0;
  std::uint64_t node_count = 0;
  std::uint64_t edge_count = 0;
  std::string weight;
  friend bool operator==(const MultiDiDijkstraRowsCacheKey&,
                         const MultiDiDijkstraRowsCacheKey&) = default;
};

// A snapshot stays valid for whoever holds it after the slot moves on.
using SharedMultiDiDijkstraRows = std::shared_ptr<const MultiDiDijkstraRows>;

using MultiDiDijkstraRowsCache = OneSlotCache<MultiDiDijkstraRowsCacheKey, MultiDiDijkstraRows>;

// The process-wide slot, created on first use and kept until the process ends.
MultiDiDijkstraRowsCache& multidigraph_dijkstra_rows_cache();

// The snapshot of `g` for `weight`: the cached one when its key matches in
// all seven fields, else a fresh one that replaces the slot's content. None
// when `state.edges_dirty` (the cache is not touched) or when the strict rule
// refuses some pair (the slot keeps what it held). The build runs without the
// cache's lock; two threads building at once both succeed, the later
// replacement stays. Out of memory propagates as std::bad_alloc.
SharedMultiDiDijkstraRows multidigraph_dijkstra_rows_for_graph(
    const vko_classes::digraph::MultiDiGraph& g, const MultiDiGraphState& state,
    std::string_view weight);

// Number of snapshots built by multidigraph_dijkstra_rows_for_graph in this
// process (tests and diagnostics).
std::uint64_t multidigraph_dijkstra_rows_builds() noexcept;

// ---------------------------------------------------------------------------
// Searches (multigraph_dijkstra.cpp). All Dijkstra searches of the family:
// the heap of dijkstra_heap.hpp, pops more than 1e-12 above the node's
// distance are stale, a relaxation must beat the distance by more than 1e-12,
// sums formed as edge weight + popped cost.

// Outcome of the single-pair searches over a MultiDiGraph.
enum class MultiDiDijkstraEnd : std::uint8_t { Found, NoPath, Refused };

struct MultiDiDijkstraTargetPath {
  MultiDiDijkstraEnd end = MultiDiDijkstraEnd::NoPath;
  std::vector<std::string> path;  // Found: source .. target
};

struct MultiDiDijkstraTargetLength {
  MultiDiDijkstraEnd end = MultiDiDijkstraEnd::NoPath;
  double distance = 0.0;  // Found: the cost with which the target was popped
  bool integral = true;   // every edge weight on the path integral
};

// One finalized node of a single-source search, in finalize order.
using MultiDiDijkstraSourceRecord = MultiDiDijkstraTargetScratch::Record;
// The records (the source first), or none when the search met a refused weight.
using MultiDiDijkstraSourceLengths = std::optional<std::vector<MultiDiDijkstraSourceRecord>>;

// Single pair, stopping when the target is finalized; source equal to target
// answers [s] / 0.0 integral before any edge is read; an endpoint that is not
// a node gives NoPath. The snapshot form walks the rows on the calling
// thread's scratch and never refuses; the store form reads successor rows and
// prices each pair by the strict rule when it relaxes it (a refusal ends the
// search with Refused), on arrays of its own.
MultiDiDijkstraTargetPath multidigraph_dijkstra_path_target_rows(const MultiDiDijkstraRows& rows,
                                                                 std::string_view source,
                                                                 std::string_view target);
MultiDiDijkstraTargetPath multidigraph_dijkstra_path_target_borrowed(
    const vko_classes::digraph::MultiDiGraph& g, std::string_view source, std::string_view target,
    std::string_view weight);
MultiDiDijkstraTargetLength multidigraph_dijkstra_path_length_target_rows(
    const MultiDiDijkstraRows& rows, std::string_view source, std::string_view target);
MultiDiDijkstraTargetLength multidigraph_dijkstra_path_length_target_borrowed(
    const vko_classes::digraph::MultiDiGraph& g, std::string_view source, std::string_view target,
    std::string_view weight);

// Complete search from one source: one record per finalized node (node index
// of the snapshot / node position of the store, the popped cost, the
// integral flag, the predecessor). An edge whose end would lie strictly
// beyond `cutoff` is not taken (NaN cuts nothing). A source that is not a
// node gives no records. The store form prices a pair before the cutoff
// test, so a refused weight out of a finalized node ends it with none.
MultiDiDijkstraSourceLengths multidigraph_single_source_dijkstra_lengths_rows(
    const MultiDiDijkstraRows& rows, std::string_view source, std::optional<double> cutoff);
MultiDiDijkstraSourceLengths multidigraph_single_source_dijkstra_lengths_borrowed(
    const vko_classes::digraph::MultiDiGraph& g, std::string_view source, std::string_view weight,
    std::optional<double> cutoff);

// Single pair on a MultiGraph store, neighbours in row order, each pair
// priced by the lenient rule when its row is walked; per-call arrays. None
// when an endpoint is missing or the target is unreachable.
std::optional<PathToTarget> multigraph_dijkstra_path_to_target(const vko_classes::MultiGraph& g,
                                                               std::string_view source,
                                                               std::string_view target,
                                                               std::string_view weight);

// The bidirectional search of shortest_paths.hpp on a MultiGraph store: its
// cached integer adjacency for neighbours, the lenient rule for prices (also
// for the path's integral check), the calling thread's scratch for storage.
BidirectionalDijkstraOutcome multigraph_bidirectional_dijkstra(const vko_classes::MultiGraph& g,
                                                               std::string_view source,
                                                               std::string_view target,
                                                               std::string_view weight);

}  // namespace vko_algorithms
