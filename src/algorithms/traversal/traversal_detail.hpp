// Helpers shared by the traversal .cpp files (not part of the family's
// public interface).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/traversal/index_walk.hpp"
#include "algorithms/traversal/traversal.hpp"
#include "runtime/cgse/witness.hpp"

namespace vko_algorithms::traversal_detail {

// A sink with the insertion-order policy when witness collection is on for
// the calling thread, else none.
std::optional<vko_cgse::WitnessSink> open_insertion_order_sink();

// Child -> parent for tree edges (parent, child); every child occurs once.
PredecessorMap map_predecessors(KeyPairs pairs);

// The tree edges of one instrumented walk as (parent, child) index pairs
// (room reserved for `reserve` of them). `walk(on_edge)` runs the walk,
// calling on_edge(p, c) for each tree edge; each edge feeds the witness
// decision (key of c, key of p) when collection is on, and the witness is
// published under `algorithm` with the store's node and edge counts n and m.
template <class Keys, class Walk>
std::vector<std::pair<std::size_t, std::size_t>> instrumented_tree_indices(
    vko_cgse::ReferenceAlgorithm algorithm, std::uint64_t n, std::uint64_t m, const Keys& keys,
    std::size_t reserve, Walk&& walk) {
  std::optional<vko_cgse::WitnessSink> sink = open_insertion_order_sink();
  std::vector<std::pair<std::size_t, std::size_t>> out;
  out.reserve(reserve);
  walk([&](std::size_t p, std::size_t c) {
    if (sink) sink->record_decision(keys(c), keys(p));
    out.emplace_back(p, c);
  });
  cgse_publish(algorithm, n, m, std::move(sink));
  return out;
}

// The same walk, its edges as owned key pairs.
template <class Keys, class Walk>
KeyPairs instrumented_tree_edges(vko_cgse::ReferenceAlgorithm algorithm, std::uint64_t n,
                                 std::uint64_t m, const Keys& keys, std::size_t reserve,
                                 Walk&& walk) {
  return index_walk::key_pairs(
      instrumented_tree_indices(algorithm, n, m, keys, reserve, std::forward<Walk>(walk)), keys);
}

}  // namespace vko_algorithms::traversal_detail
