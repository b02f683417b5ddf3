// Cycle finding over index rows: one cycle of a graph (sorted-neighbour and
// row-order searches, the latter also over keyed multigraph rows), the
// fundamental cycle basis, the girth and every elementary circuit of a
// directed graph.
//
// Kernels read compressed index rows (RowView) and change nothing; they
// hold no lock, raise nothing and never recurse (explicit stacks), so a path
// or cycle of any length is fine. Node index = position in the store's node
// order; running out of memory throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "algorithms/rows/rows.hpp"

namespace vko_algorithms::cycles {

using Index = std::uint32_t;

// A copy of `rows` with every row sorted ascending (the searches that take
// neighbours in node order read this).
CompressedRows sorted_rows(RowView rows);

// A cycle closed on itself: w, ..., u, w (a self-loop: u, u); none without a
// cycle. Roots in node order, neighbours from the sorted rows given.
std::optional<std::vector<Index>> find_cycle_undirected(RowView sorted);
std::optional<std::vector<Index>> find_cycle_directed(RowView sorted);

// ---- reference-order search over (tail, head, edge key) rows ----

// One walked edge: tail -> head, `key` the parallel edge's key (0 for a
// simple store).
struct CycleStep {
  Index tail;
  Index head;
  std::uint64_t key;
  friend bool operator==(const CycleStep&, const CycleStep&) = default;
};

// Keyed rows: row i lists (head, key) in walk order.
struct KeyedRows {
  std::vector<std::uint64_t> offsets;  // n + 1 entries
  std::vector<std::pair<Index, std::uint64_t>> entries;
  std::size_t node_count() const noexcept { return offsets.empty() ? 0 : offsets.size() - 1; }
};

// The edges of the first cycle the row-order walk closes, from the first
// edge leaving the closing node to the closing edge; none without a cycle.
// `undirected`: (u, v, k) and (v, u, k) are one edge.
std::optional<std::vector<CycleStep>> find_cycle_in_rows(RowView rows, bool undirected);
std::optional<std::vector<CycleStep>> find_cycle_in_keyed_rows(const KeyedRows& rows, bool undirected);

// ---- fundamental cycles and girth (undirected rows, row order) ----

// Paton's walk: components from the highest unreached node down (the first
// from `root` when given); cycles as node indices in the order found.
std::vector<std::vector<Index>> cycle_basis(RowView rows, std::optional<Index> root);

// The length of a shortest cycle (a self-loop: 1); none without a cycle.
// `self_loops`, when given, holds one flag per node (1: the node has a
// self-loop) and is read instead of searching rows for loops.
std::optional<std::uint64_t> girth(RowView rows, std::span<const std::uint8_t> self_loops = {});

// ---- elementary circuits (Johnson) ----

// Every elementary circuit of the directed rows `sorted` (rows ascending),
// each starting at its lowest node index, ordered by `rank` (rank[i] = the
// place of node i in canonical key order) compared lexicographically.
std::vector<std::vector<Index>> simple_cycles(RowView sorted, std::span<const Index> rank);

}  // namespace vko_algorithms::cycles
