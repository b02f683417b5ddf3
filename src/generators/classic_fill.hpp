// What the classic builders share: checked counts and the one fill of a
// store with int nodes and an index batch of edges.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "generators/classic.hpp"
#include "generators/store_estimate.hpp"

namespace vko_generators::classic::detail {

using vko_classes::Graph;
using vko_classes::IndexPair;
using vko_classes::NodeIndex;

// Node counts a node index can hold.
inline constexpr std::uint64_t kMaxNodes = std::numeric_limits<NodeIndex>::max() - 1;
// What a node with a str name takes beyond an int node: its name as built,
// its key in the store and its display object.
inline constexpr std::uint64_t kNamedNodeBytes = 96;

inline vko_runtime::Error refused(const char* text) { return vko_runtime::Error::general(text); }
inline vko_runtime::Error too_large() { return vko_runtime::Error::memory(); }

// Checked 64-bit arithmetic: nothing when the exact result does not fit.
inline std::optional<std::uint64_t> add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}
inline std::optional<std::uint64_t> mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}
// A node count, when it is one the store can index.
inline std::optional<std::uint64_t> nodes(std::optional<std::uint64_t> n) {
  if (!n || *n > kMaxNodes) return std::nullopt;
  return n;
}

// An edge batch sized for `count` insertions into a store of `nodes` nodes,
// each taking `node_extra` bytes beyond an int node (a longer name, the
// build's scratch); false (too_large) when no vector holds that many, or
// when the store would not fit the memory the process may count on
// (store_estimate.hpp). A failed allocation throws std::bad_alloc.
inline bool reserve_pairs(std::vector<IndexPair>& edges, std::optional<std::uint64_t> count, std::uint64_t nodes,
                          std::uint64_t node_extra = 0) {
  if (!count || *count > edges.max_size() || !store_fits_memory(nodes, *count, node_extra)) return false;
  edges.reserve(static_cast<std::size_t>(*count));
  return true;
}

// (a + b) mod n for a, b < n (n a node count), without a division.
inline std::uint64_t add_mod(std::uint64_t a, std::uint64_t b, std::uint64_t n) {
  const std::uint64_t s = a + b;
  return s >= n ? s - n : s;
}

inline IndexPair pair(std::uint64_t u, std::uint64_t v) {
  return {static_cast<NodeIndex>(u), static_cast<NodeIndex>(v)};
}

// The clique pairs u - v of first .. first + size - 1, u < v, u outer.
inline void clique_pairs(std::vector<IndexPair>& edges, std::uint64_t first, std::uint64_t size) {
  for (std::uint64_t u = first; u < first + size; ++u)
    for (std::uint64_t v = u + 1; v < first + size; ++v) edges.push_back(pair(u, v));
}

// The edges of a clique of `size` nodes, when that fits 64 bits.
inline std::optional<std::uint64_t> clique_edges(std::uint64_t size) {
  if (size < 2) return 0;
  return size % 2 == 0 ? mul(size / 2, size - 1) : mul(size, (size - 1) / 2);
}

// The edges of the tree whose node c (c >= 1) hangs from (c - 1) / r: the
// breadth-first child numbering of the r-ary trees, parent first, each
// parent taking the next r numbers. n must be a node count.
inline std::vector<IndexPair> rary_tree_edges(std::uint64_t r, std::uint64_t n) {
  std::vector<IndexPair> edges;
  if (r > 0 && n > 1) {
    edges.reserve(static_cast<std::size_t>(n - 1));
    for (std::uint64_t c = 1; c < n; ++c) edges.push_back(pair((c - 1) / r, c));
  }
  return edges;
}

// A strict store of the nodes "0" .. "n-1" and the edges `edges` in order.
inline Graph int_graph(std::uint64_t n, std::vector<IndexPair> edges) {
  Graph g = Graph::with_int_nodes(vko_runtime::CompatibilityMode::strict, static_cast<std::size_t>(n), edges.size());
  g.extend_existing_index_pairs_unrecorded(std::move(edges));
  return g;
}

// int_graph for a batch that holds no edge twice (in either order): the
// store lays its rows out from the batch at once (Graph::with_int_edges).
inline Graph distinct_int_graph(std::uint64_t n, std::vector<IndexPair> edges) {
  return Graph::with_int_edges(vko_runtime::CompatibilityMode::strict, static_cast<std::size_t>(n), std::move(edges));
}

// A strict store of the named nodes `names` (in order; each stored under
// key(name) when there is a key) and the edges `edges` by node index.
Graph named_graph(std::vector<std::string> names, std::vector<IndexPair> edges, NameKey key = nullptr);

}  // namespace vko_generators::classic::detail
