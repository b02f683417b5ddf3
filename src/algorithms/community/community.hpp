// Community detection and partition quality on an undirected simple store:
// modularity of a given partition, Louvain, greedy (Clauset-Newman-Moore)
// agglomeration and semi-synchronous label propagation. Every kernel only
// reads the store and runs without the interpreter lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "algorithms/shortest_paths/weight_rows.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms {

// Communities as lists of node indices of the store the kernel read. The
// finders return each community's members in the byte order of their keys.
using IndexCommunities = std::vector<std::vector<std::uint32_t>>;

// Stands in a caller's community for a member that is not a node.
inline constexpr std::uint32_t kNotANode = 0xFFFFFFFFU;

// One weighted edge (a <= b) of a store, in the reference edge order.
struct CommunityEdge {
  std::uint32_t a;
  std::uint32_t b;
  double w;
};

// The store's edges in reference order with their community weights:
// missing, negative, NaN, infinite, map-valued or unparsable values count
// 1.0; zero (of either sign) is kept.
std::vector<CommunityEdge> community_edges(const vko_classes::Graph& g, std::string_view weight);
// The same from `rows`, the store's Dijkstra-rule WeightedRows of `weight`.
std::vector<CommunityEdge> community_edges(const vko_classes::Graph& g, std::string_view weight,
                                           const WeightedCsrView& rows);

// Sorts each community's members by the bytes of their keys; the community
// order is kept.
void sort_members_by_key(IndexCommunities& parts, const vko_classes::Graph& g);

// Whether every member is a node (no kNotANode), none is listed twice and
// every node is listed.
bool community_partition_is_valid(const vko_classes::Graph& g, const IndexCommunities& communities);

// Modularity of a partition; nullopt when the communities are not one.
// `rows`: the store's adjacency rows with their community weights (the
// Dijkstra-rule WeightedRows of the weight name).
std::optional<double> modularity(const vko_classes::Graph& g, const IndexCommunities& communities,
                                 const WeightedCsrView& rows, double resolution);
// Modularity's degrees with the Dijkstra-rule weights `weight`: by node,
// the weights of its row entries added in row order, read straight from the
// store's edges in storage order (no weighted rows made). It needs every
// row to list its edges in the order the store keeps them (the usual case);
// nullopt when one does not.
std::optional<std::vector<double>> modularity_degrees(const vko_classes::Graph& g, std::string_view weight);
// `modularity` over the store's edges in storage order: `degrees` are
// modularity_degrees(g, weight) of the store as it is.
std::optional<double> modularity_in_storage_order(const vko_classes::Graph& g, const IndexCommunities& communities,
                                                  std::string_view weight, std::span<const double> degrees,
                                                  double resolution);
// The same where every community weight is 1.0 (no edge carries an
// attribute), read from the store's own rows.
std::optional<double> modularity_unit_weights(const vko_classes::Graph& g, const IndexCommunities& communities,
                                              double resolution);

// ---- Louvain ----

struct LouvainLevelGraph {
  IndexCommunities members;
  std::vector<CommunityEdge> edges;
};

// Per level node: weighted degree (a self-loop twice) and the neighbours
// other than itself in order of first appearance in the edge list, held as
// compressed rows (row i: positions offsets[i] up to offsets[i + 1]).
struct LouvainLevelStats {
  std::vector<double> degree;
  double total = 0.0;
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint32_t> targets;
  std::vector<double> weights;
};

LouvainLevelStats louvain_level_stats(const LouvainLevelGraph& level);
// `rows`: the store's Dijkstra-rule WeightedRows of `weight` when the caller
// keeps them (null: read here).
IndexCommunities louvain_communities(const vko_classes::Graph& g, std::string_view weight,
                                std::optional<std::uint64_t> max_level, double resolution, double threshold,
                                std::optional<std::uint64_t> seed, const WeightedCsrView* rows = nullptr);

// ---- greedy modularity and label propagation ----

IndexCommunities greedy_modularity_communities_impl(const vko_classes::Graph& g, std::string_view weight,
                                               double resolution);
IndexCommunities label_propagation_communities(const vko_classes::Graph& g);

}  // namespace vko_algorithms
