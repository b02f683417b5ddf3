// Runs of equal node pairs in a list of rows, found without hashing: the
// rows are bucketed by their first node (a counting sort over dense node
// numbers), each bucket is sorted by the second node, and every run of one
// pair is handed over with its rows in row order. The work stays sequential
// where a hash table of pairs would take one random probe per row.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "classes/key_text_row.hpp"

namespace vko_classes {

struct PairRunEntry {
  std::uint32_t second;  // the pair's second node
  std::uint32_t row;
};

// Calls `run(begin, end)` once per distinct pair of `first_of(i)`,
// `second_of(i)` over rows 0 .. count-1 (node numbers below `node_count`),
// pairs by increasing first then second node; a run's entries name its
// rows in increasing order.
template <class First, class Second, class Run>
void for_each_pair_run(std::size_t count, std::size_t node_count, First&& first_of, Second&& second_of, Run&& run) {
  auto emit_runs = [&](PairRunEntry* begin, PairRunEntry* end) {
    for (PairRunEntry* r = begin; r != end;) {
      PairRunEntry* stop = r + 1;
      while (stop != end && stop->second == r->second) ++stop;
      run(static_cast<const PairRunEntry*>(r), static_cast<const PairRunEntry*>(stop));
      r = stop;
    }
  };
  if (node_count > 4 * count + 1024) {
    // Few rows among many nodes: sorting the rows costs less than walking
    // every node's bucket.
    struct Keyed {
      std::uint32_t first;
      PairRunEntry entry;
    };
    std::vector<Keyed> rows(count);
    for (std::size_t i = 0; i < count; ++i) {
      rows[i] = {static_cast<std::uint32_t>(first_of(i)),
                 {static_cast<std::uint32_t>(second_of(i)), static_cast<std::uint32_t>(i)}};
    }
    std::sort(rows.begin(), rows.end(), [](const Keyed& x, const Keyed& y) {
      if (x.first != y.first) return x.first < y.first;
      return x.entry.second != y.entry.second ? x.entry.second < y.entry.second : x.entry.row < y.entry.row;
    });
    std::vector<PairRunEntry> sorted(count);
    for (std::size_t i = 0; i < count;) {
      std::size_t stop = i;
      for (; stop < count && rows[stop].first == rows[i].first; ++stop) sorted[stop] = rows[stop].entry;
      emit_runs(sorted.data() + i, sorted.data() + stop);
      i = stop;
    }
    return;
  }
  std::vector<std::uint32_t> start(node_count + 1, 0);
  for (std::size_t i = 0; i < count; ++i) ++start[first_of(i) + 1];
  for (std::size_t i = 1; i <= node_count; ++i) start[i] += start[i - 1];
  std::vector<PairRunEntry> sorted(count);
  {
    std::vector<std::uint32_t> at(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < count; ++i) {
      sorted[at[first_of(i)]++] = {static_cast<std::uint32_t>(second_of(i)), static_cast<std::uint32_t>(i)};
    }
  }
  // A bucket holds its rows in row order. Most buckets are a few rows,
  // sorted by insertion on the second node alone, which keeps that order
  // among equal ones (std::sort costs a call and its setup each).
  constexpr std::ptrdiff_t kInsertionSortUpTo = 16;
  for (std::size_t node = 0; node < node_count; ++node) {
    PairRunEntry* begin = sorted.data() + start[node];
    PairRunEntry* end = sorted.data() + start[node + 1];
    if (end - begin > kInsertionSortUpTo) {
      std::sort(begin, end, [](const PairRunEntry& x, const PairRunEntry& y) {
        return x.second != y.second ? x.second < y.second : x.row < y.row;
      });
    } else if (end - begin > 1) {
      for (PairRunEntry* p = begin + 1; p < end; ++p) {
        const PairRunEntry e = *p;
        PairRunEntry* q = p;
        for (; q != begin && e.second < q[-1].second; --q) *q = q[-1];
        *q = e;
      }
    }
    emit_runs(begin, end);
  }
}

// The rows, in order, whose pair falls in a slot of a small table that some
// other row's pair falls in too: every pair met more than once is among
// them, and a batch of mostly distinct pairs leaves few. The table (two bits
// per slot, whether one row and whether two fell there, sixteen slots a row
// so that distinct pairs seldom share one) stays in the cache where the
// grouping's own tables would not. `count` is not 0.
template <class First, class Second>
std::vector<std::uint32_t> rows_sharing_pair_slots(std::size_t count, First&& first_of, Second&& second_of) {
  // Slots are numbered in 32 bits (a batch past 2^28 rows gets fewer slots
  // a row).
  const unsigned bits = std::min(static_cast<unsigned>(std::bit_width(16 * count - 1)), 32u);
  auto slot = [&, bits](std::size_t i) {
    const std::uint64_t pair = (std::uint64_t{first_of(i)} << 32) | std::uint64_t{second_of(i)};
    return static_cast<std::size_t>((pair * 0x9e3779b97f4a7c15ull) >> (64 - bits));
  };
  // Per 64 slots two words side by side: the slots met once, then those met
  // again. Each row's slot is kept for the second pass, which then reads
  // neither the rows nor the hash again.
  std::vector<std::uint64_t> met(2 * ((std::size_t{1} << bits) / 64 + 1), 0);
  std::vector<std::uint32_t> slots(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t s = slot(i);
    slots[i] = static_cast<std::uint32_t>(s);
    const std::uint64_t bit = std::uint64_t{1} << (s % 64);
    std::uint64_t* word = &met[2 * (s / 64)];
    word[1] |= word[0] & bit;
    word[0] |= bit;
  }
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t s = slots[i];
    if (met[2 * (s / 64) + 1] & (std::uint64_t{1} << (s % 64))) out.push_back(static_cast<std::uint32_t>(i));
  }
  return out;
}

