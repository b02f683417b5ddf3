// The named and classic graph builders: fixed small graphs (Petersen ...
// Hoffman-Singleton, the Tutte graph) and the parametrised families (wheels,
// ladders, trees, grids, partite, Turan, Kneser, Paley, circulant, sudoku).
//
// Every builder makes a new strict-mode store of its own; nodes come first,
// in order, then the edges in the builder's insertion order (an edge (u, v)
// appends v to u's row, then u to v's row; an edge met again changes
// nothing). The Python layer gives each store a fresh policy when it wraps
// it, so what the store recorded while it was filled is not kept: the edges
// go in as one index batch wherever that leaves the same rows and edge order
// as inserting them one by one.
//
// Sizes are checked before anything is allocated: a node count past what a
// node index holds, or a count that does not fit 64 bits, is `too_large`
// (MemoryError in Python); an allocation that fails throws std::bad_alloc.
// Argument refusals are `refused` with their exact text (PlexanthError).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "classes/graph.hpp"
#include "runtime/error.hpp"

namespace vko_generators::classic {

// The graph, or why it was not built: a general error with the refusal text
// for parameters out of range, the memory error for a graph too large to hold.
using Built = std::variant<vko_classes::Graph, vko_runtime::Error>;

// The builders with str nodes store each node under key(name) when given a
// key (the caller's own keys for names), else under the name.
using NameKey = std::string (*)(std::string_view name);

// ---- fixed graphs on the int nodes 0 .. N-1 -----------------------------
vko_classes::Graph null_graph();
vko_classes::Graph trivial_graph();
vko_classes::Graph bull_graph();
vko_classes::Graph diamond_graph();
vko_classes::Graph house_graph();
vko_classes::Graph house_x_graph();
vko_classes::Graph tetrahedral_graph();
vko_classes::Graph octahedral_graph();
vko_classes::Graph cubical_graph();
vko_classes::Graph sedgewick_maze_graph();
vko_classes::Graph krackhardt_kite_graph();
vko_classes::Graph frucht_graph();
vko_classes::Graph chvatal_graph();
// The icosahedron: 5-regular, every neighbourhood a 5-cycle.
vko_classes::Graph icosahedral_graph();
vko_classes::Graph truncated_tetrahedron_graph();
vko_classes::Graph heawood_graph();
vko_classes::Graph pappus_graph();
vko_classes::Graph truncated_cube_graph();
// Adjacency lists walked in order: every edge inserted twice.
vko_classes::Graph petersen_graph();
// The 20-cycle, then the stream of chords by the shift list.
vko_classes::Graph dodecahedral_graph();
// Pentagons 0..24, pentagrams 25..49, then the cross edges.
vko_classes::Graph hoffman_singleton_graph();
// The Tutte graph (46 nodes, 69 edges; three isomorphic fragments around
// node 0).
vko_classes::Graph tutte_graph();
vko_classes::Graph moebius_kantor_graph();  // generalized Petersen (8, 3)
vko_classes::Graph desargues_graph();       // generalized Petersen (10, 3)

// ---- chains, rings, wheels and clique chains ----------------------------
Built wheel_graph(std::uint64_t n);
Built ladder_graph(std::uint64_t n);
Built circular_ladder_graph(std::uint64_t n);
Built tadpole_graph(std::uint64_t m, std::uint64_t n);
Built lollipop_graph(std::uint64_t m, std::uint64_t n);
Built barbell_graph(std::uint64_t n1, std::uint64_t n2);
Built chordal_cycle_graph(std::uint64_t n);
// Forward steps c -> (c + o mod n) mod n, no self-loops.
Built circulant_graph(std::uint64_t n, std::span<const std::uint64_t> offsets);
Built windmill_graph(std::uint64_t k, std::uint64_t n);
// Str nodes "c_m" (clique c, member m).
Built ring_of_cliques(std::uint64_t num_cliques, std::uint64_t clique_size, NameKey key = nullptr);
Built generalized_petersen_graph(std::uint64_t n, std::uint64_t k);

// ---- trees, lattices and a recursively grown graph ----------------------
Built balanced_tree(std::uint64_t r, std::uint64_t h);
Built full_rary_tree(std::uint64_t r, std::uint64_t n);
// Node i hangs from i with its highest set bit cleared.
Built binomial_tree(std::uint64_t order);
Built hypercube_graph(std::uint64_t n);
// One length: int nodes; more: str nodes of the coordinates joined by ",".
Built grid_graph(std::span<const std::uint64_t> dim, NameKey key = nullptr);
// Str nodes "i,j".
Built grid_2d_graph(std::uint64_t m, std::uint64_t n, NameKey key = nullptr);
Built dorogovtsev_goltsev_mendes_graph(std::uint64_t n);

// ---- partite and combinatorial graphs -----------------------------------
Built complete_bipartite_graph(std::uint64_t n1, std::uint64_t n2);
Built complete_multipartite_graph(std::span<const std::uint64_t> block_sizes);
// Parts are the residue classes i mod r.
Built turan_graph(std::uint64_t n, std::uint64_t r);
// b - j (b < j) when j - b is a nonzero square mod q (forward test only).
Built paley_graph(std::uint64_t q);
// k = 1: int nodes; k >= 2: str nodes of the subset joined by ",".
Built kneser_graph(std::uint64_t n, std::uint64_t k, NameKey key = nullptr);
Built sudoku_graph(std::uint64_t n);

}  // namespace vko_generators::classic
