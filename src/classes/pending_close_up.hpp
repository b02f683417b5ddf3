// Entries of insertion-ordered maps that removals left marked in place, to
// be dropped together later: a run of removals then moves the entries that
// stay once, not once per removal.
//
//   PendingCloseUp   whether marked entries await closing up: a flag any
//                    reader tests without locking, and a mutex under which
//                    the first reader to find it set closes up (readers may
//                    run on many threads at once; the owner marks and
//                    closes up under exclusive access without it)
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

namespace vko_classes {

class PendingCloseUp {
 public:
  PendingCloseUp() noexcept = default;
  // A copy or move carries the flag (the mutex is never shared).
  PendingCloseUp(const PendingCloseUp& o) noexcept : pending_(o.pending_.load(std::memory_order_acquire)) {}
  PendingCloseUp& operator=(const PendingCloseUp& o) noexcept {
    pending_.store(o.pending_.load(std::memory_order_acquire), std::memory_order_release);
    return *this;
  }

  bool pending() const noexcept { return pending_.load(std::memory_order_acquire); }
  // Exclusive access.
  void set(bool pending) noexcept { pending_.store(pending, std::memory_order_release); }
  // For a reader: runs `close_up` (which must not throw) unless another
  // reader did it meanwhile, and clears the flag.
  template <class F>
  void close_up_for_readers(F&& close_up) const noexcept {
    std::lock_guard lock(mutex_);
    if (!pending_.load(std::memory_order_relaxed)) return;
    close_up();
    pending_.store(false, std::memory_order_release);
  }

 private:
  mutable std::atomic<bool> pending_{false};
  mutable std::mutex mutex_;
};

}  // namespace vko_classes
