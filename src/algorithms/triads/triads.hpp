// Triads, reciprocity, structural holes and bipartite neighbourhood counts.
//
// The triad family: the sixteen triad types of three nodes of a directed
// graph (one name table and one 64-entry code table serve the classifier, the
// enumerator and the census), node and overall reciprocity, the two
// Robins-Alexander numerators, Burt's constraint and effective size
// (undirected, and directed over the mutual-weight tables of
// DirectedNeighbourhood), and the neighbour-pair overlaps of bipartite node
// redundancy. Every kernel reads one simple store, runs serially, answers by
// node index (node order) and cannot fail short of memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms::triads {

// Census order of the sixteen triad types.
inline constexpr std::array<std::string_view, 16> TRIAD_TYPE_NAMES = {
    "003", "012", "102", "021D", "021U", "021C", "111D", "111U",
    "030T", "030C", "201", "120D", "120U", "120C", "210", "300"};

// Census position plus one of the type of each triad code of an ordered
// triple (a, b, c): 1 a->b, 2 b->a, 4 a->c, 8 c->a, 16 b->c, 32 c->b.
inline constexpr std::array<std::uint8_t, 64> TRIAD_CODE_TO_TYPE = {
    1, 2,  2,  3,  2,  4,  6,  8,  2,  6,  5,  7,  3,  8,  7,  11,
    2, 6,  4,  8,  5,  9,  9,  13, 6,  10, 9,  14, 7,  14, 12, 15,
    2, 5,  6,  7,  6,  9,  10, 14, 4,  9,  9,  12, 8,  13, 14, 15,
    3, 7,  8,  11, 7,  12, 14, 15, 8,  14, 13, 15, 11, 15, 15, 16};

// The triad code of (a, b, c) from its six arc flags.
inline constexpr unsigned triad_code(bool ab, bool ba, bool ac, bool ca, bool bc, bool cb) noexcept {
  return unsigned{ab} | unsigned{ba} << 1 | unsigned{ac} << 2 | unsigned{ca} << 3 | unsigned{bc} << 4 |
         unsigned{cb} << 5;
}
inline constexpr std::string_view triad_type_name(unsigned code) noexcept {
  return TRIAD_TYPE_NAMES[TRIAD_CODE_TO_TYPE[code & 63] - 1];
}

// The type of the triad (u, v, w) by node keys; a key that is not a node
// takes part in no arc, and two positions naming one node read its self-loop.
std::string_view triad_type(const vko_classes::digraph::DiGraph& g, std::string_view u, std::string_view v,
                            std::string_view w);

// Every index triple i < j < k (lexicographic) with at least one arc among
// its nodes, with its dyad code ("mutual, asymmetric, null" counts).
struct TriadItem {
  std::uint32_t i, j, k;
  std::array<char, 3> code;
};
std::vector<TriadItem> all_triads(const vko_classes::digraph::DiGraph& g);

// Census counts by census position; "003" exact in 128 bits.
struct TriadCensus {
  std::array<std::uint64_t, 16> counts{};
  unsigned __int128 null_triads = 0;  // the "003" count (counts[0] is unused)
};
TriadCensus triadic_census(const vko_classes::digraph::DiGraph& g);

// Node reciprocity of each requested node index (2c / (out + in), 0.0 for
// none), in the order given.
std::vector<double> reciprocity(const vko_classes::digraph::DiGraph& g, const std::vector<std::size_t>& nodes);
// Share of arcs whose reverse arc exists (a self-loop is its own); 0.0 without arcs.
double overall_reciprocity(const vko_classes::digraph::DiGraph& g);

// Robins-Alexander numerators: C (four times the 4-cycles) and L (ordered
// 3-paths), exact in 128 bits.
std::pair<unsigned __int128, unsigned __int128> robins_alexander_counts(const vko_classes::Graph& g);

// Burt's constraint of every node (0.0 for an empty row).
std::vector<double> constraint(const vko_classes::Graph& g);
// Local constraint of u with respect to v: the direct share of v is 1/deg(u)
// when v is in u's row, else 0; 0.0 when u is absent or isolated.
double local_constraint(const vko_classes::Graph& g, std::string_view u, std::string_view v);
// Directed constraint of every node (NaN without a successor other than itself).
std::vector<double> constraint_directed(const vko_classes::digraph::DiGraph& g);
// Effective size: undirected (0.0 for an empty row) and directed (NaN
// without a neighbour other than itself).
std::vector<double> effective_size(const vko_classes::Graph& g);
std::vector<double> effective_size_directed(const vko_classes::digraph::DiGraph& g);

// (overlap, degree) of every node: the pairs of row positions whose nodes
// share a neighbour other than the node itself.
std::vector<std::pair<std::uint64_t, std::uint64_t>> node_redundancy_overlaps(const vko_classes::Graph& g);

}  // namespace vko_algorithms::triads
