#include "algorithms/common/scoped_workers.hpp"

#include <sched.h>

#include <algorithm>

namespace vko_algorithms::scoped_workers {

std::size_t available_processors() noexcept {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 4;
  const int count = CPU_COUNT(&cpus);
  return count > 0 ? static_cast<std::size_t>(count) : 4;
}

std::vector<IndexRange> worker_ranges(std::size_t n, std::size_t processors, std::span<const double> cost) {
  const std::size_t workers = std::min(std::max<std::size_t>(processors, 1), n);
  std::vector<IndexRange> ranges(workers);
  if (workers == 0) return ranges;
  if (cost.empty()) {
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
