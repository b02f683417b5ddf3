// Helpers shared by the unweighted-path kernels' .cpp files (not public).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "algorithms/components/component_rows.hpp"
#include "algorithms/unweighted/unweighted.hpp"

namespace vko_algorithms::uw_detail {

using components_detail::FlatRowSource;
using components_detail::nested;
using vko_classes::NodeIndex;

inline constexpr std::uint32_t kNone = 4294967295U;

// Node keys of a simple store, borrowed, in node order.
inline std::string_view key_of(const Graph& g, std::size_t i) { return g.node_name(i); }
inline std::string_view key_of(const DiGraph& g, std::size_t i) { return g.node_key(i); }

// Keys of an index path, copied.
template <class Store, class Index>
KeyPath keys_of(const Store& g, std::span<const Index> path) {
  KeyPath out;
  out.reserve(path.size());
  for (const auto i : path) out.emplace_back(key_of(g, static_cast<std::size_t>(i)));
  return out;
}

// Forward rows of a simple store: adjacency (Graph) or successors (DiGraph).
inline FlatRowSource forward_rows(const Graph& g) noexcept { return nested(g.adjacency()); }
inline FlatRowSource forward_rows(const DiGraph& g) noexcept { return nested(g.succ_rows()); }
// Reverse rows: adjacency (Graph) or predecessors (DiGraph).
inline FlatRowSource reverse_rows(const Graph& g) noexcept { return nested(g.adjacency()); }
inline FlatRowSource reverse_rows(const DiGraph& g) noexcept { return nested(g.pred_rows()); }

// Whether `v` is in `row` (linear scan).
inline bool row_holds(std::span<const NodeIndex> row, std::size_t v) noexcept {
  for (const auto x : row) {
    if (x == v) return true;
  }
  return false;
}

// Where row u's record lies (its slot in the one array).
inline const void* row_record(const FlatRowSource& rows, std::size_t u) noexcept {
  return rows.rows->slot_address(u);
}

// Breadth-first levels know which rows they will read next: while row i of
// `level` is walked, the row of item i + 8 is asked for and the first entries
// of the row of item i + 4 are fetched, so the misses of scattered rows
// overlap. `node_of(item)` gives an item's node index.
template <class Rows, class Items, class NodeOf>
inline void prefetch_rows_ahead(const Rows& rows, const Items& level, std::size_t i,
                                std::size_t end, NodeOf&& node_of) noexcept {
  constexpr std::size_t kFar = 8, kNear = 4;
  if constexpr (std::is_same_v<Rows, FlatRowSource>) {
    if (i + kFar < end) {
      const std::size_t u = node_of(level[i + kFar]);
      if (u < rows.rows->size()) __builtin_prefetch(row_record(rows, u));
    }
  }
  if (i + kNear < end) {
    const auto row = rows(node_of(level[i + kNear]));
    if (!row.empty()) __builtin_prefetch(row.data());
  }
}

}  // namespace vko_algorithms::uw_detail
