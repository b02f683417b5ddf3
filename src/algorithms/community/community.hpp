// Community detection and partition quality on an undirected simple store:
// modularity of a given partition, Louvain, greedy (Clauset-Newman-Moore)
// agglomeration and semi-synchronous label propagation. Every kernel only
// reads the store and runs without the interpreter lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classes/graph.hpp"

namespace vko_algorithms {

using Communities = std::vector<std::vector<std::string>>;
using IndexCommunities = std::vector<std::vector<std::uint32_t>>;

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

// Index lists to member names, each community sorted by key bytes, the
// community order kept.
Communities named_communities(const IndexCommunities& parts, const vko_classes::Graph& g);

// Whether every key is a node, none is listed twice and every node is listed.
bool community_partition_is_valid(const vko_classes::Graph& g, const std::vector<std::vector<std::string>>& communities);

// Modularity of a partition; nullopt when the communities are not one.
std::optional<double> modularity(const vko_classes::Graph& g, const std::vector<std::vector<std::string>>& communities,
                                 std::string_view weight, double resolution);

// ---- Louvain ----

struct LouvainLevelGraph {
  IndexCommunities members;
  std::vector<CommunityEdge> edges;
};

struct LouvainLevelStats {
  std::vector<double> degree;
  double total = 0.0;
  std::vector<std::vector<std::pair<std::uint32_t, double>>> neighbours;
};

LouvainLevelStats louvain_level_stats(const LouvainLevelGraph& level);
double louvain_level_modularity(const LouvainLevelGraph& level, const IndexCommunities& communities,
                                double resolution);
Communities louvain_partition_to_node_names(IndexCommunities partition, const std::vector<std::string_view>& names);
Communities louvain_communities(const vko_classes::Graph& g, std::string_view weight,
                                std::optional<std::uint64_t> max_level, double resolution, double threshold,
                                std::optional<std::uint64_t> seed);

// ---- greedy modularity and label propagation ----

Communities greedy_modularity_communities_impl(const vko_classes::Graph& g, std::string_view weight,
                                               double resolution);
Communities label_propagation_communities(const vko_classes::Graph& g);

}  // namespace vko_algorithms
