// MultiGraph storage: one row rearranged for a saved or requested order.
// Included only where rows are reordered.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vko_classes::multigraph_storage {

// Rearranges `row` where it lies: first the entries that `each_wanted(take)`
// names by calling take(slot) (slots not in the row and repeats are passed
// over), in that order, then the other entries in their order. `mark` has a
// zero for every slot on entry, and has again on return; `fresh` is scratch.
template <class EachWanted>
void reorder_row_by_marks(std::span<std::uint32_t> row, EachWanted&& each_wanted, std::vector<std::uint32_t>& mark,
                          std::vector<std::uint32_t>& fresh) {
  fresh.clear();
  fresh.reserve(row.size());
  // mark[t] = 1 + index of t in the row being rearranged, 0 otherwise.
  for (std::size_t i = 0; i < row.size(); ++i) mark[row[i]] = static_cast<std::uint32_t>(i + 1);
  const auto take = [&](auto t) {
    if (mark[t] == 0) return;
    fresh.push_back(t);
    mark[t] = 0;
  };
  each_wanted(take);
  for (const auto t : row) take(t);
  // Rows list each neighbour once, so `fresh` holds every entry again.
  std::copy(fresh.begin(), fresh.end(), row.begin());
}

}  // namespace vko_classes::multigraph_storage
