#include "python/classes/pair_groups.hpp"

#include <numeric>

#include "classes/pair_runs.hpp"

namespace _vko {

namespace {

using Entry = vko_classes::PairRunEntry;

}  // namespace

PairGroups group_pair_rows(std::span<const PairGroupRow> rows, std::size_t node_count) {
  PairGroups out;
  out.first.resize(rows.size());
  std::iota(out.first.begin(), out.first.end(), std::uint32_t{0});
  out.ordinal.assign(rows.size(), 0);
  // Only pairs met more than once are visited: a pair met once keeps what
  // its row starts with (its own first, ordinal 0), and most pairs are.
  vko_classes::for_each_repeated_pair_run(
      rows.size(), node_count, [&](std::size_t i) { return rows[i].a; }, [&](std::size_t i) { return rows[i].b; },
      [&](const Entry* begin, const Entry* end) {
        std::uint32_t fresh = 0;
        vko_classes::settle_key_text_run(rows, begin, end, [&](std::uint32_t row, std::uint32_t first) {
          out.first[row] = first;
          if (first == row) out.ordinal[row] = fresh++;
        });
      });
  return out;
}

std::vector<bool> pairs_met_before(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
                                   std::size_t n) {
  std::vector<bool> before(pairs.size(), false);
  vko_classes::for_each_pair_run(
      pairs.size(), n, [&](std::size_t i) { return pairs[i].first; }, [&](std::size_t i) { return pairs[i].second; },
      [&](const Entry* begin, const Entry* end) {
        // A run names its rows in row order: all but the first repeat it.
        for (const Entry* e = begin + 1; e < end; ++e) before[e->row] = true;
      });
  return before;
}

}  // namespace _vko
