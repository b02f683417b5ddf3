// Graph products over node indices. A product node (i, j), i a node of the
// first factor G and j of the second H, is position i * |VH| + j (G-major);
// the passes below append product edges as pairs of such positions, each
// pass with its own loop nesting, since insertion order shows in the
// result's edge order. Plain store code, run without the interpreter lock.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "classes/digraph/digraph.hpp"
#include "classes/flat_rows.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms::operators {

using vko_classes::FlatRows;
using vko_classes::Graph;
using vko_classes::IndexPair;
using vko_classes::digraph::DiGraph;

// The four products of graph_product_fast, by their kind number.
enum class ProductKind : int { cartesian = 0, tensor = 1, strong = 2, lexicographic = 3 };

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

// ---- products with text-named nodes ----------------------------------------
// Nodes named "(" kG quoted ", " kH quoted ")" in G-major order, each added
// by a recorded insertion on a copy of G's policy; then the edges as one
// batch. Tensor, undirected: per G edge, per H edge, the straight edge and
// (unless the H edge is a loop) the crossed one. Cartesian: the
// node-by-H-edge pass, then per H node (outer) each G edge.
Graph tensor_product(const Graph& g, const Graph& h);
DiGraph tensor_product_directed(const DiGraph& g, const DiGraph& h);
Graph cartesian_product(const Graph& g, const Graph& h);
DiGraph cartesian_product_directed(const DiGraph& g, const DiGraph& h);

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
