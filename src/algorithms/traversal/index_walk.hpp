// Index-level walks shared by the traversal kernels (internal to the
// traversal .cpp files; other families may include it too).
//
// A walk runs over node indices 0 .. n-1 and a row source: any callable
// `rows(v)` that returns the row of v as a contiguous range of unsigned
// indices (std::span or a vector reference). The adaptors below give the rows
// of every store in its own order; an index past the stored rows has an empty
// row. The walks report what they find through callbacks and never touch
// keys, so every kernel copies only the keys it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/digraph/di_csr.hpp"
#include "classes/flat_rows.hpp"

namespace vko_algorithms::index_walk {

inline constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// One byte per node index, all clear at the start.
class VisitedFlags {
 public:
  explicit VisitedFlags(std::size_t n) : flags_(n, 0) {}
  std::size_t size() const noexcept { return flags_.size(); }
  bool test(std::size_t i) const noexcept { return flags_[i] != 0; }
  void set(std::size_t i) noexcept { flags_[i] = 1; }
  // Sets the flag; true when it was clear before.
  bool claim(std::size_t i) noexcept {
    if (flags_[i] != 0) return false;
    flags_[i] = 1;
    return true;
  }

 private:
  std::vector<std::uint8_t> flags_;
};

// ---------------------------------------------------------------------------
// Row sources

// Rows held as one vector per node (a Graph's adjacency, a MultiGraph's
// integer adjacency).
template <class Index>
struct VectorRows {
  const std::vector<std::vector<Index>>* rows;
  std::span<const Index> operator()(std::size_t v) const noexcept {
    if (v >= rows->size()) return {};
    return std::span<const Index>((*rows)[v]);
  }
};

template <class Index>
VectorRows<Index> vector_rows(const std::vector<std::vector<Index>>& rows) noexcept {
  return VectorRows<Index>{&rows};
}

// Rows held in one array (a DiGraph's own successor or predecessor rows).
inline vko_classes::FlatRows::Source vector_rows(const vko_classes::FlatRows& rows) noexcept {
  return rows.source();
}

// Successor (or predecessor) rows of compressed rows.
using vko_classes::digraph::CsrRows;

// ---------------------------------------------------------------------------
// Breadth-first tree walk

// Breadth-first from `source` (< n): calls on_edge(u, v) once per tree edge,
// in discovery order. Nodes at depth >= limit are not expanded. Row entries
// not below n are passed over.
template <class Rows, class OnEdge>
void bfs_tree_walk(std::size_t n, std::size_t source, std::uint64_t limit, const Rows& rows,
                   OnEdge&& on_edge) {
  VisitedFlags visited(n);
  visited.set(source);
  std::vector<std::size_t> queue;
  queue.push_back(source);
  std::size_t level_begin = 0;
  // Levels are consecutive stretches of the queue: first in, first out.
  for (std::uint64_t depth = 0; level_begin < queue.size() && depth < limit; ++depth) {
    const std::size_t level_end = queue.size();
    for (std::size_t i = level_begin; i < level_end; ++i) {
      const std::size_t u = queue[i];
      for (const auto entry : rows(u)) {
        const std::size_t v = static_cast<std::size_t>(entry);
        if (v >= n || !visited.claim(v)) continue;
        on_edge(u, v);
        queue.push_back(v);
      }
    }
    level_begin = level_end;
  }
}

// ---------------------------------------------------------------------------
// Depth-first walks

// Stack entry of the depth-first edge walk.
struct DfsEntry {
  std::size_t parent;
  std::size_t child;
  std::uint64_t depth;
};

// Pushes (v, entry, depth) for the entries of v's row from last to first that
// are not visited now, so the first entry ends on top.
template <class Rows>
void push_row_reversed(std::vector<DfsEntry>& stack, const VisitedFlags& visited,
                       const Rows& rows, std::size_t v, std::uint64_t depth) {
  const auto row = rows(v);
  for (std::size_t k = row.size(); k-- > 0;) {
    const std::size_t c = static_cast<std::size_t>(row[k]);
    if (c < visited.size() && !visited.test(c)) stack.push_back({v, c, depth});
  }
}

// Depth-first tree edges from `root`, which the caller has marked visited:
// on_edge(parent, child) once per tree edge in preorder of the children. The
// root's row is always expanded; a child at depth d only when d < limit.
// `stack` is working storage (left empty).
template <class Rows, class OnEdge>
void dfs_tree_walk(VisitedFlags& visited, std::vector<DfsEntry>& stack, std::size_t root,
                   std::uint64_t limit, const Rows& rows, OnEdge&& on_edge) {
  push_row_reversed(stack, visited, rows, root, 1);
  while (!stack.empty()) {
    const DfsEntry e = stack.back();
    stack.pop_back();
    if (!visited.claim(e.child)) continue;
    on_edge(e.parent, e.child);
    if (e.depth < limit) push_row_reversed(stack, visited, rows, e.child, e.depth + 1);
  }
}

// Frame of the depth-first postorder walk: a node and the next row position.
struct PostFrame {
  std::size_t node;
  std::size_t pos;
};

// Depth-first postorder from `root`, which the caller has marked visited:
// on_finish(v) once per node after every node reached below it, the root
// last. A neighbour reached with f frames on the stack (its depth is f) is
// marked visited and descended into only when f < limit.
template <class Rows, class OnFinish>
void dfs_postorder_walk(VisitedFlags& visited, std::vector<PostFrame>& stack, std::size_t root,
                        std::uint64_t limit, const Rows& rows, OnFinish&& on_finish) {
  stack.push_back({root, 0});
  while (!stack.empty()) {
    PostFrame& top = stack.back();
    const auto row = rows(top.node);
    if (top.pos < row.size()) {
      const std::size_t c = static_cast<std::size_t>(row[top.pos++]);
      if (c >= visited.size() || !visited.claim(c)) continue;
      if (static_cast<std::uint64_t>(stack.size()) < limit) stack.push_back({c, 0});
      continue;
    }
    const std::size_t done = top.node;
    stack.pop_back();
    on_finish(done);
  }
}

// ---------------------------------------------------------------------------
// Key copies

// Owned (key of u, key of v) pairs of index pairs.
template <class Keys>
std::vector<std::pair<std::string, std::string>> key_pairs(
    const std::vector<std::pair<std::size_t, std::size_t>>& pairs, const Keys& keys) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(pairs.size());
  for (const auto& [u, v] : pairs) out.emplace_back(std::string(keys(u)), std::string(keys(v)));
  return out;
}

}  // namespace vko_algorithms::index_walk
