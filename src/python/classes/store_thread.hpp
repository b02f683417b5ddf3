// A store's part of a batch run beside this thread's Python work: the store
// steps touch no Python object, so a large batch runs them on a second thread
// while this one, holding the interpreter lock, makes the objects.
#pragma once

#include <atomic>
#include <exception>
#include <thread>
#include <type_traits>

#include "python/lib/graph_classes.hpp"

namespace _vko {

// Runs `body` on a thread of its own when `threaded` (and the machine has a
// second core, allocations are not refused (allocations_are_not_refused) and
// a thread can be had), else at once; joined at the latest when it goes out
// of scope. `body` must outlive it.
class StoreThread {
 public:
  StoreThread(bool threaded, FunctionRef<void()> body) {
    if (!threaded || !start(body)) body();
  }
  // None started yet.
  StoreThread() = default;
  StoreThread(const StoreThread&) = delete;
  StoreThread& operator=(const StoreThread&) = delete;
  ~StoreThread() { join(); }
  // Starts `body` on a thread of its own when the machine has a second core,
  // allocations are not refused and a thread can be had; false (`body` not
  // run) when not.
  bool start(FunctionRef<void()> body);
  void join();

 private:
  std::thread thread_;
};

// `body` (no Python object touched) run as StoreThread runs it, what it
// throws kept: finish() waits for it with the interpreter lock released and
// rethrows that. With no second thread, `body` runs at once with the lock
// released and what it throws is thrown from here, before the caller makes
// any object. Going out of scope unfinished, it waits with the lock held.
// `body` must outlive it.
class StorePart {
 public:
  StorePart(bool threaded, FunctionRef<void()> body);
  // A temporary body would be gone before the thread calls it.
  template <class F>
    requires(!std::is_lvalue_reference_v<F>)
  StorePart(bool threaded, F&& body) = delete;
  StorePart(const StorePart&) = delete;
  StorePart& operator=(const StorePart&) = delete;
  // Lock held on entry and on return.
  void finish();
  // Whether `body` has failed already: the caller's own part may stop early
  // then (finish() raises the failure).
  bool failed() const noexcept { return failing_.load(std::memory_order_relaxed); }

 private:
  void run() noexcept;
  struct Run {
    StorePart* part;
    void operator()() const noexcept { part->run(); }
  };

  FunctionRef<void()> body_;
  std::exception_ptr failed_;
  std::atomic<bool> failing_{false};  // set once failed_ is
  Run run_{this};  // what the thread calls, alive as long as the thread
  StoreThread thread_;
};

}  // namespace _vko
