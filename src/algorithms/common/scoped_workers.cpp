/*
 * Splits indices into contiguous ranges for workers, by equal count or by running cost, and
 * reports the processor count.
 */
#include "algorithms/common/scoped_workers.hpp"

#include <algorithm>

#include "runtime/worker_threads.hpp"

namespace vko_algorithms::scoped_workers {

std::size_t available_processors() noexcept { return vko_runtime::processors_allowed(); }

std::vector<IndexRange> worker_ranges(std::size_t n, std::size_t processors, std::span<const double> cost) {
  const std::size_t workers = std::min(std::max<std::size_t>(processors, 1), n);
  std::vector<IndexRange> ranges(workers);
  if (workers == 0) return ranges;
  if (cost.empty()) {
    // Rounded up, so 5 indices on 4 workers give sizes 2, 2, 1, 0; the clamps to n keep the last
    // range empty.
    const std::size_t chunk = (n + workers - 1) / workers;
    for (std::size_t k = 0; k < workers; ++k) {
      ranges[k].start = std::min(k * chunk, n);
      ranges[k].end = std::min((k + 1) * chunk, n);
    }
    return ranges;
  }
  double total = 0.0;
  for (std::size_t i = 0; i < n; ++i) total += cost[i];
  std::size_t i = 0;
  double running = 0.0;
  for (std::size_t k = 0; k < workers; ++k) {
    ranges[k].start = i;
    const double goal = total * static_cast<double>(k + 1) / static_cast<double>(workers);
    // The last worker takes all that remains, so rounding in the running sum cannot drop an index.
    if (k + 1 == workers) {
      i = n;
    } else {
      while (i < n && running < goal) running += cost[i++];
    }
    ranges[k].end = i;
  }
  return ranges;
}

}  // namespace vko_algorithms::scoped_workers