// As for_each_pair_run, for the pairs met more than once only. Past 1024
// rows only the rows that may share their pair with another row are walked,
// when they are at most half the batch (renaming most rows would cost more
// than it saves).
template <class First, class Second, class Run>
void for_each_repeated_pair_run(std::size_t count, std::size_t node_count, First&& first_of, Second&& second_of,
                                Run&& run) {
  constexpr std::size_t kSieveFrom = 1024;
  std::vector<std::uint32_t> kept;
  if (count >= kSieveFrom) kept = rows_sharing_pair_slots(count, first_of, second_of);
  if (count < kSieveFrom || kept.size() > count / 2) {
    for_each_pair_run(count, node_count, first_of, second_of, [&](const PairRunEntry* begin, const PairRunEntry* end) {
      if (end - begin > 1) run(begin, end);
    });
    return;
  }
  // The walk numbers the kept rows 0, 1, ...; a run of two or more is named
  // by row again (kept rows stay in row order).
  std::vector<PairRunEntry> renamed;
  for_each_pair_run(
      kept.size(), node_count, [&](std::size_t j) { return first_of(kept[j]); },
      [&](std::size_t j) { return second_of(kept[j]); },
      [&](const PairRunEntry* begin, const PairRunEntry* end) {
        if (end - begin < 2) return;
        renamed.assign(begin, end);
        for (PairRunEntry& e : renamed) e.row = kept[e.row];
        run(static_cast<const PairRunEntry*>(renamed.data()), static_cast<const PairRunEntry*>(renamed.data() + renamed.size()));
      });
}

// Settles the key texts of one run of a pair's rows (as handed over above):
// calls `note(row, first)` for every row in row order, `first` naming the
// row that makes the row's edge. A row without a key text makes its own
// edge, and so does a row whose text no earlier row of the run gave; a row
// repeating an earlier text names the first row that gave it. A short run
// scans its earlier rows (the first equal text met is always its text's
// first row); a longer one looks the texts up in a table.
template <class Note>
void settle_key_text_run(std::span<const KeyTextRow> rows, const PairRunEntry* begin, const PairRunEntry* end,
                         Note&& note) {
  constexpr std::size_t kScanLimit = 16;
  if (static_cast<std::size_t>(end - begin) <= kScanLimit) {
    for (const PairRunEntry* e = begin; e != end; ++e) {
      const KeyTextRow& r = rows[e->row];
      std::uint32_t first = e->row;
      if (r.text) {
        for (const PairRunEntry* p = begin; p != e; ++p) {
          const KeyTextRow& q = rows[p->row];
          if (q.text && q.same_text(r)) {
            first = p->row;
            break;
          }
        }
      }
      note(e->row, first);
    }
    return;
  }
  std::unordered_map<std::string_view, std::uint32_t> seen;
  for (const PairRunEntry* e = begin; e != end; ++e) {
    const KeyTextRow& r = rows[e->row];
    std::uint32_t first = e->row;
    if (r.text) first = seen.try_emplace(std::string_view(r.text, r.size), e->row).first->second;
    note(e->row, first);
  }
}

}  // namespace vko_classes
