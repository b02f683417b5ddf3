#include "python/classes/pair_groups.hpp"

#include <cstring>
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

// Fills `out` for the rows of one pair, given in row order.
void settle_run(std::span<const PairGroupRow> rows, const Entry* begin, const Entry* end, PairGroups& out) {
  std::uint32_t fresh = 0;
  const auto count = static_cast<std::size_t>(end - begin);
  if (count <= kScanLimit) {
    for (const Entry* e = begin; e != end; ++e) {
      const PairGroupRow& r = rows[e->row];
      std::uint32_t first = e->row;
      if (r.text) {
        for (const Entry* p = begin; p != e; ++p) {
          const PairGroupRow& q = rows[p->row];
          if (q.text && out.first[p->row] == p->row && q.size == r.size &&
              std::memcmp(q.text, r.text, r.size) == 0) {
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
  out.ordinal.resize(rows.size());
  vko_classes::for_each_pair_run(
      rows.size(), node_count, [&](std::size_t i) { return rows[i].a; }, [&](std::size_t i) { return rows[i].b; },
      [&](const Entry* begin, const Entry* end) { settle_run(rows, begin, end, out); });
  return out;
}

}  // namespace _vko
