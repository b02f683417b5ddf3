// Helpers shared by the DiGraph translation units (not part of the interface).
#pragma once

#include <exception>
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

// Raises the revision when a mutation is left by an exception (an allocation
// failed part-way): what it changed so far stays, and caches keyed by the old
// revision must not be served for the new content.
class RevisionOnUnwind {
 public:
  explicit RevisionOnUnwind(StoreFrame& frame) noexcept
      : frame_(frame), exceptions_(std::uncaught_exceptions()) {}
  RevisionOnUnwind(const RevisionOnUnwind&) = delete;
  RevisionOnUnwind& operator=(const RevisionOnUnwind&) = delete;
  ~RevisionOnUnwind() {
    if (std::uncaught_exceptions() > exceptions_) frame_.advance_revision();
  }

 private:
  StoreFrame& frame_;
  int exceptions_;
};

}  // namespace vko_classes::digraph::detail
