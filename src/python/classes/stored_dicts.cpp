#include "python/classes/stored_dicts.hpp"

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

#include "classes/prefetch_lines.hpp"
#include "python/binding/text.hpp"
#include "python/lib/conversions.hpp"
#include "runtime/worker_threads.hpp"

namespace _vko {

PyObject* StoredDictMaker::name_str(std::string_view name) {
  for (auto& [text, obj] : names_)
    if (text == name) return obj.get();
  py::Owned s = py::text_to_str(name);
  if (!s) return nullptr;
  PyObject* out = s.get();
  if (names_.size() < kMaxNames) {
    names_.emplace_back(std::string(name), std::move(s));
    return out;
  }
  // Past the few names a listing meets, the newest name takes the last place.
  names_.back() = {std::string(name), std::move(s)};
  return out;
}

py::PyResult StoredDictMaker::operator()(const vko_runtime::AttrMap* stored) {
  using Kind = vko_runtime::RoveVazir::Kind;
  py::Owned d = py::Owned::steal(PyDict_New());
  if (!d) return py::Error::raised();
  if (!stored) return d;
  for (const auto& [name, value] : *stored) {
    // A nested map goes through the general converter (it guards the depth).
    if (value.kind() == Kind::Map) return attr_map_to_pydict(*stored);
  }
  for (const auto& [name, value] : *stored) {
    PyObject* key = name_str(name);
    if (!key) return py::Error::raised();
    VKO_TRY(py::Owned v, cgse_value_to_py(value));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), key, v.get())));
  }
  return d;
}

bool spare_core() { return vko_runtime::processors_allowed() > 1; }

struct FreshEdgeDicts::Background {
  std::function<void()> job;
  std::thread thread;
  std::exception_ptr failed;
  // Dicts made [0, ready); `closed`: no more will be.
  std::atomic<std::size_t> ready{0};
  std::atomic<bool> closed{false};
};

FreshEdgeDicts::FreshEdgeDicts() = default;

FreshEdgeDicts::~FreshEdgeDicts() {
  try {
    finish();
  } catch (...) {
    // Reported by an explicit finish() only.
  }
}

std::size_t FreshEdgeDicts::Rows::find(std::size_t i, std::size_t j) const noexcept {
  if (i + 1 >= start.size()) return static_cast<std::size_t>(-1);
  const auto first = ends.begin() + static_cast<std::ptrdiff_t>(start[i]);
  const auto last = ends.begin() + static_cast<std::ptrdiff_t>(start[i + 1]);
  if (last - first > static_cast<std::ptrdiff_t>(kScan)) {
    auto it = std::lower_bound(first, last, End{static_cast<std::uint32_t>(j), 0});
    return it != last && it->other == j ? it->at : static_cast<std::size_t>(-1);
  }
  for (auto it = first; it != last; ++it)
    if (it->other == j) return it->at;
  return static_cast<std::size_t>(-1);
}

py::Status FreshEdgeDicts::make_all(StoredDictMaker& make) {
  // No more dicts come after these (also after an error): the filing thread
  // ends once it has filed them, rather than waiting out the tuples.
  py::Status made = make_each(make);
  close();
  return made;
}

py::Status FreshEdgeDicts::make_each(StoredDictMaker& make) {
  // Published in steps, so the filing thread reads the shared count seldom.
  constexpr std::size_t kStep = 64;
  for (std::size_t k = made_count_; k < made_.size(); ++k) {
    // The stored maps of the next positions, met in no order: their slots a
    // few places on, their first entry (both its lines) once the slot has
    // arrived.
    if (k + 2 * kAhead < stored_.size()) __builtin_prefetch(stored_[k + 2 * kAhead]);
    if (k + kAhead < stored_.size() && stored_[k + kAhead]) {
      if (const auto* entry = stored_[k + kAhead]->begin()) vko_classes::prefetch_record(entry);
    }
    // The same by storage position for maps made in views.
    if (k + 2 * kAhead < at_.size() && at_[k + 2 * kAhead] != kNoPosition) fetch_at_(at_[k + 2 * kAhead], false);
    if (k + kAhead < at_.size() && at_[k + kAhead] != kNoPosition) fetch_at_(at_[k + kAhead], true);
    if (!held_.empty() && held_[k]) {
      shown_[k] = held_[k];
    } else if (view_at_) {
      const vko_runtime::AttrMapRef view = at_[k] == kNoPosition ? vko_runtime::AttrMapRef() : view_at_(at_[k]);
      VKO_TRY(py::Owned d, make(view.get()));
      shown_[k] = d.get();
      made_[k] = d.release();
    } else {
      VKO_TRY(py::Owned d, make(stored_[k]));
      shown_[k] = d.get();
      made_[k] = d.release();
    }
    made_count_ = k + 1;
    if (background_ && (made_count_ % kStep == 0 || made_count_ == made_.size()))
      background_->ready.store(made_count_, std::memory_order_release);
  }
  return py::success;
}

void FreshEdgeDicts::fetch_ahead(std::size_t k, PyObject* nodes) const {
  if (k + kAhead >= walk_.size()) return;
  const Pair& p = walk_[k + kAhead];
  __builtin_prefetch(shown_[k + kAhead], 1);
  __builtin_prefetch(PyTuple_GetItem(nodes, static_cast<Py_ssize_t>(p.first)), 1);
  __builtin_prefetch(PyTuple_GetItem(nodes, static_cast<Py_ssize_t>(p.second)), 1);
}

void FreshEdgeDicts::start(std::function<void()> job) {
  if (!background_) background_ = std::make_unique<Background>();
  Background& bg = *background_;
  bg.job = std::move(job);
  static const bool threads_help = spare_core();
  if (!threads_help || size() < kThreadMin || !vko_runtime::allocations_are_not_refused()) return;
  auto run = [&bg] {
    try {
      bg.job();
    } catch (...) {
      bg.failed = std::current_exception();
    }
  };
  try {
    bg.thread = std::thread(run);
  } catch (...) {
    // No thread to be had (nor the memory to start one): finish() files them.
  }
}

std::size_t FreshEdgeDicts::await_made(std::size_t k) const {
  const Background& bg = *background_;
  // The next dicts come within microseconds: the thread keeps its core for a
  // while (a yield on a busy machine may lose it for a whole time slice).
  constexpr unsigned kSpins = 1u << 14;
  for (unsigned spins = 0;; ++spins) {
    const std::size_t ready = bg.ready.load(std::memory_order_acquire);
    if (ready > k) return ready;
    if (bg.closed.load(std::memory_order_acquire)) return bg.ready.load(std::memory_order_acquire);
    if (spins < kSpins) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }
}

void FreshEdgeDicts::close() noexcept {
  if (!background_) return;
  background_->ready.store(made_count_, std::memory_order_release);
  background_->closed.store(true, std::memory_order_release);
}

void FreshEdgeDicts::finish() {
  std::exception_ptr failed;
  if (background_) {
    Background& bg = *background_;
    close();
    if (bg.thread.joinable()) {
      bg.thread.join();
    } else if (bg.job) {
      try {
        bg.job();
      } catch (...) {
        bg.failed = std::current_exception();
      }
    }
    bg.job = nullptr;
    failed = std::exchange(bg.failed, nullptr);
  }
  for (PyObject*& d : made_) Py_XDECREF(std::exchange(d, nullptr));
  if (failed) std::rethrow_exception(failed);
}

}  // namespace _vko
