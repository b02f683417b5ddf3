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
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "algorithms/shortest_paths/dijkstra_heap.hpp"
#include "algorithms/shortest_paths/weight_rows.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/multigraph.hpp"

namespace vko_algorithms {

std::optional<TypedWeight> multidigraph_min_parallel_dijkstra_weight(
    const vko_classes::digraph::MultiDiGraph& g, std::string_view u, std::string_view v,
    std::string_view weight);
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
  std::unordered_map<std::string, std::uint32_t> index;  // key -> node index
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
  };
  std::vector<Record> records;
  std::uint32_t epoch = 0;

  // Grows the arrays to n (never shrinks), starts a new epoch (clearing every
  // stamp when the counter would wrap), empties the buffers; the new epoch,
  // never 0.
  std::uint32_t prepare(std::size_t n);
};

}  // namespace vko_algorithms
