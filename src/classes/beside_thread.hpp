// One part of a store's fill on a second thread beside the calling one.
#pragma once

#include <exception>
#include <thread>

#include "runtime/worker_threads.hpp"

namespace vko_classes {

// Whether a second thread may start here: the process may use more than one
// processor and allocations are not refused (see
// vko_runtime::allocations_are_not_refused).
inline bool beside_thread_allowed() noexcept {
  return vko_runtime::processors_allowed() > 1 && vko_runtime::allocations_are_not_refused();
}

// Runs `side` on a second thread while the calling thread runs `rest`, when
// `threaded` and beside_thread_allowed(); else (or when no thread can be had
// after all) `side` and then `rest` on the calling thread. The two must touch
// nothing in common but what both only read and atomics (the two may be one
// callable taking work from a shared counter). Returns once both are done,
// either way: what `rest` threw is thrown again, else what `side` threw.
template <class Side, class Rest>
void run_beside(bool threaded, Side&& side, Rest&& rest) {
  std::exception_ptr failed;
  std::thread thread;
  if (threaded && beside_thread_allowed()) {
    try {
      thread = std::thread([&]() noexcept {
        try {
          side();
        } catch (...) {
          failed = std::current_exception();
        }
      });
    } catch (...) {
      // No thread to be had (none to start, or no room for its state): the
      // side part runs here.
    }
  }
  if (!thread.joinable()) {
    try {
      side();
    } catch (...) {
      failed = std::current_exception();
    }
  }
  try {
    rest();
  } catch (...) {
    if (thread.joinable()) thread.join();
    throw;
  }
  if (thread.joinable()) thread.join();
  if (failed) std::rethrow_exception(failed);
}

}  // namespace vko_classes
