#include "alloc_fault.hpp"

#include <cstdlib>
#include <new>

#include "runtime/kept_blocks.hpp"

namespace vko_classes::testing {
namespace {

// -1: no failure planned on this thread.
thread_local std::int64_t t_countdown = -1;
thread_local bool t_fired = false;

}  // namespace

AllocFault::AllocFault(std::int64_t fail_at) noexcept {
  // A block taken from the kept ones never reaches the counted operator new:
  // every sweep starts from an empty shelf, whatever earlier cases left there.
  vko_runtime::release_kept_blocks();
  t_countdown = fail_at;
  t_fired = false;
}

AllocFault::~AllocFault() { t_countdown = -1; }

bool AllocFault::fired() const noexcept { return t_fired; }

}  // namespace vko_classes::testing

void* operator new(std::size_t size) {
  using vko_classes::testing::t_countdown;
  using vko_classes::testing::t_fired;
  if (t_countdown >= 0) {
    if (t_countdown == 0) {
      t_countdown = -1;
      t_fired = true;
      throw std::bad_alloc();
    }
    --t_countdown;
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
