// Helpers shared by the DiGraph translation units (not part of the interface).
#pragma once

#include <string_view>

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

}  // namespace vko_classes::digraph::detail
