// Beam, labelled and generic breadth-first search over an undirected store.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "algorithms/traversal/index_walk.hpp"
#include "algorithms/traversal/traversal.hpp"

namespace vko_algorithms {

namespace iw = index_walk;

// Runs three breadth-first searches over adjacency rows, each returning an empty list for an
// unknown source and keeping its own visited flags. The beam search ranks each level's candidates
// by row length and accepts at most `width` of them. The labelled search reports each row entry it
// scans, plus self-pairs that mark the start and each finished node. The generic search orders a
// node's discoveries by index and obeys a depth limit.
KeyPairs bfs_beam_edges(const Graph& graph, std::string_view source, std::uint64_t width) {
  KeyPairs out;
  const std::optional<std::size_t> s = graph.node_index(source);
  if (width == 0 || !s) return out;
  const auto& adj = graph.adjacency();
  struct Candidate {
    std::size_t parent;
    std::size_t child;
    std::size_t score;  // the child's row length
  };
  iw::VisitedFlags visited(graph.node_count());
  visited.set(*s);
  std::vector<std::size_t> frontier{*s};
  std::vector<std::size_t> next;
  std::vector<Candidate> candidates;
  for (;;) {
    candidates.clear();
    for (const std::size_t u : frontier) {
      for (const auto v : adj[u]) {
        // The child is tested but not claimed, because it may not be accepted. A node cut off by
        // the width stays unvisited and can be a candidate again in a later level, and one child
        // may be listed under several parents.
        if (!visited.test(v)) candidates.push_back({u, v, adj[v].size()});
      }
    }
    // Highest score first; equal scores keep frontier order, then row order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    next.clear();
    std::uint64_t accepted = 0;
    for (const Candidate& c : candidates) {
      if (accepted == width) break;
      if (!visited.claim(c.child)) continue;  // taken by an earlier candidate of this level
      out.emplace_back(graph.node_name(c.parent), graph.node_name(c.child));
      next.push_back(c.child);
      ++accepted;
    }
    // Nothing accepted means no unvisited neighbour was left, since `width` is at least 1 here.
    if (accepted == 0) break;
    frontier.swap(next);
  }
  return out;
}

std::string_view bfs_edge_label_text(BfsEdgeLabel label) noexcept {
  switch (label) {
    case BfsEdgeLabel::forward:
      return "forward";
    case BfsEdgeLabel::nontree:
      return "nontree";
    case BfsEdgeLabel::reverse:
      break;
  }
  // Returning after the switch gives the function a result on every path, including a value
  // outside the enumerators.
  return "reverse";
}

std::vector<LabeledEdge> bfs_labeled_edges(const Graph& graph, std::string_view source) {
  std::vector<LabeledEdge> out;
  const std::optional<std::size_t> s = graph.node_index(source);
  if (!s) return out;
  const auto& adj = graph.adjacency();
  const auto emit = [&](std::size_t u, std::size_t v, BfsEdgeLabel label) {
    out.push_back({std::string(graph.node_name(u)), std::string(graph.node_name(v)), label});
  };
  iw::VisitedFlags discovered(graph.node_count());
  discovered.set(*s);
  std::vector<std::size_t> queue{*s};
  // The source opens with a forward self-pair. For a single edge a-b searched from a, the output
  // is (a,a) forward, (a,b) forward, (a,a) reverse, (b,a) nontree, (b,b) reverse.
  emit(*s, *s, BfsEdgeLabel::forward);
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::size_t m = queue[head];
    for (const auto v : adj[m]) {
      if (discovered.claim(v)) {
        queue.push_back(v);
        emit(m, v, BfsEdgeLabel::forward);
      } else {
        emit(m, v, BfsEdgeLabel::nontree);
      }
    }
    emit(m, m, BfsEdgeLabel::reverse);
  }
  return out;
}

KeyPairs generic_bfs_edges(const Graph& graph, std::string_view source, DepthLimit depth_limit) {
  KeyPairs out;
  const std::optional<std::size_t> s = graph.node_index(source);
  if (!s) return out;
  const std::uint64_t limit = depth_limit.value_or(iw::kNoLimit);
  const auto& adj = graph.adjacency();
  iw::VisitedFlags visited(graph.node_count());
  visited.set(*s);
  std::vector<std::pair<std::size_t, std::uint64_t>> queue{{*s, 0}};
  std::vector<std::size_t> fresh;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    // The pair is copied, not referenced, because the emplace_back below can reallocate the queue
    // while u and d are still in use.
    const auto [u, d] = queue[head];
    // Nodes at the limit are queued but not expanded: with a limit of 1 the source's edges appear
    // and nothing further.
    if (d >= limit) continue;
    fresh.clear();
    for (const auto v : adj[u]) {
      if (!visited.test(v)) fresh.push_back(v);
    }
    // Discovery by node index (insertion order), not by row position.
    std::sort(fresh.begin(), fresh.end());
    for (const std::size_t v : fresh) {
      // A row may name the same node twice, and both copies pass the earlier test; the second is
      // refused here.
      if (!visited.claim(v)) continue;
      out.emplace_back(graph.node_name(u), graph.node_name(v));
      queue.emplace_back(v, d + 1);
    }
  }
  return out;
}

}  // namespace vko_algorithms
