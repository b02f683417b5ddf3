// The directed neighbourhood of every node of a simple directed store: the
// nodes joined to it by an arc either way, itself left out, ascending by
// node index, each with its arc bits (bit 0: the node -> the entry, bit 1:
// the entry -> the node). The mutual weight m is the number of bits set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "classes/digraph/digraph.hpp"

namespace vko_algorithms::triads {

struct NeighbourEntry {
  std::uint32_t node;
  std::uint8_t bits;
  unsigned weight() const noexcept { return (bits & 1u) + (bits >> 1); }
};

class DirectedNeighbourhood {
 public:
  // One pass over the successor and predecessor rows in node order, so every
  // row comes out sorted without a sort.
  static DirectedNeighbourhood build(const vko_classes::digraph::DiGraph& g);

  std::span<const NeighbourEntry> row(std::size_t i) const noexcept {
    return {entries_.data() + start_[i], entries_.data() + start_[i + 1]};
  }
  // T(i): the sum of the mutual weights of i's row.
  std::uint64_t total(std::size_t i) const noexcept { return total_[i]; }
  // W(i): the largest mutual weight of i's row (0 for an empty row).
  unsigned largest(std::size_t i) const noexcept { return largest_[i]; }
  // Whether i has a successor other than itself.
  bool has_successor(std::size_t i) const noexcept { return has_succ_[i] != 0; }

 private:
  std::vector<std::size_t> start_;
  std::vector<NeighbourEntry> entries_;
  std::vector<std::uint64_t> total_;
  std::vector<std::uint8_t> largest_;
  std::vector<std::uint8_t> has_succ_;
};

}  // namespace vko_algorithms::triads
