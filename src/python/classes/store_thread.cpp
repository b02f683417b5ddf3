// The store's part of a batch on a second thread: see store_thread.hpp.
#include "python/classes/store_thread.hpp"

#include <exception>
#include <system_error>
#include <utility>

#include "python/binding/gil.hpp"
#include "python/classes/stored_dicts.hpp"

namespace _vko {

StoreThread::StoreThread(bool threaded, FunctionRef<void()> body) {
  static const bool threads_help = spare_core();
  if (threaded && threads_help) {
    try {
      thread_ = std::thread([body] {
        // The C++ runtime sets up a thread's exception state on its first
        // use, with an allocation the C library cannot report: should that
        // fail it ends the process. Set it up now, while the batch has not
        // yet taken its memory, rather than at a throw under memory pressure.
        (void)std::uncaught_exceptions();
        body();
      });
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
