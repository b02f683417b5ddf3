// Helpers shared by the DiGraph translation units (not part of the interface).
#pragma once

#include <string_view>

namespace vko_classes::digraph::detail {

// Summary record operation names and signals.
inline constexpr std::string_view kExtendNodesOp = "extend_nodes_unrecorded";
inline constexpr std::string_view kExtendEdgesOp = "extend_edges_unrecorded";
inline constexpr std::string_view kExtendFreshOp = "extend_fresh_index_edges_unrecorded";
inline constexpr std::string_view kBatchNodeCount = "batch_node_count";
inline constexpr std::string_view kBatchEdgeCount = "batch_edge_count";

}  // namespace vko_classes::digraph::detail
