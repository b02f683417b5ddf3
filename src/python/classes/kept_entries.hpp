// The entries of an ordered map that a new graph built from part of a graph
// takes over, in the map's own order, found in whichever way costs less: a
// walk over the map when it holds no more entries than there are candidate
// keys, else a lookup of each candidate. So a subgraph of a few nodes of a
// graph that has handed out many dicts costs its own nodes and arcs only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace _vko {

// The places in `map` of the entries whose key `kept(key)` accepts, ascending.
// `candidates(find)` calls find(key) once for each key that may be kept (keys
// `kept` accepts, each once, in any order); `count` is how many there are.
template <class Map, class Kept, class Candidates>
std::vector<std::size_t> kept_entry_places(const Map& map, std::size_t count, Kept&& kept, Candidates&& candidates) {
  std::vector<std::size_t> places;
  const auto& entries = map.values_container();
  if (entries.size() <= count) {
    for (std::size_t p = 0; p < entries.size(); ++p)
      if (kept(entries[p].first)) places.push_back(p);
    return places;
  }
  candidates([&](const auto& key) {
    auto it = map.find(key);
    if (it != map.end()) places.push_back(static_cast<std::size_t>(it - map.begin()));
  });
  std::sort(places.begin(), places.end());
  return places;
}

}  // namespace _vko
