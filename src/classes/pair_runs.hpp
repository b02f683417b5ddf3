// Runs of equal node pairs in a list of rows, found without hashing: the
// rows are bucketed by their first node (a counting sort over dense node
// numbers), each bucket is sorted by the second node, and every run of one
// pair is handed over with its rows in row order. The work stays sequential
// where a hash table of pairs would take one random probe per row.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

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
  for (std::size_t node = 0; node < node_count; ++node) {
    PairRunEntry* begin = sorted.data() + start[node];
    PairRunEntry* end = sorted.data() + start[node + 1];
    if (end - begin > 1) {
      std::sort(begin, end, [](const PairRunEntry& x, const PairRunEntry& y) {
        return x.second != y.second ? x.second < y.second : x.row < y.row;
      });
    }
    emit_runs(begin, end);
  }
}

}  // namespace vko_classes
