// Compressed successor and predecessor rows of a DiGraph.
//
// `DiCsr` is the read-only adjacency the directed kernels walk: for n nodes,
// `succ_offsets` and `pred_offsets` hold n + 1 entries each (entry 0 is 0,
// entry n the edge count), and the successors of node i are
// succ_targets[succ_offsets[i] .. succ_offsets[i + 1]), in the store's
// successor-row order; the predecessor arrays likewise. Node indices are kept
// in 32 bits, so a store with more than kDiCsrMaxNodes nodes cannot be
// compressed: the builder reports that instead of truncating indices.
//
// A DiCsr is immutable once built and shared through std::shared_ptr, so a
// caller's copy stays valid after the store's cache moves on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "classes/flat_rows.hpp"

namespace vko_classes::digraph {

// Largest node count whose indices all fit 32 bits (largest index 2^32 - 2).
inline constexpr std::uint64_t kDiCsrMaxNodes = 4294967295ULL;

struct DiCsr {
  std::vector<std::uint64_t> succ_offsets;
  std::vector<std::uint32_t> succ_targets;
  std::vector<std::uint64_t> pred_offsets;
  std::vector<std::uint32_t> pred_sources;

  std::size_t node_count() const noexcept {
    return succ_offsets.empty() ? 0 : succ_offsets.size() - 1;
  }
  std::size_t edge_count() const noexcept { return succ_targets.size(); }

  // Successors of node i in row order; empty for an index outside the rows.
  std::span<const std::uint32_t> successors(std::size_t i) const noexcept;
  // Predecessors of node i in row order; empty for an index outside the rows.
  std::span<const std::uint32_t> predecessors(std::size_t i) const noexcept;
};

// The successor (or, with `predecessors`, the predecessor) rows of `csr` as
// a row source: rows(i) is the row of node i, empty past the last node.
struct CsrRows {
  const DiCsr* csr;
  bool predecessors;
  std::span<const std::uint32_t> operator()(std::size_t i) const noexcept {
    return predecessors ? csr->predecessors(i) : csr->successors(i);
  }
};

// Why compressed rows could not be built.
struct DiCsrError {
  std::uint64_t node_count = 0;  // nodes of the store
  std::uint64_t node_limit = 0;  // most nodes the 32-bit arrays can index

  // "compressed rows hold 32-bit node indices: {node_count} nodes exceed the limit of {node_limit}"
  std::string message() const;
  friend bool operator==(const DiCsrError&, const DiCsrError&) = default;
};

// The compressed rows, or the reason they could not be built.
class DiCsrResult {
 public:
  DiCsrResult(std::shared_ptr<const DiCsr> csr) : csr_(std::move(csr)) {}  // NOLINT
  DiCsrResult(DiCsrError error) : error_(error) {}                          // NOLINT

  bool ok() const noexcept { return csr_ != nullptr; }
  explicit operator bool() const noexcept { return ok(); }
  // The rows; null when the build failed.
  const std::shared_ptr<const DiCsr>& value() const noexcept { return csr_; }
  const DiCsr* operator->() const noexcept { return csr_.get(); }
  const DiCsr& operator*() const noexcept { return *csr_; }
  const DiCsrError& error() const noexcept { return error_; }

 private:
  std::shared_ptr<const DiCsr> csr_;
  DiCsrError error_{};
};

// Builds compressed rows from per-node successor and predecessor rows (both
// lists of equal length; every entry below that length). Fails when the node
// count exceeds `node_limit` (which itself is capped at kDiCsrMaxNodes).
DiCsrResult build_di_csr(const FlatRows& succ_rows, const FlatRows& pred_rows,
                         std::uint64_t node_limit = kDiCsrMaxNodes);

}  // namespace vko_classes::digraph
