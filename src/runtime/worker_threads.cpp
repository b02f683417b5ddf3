#include "runtime/worker_threads.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <initializer_list>

namespace vko_runtime {

namespace {

bool strict_overcommit() noexcept {
  const int fd = ::open("/proc/sys/vm/overcommit_memory", O_RDONLY | O_CLOEXEC);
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
    if (::getrlimit(resource, &r) != 0 || r.rlim_cur != RLIM_INFINITY) return false;
  }
  return true;
}

}  // namespace vko_runtime
