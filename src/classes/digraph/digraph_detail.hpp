// Helpers shared by the DiGraph translation units (not part of the interface).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "classes/store_common.hpp"

namespace vko_classes::digraph::detail {

// Summary record operation names and signals (arrays, so they pass as
// PolicyText literals: referenced, never copied).
inline constexpr char kExtendNodesOp[] = "extend_nodes_unrecorded";
inline constexpr char kExtendEdgesOp[] = "extend_edges_unrecorded";
inline constexpr char kExtendFreshOp[] = "extend_fresh_index_edges_unrecorded";
inline constexpr char kBatchNodeCount[] = "batch_node_count";
inline constexpr char kBatchEdgeCount[] = "batch_edge_count";

using vko_classes::RevisionOnUnwind;

// The positions 0 .. m-1 grouped by their row `row_of(k)` (below n), in
// position order within a row (a counting sort): row i's positions are
// grouped[start[i] .. start[i + 1]).
template <class Index, class RowOf>
void group_by_row(std::size_t n, std::size_t m, RowOf&& row_of, std::vector<Index>& start, std::vector<Index>& grouped) {
  start.assign(n + 1, 0);
  for (std::size_t k = 0; k < m; ++k) ++start[row_of(k) + 1];
  for (std::size_t i = 0; i < n; ++i) start[i + 1] += start[i];
  grouped.resize(m);
  std::vector<Index> next(start.begin(), start.end() - 1);
  for (std::size_t k = 0; k < m; ++k) grouped[next[row_of(k)]++] = static_cast<Index>(k);
}

}  // namespace vko_classes::digraph::detail
