// The store's part of a batch on a second thread: see store_thread.hpp.
#include "python/classes/store_thread.hpp"

#include <utility>

#include "python/binding/gil.hpp"
#include "python/classes/stored_dicts.hpp"
#include "runtime/worker_threads.hpp"

namespace _vko {

bool StoreThread::start(FunctionRef<void()> body) {
  static const bool threads_help = spare_core();
  if (!threads_help || !vko_runtime::allocations_are_not_refused()) return false;
  try {
    thread_ = std::thread([body] { body(); });
    return true;
  } catch (...) {
    // No thread to be had (none left, or no memory for one): the store's
    // part runs on the caller's thread.
    return false;
  }
}

void StoreThread::join() {
  if (thread_.joinable()) thread_.join();
}

StorePart::StorePart(bool threaded, FunctionRef<void()> body) : body_(body) {
  if (threaded && thread_.start(run_)) return;
  {
    // The body touches no Python object: other Python threads run meanwhile.
    py::AllowThreads unlocked;
    run();
  }
  if (failed_) std::rethrow_exception(std::exchange(failed_, nullptr));
}

void StorePart::run() noexcept {
  try {
    body_();
  } catch (...) {
    failed_ = std::current_exception();
    failing_.store(true, std::memory_order_relaxed);
  }
}

void StorePart::finish() {
  {
    py::AllowThreads unlocked;
    thread_.join();
  }
  if (failed_) std::rethrow_exception(std::exchange(failed_, nullptr));
}

}  // namespace _vko
