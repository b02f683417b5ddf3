/*
 * Packs per-node successor and predecessor rows into offset and item arrays, and hands single rows
 * back as spans. The builder checks the node count first, then flattens each direction the same
 * way; both lookups share one bounds-checked slice, so a default-constructed DiCsr yields empty
 * rows.
 */
#include "classes/digraph/di_csr.hpp"

#include <algorithm>

namespace vko_classes::digraph {

namespace {

std::span<const std::uint32_t> slice(const std::vector<std::uint64_t>& offsets,
                                     const std::vector<std::uint32_t>& items,
                                     std::size_t i) noexcept {
  // For the largest std::size_t, i + 1 wraps to 0 and gets past the first test on non-empty
  // offsets; the second stops it before offsets[i] is read.
  if (i + 1 >= offsets.size() || i + 1 == 0) return {};
  const std::uint64_t lo = offsets[i];
  const std::uint64_t hi = offsets[i + 1];
  if (lo > hi || hi > items.size()) return {};
  // The span borrows from items, so it must not outlive the DiCsr that owns them.
  return {items.data() + lo, static_cast<std::size_t>(hi - lo)};
}

// Concatenates rows 0..n-1 into `items`, pushing the running length onto
// `offsets`. A row missing from `rows` counts as empty.
void flatten(const FlatRows& rows, std::size_t n,
             std::vector<std::uint64_t>& offsets, std::vector<std::uint32_t>& items) {
  const std::size_t have = std::min(n, rows.size());
  const std::size_t total = rows.entry_count();
  offsets.reserve(n + 1);
  items.reserve(total);
  offsets.push_back(0);
  for (std::size_t i = 0; i < n; ++i) {
    if (i < have) {
      const RowView row = rows[i];
      items.insert(items.end(), row.begin(), row.end());
    }
    // Pushed for empty and missing rows too: rows {1, 2}, {}, {0} give offsets 0, 2, 2, 3.
    offsets.push_back(items.size());
  }
}

}  // namespace

std::span<const std::uint32_t> DiCsr::successors(std::size_t i) const noexcept {
  return slice(succ_offsets, succ_targets, i);
}

std::span<const std::uint32_t> DiCsr::predecessors(std::size_t i) const noexcept {
  return slice(pred_offsets, pred_sources, i);
}

std::string DiCsrError::message() const {
  return "compressed rows hold 32-bit node indices: " + std::to_string(node_count) +
         " nodes exceed the limit of " + std::to_string(node_limit);
}

DiCsrResult build_di_csr(const FlatRows& succ_rows, const FlatRows& pred_rows,
                         std::uint64_t node_limit) {
  const std::uint64_t limit = std::min<std::uint64_t>(node_limit, kDiCsrMaxNodes);
  // The successor list alone sets n; predecessor rows past it are dropped.
  const std::size_t n = succ_rows.size();
  if (static_cast<std::uint64_t>(n) > limit) {
    return DiCsrError{static_cast<std::uint64_t>(n), limit};
  }
  auto csr = std::make_shared<DiCsr>();
  flatten(succ_rows, n, csr->succ_offsets, csr->succ_targets);
  flatten(pred_rows, n, csr->pred_offsets, csr->pred_sources);
  return std::shared_ptr<const DiCsr>(std::move(csr));
}

}  // namespace vko_classes::digraph
