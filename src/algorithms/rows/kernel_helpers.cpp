/*
 * Helpers that list edges and non-adjacent pairs, sort keys and build combinations. The pair count
 * sizes the pair listing's reservation, so both must agree on which pairs qualify. The radix sort
 * settles only the 64-bit prefixes; sort_by_canonical_key then orders runs of equal prefixes by
 * full name.
 */
#include "algorithms/rows/kernel_helpers.hpp"

namespace vko_algorithms {

std::pair<std::string, std::string> canonical_undirected_edge(std::string_view a, std::string_view b) {
  if (a <= b) return {std::string(a), std::string(b)};
  return {std::string(b), std::string(a)};
}

std::uint64_t non_adjacent_pair_count(const vko_classes::Graph& g) {
  const std::size_t n = g.node_count();
  const auto& adj = g.adjacency();
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t later = 0;
    for (auto v : adj[i]) later += v > i;
    // Of the n - 1 - i nodes after i, those adjacent are taken off. With n = 4 and node 1 joined
    // to 0 and 3, later is 1 and one pair, (1, 2), is added.
    count += n - 1 - i - later;
  }
  return count;
}

std::vector<vko_classes::IndexPair> non_adjacent_pairs(const vko_classes::Graph& g) {
  const std::size_t n = g.node_count();
  const auto& adj = g.adjacency();
  std::vector<std::uint8_t> marks(n, 0);
  std::vector<vko_classes::IndexPair> out;
  out.reserve(non_adjacent_pair_count(g));
  for (std::size_t i = 0; i < n; ++i) {
    for (auto v : adj[i]) marks[v] = 1;
    for (std::size_t j = i + 1; j < n; ++j)
      if (!marks[j]) out.emplace_back(static_cast<vko_classes::NodeIndex>(i), static_cast<vko_classes::NodeIndex>(j));
    // Clears just this row's marks; any left set would hide pairs of later nodes.
    for (auto v : adj[i]) marks[v] = 0;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> undirected_edges_in_iteration_order(
    const vko_classes::Graph& g) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(g.edge_count());
  const auto& adj = g.adjacency();
  // Node indices are positions in node order, so "finished" is "index below u".
  for (std::size_t u = 0; u < adj.size(); ++u) {
    for (vko_classes::NodeIndex v : adj[u]) {
      if (v < u) continue;
      out.emplace_back(g.node_name(u), g.node_name(v));
    }
  }
  return out;
}

void radix_sort_by_prefix(std::vector<PrefixedIndex>& keyed) {
  // A bit varies between prefixes exactly when OR and AND differ there: 0x0102 and 0x0103 differ
  // in the lowest byte, so one pass runs.
  std::uint64_t all_or = 0;
  std::uint64_t all_and = ~std::uint64_t{0};
  for (const auto& k : keyed) {
    all_or |= k.first;
    all_and &= k.first;
  }
  std::vector<PrefixedIndex> buffer(keyed.size());
  for (unsigned shift = 0; shift < 64; shift += 8) {
    // Every prefix has the same byte here: the pass would change nothing.
    if (((all_or ^ all_and) >> shift & 0xffu) == 0) continue;
    std::size_t count[257] = {};
    for (const auto& k : keyed) ++count[(k.first >> shift & 0xffu) + 1];
    // Counts sit one place up, so after summing count[b] is the first slot for byte b.
    for (std::size_t b = 1; b < 257; ++b) count[b] += count[b - 1];
    // Reading forward keeps equal bytes in their earlier order, which preserves the work of
    // previous passes.
    for (const auto& k : keyed) buffer[count[k.first >> shift & 0xffu]++] = k;
    keyed.swap(buffer);
  }
}

namespace combinations {

void backtrack(std::size_t first, std::size_t end, std::size_t k, std::vector<std::size_t>& current,
               std::vector<std::vector<std::size_t>>& out) {
  // With k = 0 this appends the current list at once. It must not start longer than k, or nothing
  // is appended.
  if (current.size() == k) {
    out.push_back(current);
    return;
  }
  for (std::size_t i = first; i < end; ++i) {
    current.push_back(i);
    backtrack(i + 1, end, k, current, out);
    // Restores the shared list before the next choice; 0 to 3 with k = 2 gives {0,1}, {0,2},
    // {1,2}.
    current.pop_back();
  }
}

}  // namespace combinations

}  // namespace vko_algorithms
