// Graph: storage positions of the live edge dicts.
#include "python/graph/graph_live_sync.hpp"

namespace _vko {

bool live_edges_by_position_pays(std::size_t dicts, std::size_t edges) noexcept {
  // One position walk hashes every stored edge's name pair once; a lookup
  // per dict costs about three hash lookups.
  return dicts >= 64 && dicts * 3 >= edges;
}

std::vector<std::uint32_t> live_edge_positions(const vko_classes::Graph& store,
                                               const MirrorMap<NamePair, py::Owned>& dicts) {
  std::vector<std::uint32_t> at(dicts.size(), kNoEdgePosition);
  const auto& nodes = store.node_map().values_container();
  const auto& edges = store.edge_map().values_container();
  const auto& entries = dicts.values_container();
  const auto first = dicts.begin();
  // Dicts made as their edges were added sit in storage order: the entry
  // after the last one found is tried before the map is searched.
  std::size_t next = 0;
  for (std::size_t p = 0; p < edges.size(); ++p) {
    const vko_classes::IndexPair ends = edges[p].first;
    const NamePairView key = PyGraph::edge_key_view(nodes[ends.first].first, nodes[ends.second].first);
    if (next < entries.size() && MirrorEqual{}(entries[next].first, key)) {
      at[next++] = static_cast<std::uint32_t>(p);
      continue;
    }
    auto it = dicts.find(key);
    if (it == dicts.end()) continue;
    next = static_cast<std::size_t>(it - first);
    at[next++] = static_cast<std::uint32_t>(p);
  }
  return at;
}

}  // namespace _vko
