// Pairs of node slots met again within one batch, found after its walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace _vko {

// For each pair (a, b) of slots below `n`, in order: whether an earlier pair
// was the same (a, b). The pairs are grouped by `a` (a counting sort that
// keeps their order) and each group's `b`s marked in one array, so every
// table is about the size of the batch and read almost in order, where a
// hash set probed per row would miss the cache on every row.
std::vector<bool> pairs_met_before(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
                                   std::size_t n);

}  // namespace _vko
