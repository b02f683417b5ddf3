// Square clustering (the pairwise kernel and the stamp-array kernel) and
// generalized degree: neighbourhood counts through byte flags or stamps set
// on one node's row and read from its neighbours' rows.
#include <algorithm>
#include <limits>

#include "algorithms/clustering/degree_structure.hpp"

namespace vko_algorithms {

using vko_classes::FlatRows;
using vko_classes::NodeIndex;
using Row = vko_classes::RowView;

namespace {
Row row_or_empty(const FlatRows& rows, std::size_t i) { return i < rows.size() ? rows[i] : Row{}; }
// Clamps at zero because a self-loop can push degm above a row's length: with edges u-v, u-w, v-w
// and a loop on w, q counts w as shared and flag[w] counts it again, so degm is 3 against v's 2
// entries.
std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
}  // namespace

// For each pair (v, w) from u's row, q counts the nodes other than u found in both rows; potential
// gets q plus what either row has left beyond degm. On a 4-cycle the one pair has q 1 and degm 2,
// giving 1 / 1.
std::vector<double> square_clustering(const vko_classes::Graph& g) {
  const std::size_t n = g.node_map().size();
  const FlatRows& rows = g.adjacency();
  std::vector<double> out(n, 0.0);
  std::vector<std::uint8_t> flag(n, 0);
  for (std::size_t u = 0; u < n; ++u) {
    const Row row = row_or_empty(rows, u);
    if (row.size() < 2) continue;
    std::uint64_t squares = 0, potential = 0;
    for (std::size_t a = 0; a < row.size(); ++a) {
      const std::uint32_t v = row[a];
      const Row row_v = row_or_empty(rows, v);
      for (const std::uint32_t x : row_v) flag[x] = 1;
      for (std::size_t b = a + 1; b < row.size(); ++b) {
        const std::uint32_t w = row[b];
        const Row row_w = row_or_empty(rows, w);
        std::uint64_t q = 0;
        for (const std::uint32_t x : row_w) q += (x != u) & flag[x];
        const std::uint64_t degm = q + 1 + flag[w];
        potential += q + sat_sub(row_w.size(), degm) + sat_sub(row_v.size(), degm);
        squares += q;
      }
      // Undoes only what v's row set, so flag is all zero again before the next v without touching
      // n entries.
      for (const std::uint32_t x : row_v) flag[x] = 0;
    }
    if (potential != 0) out[u] = static_cast<double>(squares) / static_cast<double>(potential);
  }
  return out;
}

std::vector<SquarePair> square_clustering_pairs_for(const vko_classes::Graph& g, std::span<const NodeIndex> targets) {
  const std::size_t n = g.node_map().size();
  std::vector<SquarePair> out;
  if (n == 0) return out;
  out.reserve(targets.size());
  const FlatRows& rows = g.adjacency();
  const std::vector<std::uint8_t>& loops = g.self_loop_flags();
  // Marks take odd stamps, seen entries even ones; fresh stamps per target
  // stand for clearing both arrays.
  std::vector<std::uint32_t> mark(n, 0), seen(n, 0);
  std::uint32_t stamp = 0;
  for (const NodeIndex u : targets) {
    const std::uint64_t d = node_degree(rows, loops, u, DegreeRule::kReduced);
    if (d <= 1) {
      out.push_back({0, 0});
      continue;
    }
    // The stamp is even here and grows by 2 per target; restarting before it wraps keeps old
    // entries from matching a new stamp. Zero never matches, as the first stamp used is 1.
    if (stamp > std::numeric_limits<std::uint32_t>::max() - 2) {
      std::fill(mark.begin(), mark.end(), 0U);
      std::fill(seen.begin(), seen.end(), 0U);
      stamp = 0;
    }
    const std::uint32_t e = stamp + 1;
    const Row row = row_or_empty(rows, u);
    for (const std::uint32_t x : row)
      if (x != u) mark[x] = e;
    std::uint64_t s1 = 0, t = 0, q = 0;
    for (const std::uint32_t w : row) {
      if (w == u) continue;
      std::uint64_t h = 0;
      for (const std::uint32_t y : row_or_empty(rows, w)) h += (y != w) & (mark[y] == e);
      s1 += node_degree(rows, loops, w, DegreeRule::kReduced) * (d - 1);
      t += h;
      // With h at 0 the unsigned h - 1 wraps, but the product is still 0.
      q += h * (h - 1);
    }
    stamp += 2;
    const std::uint32_t c = stamp;
    for (const std::uint32_t w : row) {
      if (w == u) continue;
      for (const std::uint32_t x : row_or_empty(rows, w)) {
        // Neighbours of u were already counted through h, so only nodes two steps away pass, and
        // seen admits each of them once however many w lead to it.
        if (x == w || x == u || mark[x] == e || seen[x] == c) continue;
        seen[x] = c;
        std::uint64_t m = 0;
        for (const std::uint32_t y : row_or_empty(rows, x)) m += (y != x) & (mark[y] == e);
        q += m * (m - 1);
      }
    }
    const std::uint64_t squares = q / 2;
    // Closed form of the sum over neighbour pairs: each w sits in d - 1 pairs, each pair loses 2
    // for u itself, t holds every edge between neighbours twice, and squares come off once. On a
    // 4-cycle that is 4 - (2 + 0 + 1) = 1.
    out.push_back({squares, static_cast<std::int64_t>(s1 - (d * (d - 1) + t + squares))});
  }
  return out;
}

std::vector<SquarePair> square_clustering_pairs(const vko_classes::Graph& g) {
  std::vector<NodeIndex> all(g.node_map().size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<NodeIndex>(i);
  return square_clustering_pairs_for(g, all);
}

// An absent or out-of-range target leaves its out[k] empty, so results stay aligned with targets.
// In a triangle each node gets the single pair (1, 2): two neighbours, each sharing one node with
// it.
std::vector<TriangleCounts> generalized_degree_for(const vko_classes::Graph& g,
                                                   std::span<const std::optional<NodeIndex>> targets) {
  const std::size_t n = g.node_map().size();
  const FlatRows& rows = g.adjacency();
  std::vector<TriangleCounts> out(targets.size());
  std::vector<std::uint8_t> flag(n, 0);
  std::vector<std::uint64_t> count;
  for (std::size_t k = 0; k < targets.size(); ++k) {
    if (!targets[k] || *targets[k] >= n) continue;
    const std::size_t u = *targets[k];
    const Row row = row_or_empty(rows, u);
    if (row.empty()) continue;
    for (const std::uint32_t x : row) flag[x] = 1;
    // With no duplicates in a row, t is at most row.size(), hence the extra slot.
    count.assign(row.size() + 1, 0);
    for (const std::uint32_t v : row) {
      std::uint64_t t = 0;
      for (const std::uint32_t x : row_or_empty(rows, v)) t += (x != u) & flag[x];
      ++count[t];
    }
    for (const std::uint32_t x : row) flag[x] = 0;
    for (std::uint64_t t = 0; t < count.size(); ++t)
      if (count[t] != 0) out[k].emplace_back(t, count[t]);
  }
  return out;
}

}  // namespace vko_algorithms
