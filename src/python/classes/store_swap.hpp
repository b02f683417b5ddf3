// Giving a graph object a whole new store (clear, the absorbs, rebuilds).
// Answers kept beside the store (the bridge's projections) are keyed by its
// revision, and a new store counts its own from where it was built: one that
// reaches the old store's revision again, with as many nodes and edges, would
// be served the old contents' answers. So the new store starts past the old
// one's revision, never back.
#pragma once

#include <cstdint>
#include <utility>

#include "classes/store_common.hpp"

namespace _vko {

// `inner` becomes `fresh`, its revision moved past the old store's; returns
// the old store for the caller to let go when it suits.
template <class Store>
[[nodiscard]] Store replace_store(Store& inner, Store fresh) {
  fresh.advance_revision(vko_classes::saturating_add(inner.revision(), 1));
  return std::exchange(inner, std::move(fresh));
}

}  // namespace _vko
