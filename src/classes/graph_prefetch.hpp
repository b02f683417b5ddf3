// Bringing a Graph store's edge attribute maps into the cache ahead of reads
// that visit storage positions out of order or far apart.
#pragma once

#include <cstddef>

#include "classes/graph.hpp"

namespace vko_classes {

// The entries of the map at storage `position` (an entry may span two cache
// lines). A column of cells makes its maps when they are read: its cell is
// fetched instead. Call it some reads ahead of the one that needs the map,
// after prefetch_edge_attrs_at(position, false) some reads before that.
inline void prefetch_edge_map_entries(const Graph& g, std::size_t position) {
  if (g.edge_attrs_in_cells()) return g.prefetch_edge_attrs_at(position, true);
  const vko_runtime::AttrMapRef ref = g.edge_attrs_at(position);
  const vko_runtime::AttrMap* map = ref.get();
  if (!map || map->empty()) return;
  const char* at = reinterpret_cast<const char*>(map->begin());
  __builtin_prefetch(at);
  __builtin_prefetch(at + 64);
}

}  // namespace vko_classes
