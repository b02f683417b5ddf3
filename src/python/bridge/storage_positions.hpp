// The storage positions of a simple store's edges listed in reference
// order, found by walking the edge map once (shared by the weighted rows of
// the Dijkstra family and the reads' conversion into a new graph).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "classes/graph.hpp"

namespace _vko::bridge {

// The storage position of every pair of `pairs` (the store's edges in
// reference order; SlotTable::kNone for a pair that is no edge). An edge map
// entry names row key.first and its other end key.second, as the pair of its
// edge does; the pairs of a row follow that row's order, and while the rows
// keep the order in which their edges were stored (the usual case) one walk
// of the edge map in storage order, with a cursor per row, finds every
// position without a hash lookup. Pairs left over are looked up in one batch.
template <class Store, class Pairs>
std::vector<std::uint32_t> storage_positions(const Store& s, const Pairs& pairs) {
  using Pair = std::pair<std::uint32_t, std::uint32_t>;
  constexpr std::uint32_t kNone = vko_classes::SlotTable::kNone;
  const std::size_t n = s.node_count();
  std::vector<std::uint32_t> positions(pairs.size(), kNone);
  // The first pair of each row, when the pairs come grouped by row in
  // ascending order (else no cursor walk: every pair is looked up).
  std::vector<std::uint64_t> cursor(n + 1, 0);
  bool grouped = true;
  for (std::size_t k = 0; k < pairs.size() && grouped; ++k) {
    const std::size_t row = pairs[k].first;
    grouped = row < n && (k == 0 || pairs[k - 1].first <= row);
    if (grouped) ++cursor[row + 1];
  }
  if (grouped) {
    for (std::size_t u = 0; u < n; ++u) cursor[u + 1] += cursor[u];
    const auto& entries = s.edge_map().values_container();
    std::vector<std::uint64_t> end(cursor.begin() + 1, cursor.end());
    for (std::size_t position = 0; position < entries.size(); ++position) {
      // Entries come in storage order, their rows at random: each row's
      // cursor is fetched sixteen entries ahead, the pair it points at eight.
      if (position + 16 < entries.size() && entries[position + 16].first.first < n)
        __builtin_prefetch(&cursor[entries[position + 16].first.first]);
      if (position + 8 < entries.size() && entries[position + 8].first.first < n) {
        const std::uint64_t ahead = cursor[entries[position + 8].first.first];
        __builtin_prefetch(pairs.data() + ahead);
        __builtin_prefetch(positions.data() + ahead, 1);
      }
      const auto& key = entries[position].first;
      const std::size_t row = key.first;
      if (row >= n) continue;
      const std::uint64_t k = cursor[row];
      if (k == end[row] || pairs[k].second != key.second) continue;
      positions[k] = static_cast<std::uint32_t>(position);
      ++cursor[row];
    }
  }
  std::vector<Pair> keys;
  std::vector<std::size_t> left;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    if (positions[k] != kNone) continue;
    const auto [i, j] = pairs[k];
    keys.push_back(std::is_same_v<Store, vko_classes::Graph> ? Pair(std::min(i, j), std::max(i, j)) : Pair(i, j));
    left.push_back(k);
  }
  s.edge_map().find_each(std::span<const Pair>(keys),
                         [&](std::size_t x, std::uint32_t at) { positions[left[x]] = at; });
  return positions;
}

}  // namespace _vko::bridge
