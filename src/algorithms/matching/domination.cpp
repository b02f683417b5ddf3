// Dominating sets (greedy, test, connected) and the pricing vertex cover.
//
// Both greedy searches take the candidate of greatest gain, ties to the
// earliest in their own order. Gains only fall as the search goes on, so a
// max-heap of (gain, order) entries, re-checked against the current gain when
// popped, finds that candidate without rescanning: an entry whose gain still
// holds is the first of the greatest (every other entry's stored gain is at
// least its current one), and a stale one goes back with its current gain.
#include <algorithm>
#include <queue>

#include "algorithms/rows/kernel_helpers.hpp"
#include "algorithms/matching/matching.hpp"
#include "algorithms/shortest_paths/weight_rows.hpp"

namespace vko_algorithms {

using vko_classes::Graph;
using vko_classes::NodeIndex;

namespace {

// (gain, order, node): greatest gain first, then lowest order.
struct GainEntry {
  std::uint64_t gain;
  std::uint64_t order;
  NodeIndex node;
  bool operator<(const GainEntry& o) const noexcept {
    return gain != o.gain ? gain < o.gain : order > o.order;
  }
};

// Pops the first candidate of greatest current gain; `current(node)` is its
// gain now, or none when it is no longer a candidate. None when no candidate
// of positive gain is left.
template <class Current>
std::optional<NodeIndex> pop_best(std::priority_queue<GainEntry>& heap, Current&& current) {
  while (!heap.empty()) {
    GainEntry top = heap.top();
    heap.pop();
    const std::optional<std::uint64_t> now = current(top.node);
    if (!now || *now == 0) continue;
    if (*now == top.gain) return top.node;
    top.gain = *now;
    heap.push(top);
  }
  return std::nullopt;
}

std::vector<NodeIndex> sorted_by_name(const Graph& g, std::vector<NodeIndex> nodes) {
  sort_by_canonical_key(nodes, [&](NodeIndex i) { return g.node_name(i); });
  return nodes;
}

}  // namespace

std::vector<NodeIndex> dominating_set(const Graph& g) {
  const std::size_t n = g.node_count();
  const auto& rows = g.adjacency();
  std::vector<std::uint8_t> dominated(n, 0);
  // gain[i]: 1 plus the undominated entries of i's row, while i is undominated.
  std::vector<std::uint64_t> gain(n);
  std::priority_queue<GainEntry> heap;
  for (std::size_t i = 0; i < n; ++i) {
    gain[i] = 1 + rows[i].size();
    heap.push({gain[i], i, static_cast<NodeIndex>(i)});
  }
  auto dominate = [&](NodeIndex x) {
    if (dominated[x]) return;
    dominated[x] = 1;
    // x leaves every row it stands in (a self-loop: its own).
    for (NodeIndex y : rows[x]) --gain[y];
  };
  std::vector<NodeIndex> chosen;
  for (;;) {
    const auto best = pop_best(heap, [&](NodeIndex i) -> std::optional<std::uint64_t> {
      if (dominated[i]) return std::nullopt;
      return gain[i];
    });
    if (!best) break;
    chosen.push_back(*best);
    dominate(*best);
    for (NodeIndex y : rows[*best]) dominate(y);
  }
  return sorted_by_name(g, std::move(chosen));
}

bool is_dominating_set(const Graph& g, std::span<const std::string> names) {
  const std::size_t n = g.node_count();
  std::vector<std::uint8_t> marked(n, 0);
  for (const std::string& name : names)
    if (auto i = g.node_index(name)) marked[*i] = 1;
  const auto& rows = g.adjacency();
  for (std::size_t i = 0; i < n; ++i) {
    if (marked[i]) continue;
    bool near = false;
    for (NodeIndex j : rows[i])
      if (marked[j]) {
        near = true;
        break;
      }
    if (!near) return false;
  }
  return true;
}

std::vector<NodeIndex> connected_dominating_set(const Graph& g) {
  const std::size_t n = g.node_count();
  if (n == 0) return {};
  const auto& rows = g.adjacency();
  std::size_t start = 0;
  for (std::size_t i = 1; i < n; ++i)
    if (rows[i].size() >= rows[start].size()) start = i;
  std::vector<std::uint8_t> in_d(n, 0), in_s(n, 0);
  // outside[i]: entries of i's row not in S.
  std::vector<std::uint64_t> outside(n);
  for (std::size_t i = 0; i < n; ++i) outside[i] = rows[i].size();
  std::size_t s_count = 0;
  auto add_to_s = [&](NodeIndex x) {
    if (in_s[x]) return;
    in_s[x] = 1;
    ++s_count;
    for (NodeIndex y : rows[x]) --outside[y];
  };
  auto gain = [&](NodeIndex w) -> std::optional<std::uint64_t> {
    if (in_d[w]) return std::nullopt;
    return outside[w] + (in_s[w] ? 0 : 1);
  };
  // A candidate's order is its first sight: members in joining order, each
  // member's row in row order.
  std::vector<std::uint64_t> first_seen(n, 0);
  std::vector<std::uint8_t> seen(n, 0);
  std::uint64_t sightings = 0;
  std::priority_queue<GainEntry> heap;
  std::vector<NodeIndex> members;
  auto join = [&](NodeIndex d) {
    in_d[d] = 1;
    members.push_back(d);
    add_to_s(d);
    for (NodeIndex w : rows[d]) add_to_s(w);
    for (NodeIndex w : rows[d]) {
      if (in_d[w] || seen[w]) continue;
      seen[w] = 1;
      first_seen[w] = sightings++;
      heap.push({*gain(w), first_seen[w], w});
    }
  };
  join(static_cast<NodeIndex>(start));
  while (s_count < n) {
    const auto best = pop_best(heap, gain);
    if (!best) break;
    join(*best);
  }
  return sorted_by_name(g, std::move(members));
}

std::vector<std::pair<NodeIndex, double>> min_weighted_vertex_cover(const Graph& g,
                                                                    std::optional<std::string_view> weight) {
  const std::size_t n = g.node_count();
  std::vector<double> cost(n, 1.0);
  if (weight) {
    for (std::size_t i = 0; i < n; ++i) cost[i] = general_weight(g.node_attrs(g.node_name(i)), *weight, true);
  }
  const auto& rows = g.adjacency();
  std::vector<std::uint8_t> in_cover(n, 0);
  std::vector<std::pair<NodeIndex, double>> cover;
  for (std::size_t j = 0; j < n; ++j) {
    for (NodeIndex k : rows[j]) {
      if (in_cover[j]) break;
      if (k < j || in_cover[k]) continue;
      if (cost[j] <= cost[k]) {
        in_cover[j] = 1;
        cover.emplace_back(static_cast<NodeIndex>(j), cost[j]);
        cost[k] -= cost[j];
      } else {
        in_cover[k] = 1;
        cover.emplace_back(k, cost[k]);
        cost[j] -= cost[k];
      }
    }
  }
  return cover;
}

}  // namespace vko_algorithms
