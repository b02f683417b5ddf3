// Rows of a staged edge batch grouped by node pair, for the constructor
// stages of the multigraph classes: which row first names each (pair, key)
// and, for the rows that make a new edge, how many new edges of their pair
// come before them. Rows are bucketed by their first node number (a counting
// sort over dense numbers) and each bucket is sorted by the second number, so
// the work stays sequential instead of one probe of a large hash table per
// row. Keys are compared by their UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "classes/key_text_row.hpp"

namespace _vko {

// Node numbers of the pair: (source, target) for a directed class, smaller
// first for an undirected one.
using PairGroupRow = vko_classes::KeyTextRow;

struct PairGroups {
  // Per row: the first row of its (pair, key), the row itself for a row
  // without a key or the first row of a key.
  std::vector<std::uint32_t> first;
  // Per row that is its own first: the number of such rows of its pair
  // before it (the next key of the counting rule), so 0 for a row whose pair
  // is met once; 0 for the others too.
  std::vector<std::uint32_t> ordinal;
};

// Groups `rows` (node numbers below `node_count`; at most 2^32 - 1 rows).
PairGroups group_pair_rows(std::span<const PairGroupRow> rows, std::size_t node_count);

}  // namespace _vko

namespace _vko {

// Pairs of node slots met again within one batch, found after its walk: for
// each pair (a, b) of slots below `n`, in order, whether an earlier pair was
// the same (a, b). Grouped by the same run walk as above, so the tables stay
// about the size of the batch where a hash set probed per row would miss the
// cache on every row.
std::vector<bool> pairs_met_before(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
                                   std::size_t n);

}  // namespace _vko
