// Reachability questions: path existence by bidirectional search,
// semiconnectivity and d-separation.
#include <unordered_set>

#include "algorithms/dag/dag_detail.hpp"

namespace vko_algorithms {

using namespace dag_detail;

namespace {

// Bidirectional breadth-first search between two node indices: `forward`
// rows grow the source side, `backward` rows the target side; the smaller
// frontier grows (the forward one on a tie).
template <class Forward, class Backward>
bool meets(std::size_t n, std::uint32_t s, std::uint32_t t, Forward forward, Backward backward) {
  // This must come before the marks are set: with s equal to t the second assignment would
  // overwrite the first, and the search would start without its source mark.
  if (s == t) return true;
  // One byte per node holds both marks, so a test reads one cache line.
  constexpr std::uint8_t kFromSource = 1, kFromTarget = 2;
  std::vector<std::uint8_t> seen(n, 0);
  seen[s] = kFromSource;
  seen[t] = kFromTarget;
  std::vector<std::uint32_t> front{s};
  std::vector<std::uint32_t> back{t};
  std::vector<std::uint32_t> next;
  // Expands one whole level of a side and reports whether it touched the other side. The caller's
  // frontier is replaced by the newly marked nodes, which may leave it empty.
  const auto grow = [&](std::vector<std::uint32_t>& frontier, auto rows, std::uint8_t own) {
    // The exclusive or with 3 swaps the two marks: 1 becomes 2 and 2 becomes 1.
    const std::uint8_t other = own ^ (kFromSource | kFromTarget);
    next.clear();
    for (const std::uint32_t x : frontier) {
      for (const auto y : rows(x)) {
        if (y >= n) continue;
        // Meeting a node of the other side proves a path, because the forward side holds nodes
        // reachable from s and the backward side nodes that reach t.
        if (seen[y] & other) return true;
        if (!(seen[y] & own)) {
          seen[y] |= own;
          next.push_back(y);
        }
      }
    }
    // The old frontier ends up in `next`, whose storage is cleared and reused by the following
    // call, whichever side that grows.
    frontier.swap(next);
    return false;
  };
  for (;;) {
    const bool backward_side = back.size() < front.size();
    const bool met = backward_side ? grow(back, backward, kFromTarget)
                                   : grow(front, forward, kFromSource);
    if (met) return true;
    // An empty frontier means this side has found everything it can reach without touching the
    // other, so no path exists and the other side need not be exhausted.
    if ((backward_side ? back : front).empty()) return false;
  }
}

// The counters are reported as zero because the search keeps none; the answer and label are the
// only parts that vary.
HasPathResult has_path_answer(bool reachable, const char* label) {
  return HasPathResult{reachable, ComplexityWitness{label, kLinearClaim, 0, 0, 0}};
}

}  // namespace

HasPathResult has_path(const Graph& g, std::string_view source, std::string_view target) {
  const auto s = g.node_index(source);
  const auto t = s ? g.node_index(target) : std::nullopt;
  if (!s || !t) return has_path_answer(false, "bfs_has_path");
  const auto rows = nested(g.adjacency());
  // Undirected edges can be walked either way, so both sides use the same rows.
  return has_path_answer(meets(g.node_count(), static_cast<std::uint32_t>(*s),
                               static_cast<std::uint32_t>(*t), rows, rows),
                         "bfs_has_path");
}

HasPathResult has_path_directed(const DiGraph& g, std::string_view source,
                                std::string_view target) {
  const auto s = g.node_index(source);
  const auto t = s ? g.node_index(target) : std::nullopt;
  if (!s || !t) return has_path_answer(false, "bfs_has_path_directed");
  const DigraphRows rows(g);
  // The target side follows predecessor rows, so it collects nodes with a directed path to the
  // target.
  return has_path_answer(meets(g.node_count(), static_cast<std::uint32_t>(*s),
                               static_cast<std::uint32_t>(*t), rows.succ(), rows.pred()),
                         "bfs_has_path_directed");
}

bool is_d_separator(const DiGraph& g, std::span<const std::string> x,
                    std::span<const std::string> y, std::span<const std::string> z) {
  const std::unordered_set<std::string_view> in_y(y.begin(), y.end());
  const std::unordered_set<std::string_view> in_z(z.begin(), z.end());
  for (const std::string& key : x) {
    // A key shared by x and y is connected to itself unless z blocks it. The test works on key
    // text before any node lookup, so even a shared key that is not in the graph gives false.
    if (in_y.count(key) != 0 && in_z.count(key) == 0) return false;
  }
  const std::size_t n = g.node_count();
  if (n == 0) return true;
  constexpr std::uint8_t kX = 1, kY = 2, kZ = 4;
  std::vector<std::uint8_t> flags(n, 0);
  const auto flag_all = [&](std::span<const std::string> keys, std::uint8_t f) {
    for (const std::string& key : keys) {
      // Keys that are not nodes are skipped. The flags are separate bits because one node may
      // belong to several of the sets.
      if (const auto i = g.node_index(key)) flags[*i] |= f;
    }
  };
  flag_all(x, kX);
  flag_all(y, kY);
  flag_all(z, kZ);
  // Ancestral closure of x, y and z over the predecessor rows.
  StampSearch ancestral(n);
  ancestral.start_round(1);
  for (std::size_t i = 0; i < n; ++i) {
    if (flags[i] != 0) ancestral.visit(static_cast<std::uint32_t>(i));
  }
  // The visitor does nothing because only the marks left behind are needed, and keep() and the
  // loops below read them.
  ancestral.drain(nested(g.pred_rows()), [](std::uint32_t, std::uint32_t, bool) {});
  // The moral graph of the ancestral nodes without z: edges both ways, and
  // the ancestral parents of every ancestral node married in pairs. Repeated
  // entries cost a little memory and change no answer.
  const auto keep = [&](std::uint32_t v) { return ancestral.marked(v) && !(flags[v] & kZ); };
  std::vector<std::vector<std::uint32_t>> moral(n);
  std::vector<std::uint32_t> parents;
  for (std::uint32_t j = 0; j < n; ++j) {
    if (!ancestral.marked(j)) continue;
    parents.clear();
    // Parents are gathered even when j itself is in z, because conditioning on a common child
    // links its parents. With a and b both pointing to c and z = {c}, c is left out but a and b
    // are joined, so they are not separated. With z empty, c is not an ancestor of either, and a
    // and b stay separated.
    for (const auto p : g.pred_rows()[j]) {
      if (p < n && ancestral.marked(p)) parents.push_back(p);
    }
    if (keep(j)) {
      for (const std::uint32_t p : parents) {
        if (!keep(p)) continue;
        moral[p].push_back(j);
        moral[j].push_back(p);
      }
    }
    for (std::size_t a = 0; a < parents.size(); ++a) {
      if (!keep(parents[a])) continue;
      for (std::size_t b = a + 1; b < parents.size(); ++b) {
        if (!keep(parents[b])) continue;
        moral[parents[a]].push_back(parents[b]);
        moral[parents[b]].push_back(parents[a]);
      }
    }
  }
  StampSearch search(n);
  search.start_round(1);
  for (std::uint32_t i = 0; i < n; ++i) {
    // A start node that is also in z is left out, since conditioning on it blocks every path from
    // it.
    if ((flags[i] & kX) && keep(i)) search.visit(i);
  }
  bool reached_y = false;
  for (const std::uint32_t i : search.reached()) reached_y = reached_y || (flags[i] & kY);
  // Nodes of z have no entries in `moral`, so the search cannot pass through them. Reaching a node
  // of y therefore means a connection that z does not block.
  search.drain(nested(moral), [&](std::uint32_t, std::uint32_t v, bool fresh) {
    reached_y = reached_y || (fresh && (flags[v] & kY));
  });
  return !reached_y;
}

}  // namespace vko_algorithms
