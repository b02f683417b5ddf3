#include "runtime/worker_threads.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <initializer_list>

namespace vko_runtime {
namespace {

// A limit set while the process runs turns the answer to no at once, and
// lifting it gives the first answer back.
TEST(WorkerThreads, LimitsSetAtRunTimeAreSeen) {
  const bool before = allocations_are_not_refused();
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(resource, &saved), 0);
    if (saved.rlim_cur != RLIM_INFINITY) {
      EXPECT_FALSE(before);
      continue;
    }
    rlimit limited = saved;
    limited.rlim_cur = rlim_t{1} << 46;  // far above what the test uses
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < limited.rlim_cur) limited.rlim_cur = saved.rlim_max;
    ASSERT_EQ(setrlimit(resource, &limited), 0);
    EXPECT_FALSE(allocations_are_not_refused());
    ASSERT_EQ(setrlimit(resource, &saved), 0);
    EXPECT_EQ(allocations_are_not_refused(), before);
  }
}

}  // namespace
}  // namespace vko_runtime
