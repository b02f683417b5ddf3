// A whole batch of new edges laid out at once in a store without edges (the
// constructors' road): the rows are grouped by pair with the counting-sort
// pair runs, and the pair table, the rows and the degrees are then built in
// a pass or two each, where placing edge by edge takes a probe of a growing
// pair table and two row pushes per edge.
#include <algorithm>
#include <limits>
#include <type_traits>

#include "classes/multigraph_storage.hpp"
#include "classes/pair_runs.hpp"

namespace vko_classes::multigraph_storage {

namespace {

using SlotPair = std::pair<SlotIndex, SlotIndex>;

// Per row, until the row is placed: kPairHead for the first row of a pair,
// else the pair's first row. A pair's first row is placed first: its entry
// then turns into the pair's place in the pair table, which its later
// making rows read.
constexpr std::uint32_t kPairHead = std::numeric_limits<std::uint32_t>::max();

}  // namespace

std::optional<std::uint64_t> MgSlabStorage::place_fresh_batch(std::span<const SlotPair> ends) {
  return place_fresh_rows(ends, nullptr, {});
}

std::optional<std::uint64_t> MgSlabStorage::place_fresh_keyed_batch(
    std::span<const KeyTextRow> rows, std::vector<FreshRowPlace>& places,
    const std::function<void(std::uint64_t)>& before_commit) {
  return place_fresh_rows(rows, &places, before_commit);
}

template <class BatchRow>
std::optional<std::uint64_t> MgSlabStorage::place_fresh_rows(std::span<const BatchRow> in,
                                                              std::vector<FreshRowPlace>* places,
                                                              const std::function<void(std::uint64_t)>& before_commit) {
  constexpr bool keyed = std::is_same_v<BatchRow, KeyTextRow>;
  const std::size_t n = in.size();
  const std::size_t slots = slot_names_->size();
  if (edge_count_ != 0 || edge_id_bound_ != 0 || !free_edge_ids_->empty()) return std::nullopt;
  // Rows are numbered in 32 bits, and the last id is never handed out.
  if (n >= std::numeric_limits<EdgeId>::max()) return std::nullopt;
  // A keyed row is 32 bytes, of which the passes below read only the two
  // slots (the key texts are read where a pair's rows are settled: a run of
  // three or more in the grouping, a pair's second row in the row-order
  // pass): they read the pairs' keys, 8 bytes a row, instead.
  std::vector<std::uint64_t> keys;
  if constexpr (keyed) keys.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const SlotIndex a = left_of(in[i]), b = right_of(in[i]);
    if (a >= slots || b >= slots) return std::nullopt;
    if constexpr (keyed) keys[i] = pair_key(a, b);
  }
  // Row i's slots (a keyed row's, the smaller first).
  auto ends_of = [&](std::size_t i) -> SlotPair {
    if constexpr (keyed) {
      return pair_ends(keys[i]);
    } else {
      return in[i];
    }
  };
  if (places) {
    // Every row its own maker until its pair's rows are settled.
    places->clear();
    places->resize(n);
    for (std::size_t i = 0; i < n; ++i) (*places)[i].first = static_cast<std::uint32_t>(i);
  }

