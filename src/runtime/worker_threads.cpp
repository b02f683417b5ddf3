/*
 * Answers from Linux's proc file, resource limits and affinity mask, turning a failed query into a
 * fixed answer.
 */
#include "runtime/worker_threads.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <initializer_list>

namespace vko_runtime {

namespace {

bool strict_overcommit() noexcept {
  const int fd = ::open("/proc/sys/vm/overcommit_memory", O_RDONLY | O_CLOEXEC);
  // An unreadable mode counts as not strict, leaving the limits to decide.
  if (fd < 0) return false;
  char mode = 0;
  const bool read = ::read(fd, &mode, 1) == 1;
  ::close(fd);
  return read && mode == '2';
}

}  // namespace

bool allocations_are_not_refused() noexcept {
  static const bool strict = strict_overcommit();
  if (strict) return false;
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit r{};
    // The soft limit is the one enforced; a failed query counts as limited.
    if (::getrlimit(resource, &r) != 0 || r.rlim_cur != RLIM_INFINITY) return false;
  }
  return true;
}

std::size_t processors_allowed() noexcept {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  // Also fails when the kernel's mask is wider than cpu_set_t.
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 4;
  const int count = CPU_COUNT(&cpus);
  return count > 0 ? static_cast<std::size_t>(count) : 4;
}

}  // namespace vko_runtime
