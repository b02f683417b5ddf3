// Running out of memory inside a kernel is a std::bad_alloc for the caller to
// turn into MemoryError, never an end of the process. Each case runs in a
// child process whose address space is capped just above what it already
// holds, so the kernel's first large allocation fails.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <new>

#include "components_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

constexpr int kBadAlloc = 3;
constexpr int kFinished = 4;

// One malloc arena for the whole binary, set before any thread allocates.
// A worker thread's arena keeps tens of MiB of address space reserved that a
// capped child can still grow into (malloc falls back to another arena when
// the main one cannot grow), so with several arenas a kernel may finish
// under the cap, depending on which threads happened to allocate before.
const int kOneArena = mallopt(M_ARENA_MAX, 1);

// Caps the address space at its current size plus 1 MiB, runs `kernel` and
// exits with kBadAlloc when it threw std::bad_alloc (kFinished otherwise).
template <class Kernel>
[[noreturn]] void run_capped(Kernel kernel) {
  std::size_t pages = 0;
  {
    std::ifstream statm("/proc/self/statm");
    statm >> pages;
  }
  malloc_trim(0);
  const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                     (rlim_t{1} << 20);
  const rlimit limit{cap, cap};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(1);
  try {
    kernel();
  } catch (const std::bad_alloc&) {
    std::_Exit(kBadAlloc);
  }
  std::_Exit(kFinished);
}

TEST(OutOfMemoryDeathTest, UndirectedKernelsThrowBadAlloc) {
  const Graph& g = deep_path();
  EXPECT_EXIT(run_capped([&] { (void)connected_components_arm(g, true); }),
              ::testing::ExitedWithCode(kBadAlloc), "");
  EXPECT_EXIT(run_capped([&] { (void)dfs_connectivity_analysis(g); }),
              ::testing::ExitedWithCode(kBadAlloc), "");
  EXPECT_EXIT(run_capped([&] { (void)biconnected_components(g); }),
              ::testing::ExitedWithCode(kBadAlloc), "");
  EXPECT_EXIT(run_capped([&] { (void)chain_decomposition(g, std::nullopt); }),
              ::testing::ExitedWithCode(kBadAlloc), "");
}

TEST(OutOfMemoryDeathTest, DirectedKernelsThrowBadAlloc) {
  const DiGraph& g = deep_dipath();
  // With witness collection on, the witness texts are allocated too.
  vko_cgse::set_witness_collection_active(true);
  EXPECT_EXIT(run_capped([&] { (void)strongly_connected_components(g); }),
              ::testing::ExitedWithCode(kBadAlloc), "");
  vko_cgse::set_witness_collection_active(false);
  EXPECT_EXIT(run_capped([&] { (void)condensation(g); }), ::testing::ExitedWithCode(kBadAlloc),
              "");
  EXPECT_EXIT(run_capped([&] { (void)strongly_connected_components_pz_ordered(g); }),
              ::testing::ExitedWithCode(kBadAlloc), "");
  EXPECT_EXIT(run_capped([&] { (void)weakly_connected_components(g); }),
              ::testing::ExitedWithCode(kBadAlloc), "");
}

}  // namespace
}  // namespace vko_algorithms::testing
