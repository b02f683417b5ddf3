// The store's part of a batch on a second thread: see store_thread.hpp.
#include "python/classes/store_thread.hpp"

#include <system_error>
#include <utility>

#include "python/binding/gil.hpp"
#include "python/classes/stored_dicts.hpp"

namespace _vko {

StoreThread::StoreThread(bool threaded, FunctionRef<void()> body) {
  static const bool threads_help = spare_core();
  if (threaded && threads_help && allocations_are_not_refused()) {
    try {
      thread_ = std::thread([body] { body(); });
      return;
    } catch (const std::system_error&) {
      // No thread to be had: the store's part runs here.
    }
  }
  body();
}

void StoreThread::join() {
  if (thread_.joinable()) thread_.join();
}

StorePart::StorePart(bool threaded, FunctionRef<void()> body)
    : body_(body), thread_(threaded, run_) {}

void StorePart::run() noexcept {
  try {
    body_();
  } catch (...) {
    failed_ = std::current_exception();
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
