// Eulerian tests, paths and circuits over incidence rows.
//
// Every tour of the four graph classes walks one structure, `TourRows`: per
// node a row of (neighbour, edge id) entries. Undirected rows hold every edge
// in both endpoints' rows (a self-loop once, in its node's row) with ids in
// discovery order: nodes in node order, each adjacency row in row order, the
// keys of a multigraph pair in key order, a pair counted when met from its
// endpoint earlier in node order. Directed rows are predecessor rows: every
// arc (every key of a multigraph arc) u -> v is the entry (u, id) of v's row,
// arcs taken in out-edge order (nodes in node order, successor rows in row
// order, keys in key order). The walk (Hierholzer, explicit stack) takes each
// edge id once; its pop sequence is the circuit of an undirected graph, read
// backwards its path, and for predecessor rows the forward tour itself.
//
// Kernels hold no lock, change nothing and throw only std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/common/witness.hpp"
#include "classes/digraph/di_csr.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/graph.hpp"
#include "classes/multigraph.hpp"

namespace vko_algorithms {

struct TourRows {
  bool directed = false;
  std::vector<std::uint64_t> offsets;                          // n + 1
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;  // (neighbour, edge id)
  std::vector<std::uint64_t> out_degree;                       // directed rows only
  std::uint64_t edge_count = 0;                                // ids 0 .. edge_count - 1
  std::function<std::string_view(std::size_t)> name;           // canonical key of a node

  std::size_t node_count() const noexcept { return offsets.empty() ? 0 : offsets.size() - 1; }
  std::uint64_t row_length(std::size_t i) const noexcept { return offsets[i + 1] - offsets[i]; }
  // Undirected: row entries, a self-loop counting twice. Directed: in-degree.
  std::uint64_t degree(std::size_t i) const noexcept;
  std::uint64_t in_degree(std::size_t i) const noexcept { return row_length(i); }
  // Whether node i has no edge at all (either direction).
  bool isolated(std::size_t i) const noexcept {
    return row_length(i) == 0 && (!directed || out_degree[i] == 0);
  }
  bool any_isolated() const noexcept;
};

TourRows tour_rows(const vko_classes::Graph& g);
TourRows tour_rows(const vko_classes::MultiGraph& g);
TourRows tour_rows(const vko_classes::digraph::DiGraph& g, const vko_classes::digraph::DiCsr& csr);
TourRows tour_rows(const vko_classes::digraph::MultiDiGraph& g, const vko_classes::digraph::DiCsr& csr);

struct EulerTestResult {
  bool answer = false;
  ComplexityWitness witness;  // "is_eulerian" / "has_eulerian_path"
};

// Undirected rows. Every degree even (path: zero or two odd degrees, counted
// over all nodes), and every node of nonzero degree reached by a
// breadth-first search from the first one. Isolated nodes do not count
// against the answer; no nodes: true.
EulerTestResult is_eulerian(const TourRows& rows);
EulerTestResult has_eulerian_path(const TourRows& rows);

// Directed rows: in-degree equal to out-degree everywhere and the simple
// store `g` (the same nodes) one strong component (counted by
// number_strongly_connected_components, which files its own witness).
// False without nodes.
bool is_directed_eulerian(const TourRows& rows, const vko_classes::digraph::DiGraph& g);

struct EulerianPathResult {
  std::vector<vko_classes::IndexPair> pairs;  // first index the tail of the step
  ComplexityWitness witness;
};

// The walk from `start`, recording (taken neighbour, current node) per edge in
// `sink` when given. Returns the nodes in the order the walk finished them.
std::vector<std::uint32_t> hierholzer_traverse(const TourRows& rows, std::uint32_t start,
                                               std::optional<vko_cgse::WitnessSink>* sink);

// Circuit from `source` (else node 0) after the gate (is_eulerian, or
// is_directed_eulerian for directed rows, against `g`); none when there is no
// circuit. With witness collection on, files one eulerian_circuit witness
// per run (graph counts, one decision per edge taken).
std::optional<EulerianPathResult> eulerian_circuit(const TourRows& rows, std::optional<std::uint32_t> source,
                                                   const vko_classes::digraph::DiGraph* g = nullptr);
// Undirected path after has_eulerian_path: from `source`, else the first node
// of odd degree, else node 0.
std::optional<EulerianPathResult> eulerian_path(const TourRows& rows, std::optional<std::uint32_t> source);
// Directed path of a DiGraph (`rows` = tour_rows(g, csr)).
std::optional<EulerianPathResult> eulerian_path_directed(const TourRows& rows, const vko_classes::digraph::DiGraph& g,
                                                         std::optional<std::uint32_t> source);

}  // namespace vko_algorithms
