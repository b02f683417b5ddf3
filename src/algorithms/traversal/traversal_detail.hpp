// Helpers shared by the traversal .cpp files (not part of the family's
// public interface).
#pragma once

#include <optional>

#include "algorithms/traversal/traversal.hpp"
#include "runtime/cgse/witness.hpp"

namespace vko_algorithms::traversal_detail {

// A sink with the insertion-order policy when witness collection is on for
// the calling thread, else none.
std::optional<vko_cgse::WitnessSink> open_insertion_order_sink();

// Child -> parent for tree edges (parent, child); every child occurs once.
PredecessorMap map_predecessors(KeyPairs pairs);

}  // namespace vko_algorithms::traversal_detail
