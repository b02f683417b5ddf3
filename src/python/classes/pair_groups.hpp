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
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace _vko {

struct PairGroupRow {
  std::uint32_t a = 0;  // node numbers of the pair: (source, target) for a directed
  std::uint32_t b = 0;  // class, smaller first for an undirected one
  const char* text = nullptr;  // the key's text; null for a row without a key
  std::size_t size = 0;
  // The text's first bytes in one word (zeros past its end): two keys of at
  // most 8 bytes compare here, without reading their texts again after the whole batch.
  std::uint64_t head = 0;

  void set_text(const char* t, std::size_t n) noexcept {
    text = t;
    size = n;
    // A fixed-size copy where the text is long enough (no call); a short
    // one packed byte by byte in registers (bytes stored one by one and read
    // back as a word would stall the read). Heads are only compared, and
    // only between texts of one length, so either packing serves.
    if (n >= sizeof head) {
      std::memcpy(&head, t, sizeof head);
      return;
    }
    std::uint64_t packed = 0;
    for (std::size_t i = 0; i < n; ++i) packed |= std::uint64_t{static_cast<unsigned char>(t[i])} << (8 * i);
    head = packed;
  }
};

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
