// Allocation failure on demand, for exception-safety tests of the stores.
//
// The test binary replaces the global operator new (alloc_fault.cpp). While
// an AllocFault is alive on a thread, that thread's allocations are counted
// and the one numbered `fail_at` (from 0) throws std::bad_alloc; every other
// allocation, and every allocation outside such a scope, behaves as usual.
// The blocks kept for reuse (KeptBlockAllocator) are given back first, so
// the count does not depend on what earlier cases left kept.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

namespace vko_classes::testing {

class AllocFault {
 public:
  explicit AllocFault(std::int64_t fail_at) noexcept;
  AllocFault(const AllocFault&) = delete;
  AllocFault& operator=(const AllocFault&) = delete;
  ~AllocFault();

  // Whether the planned failure has happened.
  bool fired() const noexcept;
};

// Runs `edit` with allocation `fail_at` failing: whether it threw, and in
// `completed` whether no allocation failed (the edit needs no more).
template <class Edit>
bool throws_failing_at(std::int64_t fail_at, Edit&& edit, bool& completed) {
  bool threw = false;
  AllocFault fault(fail_at);
  try {
    std::forward<Edit>(edit)();
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  completed = !fault.fired();
  return threw;
}

}  // namespace vko_classes::testing
