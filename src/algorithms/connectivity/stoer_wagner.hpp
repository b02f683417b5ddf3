// Global minimum edge cuts of weighted undirected stores by Stoer-Wagner
// phases, in two variants with their own weight rules and orders.
//
// `stoer_wagner` computes the cut and its sides: every phase grows its set
// by the node of largest attachment, ties to the lowest store index, and
// merges the last node into the one before it; the earliest phase reaching
// the least cut gives the partition. Weights: a missing attribute, a
// reading that is not numeric, negative, infinite or NaN counts 1.0.
//
// `stoer_wagner_phases` records every contraction in a fixed reference
// order (a working graph built in edge-walk order, `PzHeap` pops by key and
// insertion counter) for a caller that rebuilds the partition itself.
// Weights are read as they are; a negative or NaN one is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <queue>
#include <string_view>
#include <variant>
#include <vector>

#include "classes/graph.hpp"
#include "runtime/error.hpp"

namespace vko_algorithms::connectivity {

struct StoerWagnerResult {
  std::vector<std::size_t> first_side;   // store indices, in node order
  std::vector<std::size_t> second_side;  // the others, in node order
  double cut_value = 0.0;
};

// None below two nodes.
std::optional<StoerWagnerResult> stoer_wagner(const vko_classes::Graph& g, std::string_view weight);

namespace stoer_wagner_pz {

using NodeId = std::uint32_t;

// A min-heap with lazy deletion: entries (key, counter, node) ordered by
// key, then counter; a node keeps its least key, a lower one adds an entry
// and leaves the older stale. Keys are never NaN.
class PzHeap {
 public:
  explicit PzHeap(std::size_t nodes) : key_(nodes, 0.0), in_map_(nodes, 0) {}
  void clear();
  void insert(NodeId node, double key);
  // The current key of `node`, none when it is not in the map.
  std::optional<double> key_of(NodeId node) const {
    return in_map_[node] ? std::optional(key_[node]) : std::nullopt;
  }
  // None when no current entry is left.
  std::optional<NodeId> pop_min();
  std::optional<std::pair<NodeId, double>> peek_min();

 private:
  struct Entry {
    double key;
    std::uint64_t counter;
    NodeId node;
    bool operator>(const Entry& o) const {
      if (key != o.key) return key > o.key;
      if (counter != o.counter) return counter > o.counter;
      return node > o.node;
    }
  };
  bool current(const Entry& e) const { return in_map_[e.node] && key_[e.node] == e.key; }
  std::vector<double> key_;
  std::vector<std::uint8_t> in_map_;
  std::vector<NodeId> filled_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap_;
  std::uint64_t counter_ = 0;
};

}  // namespace stoer_wagner_pz

struct CopyNode {
  std::size_t node;                      // store index
  std::optional<std::size_t> row_owner;  // the node whose row first showed it
};

struct StoerWagnerPhases {
  std::vector<std::pair<stoer_wagner_pz::NodeId, stoer_wagner_pz::NodeId>> contractions;  // working ids
  double cut_value = 0.0;
  std::uint64_t best_phase = 0;
  std::vector<CopyNode> copy_nodes;  // by working id
};

// The phases, or a general error: "graph has a negative-weighted edge.",
// "graph has a NaN-weighted edge." (the first such edge in the walk decides),
// "graph has less than two nodes.", "graph is not connected.".
std::variant<StoerWagnerPhases, vko_runtime::Error> stoer_wagner_phases(const vko_classes::Graph& g,
                                                                        std::string_view weight);

}  // namespace vko_algorithms::connectivity
