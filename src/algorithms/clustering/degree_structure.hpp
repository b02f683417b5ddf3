// Degree-structure measures of an undirected simple store: neighbour degrees
// and degree connectivity, square clustering, generalized degree, regularity
// tests and intersection arrays, the rich-club sweep and the degree
// histogram. Serial kernels on the calling thread over node indices; none
// fails short of memory and none modifies the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms {

// How a node's degree is read from the store:
//  kRowLength  the length of its row (a self-loop counts 1);
//  kLoopTwice  the row length plus 1 for a self-loop (a self-loop counts 2);
//  kReduced    the row length less its self-loop (the self-loop left out).
enum class DegreeRule : std::uint8_t { kRowLength, kLoopTwice, kReduced };

// Degree of node i under `rule`; 0 past the store's rows.
inline std::uint64_t node_degree(const vko_classes::FlatRows& rows, const std::vector<std::uint8_t>& loops,
                                 std::size_t i, DegreeRule rule) noexcept {
  const std::uint64_t len = i < rows.size() ? rows.row_size(i) : 0;
  const std::uint64_t loop = i < loops.size() ? loops[i] : 0;
  switch (rule) {
    case DegreeRule::kLoopTwice: return len + loop;
    case DegreeRule::kReduced: return len - loop;
    case DegreeRule::kRowLength: break;
  }
  return len;
}

// Every node's degree under `rule`, by node index.
std::vector<std::uint64_t> node_degrees(const vko_classes::Graph& g, DegreeRule rule);

// Mean degree of each node's neighbours (self-loop counting 2 in every
// degree, a self-loop entry adding the node's own degree once); 0.0 for
// degree 0. By node index.
std::vector<double> average_neighbor_degree(const vko_classes::Graph& g);

// (k, mean neighbour degree of the nodes of degree k) for every degree k
// some node has, ascending k; degree 0 maps to 0.0.
std::vector<std::pair<std::uint64_t, double>> average_degree_connectivity(const vko_classes::Graph& g);

// Square clustering of every node by node index: the squares of each pair
// of neighbours over the pair's potential, 0.0 when the potential is 0.
std::vector<double> square_clustering(const vko_classes::Graph& g);

// Squares and potential of one node as the stamp-array kernel counts them
// (self-loops left out); the potential may come out 0 or below.
struct SquarePair {
  std::uint64_t squares = 0;
  std::int64_t potential = 0;
};
// One pair per target, in target order (repeats allowed); empty for a store
// without nodes.
std::vector<SquarePair> square_clustering_pairs_for(const vko_classes::Graph& g,
                                                    std::span<const vko_classes::NodeIndex> targets);
std::vector<SquarePair> square_clustering_pairs(const vko_classes::Graph& g);

// Generalized degree of each target: (t, number of neighbours v whose edge
// to the node lies in t triangles), ascending t; empty for a target that is
// absent (nullopt) or has no neighbours. One list per target, in order.
using TriangleCounts = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
std::vector<TriangleCounts> generalized_degree_for(const vko_classes::Graph& g,
                                                   std::span<const std::optional<vko_classes::NodeIndex>> targets);

// Whether every node has the degree of node 0 (self-loop counting 2); stops
// at the first that differs. True below two nodes.
bool is_regular(const vko_classes::Graph& g);
// Whether every node has degree k (self-loop counting 2); true without nodes.
bool is_k_regular(const vko_classes::Graph& g, std::uint64_t k);
// Whether every node has node 0's out-degree and in-degree.
bool is_regular(const vko_classes::digraph::DiGraph& g);

// Intersection array (b, c) of a connected distance-regular store, by
// distance 0 .. diameter; none when the store is disconnected or some
// distance class disagrees (found source by source, stopping at the first
// disagreement). A store without nodes gives two empty lists.
struct IntersectionArray {
  std::vector<std::uint64_t> b, c;
};
std::optional<IntersectionArray> global_parameters(const vko_classes::Graph& g);
// False without nodes; otherwise whether global_parameters finds an array.
bool is_distance_regular(const vko_classes::Graph& g);
// Equal row lengths and one common-neighbour count for every adjacent pair
// and one for every non-adjacent pair; true below two nodes.
bool is_strongly_regular(const vko_classes::Graph& g);

// (d, 2 m_d / (n_d (n_d - 1))) for d = 0 .. the largest degree while at
// least two nodes have degree above d: n_d those nodes, m_d the edges
// between them. Empty without edges between distinct nodes.
std::vector<std::pair<std::uint64_t, double>> rich_club_coefficient(const vko_classes::Graph& g);

// Number of nodes of each degree 0 .. the largest (self-loop counting 2).
std::vector<std::uint64_t> degree_histogram(const vko_classes::Graph& g);

}  // namespace vko_algorithms
