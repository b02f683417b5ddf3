// Helpers shared by the traversal .cpp files (not part of the family's
// public interface).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "algorithms/traversal/traversal.hpp"
#include "runtime/cgse/witness.hpp"

namespace vko_algorithms::traversal_detail {

// A sink with the insertion-order policy when witness collection is on for
// the calling thread, else none.
std::optional<vko_cgse::WitnessSink> open_insertion_order_sink();

// Child -> parent for tree edges (parent, child); every child occurs once.
PredecessorMap map_predecessors(KeyPairs pairs);

// The tree edges of one instrumented walk as owned key pairs (room reserved
// for `reserve` of them). `walk(on_edge)` runs the walk, calling on_edge(p, c)
// for each tree edge; each edge feeds the witness decision (key of c, key of
// p) when collection is on, and the witness is published under `algorithm`
// with the store's node and edge counts n and m.
template <class Keys, class Walk>
KeyPairs instrumented_tree_edges(vko_cgse::ReferenceAlgorithm algorithm, std::uint64_t n,
                                 std::uint64_t m, const Keys& keys, std::size_t reserve,
                                 Walk&& walk) {
  std::optional<vko_cgse::WitnessSink> sink = open_insertion_order_sink();
  KeyPairs out;
  out.reserve(reserve);
  walk([&](std::size_t p, std::size_t c) {
    const std::string_view kp = keys(p);
    const std::string_view kc = keys(c);
    if (sink) sink->record_decision(kc, kp);
    out.emplace_back(std::string(kp), std::string(kc));
  });
  cgse_publish(algorithm, n, m, std::move(sink));
  return out;
}

}  // namespace vko_algorithms::traversal_detail
