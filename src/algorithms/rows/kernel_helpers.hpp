// Small helpers shared by many kernels: canonical edge orientation and key
// order, the reference edge listing and k-combinations. (Witness publication,
// cgse_publish, lives with the witness record in algorithms/common.)
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/graph.hpp"

namespace vko_algorithms {

// (a, b) when a is byte-wise smaller or equal, else (b, a); both copied.
std::pair<std::string, std::string> canonical_undirected_edge(std::string_view a, std::string_view b);

// Every edge once, in the reference order: nodes in insertion order, each
// row in row order, neighbours whose row came earlier skipped; a self-loop
// once as (u, u).
std::vector<std::pair<std::string, std::string>> undirected_edges_in_iteration_order(
    const vko_classes::Graph& g);

// Every pair of distinct non-adjacent nodes once, u before v in node order,
// listed by u and then by v; and how many there are.
std::vector<vko_classes::IndexPair> non_adjacent_pairs(const vko_classes::Graph& g);
std::uint64_t non_adjacent_pair_count(const vko_classes::Graph& g);

// Canonical key order: byte-wise ascending, a proper prefix first.
inline bool canonical_key_less(std::string_view a, std::string_view b) noexcept { return a < b; }

using PrefixedIndex = std::pair<std::uint64_t, vko_classes::NodeIndex>;

// Stable least-significant-digit radix sort of `keyed` by prefix, one byte
// per pass; passes over a byte that is the same in every prefix are skipped.
void radix_sort_by_prefix(std::vector<PrefixedIndex>& keyed);

// Sorts node indices by `name_of(index)` in canonical key order: by prefix
// first, then runs of equal prefixes by their full names.
template <class NameOf>
void sort_by_canonical_key(std::vector<vko_classes::NodeIndex>& items, NameOf&& name_of) {
  std::vector<PrefixedIndex> keyed;
  keyed.reserve(items.size());
  for (vko_classes::NodeIndex i : items) keyed.emplace_back(vko_classes::name_prefix(name_of(i)), i);
  auto by_name = [&](const PrefixedIndex& a, const PrefixedIndex& b) { return name_of(a.second) < name_of(b.second); };
  if (keyed.size() < 256) {
    std::sort(keyed.begin(), keyed.end(), [&](const PrefixedIndex& a, const PrefixedIndex& b) {
      return a.first != b.first ? a.first < b.first : by_name(a, b);
    });
  } else {
    radix_sort_by_prefix(keyed);
    for (std::size_t lo = 0; lo < keyed.size();) {
      std::size_t hi = lo + 1;
      while (hi < keyed.size() && keyed[hi].first == keyed[lo].first) ++hi;
      if (hi - lo > 1) std::sort(keyed.begin() + lo, keyed.begin() + hi, by_name);
      lo = hi;
    }
  }
  for (std::size_t k = 0; k < items.size(); ++k) items[k] = keyed[k].second;
}

namespace combinations {
// Appends to `out` every k-subset of [first, end) extending `current`, each
// as an increasing list, in lexicographic order. Recursion depth is k + 1.
void backtrack(std::size_t first, std::size_t end, std::size_t k, std::vector<std::size_t>& current,
               std::vector<std::vector<std::size_t>>& out);
}  // namespace combinations

}  // namespace vko_algorithms
