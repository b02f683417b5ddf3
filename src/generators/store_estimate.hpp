// The size check of the generators whose size their arguments fix: what the
// store will hold is estimated from its node and edge counts before anything
// is allocated, and a request past the memory this process may count on
// (runtime/memory_budget.hpp) is refused at once (too_large, or
// std::bad_alloc: MemoryError in Python) rather than built until the system
// ends the process. The figures are what a store holds at the peak of its
// build (the edge batch, the rows, the edge table filed at first need) with
// the Python graph around it; a request that fits them is never refused.
#pragma once

#include <cstdint>
#include <new>
#include <optional>

#include "runtime/memory_budget.hpp"

namespace vko_generators {

// Bytes a node of an int-named store takes (its name, place in the node
// map, row and display entry), and an edge (its batch entry, two row
// entries, its place in the edge table and the endpoint pair).
inline constexpr std::uint64_t kStoreNodeBytes = 96;
inline constexpr std::uint64_t kStoreEdgeBytes = 40;

// nodes * (kStoreNodeBytes + node_extra) + edges * kStoreEdgeBytes + fixed,
// `node_extra` being what each node takes beyond an int node (a longer
// name, a tuple object) and `fixed` the build's scratch; none past 64 bits.
inline std::optional<std::uint64_t> store_estimate(std::uint64_t nodes, std::uint64_t edges,
                                                   std::uint64_t node_extra = 0, std::uint64_t fixed = 0) {
  std::uint64_t per_node = 0, node_bytes = 0, edge_bytes = 0, total = 0;
  if (__builtin_add_overflow(kStoreNodeBytes, node_extra, &per_node) ||
      __builtin_mul_overflow(nodes, per_node, &node_bytes) ||
      __builtin_mul_overflow(edges, kStoreEdgeBytes, &edge_bytes) ||
      __builtin_add_overflow(node_bytes, edge_bytes, &total) || __builtin_add_overflow(total, fixed, &total))
    return std::nullopt;
  return total;
}

// Whether such a store fits the memory this process may count on.
inline bool store_fits_memory(std::uint64_t nodes, std::uint64_t edges, std::uint64_t node_extra = 0,
                              std::uint64_t fixed = 0) {
  const std::optional<std::uint64_t> bytes = store_estimate(nodes, edges, node_extra, fixed);
  return bytes && *bytes <= vko_runtime::memory_budget();
}

// std::bad_alloc unless it fits.
inline void require_store_fits_memory(std::uint64_t nodes, std::uint64_t edges, std::uint64_t node_extra = 0,
                                      std::uint64_t fixed = 0) {
  if (!store_fits_memory(nodes, edges, node_extra, fixed)) throw std::bad_alloc();
}

}  // namespace vko_generators
