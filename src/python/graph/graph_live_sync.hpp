// Graph: finding the stored edge of each live edge dict by storage position,
// so that bringing the store up to date with many handed-out dicts costs one
// walk over the edges instead of name lookups per dict.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "python/graph/py_graph.hpp"

namespace _vko {

inline constexpr std::uint32_t kNoEdgePosition = UINT32_MAX;

// Whether matching `dicts` live edge dicts against a store of `edges` edges
// by one walk over every stored edge costs less than looking each one up.
bool live_edges_by_position_pays(std::size_t dicts, std::size_t edges) noexcept;

// The storage position (the place in edge_map()) of the edge of each entry
// of `dicts`, in the map's order; kNoEdgePosition where the store holds no
// such edge.
std::vector<std::uint32_t> live_edge_positions(const vko_classes::Graph& store,
                                               const MirrorMap<NamePair, py::Owned>& dicts);

}  // namespace _vko
