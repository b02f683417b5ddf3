// Rows put in the order that rebuilding a store by the copy walk leaves them.
// The walk visits the nodes in order and enters each edge from the pass of its
// earlier endpoint, so a node's row lists first its earlier neighbours, in
// the order of their passes, then its own other entries (later neighbours, a
// self-loop) in their present order. Copies of Graph and MultiGraph stores
// transpose their rows into this order in one pass, into fresh rows
// (FlatRows::in_copy_walk_order), MultiGraph stores while their slots are
// their nodes' positions. order_row_for_copy_walk still rearranges a row
// where it lies, with a sort: for MultiGraph stores after node removals,
// for MultiGraph::reorder_rows_for_pz_copy_walk on a store's own rows, and
// for rows the one-pass transposition refuses.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>

#include "classes/copy_on_write.hpp"
#include "classes/store_common.hpp"

namespace vko_classes {

// Rearranges `row` so: the entries whose `rank` (their node's place in the
// walk) is below `own` first, in ascending rank, then the others in their
// present order. `row` is a vector or a span of one; `scratch` is reused
// across rows. Returns whether the row's order changed.
template <class Row, class Scratch, class Rank>
bool order_row_for_copy_walk(Row&& row, std::uint64_t own, Rank rank, Scratch& scratch) {
  if (scratch.size() < row.size()) scratch.resize(row.size());
  // Split without branches (the two sides interleave at random): every entry
  // is written to both places, and only one of them advances. An earlier
  // neighbour met after a later entry means the row moves.
  std::size_t w = 0;
  std::size_t l = 0;
  bool moved = false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const auto v = row[i];
    const bool low = rank(v) < own;
    row[w] = v;
    scratch[l] = v;
    moved |= low & (l != 0);
    w += low;
    l += !low;
  }
  const auto lows = row.begin() + static_cast<std::ptrdiff_t>(w);
  // The later entries go back behind the earlier ones (the split wrote over them).
  std::copy(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(l), lows);
  const auto by_rank = [&](auto a, auto b) { return rank(a) < rank(b); };
  if (!moved && std::is_sorted(row.begin(), lows, by_rank)) return false;
  std::sort(row.begin(), lows, by_rank);
  return true;
}

// Whether `row` is in the order order_row_for_copy_walk gives it already:
// the entries whose `rank` is below `own` ascending, and before every other.
// A store whose rows all are needs no rearranging for a copy (a copy of a
// copy, rows built in walk order).
template <class Row, class Rank>
bool row_in_copy_walk_order(const Row& row, std::uint64_t own, Rank rank) noexcept {
  std::uint64_t last = 0;
  bool later_seen = false;
  for (const auto v : row) {
    const std::uint64_t r = rank(v);
    if (r >= own) {
      later_seen = true;
    } else if (later_seen || r < last) {
      return false;
    } else {
      last = r;
    }
  }
  return true;
}

// Rows put in copy-walk order for a copy, kept for the next copy of the
// unchanged store: from the second copy at one revision on, so a store
// copied once and then edited keeps no rows that only one copy uses. A
// saturated revision tells no two states apart and serves nothing. Row
// order changes that leave the revision as it was must drop them.
template <class Rows>
class KeptWalkRows {
 public:
  // The rows kept for a copy at `revision`.
  std::optional<CopyOnWrite<Rows>> at(std::uint64_t revision) const {
    return cache_.read([&](const Entry& e) -> std::optional<CopyOnWrite<Rows>> {
      if (e.revision != revision || revision == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
      return e.rows;
    });
  }
  // A copy at `revision` was given `rows` (not the store's own).
  void note(std::uint64_t revision, const CopyOnWrite<Rows>& rows) const {
    cache_.write([&](std::optional<Entry>& slot) {
      const bool seen = slot && slot->revision == revision;
      slot = Entry{revision, seen ? std::optional(rows) : std::nullopt};
    });
  }
  void drop() const {
    if (cache_.has_entry()) cache_.clear();
  }

 private:
  struct Entry {
    std::uint64_t revision = 0;
    std::optional<CopyOnWrite<Rows>> rows;  // none after the revision's first copy
  };
  RevisionCache<Entry> cache_;
};

}  // namespace vko_classes
