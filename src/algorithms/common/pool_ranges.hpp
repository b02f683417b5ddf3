// Index loops on the shared thread pool, or on the calling thread where
// second threads are not to be started (see
// vko_runtime::allocations_are_not_refused): under an address-space or data
// limit the pool's thread start and its allocator end the process when
// memory runs out, rather than reporting it. Callers whose pieces write only
// their own indices' slots get the same results either way.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstddef>

#include "runtime/worker_threads.hpp"

namespace vko_algorithms {

// Whether a loop may hand its work to the pool: `parallel` (the caller's own
// rule: enough work to share) and second threads allowed here.
inline bool pool_allowed(bool parallel) noexcept {
  return parallel && vko_runtime::allocations_are_not_refused();
}

// Runs piece(lo, hi) over [0, n): on the pool in ranges of at least `grain`
// indices when pool_allowed(parallel), else once as piece(0, n) on the
// calling thread. Each piece sets up its own scratch.
template <class Piece>
void for_pool_ranges(std::size_t n, bool parallel, Piece&& piece, std::size_t grain = 1) {
  if (!pool_allowed(parallel)) {
    piece(std::size_t{0}, n);
    return;
  }
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, grain),
                    [&](const tbb::blocked_range<std::size_t>& r) { piece(r.begin(), r.end()); });
}

}  // namespace vko_algorithms
