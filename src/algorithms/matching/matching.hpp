// Matchings, edge and vertex covers and dominating sets over an undirected
// simple store (a Graph, or the projection the caller made of another class).
//
// Names are canonical node keys; "byte-wise" orders compare their bytes, a
// proper prefix first. Every kernel here reads only the borrowed store and
// runs with the interpreter lock released.
//
//   tests        matching_state and the matching / maximal / perfect tests,
//                is_edge_cover (tests.cpp)
//   greedy       maximal_matching in node order; min_edge_cover on the
//                maximum-cardinality weighted matching (greedy.cpp)
//   weighted     candidates, integer scaling and both weighted forms over the
//                blossom solver of blossom.hpp (weighted.cpp)
//   bipartite    Hopcroft-Karp over index rows (hopcroft_karp.cpp)
//   domination   greedy and connected dominating sets, the dominating test,
//                the pricing vertex cover (domination.cpp)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "algorithms/common/witness.hpp"
#include "classes/graph.hpp"
#include "classes/multigraph.hpp"

namespace vko_algorithms {

using NamePair = std::pair<std::string, std::string>;

struct NamePairHash {
  std::size_t operator()(const NamePair& p) const noexcept {
    const std::size_t a = std::hash<std::string>{}(p.first);
    return a ^ (std::hash<std::string>{}(p.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

// ---- tests ----
// The caller resolves each pair's names to node indices; kAbsentNode stands
// for a name that is no node of g.

inline constexpr vko_classes::NodeIndex kAbsentNode = static_cast<vko_classes::NodeIndex>(-1);
using NodePairs = std::span<const vko_classes::IndexPair>;

// Matched flags by node index, or none when `pairs` (in order) is no
// matching of g: a self-loop pair, an end that is not a node, a pair that is
// not an edge, a node in two pairs.
std::optional<std::vector<std::uint8_t>> matching_state(const vko_classes::Graph& g, NodePairs pairs);
bool is_matching(const vko_classes::Graph& g, NodePairs pairs);
// Besides: no edge but a self-loop joins two unmatched nodes.
bool is_maximal_matching(const vko_classes::Graph& g, NodePairs pairs);
// Besides: every node is matched.
bool is_perfect_matching(const vko_classes::Graph& g, NodePairs pairs);
// True on a graph without nodes; else every pair an edge (a self-loop too)
// and every node touched.
bool is_edge_cover(const vko_classes::Graph& g, NodePairs pairs);

// ---- greedy matching and edge cover ----

struct NamePairsResult {
  std::vector<NamePair> pairs;
  ComplexityWitness witness;
};

struct IndexPairsResult {
  std::vector<vko_classes::IndexPair> pairs;
  ComplexityWitness witness;
};

// Nodes in node order; an unmatched node takes the first unmatched neighbour
// of higher index in its row. Pairs (earlier node, later node) as found.
IndexPairsResult maximal_matching(const vko_classes::Graph& g);
// None when some node has degree 0. The maximum-cardinality matching of the
// weight "weight", then each uncovered node joined to its byte-wise smallest
// neighbour; pairs byte-wise oriented and sorted.
// `multi`: as for max_weight_matching.
std::optional<NamePairsResult> min_edge_cover(const vko_classes::Graph& g,
                                              const vko_classes::MultiGraph* multi = nullptr);

// ---- weighted matchings ----

struct WeightedEdgeCandidate {
  std::string u;  // never byte-wise greater than v
  std::string v;
  double weight = 1.0;
};

struct WeightedMatchingResult {
  std::vector<NamePair> matching;  // byte-wise oriented, sorted by (first, second)
  ComplexityWitness witness;
  double total_weight = 0.0;
};

// How a multigraph's parallel edges weigh as one pair.
enum class ParallelWeight : std::uint8_t { greatest, least };

// One candidate per edge of g (self-loops once), sorted by (u, v). With
// `multi` (the multigraph g was projected from, same node indices), a pair
// weighs the greatest or least reading over its parallel edges.
std::vector<WeightedEdgeCandidate> weighted_edge_candidates(const vko_classes::Graph& g, std::string_view weight,
                                                            const vko_classes::MultiGraph* multi = nullptr,
                                                            ParallelWeight pick = ParallelWeight::greatest);

struct BlossomOutcome {
  std::vector<NamePair> pairs;
  double total_weight = 0.0;
  std::uint64_t candidates = 0;
};
// Scales the weights to 32-bit integers and solves (the integer problem and
// the scale rule are described at the function).
BlossomOutcome blossom_weight_matching(std::span<const WeightedEdgeCandidate> candidates, bool maxcardinality);

WeightedMatchingResult max_weight_matching(const vko_classes::Graph& g, bool maxcardinality, std::string_view weight,
                                           const vko_classes::MultiGraph* multi = nullptr);
WeightedMatchingResult min_weight_matching(const vko_classes::Graph& g, std::string_view weight,
                                           const vko_classes::MultiGraph* multi = nullptr);

// ---- bipartite matching ----

// Hopcroft-Karp over g's adjacency rows, `left` and `right` node indices
// (each below the node count). Pairs (node, partner): matched left nodes in
// `left` order, then matched right nodes in `right` order.
std::vector<std::pair<std::size_t, std::size_t>> bipartite_hopcroft_karp(const vko_classes::Graph& g,
                                                                         std::span<const std::size_t> left,
                                                                         std::span<const std::size_t> right);

// ---- domination and vertex cover ----

// Greedy by gain over undominated nodes in node order; node indices sorted
// by name byte-wise.
std::vector<vko_classes::NodeIndex> dominating_set(const vko_classes::Graph& g);
// Names that are not nodes are ignored.
bool is_dominating_set(const vko_classes::Graph& g, std::span<const std::string> names);
// Grown from the node of the longest row (the last such) by greatest gain,
// members visited in joining order; node indices sorted by name byte-wise.
std::vector<vko_classes::NodeIndex> connected_dominating_set(const vko_classes::Graph& g);
// The pricing 2-approximation: the cover as (node index, its remaining cost
// on entering), in the order the nodes entered.
std::vector<std::pair<vko_classes::NodeIndex, double>> min_weighted_vertex_cover(
    const vko_classes::Graph& g, std::optional<std::string_view> weight);

}  // namespace vko_algorithms
