// MultiGraph storage: one row rearranged for a saved or requested order.
// Included only where rows are reordered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vko_classes::multigraph_storage {

// Fills `fresh` with the entries of `old` that `each_wanted(take)` names by
// calling take(slot) (slots not in the row and repeats are passed over), in
// that order, then the other entries of `old` in their order. `mark` has a
// zero for every slot on entry, and has again on return.
template <class Row, class EachWanted>
void reorder_row_by_marks(const Row& old, EachWanted&& each_wanted, std::vector<std::uint32_t>& mark, Row& fresh) {
  fresh.clear();
  fresh.reserve(old.size());
  // mark[t] = 1 + index of t in the row being rearranged, 0 otherwise.
  for (std::size_t i = 0; i < old.size(); ++i) mark[old[i]] = static_cast<std::uint32_t>(i + 1);
  const auto take = [&](auto t) {
    if (mark[t] == 0) return;
    fresh.push_back(t);
    mark[t] = 0;
  };
  each_wanted(take);
  for (const auto t : old) take(t);
}

}  // namespace vko_classes::multigraph_storage
