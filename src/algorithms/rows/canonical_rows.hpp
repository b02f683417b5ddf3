// Rows renumbered into canonical key order, for the kernels whose float sums
// run in that order (Katz, eigenvector, PageRank, HITS): their results then
// depend only on the node keys and the edges, never on insertion order.
//
// Canonical position: a node's place in the list of all node keys sorted
// byte-wise (a proper prefix first), so the integer nodes 1, 2, 10 sort as
// 1, 10, 2. `order[c]` is the node index at position c; `position[i]` is
// the position of node index i.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "algorithms/rows/rows.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms {

struct CanonicalRows {
  std::vector<vko_classes::NodeIndex> order;  // position -> node index
  std::vector<std::uint32_t> position;        // node index -> position
  std::vector<std::uint64_t> offsets;         // n + 1 entries, per position
  std::vector<std::uint32_t> targets;         // positions

  std::size_t node_count() const noexcept { return order.size(); }
  RowView view() const noexcept { return {offsets, targets}; }
};

// Node indices sorted by their keys in canonical order.
std::vector<vko_classes::NodeIndex> canonical_order(std::span<const std::string_view> names);

// position[order[c]] = c: the inverse of a permutation of the nodes.
std::vector<std::uint32_t> positions_of(std::span<const vko_classes::NodeIndex> order);

// Values by node index from values by canonical position.
std::vector<double> by_node(std::span<const std::uint32_t> position, const std::vector<double>& x);

// Row c is the row of node order[c] in `rows`, its entries mapped to their
// positions: in row order, or ascending when `sorted`. Entries not below the
// node count are passed over. `order` must be a permutation of the nodes.
CanonicalRows canonical_rows(RowView rows, std::span<const vko_classes::NodeIndex> order, bool sorted);

// The same from a store: a Graph's adjacency rows (a self-loop once, in its
// own row), a DiGraph's successor rows.
CanonicalRows canonical_rows(const vko_classes::Graph& g, bool sorted);
CanonicalRows canonical_rows(const vko_classes::digraph::DiGraph& g, bool sorted);

// The node keys of a store in node order.
std::vector<std::string_view> node_names(const vko_classes::Graph& g);
std::vector<std::string_view> node_names(const vko_classes::digraph::DiGraph& g);

}  // namespace vko_algorithms
