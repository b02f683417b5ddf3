// The live edge dicts a sync of a graph's edges left watched (held_dicts.hpp
// says when and why).
#pragma once

#include <vector>

#include "python/classes/mirror.hpp"

namespace _vko {

// The edges a sync left watched, by the live dict map's key. While `only`
// stands the dirty mark stands for these alone; every other mark lowers it.
template <class Key>
struct WatchedEdges {
  AtomicFlag only;
  std::vector<Key> keys;
};

}  // namespace _vko