  // Grouped by pair: the later rows of each pair met more than once linked
  // to its first row.
  std::vector<std::uint32_t> link(n, kPairHead);
  for_each_repeated_pair_run(
      n, slots,
      [&](std::size_t i) {
        const auto [a, b] = ends_of(i);
        return std::min(a, b);
      },
      [&](std::size_t i) {
        const auto [a, b] = ends_of(i);
        return std::max(a, b);
      },
      [&](const PairRunEntry* begin, const PairRunEntry* end) {
        if constexpr (keyed) {
          // Every row is linked to the pair's first row; a row repeating an
          // earlier key text names that row as its maker. A pair of two rows
          // (the most met) is settled by the row-order pass below, which
          // reads the second row's text in turn.
          if (end - begin == 2) {
            link[begin[1].row] = begin->row;
            return;
          }
          settle_key_text_run(in, begin, end, [&](std::uint32_t row, std::uint32_t first) {
            (*places)[row].first = first;
            if (row != begin->row) link[row] = begin->row;
          });
        } else {
          for (const PairRunEntry* e = begin + 1; e != end; ++e) link[e->row] = begin->row;
        }
      });
  // The pairs, the entries of each slot's row, and the degrees: every
  // making row counts (the second of a pair's two rows is taken off below
  // when it repeats the first's text).
  std::vector<std::uint32_t> row_sizes(slots, 0);
  std::vector<std::uint64_t> degrees(slots, 0);
  std::size_t pair_count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if constexpr (keyed) {
      if ((*places)[i].first != i) continue;
    }
    const auto [a, b] = ends_of(i);
    ++degrees[a];
    ++degrees[b];
    if (link[i] != kPairHead) continue;
    ++pair_count;
    ++row_sizes[a];
    if (a != b) ++row_sizes[b];
  }

  // One pass in row order: ids to the making rows in turn (a repeating
  // row reads its maker's, met earlier); a pair's first row makes its
  // bucket, in the pair table's order; a later making row takes the pair's
  // next key (the counting rule: its key count).
  BucketMap buckets;
  buckets.reserve(pair_count);
  // The pair table is met at random: the bucket where the row kAhead on
  // probes is asked for while this one is placed. A later row of a pair
  // reads its first row's link, then the pair's bucket (a row repeating a
  // key, its maker's place): asked for kAhead and kAhead / 2 on.
  constexpr std::size_t kAhead = 16;
  auto ask_ahead = [&](std::size_t i) __attribute__((always_inline)) {
    if (link[i] != kPairHead) {
      __builtin_prefetch(&link[link[i]]);
      if constexpr (keyed) {
        __builtin_prefetch(&in[link[i]]);
        __builtin_prefetch(&(*places)[link[i]]);
      }
      return;
    }
    const auto [a, b] = ends_of(i);
    prefetch_pair_probe(buckets, pair_key(a, b));
  };
  auto ask_nearer = [&](std::size_t i) __attribute__((always_inline)) {
    // The first row's link names the pair's bucket once that row is placed.
    if (link[i] == kPairHead) return;
    if (const std::uint32_t at = link[link[i]]; at < buckets.size()) __builtin_prefetch(&*(buckets.begin() + at), 1);
  };
  EdgeId next = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) ask_ahead(i + kAhead);
    if (i + kAhead / 2 < n) ask_nearer(i + kAhead / 2);
    EdgeId id = static_cast<EdgeId>(i);
    if constexpr (keyed) {
      FreshRowPlace& p = (*places)[i];
      // The second of a pair's two rows, not settled yet: it repeats the
      // first row's text or makes an edge. (A later row of a longer run left
      // as a maker repeats no earlier row's text, so the test keeps it one.)
      if (p.first == i && link[i] != kPairHead) {
        const KeyTextRow &r = in[i], &first = in[link[i]];
        if (r.text && first.text && first.same_text(r)) {
          p.first = link[i];
          const auto [a, b] = ends_of(i);
          --degrees[a];
          --degrees[b];
        }
      }
      if (p.first != i) {
        p.id = (*places)[p.first].id;
        continue;
      }
      p.id = id = next++;
    }
    if (link[i] == kPairHead) {
      const auto [a, b] = ends_of(i);
      link[i] = static_cast<std::uint32_t>(buckets.size());
      append_absent_pair(buckets, pair_key(a, b), id);
    } else {
      CompactBucket& bucket = (buckets.begin() + link[link[i]]).value();
      bucket.merge(bucket.size(), AttrMap(), id);
    }
  }
  // The row entries, pair by pair in the table's order (which of a pair's
  // two rows is filled first does not change either row); the rows' ends
  // are met at random, asked for kAhead pairs on.
  FlatRows rows;
  rows.add_rows(slots);
  rows.reserve_entries(row_sizes);
  const auto& pairs = buckets.values_container();
  auto ask_row_ends = [&](std::uint64_t key) {
    const auto [a, b] = pair_ends(key);
    prefetch_row_ends(rows[a], rows[b]);
  };
  for (std::size_t j = 0; j < pairs.size(); ++j) {
    if (j + kAhead < pairs.size()) ask_row_ends(pairs[j + kAhead].first);
    const auto [a, b] = pair_ends(pairs[j].first);
    rows.push(a, b);
    if (a != b) rows.push(b, a);
  }
  const std::uint64_t made = keyed ? next : n;
  CopyOnWrite<BucketMap> buckets_part(std::move(buckets));
  CopyOnWrite<FlatRows> rows_part(std::move(rows));
  CopyOnWrite<std::vector<std::uint64_t>> degrees_part(std::move(degrees));
  if (before_commit) before_commit(made);
  // Nothing below allocates.
  buckets_ = std::move(buckets_part);
  rows_ = std::move(rows_part);
  rows_in_bucket_order_ = true;  // every row was laid out pair by pair in the table's order
  slot_degrees_ = std::move(degrees_part);
  edge_count_ = made;
  edge_id_bound_ = static_cast<EdgeId>(made);
  return made;
}

}  // namespace vko_classes::multigraph_storage
