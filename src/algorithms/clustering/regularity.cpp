// Distance regularity, intersection arrays and strong regularity: one
// breadth-first search per source checked against the counts every earlier
// source fixed, and one flag pass per node for common neighbours.
#include <algorithm>
#include <limits>

#include "algorithms/clustering/degree_structure.hpp"

namespace vko_algorithms {

using vko_classes::FlatRows;
using Row = vko_classes::RowView;

namespace {

Row row_or_empty(const FlatRows& rows, std::size_t i) { return i < rows.size() ? rows[i] : Row{}; }

// Stands for both an unreached distance and an unfixed count; real distances and counts stay far
// below it.
constexpr std::uint64_t kUnset = std::numeric_limits<std::uint64_t>::max();

// Sets list[at] to `value` when unset; false when it holds another value.
bool agree(std::vector<std::uint64_t>& list, std::uint64_t at, std::uint64_t value) {
  if (list.size() <= at) list.resize(at + 1, kUnset);
  if (list[at] == kUnset) list[at] = value;
  return list[at] == value;
}

}  // namespace

// On a 4-cycle every source sees distances 0, 1, 1, 2, which gives b = (2, 1, 0) and c = (0, 1,
// 2). The lists carry over from source to source, so a later source must reproduce the counts
// already fixed.
std::optional<IntersectionArray> global_parameters(const vko_classes::Graph& g) {
  const std::size_t n = g.node_map().size();
  IntersectionArray out;
  if (n == 0) return out;
  const FlatRows& rows = g.adjacency();
  std::vector<std::uint64_t> dist(n);
  std::vector<std::uint32_t> queue;
  queue.reserve(n);
  for (std::size_t s = 0; s < n; ++s) {
    std::fill(dist.begin(), dist.end(), kUnset);
    dist[s] = 0;
    queue.assign(1, static_cast<std::uint32_t>(s));
    // The queue grows while it is read, so the loop goes by index and tests the size afresh.
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::uint32_t x = queue[head];
      for (const std::uint32_t y : row_or_empty(rows, x)) {
        if (dist[y] != kUnset) continue;
        dist[y] = dist[x] + 1;
        queue.push_back(y);
      }
    }
    // Each reached node is queued once, so a short queue means a disconnected graph. Past this
    // test every distance is set.
    if (queue.size() < n) return std::nullopt;
    for (std::size_t h = 0; h < n; ++h) {
      const std::uint64_t l = dist[h];
      std::uint64_t up = 0, down = 0;
      for (const std::uint32_t y : row_or_empty(rows, h)) {
        up += dist[y] == l + 1;
        // The l > 0 test matters: at l = 0, l - 1 would wrap around to kUnset.
        down += l > 0 && dist[y] == l - 1;
      }
      if (!agree(out.b, l, up)) return std::nullopt;
      if (l > 0 && !agree(out.c, l, down)) return std::nullopt;
    }
  }
  // Distance 0 is never the far end of an edge down.
  out.c.resize(out.b.size(), kUnset);
  // agree never sees c at index 0, so the slot still holds kUnset; with a single node the resize
  // above is what creates it.
  out.c[0] = 0;
  return out;
}

bool is_distance_regular(const vko_classes::Graph& g) {
  return g.node_map().size() != 0 && global_parameters(g).has_value();
}

bool is_strongly_regular(const vko_classes::Graph& g) {
  const std::size_t n = g.node_map().size();
  if (n < 2) return true;
  const FlatRows& rows = g.adjacency();
  const std::uint64_t len0 = row_or_empty(rows, 0).size();
  for (std::size_t i = 1; i < n; ++i)
    if (row_or_empty(rows, i).size() != len0) return false;
  std::vector<std::uint8_t> flag(n, 0);
  // The one common-neighbour count for adjacent pairs and for non-adjacent pairs, fixed by the
  // first pair of each kind. A 5-cycle gives 0 and 1; in a complete graph mu stays unset and
  // constrains nothing.
  std::uint64_t lambda = kUnset, mu = kUnset;
  for (std::size_t v = 0; v < n; ++v) {
    const Row row = row_or_empty(rows, v);
    for (const std::uint32_t x : row) flag[x] = 1;
    bool ok = true;
    // The common count is symmetric, so pairs with k > v suffice.
    for (std::size_t k = v + 1; k < n && ok; ++k) {
      std::uint64_t common = 0;
      for (const std::uint32_t x : row_or_empty(rows, k)) common += flag[x];
      std::uint64_t& slot = flag[k] ? lambda : mu;
      if (slot == kUnset) slot = common;
      ok = slot == common;
    }
    for (const std::uint32_t x : row) flag[x] = 0;
    if (!ok) return false;
  }
  return true;
}

}  // namespace vko_algorithms
