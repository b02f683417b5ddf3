// Compressed index rows: the read-only adjacency most kernels walk. For n
// nodes, `offsets` holds n + 1 entries (0 first, the entry count last) and the
// row of node i is targets[offsets[i] .. offsets[i + 1]), in the store's row
// order. One contiguous layout for every store: a Graph's adjacency rows are
// compressed once per revision, a DiGraph's successor rows are its DiCsr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "classes/digraph/di_csr.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms {

struct RowView {
  std::span<const std::uint64_t> offsets;
  std::span<const std::uint32_t> targets;

  std::size_t node_count() const noexcept { return offsets.empty() ? 0 : offsets.size() - 1; }
  std::size_t entry_count() const noexcept { return targets.size(); }
  std::span<const std::uint32_t> row(std::size_t i) const noexcept {
    return targets.subspan(offsets[i], offsets[i + 1] - offsets[i]);
  }
};

struct CompressedRows {
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint32_t> targets;

  RowView view() const noexcept { return {offsets, targets}; }
};

// The adjacency rows of a Graph (a self-loop is one entry of its row).
CompressedRows compress_rows(const vko_classes::Graph& g);
// The successor rows of compressed directed rows.
inline RowView successor_view(const vko_classes::digraph::DiCsr& csr) noexcept {
  return {csr.succ_offsets, csr.succ_targets};
}

}  // namespace vko_algorithms
