// Hopcroft-Karp maximum-cardinality bipartite matching over index rows.
#include <deque>

#include "algorithms/matching/matching.hpp"

namespace vko_algorithms {

namespace {

constexpr std::size_t kNil = static_cast<std::size_t>(-1);
constexpr std::uint64_t kInf = std::uint64_t{1} << 60;

std::uint64_t next_layer(std::uint64_t d) noexcept { return d >= kInf - 1 ? kInf : d + 1; }

struct HkState {
  const vko_classes::FlatRows& rows;
  std::vector<std::size_t> pair_left;
  std::vector<std::size_t> pair_right;
  std::vector<std::uint64_t> dist;
  std::uint64_t dist_nil = kInf;
};

// The augmenting search from the free left node `root`, depth first in row
// order through layer-by-layer tight edges; dead ends are marked with INF.
// An explicit stack stands for the recursion: each frame is a left node and
// the row position it is trying.
bool hk_dfs(std::size_t root, HkState& s) {
  struct Frame {
    std::size_t u;
    std::size_t pos;
  };
  std::vector<Frame> stack{{root, 0}};
  bool found = false;
  while (!stack.empty()) {
    Frame& f = stack.back();
    const auto row = s.rows[f.u];
    const std::uint64_t next = next_layer(s.dist[f.u]);
    bool descended = false;
    for (; f.pos < row.size(); ++f.pos) {
      const std::size_t v = row[f.pos];
      const std::size_t w = s.pair_right[v];
      if (w == kNil) {
        if (s.dist_nil == next) {
          found = true;
          break;
        }
      } else if (s.dist[w] == next) {
        stack.push_back({w, 0});
        descended = true;
        break;
      }
    }
    if (found) break;
    if (descended) continue;
    // Dead end: the parent frame moves past the entry that led here.
    s.dist[f.u] = kInf;
    stack.pop_back();
    if (!stack.empty()) ++stack.back().pos;
  }
  if (!found) return false;
  for (const Frame& f : stack) {
    const std::size_t v = s.rows[f.u][f.pos];
    s.pair_right[v] = f.u;
    s.pair_left[f.u] = v;
  }
  return true;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> bipartite_hopcroft_karp(const vko_classes::Graph& g,
                                                                         std::span<const std::size_t> left,
                                                                         std::span<const std::size_t> right) {
  const std::size_t n = g.node_count();
  HkState s{g.adjacency(), std::vector<std::size_t>(n, kNil), std::vector<std::size_t>(n, kNil),
            std::vector<std::uint64_t>(n, kInf), kInf};
  std::deque<std::size_t> queue;
  for (;;) {
    queue.clear();
    for (std::size_t u : left) {
      if (s.pair_left[u] == kNil) {
        s.dist[u] = 0;
        queue.push_back(u);
      } else {
        s.dist[u] = kInf;
      }
    }
    if (queue.empty()) break;
    s.dist_nil = kInf;
    while (!queue.empty()) {
      const std::size_t u = queue.front();
      queue.pop_front();
      if (s.dist[u] >= s.dist_nil) continue;
      for (std::size_t v : s.rows[u]) {
        const std::size_t w = s.pair_right[v];
        if (w != kNil) {
          if (s.dist[w] == kInf) {
            s.dist[w] = next_layer(s.dist[u]);
            queue.push_back(w);
          }
        } else if (s.dist_nil == kInf) {
          s.dist_nil = next_layer(s.dist[u]);
        }
      }
    }
    if (s.dist_nil == kInf) break;
    for (std::size_t u : left)
      if (s.pair_left[u] == kNil) hk_dfs(u, s);
  }
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t u : left)
    if (s.pair_left[u] != kNil) out.emplace_back(u, s.pair_left[u]);
  for (std::size_t v : right)
    if (s.pair_right[v] != kNil) out.emplace_back(v, s.pair_right[v]);
  return out;
}

}  // namespace vko_algorithms
