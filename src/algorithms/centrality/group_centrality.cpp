// Group degree and group closeness centrality of a list of node keys.
#include <unordered_set>

#include "algorithms/centrality/closeness.hpp"

namespace vko_algorithms {

namespace {

// Non-members in the members' rows, counted once, over n - k.
template <class Store, class Rows>
double group_degree_impl(const Store& graph, const Rows& rows, std::span<const std::string> group) {
  const std::size_t n = graph.node_count();
  // Keys count as given here, so a repeated key or one the store doesn't hold also raises k.
  const std::size_t k = group.size();
  // Returning here keeps the unsigned n - k below from being zero or wrapping.
  if (n <= k) return 0.0;
  std::vector<std::uint32_t> members;
  std::vector<std::uint8_t> member(n, 0), counted(n, 0);
  for (const std::string& key : group) {
    if (const auto i = graph.node_index(key)) {
      members.push_back(static_cast<std::uint32_t>(*i));
      member[*i] = 1;
    }
  }
  // Every member is flagged before this walk, so edges inside the group never count, whatever the
  // key order. With four nodes, group {a, b} and edges a-b, a-c, b-c, only c counts, once: 1 / (4
  // - 2) = 0.5.
  std::uint64_t count = 0;
  for (const std::uint32_t m : members) {
    for (const std::uint32_t w : rows[m]) {
      if (member[w] || counted[w]) continue;
      counted[w] = 1;
      ++count;
    }
  }
  return static_cast<double>(count) / static_cast<double>(static_cast<std::uint64_t>(n - k));
}

}  // namespace

double group_degree_centrality(const Graph& graph, std::span<const std::string> group) {
  return group_degree_impl(graph, graph.adjacency(), group);
}

// Predecessor rows make this count the non-members with an edge into the group.
double group_in_degree_centrality(const DiGraph& graph, std::span<const std::string> group) {
  return group_degree_impl(graph, graph.pred_rows(), group);
}

double group_out_degree_centrality(const DiGraph& graph, std::span<const std::string> group) {
  return group_degree_impl(graph, graph.succ_rows(), group);
}

std::optional<double> group_closeness_centrality(const Graph& graph,
                                                 std::span<const std::string> group) {
  const std::size_t n = graph.node_count();
  if (group.empty() || n == 0) return 0.0;
  constexpr std::uint64_t kUnset = ~std::uint64_t{0};
  std::vector<std::uint64_t> dist(n, kUnset);
  std::vector<std::uint32_t> queue;
  std::vector<std::uint8_t> in_group(n, 0);
  const std::unordered_set<std::string_view> distinct(group.begin(), group.end());
  // More distinct keys than nodes would wrap n - distinct.size() below.
  if (distinct.size() > n) return std::nullopt;
  // All members enter the queue at distance 0 before the search starts, so each reached node gets
  // its hop count to the nearest member.
  for (const std::string& key : group) {
    if (const auto i = graph.node_index(key)) {
      dist[*i] = 0;
      in_group[*i] = 1;
      queue.push_back(static_cast<std::uint32_t>(*i));
    }
  }
  const auto& rows = graph.adjacency();
  // Indexing stays valid when push_back reallocates the queue.
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t v = queue[head];
    for (const std::uint32_t w : rows[v]) {
      if (dist[w] != kUnset) continue;
      dist[w] = dist[v] + 1;
      queue.push_back(w);
    }
  }
  if (distinct.size() == n) return 1.0;
  std::uint64_t total = 0;
  for (std::size_t v = 0; v < n; ++v) {
    if (!in_group[v] && dist[v] != kUnset) total += dist[v];
  }
  // No non-member was reached, so there is nothing to divide by.
  if (total == 0) return 0.0;
  // Unreached nodes add nothing to total but still count above. Path a-b-c-d with group {b}: 3 /
  // (1 + 1 + 2) = 0.75.
  return static_cast<double>(static_cast<std::uint64_t>(n - distinct.size())) /
         static_cast<double>(total);
}

}  // namespace vko_algorithms
