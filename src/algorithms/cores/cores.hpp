// Core numbers and the subgraphs they select, k-trusses, onion layers and
// k-clique communities over an undirected simple store's compressed rows.
//
// Kernels speak node indices of the rows they read. A self-loop is one entry
// of its node's row and counts 2 towards the degree in the core peeling,
// which never removes it; the truss, onion and clique kernels ignore it.
// Answers ordered by key bytes take `rank`, each node's place in the byte
// order of the node keys (as the cliques family does).
//
//   core_numbers     bin-sorted peeling, linear after one stable sort
//   select_*         one core-number run, then a selection pass and the
//                    edge pass shared by all four selections
//   k_truss          whole-pass peeling of edges with too little support
//   onion_layers     pass-wise peeling with lazy degree buckets
//   clique communities  percolation over the kept maximal cliques
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "algorithms/rows/rows.hpp"
#include "classes/flat_rows.hpp"

namespace vko_algorithms::cores {

using Rank = std::span<const std::uint32_t>;
using IndexEdge = std::pair<std::uint32_t, std::uint32_t>;

// Core number of every node, by node index.
std::vector<std::uint64_t> core_numbers(RowView rows);
// The same for rows where no node lists itself (first_self_loop found none):
// no row is searched for its own node.
std::vector<std::uint64_t> core_numbers_without_loops(RowView rows);
// The same over a store's own adjacency rows (no compressed copy made).
std::vector<std::uint64_t> core_numbers_without_loops(const vko_classes::FlatRows& rows);

// Whether some node lists itself in its own row (the first such node).
std::optional<std::uint32_t> first_self_loop(RowView rows);

// Selected nodes (node order) and the edges joining two of them in the
// reference edge order (nodes in order, rows in order, each pair at its
// lower-index end; a self-loop once), lower index first.
struct Selection {
  std::vector<std::uint32_t> nodes;
  std::vector<IndexEdge> edges;
};

enum class CoreKind { core, crust, shell, corona };
// k-core (core number >= k), k-crust (<= k), k-shell (== k) and k-corona
// (== k with exactly k row entries in the k-core). Without k: the largest
// core number; for the crust that minus 1, and nothing when it is 0.
Selection select_by_core(RowView rows, CoreKind kind, std::optional<std::uint64_t> k);

// The k-truss: for k < 2 the whole graph in node and reference edge order;
// otherwise nodes with a remaining edge and the remaining edges (self-loops
// dropped), both in key byte order, each edge byte-smaller end first.
struct Truss {
  Selection kept;
  std::uint64_t passes = 0;
  std::uint64_t pair_tests = 0;
};
Truss k_truss(RowView rows, Rank rank, std::uint64_t k);

// (node, layer) in the order the layers were assigned.
std::vector<std::pair<std::uint32_t, std::uint64_t>> onion_layers(RowView rows);

// Communities of cliques of at least k nodes sharing k - 1 nodes, each in key
// byte order, ordered by their smallest clique; none for k < 2.
std::vector<std::vector<std::uint32_t>> k_clique_communities(RowView rows, Rank rank, std::uint64_t k);

}  // namespace vko_algorithms::cores
