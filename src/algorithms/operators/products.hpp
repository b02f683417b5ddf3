// Graph products over node indices. A product node (i, j), i a node of the
// first factor G and j of the second H, is position i * |VH| + j (G-major);
// the passes below append product edges as pairs of such positions, each
// pass with its own loop nesting, since insertion order shows in the
// result's edge order. Plain store code, run without the interpreter lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "classes/digraph/digraph.hpp"
#include "classes/flat_rows.hpp"
#include "classes/graph.hpp"
#include "algorithms/operators/operators.hpp"

namespace vko_algorithms::operators {

using vko_classes::FlatRows;
using vko_classes::Graph;
using vko_classes::IndexPair;
using vko_classes::digraph::DiGraph;

// The four products of graph_product_fast, by their kind number.
enum class ProductKind : int { cartesian = 0, tensor = 1, strong = 2, lexicographic = 3 };

// ---- walkers: f(position pair, G edge, H edge) per product edge ------------
// A factor edge is its place in the factor's edge list (factor_edges);
// kNoFactorEdge where the pass takes no edge of that factor.

inline constexpr std::size_t kNoFactorEdge = SIZE_MAX;

inline IndexPair product_at(std::size_t nh, std::size_t i, std::size_t j, std::size_t a, std::size_t b) {
  return {static_cast<vko_classes::NodeIndex>(i * nh + j), static_cast<vko_classes::NodeIndex>(a * nh + b)};
}

// For each G node g (outer), each H edge (x, y): ((g, x), (g, y)).
template <class F>
void walk_node_by_h_edge(std::size_t ng, std::size_t nh, std::span<const IndexPair> eh, F&& f) {
  for (std::size_t g = 0; g < ng; ++g) {
    for (std::size_t e = 0; e < eh.size(); ++e) f(product_at(nh, g, eh[e].first, g, eh[e].second), kNoFactorEdge, e);
  }
}
// For each H edge (x, y) (outer), each G node g: ((g, x), (g, y)).
template <class F>
void walk_h_edge_by_node(std::size_t ng, std::size_t nh, std::span<const IndexPair> eh, F&& f) {
  for (std::size_t e = 0; e < eh.size(); ++e) {
    for (std::size_t g = 0; g < ng; ++g) f(product_at(nh, g, eh[e].first, g, eh[e].second), kNoFactorEdge, e);
  }
}
// For each G edge (u, v) (outer), each H node h: ((u, h), (v, h)).
template <class F>
void walk_g_edge_by_node(std::size_t nh, std::span<const IndexPair> eg, F&& f) {
  for (std::size_t e = 0; e < eg.size(); ++e) {
    for (std::size_t h = 0; h < nh; ++h) f(product_at(nh, eg[e].first, h, eg[e].second, h), e, kNoFactorEdge);
  }
}
// For each G edge (u, v) (outer), each H edge (x, y): ((u, x), (v, y)), or
// ((v, x), (u, y)) when `swapped`.
template <class F>
void walk_edge_by_edge(std::size_t nh, std::span<const IndexPair> eg, std::span<const IndexPair> eh, bool swapped,
                       F&& f) {
  for (std::size_t d = 0; d < eg.size(); ++d) {
    const std::size_t a = swapped ? eg[d].second : eg[d].first;
    const std::size_t b = swapped ? eg[d].first : eg[d].second;
    for (std::size_t e = 0; e < eh.size(); ++e) f(product_at(nh, a, eh[e].first, b, eh[e].second), d, e);
  }
}
// For each G edge (u, v) (outer), each H node h, each H node h2: ((u, h), (v, h2)).
template <class F>
void walk_g_edge_by_node_pair(std::size_t nh, std::span<const IndexPair> eg, F&& f) {
  for (std::size_t e = 0; e < eg.size(); ++e) {
    for (std::size_t h = 0; h < nh; ++h) {
      for (std::size_t h2 = 0; h2 < nh; ++h2) f(product_at(nh, eg[e].first, h, eg[e].second, h2), e, kNoFactorEdge);
    }
  }
}

// The factor edge lists the walkers take: undirected, (i, j) with j >= i for
// i in node order and j in row order (a self-loop once); directed, (i, a) for
// each successor a of i in row order.
std::vector<IndexPair> factor_edges(const Graph& g);
std::vector<IndexPair> factor_edges(const DiGraph& g);

// The layers of an edge-attributed product in the order their edges are
// listed, each edge with the factor edges whose attributes it carries:
// Cartesian, the H layer then the G layer; lexicographic, the G layer (every
// H node pair) then per H edge each G node; strong, the H layer, the G layer,
// then edge by edge; tensor, edge by edge alone. Edge by edge lists the
// straight edges and, for undirected factors, then the crossed ones.
template <class F>
void walk_attributed_product(ProductKind kind, std::size_t ng, std::size_t nh, std::span<const IndexPair> eg,
                             std::span<const IndexPair> eh, bool directed, F&& f) {
  const auto by_edges = [&] {
    walk_edge_by_edge(nh, eg, eh, false, f);
    if (!directed) walk_edge_by_edge(nh, eg, eh, true, f);
  };
  switch (kind) {
    case ProductKind::cartesian:
      walk_node_by_h_edge(ng, nh, eh, f);
      walk_g_edge_by_node(nh, eg, f);
      break;
    case ProductKind::lexicographic:
      walk_g_edge_by_node_pair(nh, eg, f);
      walk_h_edge_by_node(ng, nh, eh, f);
      break;
    case ProductKind::strong:
      walk_node_by_h_edge(ng, nh, eh, f);
      walk_g_edge_by_node(nh, eg, f);
      by_edges();
      break;
    case ProductKind::tensor:
      by_edges();
      break;
  }
}

// The corona product's edges with their H edges (G's edges and the joins
// carry none): G nodes are positions 0..ng-1 and (k, i) is ng + k * nh + i;
// G's edges, then per G node k the copy of H on k and the joins of k; the
// self-loops of both factor lists are left out.
template <class F>
void walk_corona(std::size_t ng, std::size_t nh, std::span<const IndexPair> eg, std::span<const IndexPair> eh, F&& f) {
  using vko_classes::NodeIndex;
  const auto p = [&](std::size_t k, std::size_t i) { return static_cast<NodeIndex>(ng + k * nh + i); };
  for (auto [i, j] : eg) {
    if (i != j) f(IndexPair{i, j}, kNoFactorEdge, kNoFactorEdge);
  }
  for (std::size_t k = 0; k < ng; ++k) {
    for (std::size_t e = 0; e < eh.size(); ++e) {
      if (eh[e].first != eh[e].second) f(IndexPair{p(k, eh[e].first), p(k, eh[e].second)}, kNoFactorEdge, e);
    }
    for (std::size_t u = 0; u < nh; ++u) f(IndexPair{static_cast<NodeIndex>(k), p(k, u)}, kNoFactorEdge, kNoFactorEdge);
  }
}

// ---- passes: append position pairs to `out` --------------------------------

// For each G node g (outer), each H edge (x, y): ((g, x), (g, y)).
void node_by_h_edge(std::vector<IndexPair>& out, std::size_t ng, std::size_t nh, std::span<const IndexPair> eh);
// For each G edge (u, v) (outer), each H node h: ((u, h), (v, h)).
void g_edge_by_node(std::vector<IndexPair>& out, std::size_t nh, std::span<const IndexPair> eg);
// For each G edge (u, v) (outer), each H edge (x, y): ((u, x), (v, y)), or
// ((v, x), (u, y)) when `swapped`.
void edge_by_edge(std::vector<IndexPair>& out, std::size_t nh, std::span<const IndexPair> eg,
                  std::span<const IndexPair> eh, bool swapped);
// For each G node i, each H node j, each successor a of i, each successor e
// of j (rows in row order): ((i, j), (a, e)).
void edge_by_edge_rows(std::vector<IndexPair>& out, std::size_t nh, const FlatRows& g_succ, const FlatRows& h_succ);
// For each G edge (u, v) (outer), each H node h, each H node h2: ((u, h), (v, h2)).
void g_edge_by_node_pair(std::vector<IndexPair>& out, std::size_t nh, std::span<const IndexPair> eg);

// Position pairs of the product `kind` of two undirected stores (edges in
// reference order) or two directed ones; undirected pairs may repeat an
// edge, which the bulk insertion drops.
std::vector<IndexPair> product_pairs(ProductKind kind, const Graph& g, const Graph& h);
std::vector<IndexPair> product_pairs(ProductKind kind, const DiGraph& g, const DiGraph& h);
// Whether product_pairs of two directed stores lists no arc twice: the passes
// meet only where a factor has a self-loop (Cartesian: a loop of G at a loop
// of H; strong: a loop of either; lexicographic: a loop of G; tensor: never).
bool product_arcs_distinct(ProductKind kind, const DiGraph& g, const DiGraph& h);

// ---- products with text-named nodes ----------------------------------------
// Nodes named "(" kG quoted ", " kH quoted ")" in G-major order as one batch
// on a copy of G's policy (callers show the result under a fresh policy, so
// no per-node record is kept); then the edges as one batch. Tensor, undirected: per G edge, per H edge, the straight edge and
// (unless the H edge is a loop) the crossed one. Cartesian: the
// node-by-H-edge pass, then per H node (outer) each G edge.
// With `key`, each node is stored under key(name).
Graph tensor_product(const Graph& g, const Graph& h, NameKey key = nullptr);
// The tensor (kind tensor) or Cartesian (any other kind) product above with
// its edges waiting.
StagedResult<Graph> text_named_product(ProductKind kind, const Graph& g, const Graph& h, NameKey key);
StagedResult<DiGraph> text_named_product(ProductKind kind, const DiGraph& g, const DiGraph& h, NameKey key);
DiGraph tensor_product_directed(const DiGraph& g, const DiGraph& h, NameKey key = nullptr);
Graph cartesian_product(const Graph& g, const Graph& h, NameKey key = nullptr);
DiGraph cartesian_product_directed(const DiGraph& g, const DiGraph& h, NameKey key = nullptr);

// ---- single-purpose products (undirected, loops of the inputs left out) ---
// Corona: G's nodes are positions 0..ng-1 and (k, i) is ng + k * nh + i.
// G's edges, then per G node k the copy of H on k and the joins of k.
std::vector<IndexPair> corona_pairs(const Graph& g, const Graph& h);
// Rooted at H node r: every copy of H, then G's edges between the r-copies.
std::vector<IndexPair> rooted_pairs(const Graph& g, const Graph& h, std::size_t r);
// Modular: per g1 < g2, per h1 < h2 whose adjacency agrees with g1-g2's:
// ((g1, h1), (g2, h2)) then ((g1, h2), (g2, h1)).
std::vector<IndexPair> modular_pairs(const Graph& g, const Graph& h);
// One Mycielski step over n nodes by position: the edges, (u, v + n),
// (u + n, v), then (n + i, 2n) for each i.
std::vector<IndexPair> mycielski_pairs(const Graph& m);

}  // namespace vko_algorithms::operators
