// Allocation failure on demand, for exception-safety tests of the stores.
//
// The test binary replaces the global operator new (alloc_fault.cpp). While
// an AllocFault is alive on a thread, that thread's allocations are counted
// and the one numbered `fail_at` (from 0) throws std::bad_alloc; every other
// allocation, and every allocation outside such a scope, behaves as usual.
#pragma once

#include <cstdint>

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

}  // namespace vko_classes::testing
