#include "python/classes/pair_groups.hpp"

#include <numeric>
#include <string_view>
#include <unordered_map>

#include "classes/pair_runs.hpp"

namespace _vko {

namespace {

// A run of rows of one pair holding more keyed rows than this looks keys up
// in a table instead of scanning the earlier ones.
constexpr std::size_t kScanLimit = 16;

using Entry = vko_classes::PairRunEntry;

std::string_view text_of(const PairGroupRow& r) { return {r.text, r.size}; }

// Fills `out` for the rows of one pair, given in row order. A pair met once
// keeps what the rows start with (its own first, ordinal 0): most pairs are,
// and their rows are then not visited out of order.
void settle_run(std::span<const PairGroupRow> rows, const Entry* begin, const Entry* end, PairGroups& out) {
  std::uint32_t fresh = 0;
  const auto count = static_cast<std::size_t>(end - begin);
  if (count == 1) return;
  if (count <= kScanLimit) {
    for (const Entry* e = begin; e != end; ++e) {
      const PairGroupRow& r = rows[e->row];
      std::uint32_t first = e->row;
      if (r.text) {
        for (const Entry* p = begin; p != e; ++p) {
          const PairGroupRow& q = rows[p->row];
          if (q.text && out.first[p->row] == p->row && q.same_text(r)) {
            first = p->row;
            break;
          }
        }
      }
      out.first[e->row] = first;
      if (first == e->row) out.ordinal[e->row] = fresh++;
    }
    return;
  }
  std::unordered_map<std::string_view, std::uint32_t> seen;
  for (const Entry* e = begin; e != end; ++e) {
    const PairGroupRow& r = rows[e->row];
    std::uint32_t first = e->row;
    if (r.text) first = seen.try_emplace(text_of(r), e->row).first->second;
    out.first[e->row] = first;
    if (first == e->row) out.ordinal[e->row] = fresh++;
  }
}

}  // namespace

PairGroups group_pair_rows(std::span<const PairGroupRow> rows, std::size_t node_count) {
  PairGroups out;
  out.first.resize(rows.size());
  std::iota(out.first.begin(), out.first.end(), std::uint32_t{0});
  out.ordinal.assign(rows.size(), 0);
  vko_classes::for_each_repeated_pair_run(
      rows.size(), node_count, [&](std::size_t i) { return rows[i].a; }, [&](std::size_t i) { return rows[i].b; },
      [&](const Entry* begin, const Entry* end) { settle_run(rows, begin, end, out); });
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
