/*
 * Starts with no bound and lowers it by each figure the system gives, so a failed query leaves it
 * unchanged.
 */
#include "runtime/memory_budget.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>

namespace vko_runtime {

std::uint64_t memory_budget() noexcept {
  std::uint64_t budget = UINT64_MAX;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  std::uint64_t physical = 0;
  // sysconf answers -1 on failure, which the unsigned casts would turn into a huge size.
  if (pages > 0 && page_size > 0 &&
      !__builtin_mul_overflow(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(page_size), &physical))
    budget = physical;
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit r{};
    // The soft limit counts: 16 GiB of memory under a 4 GiB RLIMIT_AS gives 4 GiB.
    if (::getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
      budget = std::min<std::uint64_t>(budget, static_cast<std::uint64_t>(r.rlim_cur));
  }
  return budget;
}

}  // namespace vko_runtime
