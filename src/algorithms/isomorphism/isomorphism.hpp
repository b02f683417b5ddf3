// Graph isomorphism: the exact test, the node mappings and the cheap
// invariant pre-checks.
//
// One search serves the test and the mappings. Each graph comes in as a node
// count and an edge list of node positions (a pair given k times is an edge
// of multiplicity k; (p, p) is a self-loop). The search first refines node
// colours on both graphs together (degree signature and loops, then the
// colours of the neighbours with their multiplicities, until no class splits);
// a node may only map onto a node of its own colour, and differing colour
// counts end the search at once. Both cuts only drop branches that hold no
// isomorphism, so the mappings found are all of them, in the same order.
//
//   `IsoOrder::node_order`  g1's positions are mapped 0, 1, 2, ... and every
//                           position's candidates tried in ascending order:
//                           the mappings come out in lexicographic order of
//                           their image lists (the mappings' contract);
//   `IsoOrder::structural`  breadth-first from the rarest colour, so every
//                           node but a component's first has a mapped
//                           neighbour to draw its candidates from (the test,
//                           which only needs to know whether one exists).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "algorithms/rows/rows.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms {

struct IsoEdges {
  std::size_t nodes = 0;
  bool directed = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
};

enum class IsoOrder { node_order, structural };

// The edge lists of simple stores (each edge once).
IsoEdges iso_edges(const vko_classes::Graph& g);
IsoEdges iso_edges(const vko_classes::digraph::DiGraph& g);

// Every isomorphism of `a` onto `b` (image of each position of `a`), or the
// first one only; none when the directedness differs. Two empty graphs have
// the one empty mapping.
std::vector<std::vector<std::uint32_t>> isomorphism_mappings(const IsoEdges& a, const IsoEdges& b, bool first_only,
                                                             IsoOrder order);

bool is_isomorphic(const IsoEdges& a, const IsoEdges& b);
bool is_isomorphic(const vko_classes::Graph& a, const vko_classes::Graph& b);
bool is_isomorphic_directed(const vko_classes::digraph::DiGraph& a, const vko_classes::digraph::DiGraph& b);

// Per node index: the pairs of neighbours (smaller index first) that are
// adjacent. A self-loop makes a node its own neighbour, so it pairs with
// each other neighbour; a neighbour's self-loop adds nothing.
std::vector<std::uint64_t> could_be_isomorphic_triangle_counts(const RowView& rows);

// Node counts, edge counts and sorted row degrees of two simple undirected
// stores; `could_be_isomorphic` then the sorted triangle counts too.
bool fast_could_be_isomorphic(const RowView& a, std::uint64_t edges_a, const RowView& b, std::uint64_t edges_b);
bool could_be_isomorphic(const RowView& a, std::uint64_t edges_a, const RowView& b, std::uint64_t edges_b);

}  // namespace vko_algorithms
