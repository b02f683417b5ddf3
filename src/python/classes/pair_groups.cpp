#include "python/classes/pair_groups.hpp"

#include <bit>
#include <cstring>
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

bool same_text(const PairGroupRow& q, const PairGroupRow& r) {
  constexpr std::size_t kHead = sizeof r.head;
  if (q.size != r.size || q.head != r.head) return false;
  return r.size <= kHead || std::memcmp(q.text + kHead, r.text + kHead, r.size - kHead) == 0;
}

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
          if (q.text && out.first[p->row] == p->row && same_text(q, r)) {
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

// Below this many rows every row is grouped; past it only the rows that may
// share their pair with another row, when they are at most half the batch.
constexpr std::size_t kSieveFrom = 1024;

// The rows, in order, whose pair falls in a slot of a small table that some
// other row's pair falls in too: every pair met more than once is among
// them, and a batch of mostly distinct pairs leaves few. The table (two bits
// per slot, whether one row and whether two fell there, sixteen slots a row
// so that distinct pairs seldom share one) stays in the cache where the
// grouping's own tables would not.
std::vector<std::uint32_t> rows_sharing_slots(std::span<const PairGroupRow> rows) {
  const unsigned bits = static_cast<unsigned>(std::bit_width(16 * rows.size() - 1));
  auto slot = [bits](const PairGroupRow& r) {
    const std::uint64_t pair = (std::uint64_t{r.a} << 32) | r.b;
    return static_cast<std::size_t>((pair * 0x9e3779b97f4a7c15ull) >> (64 - bits));
  };
  // Per 64 slots two words side by side: the slots met once, then those met
  // again.
  std::vector<std::uint64_t> met(2 * ((std::size_t{1} << bits) / 64 + 1), 0);
  for (const PairGroupRow& r : rows) {
    const std::size_t s = slot(r);
    const std::uint64_t bit = std::uint64_t{1} << (s % 64);
    std::uint64_t* word = &met[2 * (s / 64)];
    word[1] |= word[0] & bit;
    word[0] |= bit;
  }
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::size_t s = slot(rows[i]);
    if (met[2 * (s / 64) + 1] & (std::uint64_t{1} << (s % 64))) out.push_back(static_cast<std::uint32_t>(i));
  }
  return out;
}

}  // namespace

PairGroups group_pair_rows(std::span<const PairGroupRow> rows, std::size_t node_count) {
  PairGroups out;
  out.first.resize(rows.size());
  std::iota(out.first.begin(), out.first.end(), std::uint32_t{0});
  out.ordinal.assign(rows.size(), 0);
  std::vector<std::uint32_t> kept;
  if (rows.size() >= kSieveFrom) kept = rows_sharing_slots(rows);
  // A small batch, or one whose pairs mostly repeat (few nodes), walks every
  // row: renaming most rows would cost more than it saves.
  if (rows.size() < kSieveFrom || kept.size() > rows.size() / 2) {
    vko_classes::for_each_pair_run(
        rows.size(), node_count, [&](std::size_t i) { return rows[i].a; }, [&](std::size_t i) { return rows[i].b; },
        [&](const Entry* begin, const Entry* end) { settle_run(rows, begin, end, out); });
    return out;
  }
  // The walk numbers the kept rows 0, 1, ...; a run of two or more is named
  // by row again (kept rows stay in row order) before it is settled.
  std::vector<Entry> run;
  vko_classes::for_each_pair_run(
      kept.size(), node_count, [&](std::size_t j) { return rows[kept[j]].a; },
      [&](std::size_t j) { return rows[kept[j]].b; },
      [&](const Entry* begin, const Entry* end) {
        if (end - begin < 2) return;
        run.assign(begin, end);
        for (Entry& e : run) e.row = kept[e.row];
        settle_run(rows, run.data(), run.data() + run.size(), out);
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
