// Compressed rows and reusable scratch for many plain breadth-first searches
// over one graph (all-pairs lengths, length matrices, hop histograms).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vko_classes {
class Graph;
namespace digraph {
class DiGraph;
}
}  // namespace vko_classes

namespace vko_algorithms {

// The rows of a store copied once into compressed form: row i is
// targets[offsets[i] .. offsets[i + 1]] (Graph: adjacency rows, an edge listed
// from both ends, a self-loop once; DiGraph: successor rows).
struct AllPairsBfsCsr {
  std::vector<std::uint64_t> offsets{0};
  std::vector<std::uint32_t> targets;

  static AllPairsBfsCsr of(const vko_classes::Graph& g);
  static AllPairsBfsCsr of(const vko_classes::digraph::DiGraph& g);
  // A DiGraph's predecessor rows (searches over them find the nodes that
  // reach the start, with their distances towards it).
  static AllPairsBfsCsr of_predecessors(const vko_classes::digraph::DiGraph& g);
  std::size_t node_count() const noexcept { return offsets.size() - 1; }
  std::span<const std::uint32_t> row(std::size_t i) const noexcept {
    return {targets.data() + offsets[i], targets.data() + offsets[i + 1]};
  }
};

// Reusable state of one search after another over n nodes: a node is reached
// in the current search when seen[node] equals the stamp; starting a search
// advances the stamp (clearing `seen` only when the 32-bit stamp wraps).
struct AllPairsBfsScratch {
  explicit AllPairsBfsScratch(std::size_t n);
  void start() noexcept;

  std::vector<std::uint32_t> seen;
  std::vector<std::uint32_t> current;
  std::vector<std::uint32_t> next;
  std::uint32_t stamp = 0;
};

}  // namespace vko_algorithms
