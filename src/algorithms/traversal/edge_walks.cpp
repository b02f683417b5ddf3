// Edge walks: every row entry reachable from a source, breadth-first or
// depth-first.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "algorithms/traversal/index_walk.hpp"
#include "algorithms/traversal/traversal.hpp"

namespace vko_algorithms {

namespace iw = index_walk;

namespace {

// Reports every row entry of each reached node, not only tree edges. If a and b list each other,
// both (a,b) and (b,a) come out.
template <class Rows, class Keys>
KeyPairs edge_bfs_walk(std::size_t n, std::optional<std::size_t> source, const Rows& rows,
                       const Keys& keys) {
  KeyPairs out;
  if (!source) return out;
  iw::VisitedFlags visited(n);
  visited.set(*source);
  std::vector<std::size_t> queue{*source};
  // The queue is never popped, only passed over by `head`, and its size is read again each round
  // because the body appends to it.
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::size_t u = queue[head];
    for (const auto entry : rows(u)) {
      const std::size_t v = static_cast<std::size_t>(entry);
      // Must come before `claim`, which does not check its index.
      if (v >= n) continue;
      // The flag decides only whether v is queued; the edge is reported either way.
      if (visited.claim(v)) queue.push_back(v);
      out.emplace_back(std::string(keys(u)), std::string(keys(v)));
    }
  }
  return out;
}

// Depth-first over frames (node, next row position); `undirected` makes the
// examined-edge set hold unordered pairs.
template <class Rows, class Keys>
KeyPairs edge_dfs_walk(std::size_t n, std::optional<std::size_t> source, const Rows& rows,
                       const Keys& keys, bool undirected) {
  KeyPairs out;
  if (!source) return out;
  iw::VisitedFlags visited(n);
  std::unordered_set<std::uint64_t> examined;
  std::vector<iw::PostFrame> stack;
  visited.set(*source);
  stack.push_back({*source, 0});
  while (!stack.empty()) {
    // This reference is invalid once the stack grows, so the node and its neighbour are copied out
    // before the push below.
    iw::PostFrame& top = stack.back();
    const auto row = rows(top.node);
    if (top.pos >= row.size()) {
      stack.pop_back();
      continue;
    }
    const std::size_t u = top.node;
    // Advancing the position before descending lets the frame resume at the next entry when it is
    // on top again.
    const std::size_t v = static_cast<std::size_t>(row[top.pos++]);
    if (v >= n) continue;
    // Undirected pairs are stored smaller index first: walking from 5 to 2 gives a = 2, b = 5, the
    // same key as from 2 to 5. Directed pairs keep their order and stay distinct.
    const std::uint64_t a = undirected && v < u ? v : u;
    const std::uint64_t b = undirected && v < u ? u : v;
    // Indices are below 2^32 (store limit), so a pair packs into one word.
    if (!examined.insert((a << 32) | b).second) continue;
    // Reported in the direction walked, not in key order. An edge to a visited node is listed too,
    // but not descended into.
    out.emplace_back(std::string(keys(u)), std::string(keys(v)));
    if (visited.claim(v)) stack.push_back({v, 0});
  }
  return out;
}

}  // namespace

// An unknown source gives an empty list, as in the other three functions here.
KeyPairs edge_bfs(const Graph& graph, std::string_view source) {
  return edge_bfs_walk(graph.node_count(), graph.node_index(source),
                       iw::vector_rows(graph.adjacency()),
                       [&](std::size_t i) { return graph.node_name(i); });
}

KeyPairs edge_bfs_directed(const DiGraph& graph, std::string_view source) {
  return edge_bfs_walk(graph.node_count(), graph.node_index(source),
                       iw::vector_rows(graph.succ_rows()),
                       [&](std::size_t i) { return graph.node_key(i); });
}

// The last argument makes an edge met from both of its ends count once.
KeyPairs edge_dfs(const Graph& graph, std::string_view source) {
  return edge_dfs_walk(graph.node_count(), graph.node_index(source),
                       iw::vector_rows(graph.adjacency()),
                       [&](std::size_t i) { return graph.node_name(i); }, true);
}

KeyPairs edge_dfs_directed(const DiGraph& graph, std::string_view source) {
  return edge_dfs_walk(graph.node_count(), graph.node_index(source),
                       iw::vector_rows(graph.succ_rows()),
                       [&](std::size_t i) { return graph.node_key(i); }, false);
}

}  // namespace vko_algorithms
