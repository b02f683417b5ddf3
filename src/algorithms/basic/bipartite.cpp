// Two-colouring and the tournament test.
#include <algorithm>
#include <numeric>

#include "algorithms/basic/basic.hpp"

namespace vko_algorithms::basic {

namespace {
// Lies outside the two colours 0 and 1, so an unvisited neighbour cannot compare equal to a node
// that already has a colour.
constexpr std::uint8_t kUncoloured = 255;
}  // namespace

// The compressed rows are a temporary that lives until the end of this full expression, so the
// view stays usable for the whole call.
BipartiteAnswer is_bipartite(const Graph& g) { return is_bipartite(vko_algorithms::compress_rows(g).view()); }

BipartiteAnswer is_bipartite(RowView rows) {
  const std::size_t n = rows.node_count();
  BipartiteAnswer out;
  out.witness = {"bipartite_2coloring", "O(|V| + |E|)", n, 0, 0};
  std::vector<std::uint8_t> colour(n, kUncoloured);
  std::vector<NodeIndex> stack;
  for (std::size_t start = 0; start < n; ++start) {
    if (colour[start] != kUncoloured) continue;
    colour[start] = 0;
    // Nodes are coloured before they are pushed, so each one enters the stack at most once and
    // colour[x] below is already 0 or 1.
    stack.push_back(static_cast<NodeIndex>(start));
    while (!stack.empty()) {
      const NodeIndex x = stack.back();
      stack.pop_back();
      for (NodeIndex y : rows.row(x)) {
        ++out.witness.edges_scanned;
        if (colour[y] == kUncoloured) {
          colour[y] = static_cast<std::uint8_t>(1 - colour[x]);
          stack.push_back(y);
        } else if (colour[y] == colour[x]) {
          // A self-loop also ends here: y is x itself, so the colours match.
          out.bipartite = false;
          return out;
        }
      }
    }
  }
  return out;
}

BipartiteSets bipartite_sets(const Graph& g) {
  std::vector<NodeIndex> order(g.node_count());
  std::iota(order.begin(), order.end(), NodeIndex{0});
  sort_canonical(g, order);
  return bipartite_sets(vko_algorithms::compress_rows(g).view(), order);
}

BipartiteSets bipartite_sets(RowView rows, std::span<const NodeIndex> canonical) {
  const std::size_t n = rows.node_count();
  BipartiteSets out;
  out.witness = {"bipartite_bfs", "O(|V| + |E|)", 0, 0, 0};
  if (n == 0) return out;
  std::vector<std::uint8_t> colour(n, kUncoloured);
  std::vector<NodeIndex> queue;  // first-in first-out: a vector read from `head`
  queue.reserve(n);
  for (NodeIndex start : canonical) {
    if (colour[start] != kUncoloured) continue;
    colour[start] = 0;
    queue.push_back(start);
    ++out.witness.nodes_touched;
    // Earlier components are fully consumed by now, so reading resumes at the start just pushed.
    // After a first component of 3 nodes the size is 4 and head is 3.
    std::size_t head = queue.size() - 1;
    out.witness.queue_peak = std::max<std::uint64_t>(out.witness.queue_peak, 1);
    while (head < queue.size()) {
      const NodeIndex x = queue[head++];
      for (NodeIndex y : rows.row(x)) {
        ++out.witness.edges_scanned;
        if (colour[y] == colour[x]) {
          out.bipartite = false;
          out.first.clear();
          out.second.clear();
          return out;
        }
        if (colour[y] == kUncoloured) {
          colour[y] = static_cast<std::uint8_t>(1 - colour[x]);
          queue.push_back(y);
          ++out.witness.nodes_touched;
          // x has already been passed by head, so only waiting nodes count: a first start with 3
          // new neighbours gives 4 - 1 = 3.
          out.witness.queue_peak = std::max<std::uint64_t>(out.witness.queue_peak, queue.size() - head);
        }
      }
    }
  }
  // Both sides in canonical order: walk the canonical order once.
  for (NodeIndex i : canonical) (colour[i] == 0 ? out.first : out.second).push_back(i);
  return out;
}

bool is_tournament(const DiGraph& g) {
  const std::size_t n = g.node_count();
  // A lone node with a self-loop has an edge and so fails.
  if (n < 2) return g.edge_count() == 0;
  std::uint64_t arcs = 0;
  for (const auto& row : g.succ_rows()) arcs += row.size();
  // Four nodes need exactly 6 arcs. This total also rules out self-loops: if each pair below holds
  // exactly one arc, the pairs use up the whole count.
  if (arcs != static_cast<std::uint64_t>(n) * (n - 1) / 2) return false;
  const auto& edges = g.edge_map();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const auto a = static_cast<NodeIndex>(i);
      const auto b = static_cast<NodeIndex>(j);
      const bool forward = edges.find(IndexPair{a, b}) != edges.end();
      const bool backward = edges.find(IndexPair{b, a}) != edges.end();
      // Equal flags mean the pair has both arcs or neither.
      if (forward == backward) return false;
    }
  }
  return true;
}

}  // namespace vko_algorithms::basic
