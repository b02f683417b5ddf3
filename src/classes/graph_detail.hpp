// Private helpers shared by the Graph translation units.
#pragma once

#include <algorithm>
#include <cstddef>

#include "classes/graph.hpp"

namespace vko_classes::graph_detail {

// Grows a vector so that `extra` more elements fit, geometrically, so that a
// run of small batches stays amortised O(1) per element.
template <class Vec>
void grow_vec(Vec& v, std::size_t extra) {
  const std::size_t need = v.size() + extra;
  if (need > v.capacity()) v.reserve(std::max(need, v.capacity() * 2));
}

// Same for an ordered map or set (values vector and buckets).
template <class Map>
void grow_map(Map& m, std::size_t extra) {
  const std::size_t need = m.size() + extra;
  if (need > m.values_container().capacity())
    m.reserve(std::max(need, m.values_container().capacity() * 2));
}

inline IndexPair edge_key(NodeIndex a, NodeIndex b) noexcept {
  return a <= b ? IndexPair{a, b} : IndexPair{b, a};
}

inline constexpr NodeIndex kNoIndex = static_cast<NodeIndex>(-1);

}  // namespace vko_classes::graph_detail
