#include "python/classes/pair_groups.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace _vko {

namespace {

// A run of rows of one pair holding more keyed rows than this looks keys up
// in a table instead of scanning the earlier ones.
constexpr std::size_t kScanLimit = 16;

struct Entry {
  std::uint32_t b;
  std::uint32_t row;
};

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
  const std::size_t n = rows.size();
  out.first.resize(n);
  out.ordinal.resize(n);
  // Bucket starts by first node number, then the rows scattered into their
  // buckets in row order.
  std::vector<std::uint32_t> start(node_count + 1, 0);
  for (const PairGroupRow& r : rows) ++start[r.a + 1];
  for (std::size_t i = 1; i <= node_count; ++i) start[i] += start[i - 1];
  std::vector<Entry> sorted(n);
  {
    std::vector<std::uint32_t> at(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < n; ++i) sorted[at[rows[i].a]++] = {rows[i].b, static_cast<std::uint32_t>(i)};
  }
  for (std::size_t node = 0; node < node_count; ++node) {
    Entry* begin = sorted.data() + start[node];
    Entry* end = sorted.data() + start[node + 1];
    if (end - begin > 1) {
      std::sort(begin, end, [](const Entry& x, const Entry& y) { return x.b != y.b ? x.b < y.b : x.row < y.row; });
    }
    for (Entry* run = begin; run != end;) {
      Entry* stop = run + 1;
      while (stop != end && stop->b == run->b) ++stop;
      settle_run(rows, run, stop, out);
      run = stop;
    }
  }
  return out;
}

}  // namespace _vko
