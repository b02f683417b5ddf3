// Chordality, the maximal cliques and the treewidth of chordal graphs, and
// asteroidal triples, over one undirected simple store.
//
// The chordal kernels share one maximum-cardinality search (`McsBuckets`):
// each pick takes the unnumbered node of highest weight, ties to the smallest
// index; numbering a node raises each unnumbered neighbour one weight. The
// chordality and treewidth answers check the search order as a perfect
// elimination order in linear time; the clique search tests its candidates
// pair by pair in the rows sorted once per call. Kernels hold no lock, change
// nothing and throw only std::bad_alloc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <string>
#include <vector>

#include "classes/graph.hpp"

namespace vko_algorithms {

// Weight buckets of the search over indices 0 .. n-1: each bucket above 0 a
// min-heap whose entries go stale when their node moves up or is numbered
// (skipped at the pick), so a move costs one push and a pick the pops up to a
// live entry. Bucket 0 only loses nodes: it is the indices in ascending order,
// passed by a cursor.
class McsBuckets {
 public:
  explicit McsBuckets(std::size_t n);
  // The unnumbered node of highest weight, smallest index first (some node
  // must be left); the caller numbers it.
  std::uint32_t pick();
  // One weight up for an unnumbered node.
  void raise(std::uint32_t u);
  bool numbered(std::uint32_t u) const noexcept { return numbered_[u]; }
  std::uint32_t weight(std::uint32_t u) const noexcept { return weight_[u]; }
  void number(std::uint32_t u) noexcept { numbered_[u] = 1; }

 private:
  using Heap = std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>>;
  std::vector<Heap> buckets_;  // [0] unused
  std::uint32_t cursor_ = 0;    // bucket 0: the indices from here on
  std::vector<std::uint32_t> weight_;
  std::vector<std::uint8_t> numbered_;
  std::size_t top_ = 0;
};

// Whether every cycle of four or more nodes has a chord (self-loops left
// out; fewer than four nodes: true): the reverse of the search order is
// checked as a perfect elimination order, every two later neighbours of a
// node adjacent.
bool is_chordal(const vko_classes::Graph& g);

// The maximal cliques of a chordal graph as node indices, component by
// component (in the order of their first node), searched in each component's
// key order; each clique sorted by key. Empty when a clique candidate (the last one too) is
// not complete, i.e. the graph is not chordal. Self-loops are the caller's
// test.
std::vector<std::vector<std::uint32_t>> chordal_graph_cliques(const vko_classes::Graph& g);

// Largest clique size less one, by one search over node indices (the most
// numbered neighbours a picked node had); none when the graph has a
// self-loop, is not chordal (some numbered neighbourhood is no clique), or
// has no nodes.
std::optional<std::uint64_t> chordal_graph_treewidth(const vko_classes::Graph& g);

// Asteroidal triples: three nodes, no two adjacent, every two joined by a
// path avoiding the closed neighbourhood of the third. The scan goes through
// index triples u < v < w in lexicographic order over a table of the
// components of the graph less each node's closed neighbourhood (n x n
// labels: a graph whose table would pass kMaxAtNodes nodes throws
// std::bad_alloc rather than ask for it).
inline constexpr std::size_t kMaxAtNodes = 32768;
bool is_at_free(const vko_classes::Graph& g);
std::optional<std::array<std::uint32_t, 3>> find_asteroidal_triple(const vko_classes::Graph& g);

}  // namespace vko_algorithms
