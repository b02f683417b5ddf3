#include "python/classes/stored_dicts.hpp"

#include <exception>
#include <system_error>
#include <thread>

#include "python/binding/text.hpp"
#include "python/lib/conversions.hpp"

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

struct PendingPairDicts::Background {
  std::thread thread;
  std::exception_ptr failed;
};

PendingPairDicts::PendingPairDicts() = default;

PendingPairDicts::~PendingPairDicts() {
  if (!background_) return;
  if (background_->thread.joinable()) background_->thread.join();
  filing_.clear();
}

bool PendingPairDicts::start_ready() const {
  static const bool spare_core = std::thread::hardware_concurrency() > 1;
  return spare_core && !(background_ && background_->thread.joinable());
}

void PendingPairDicts::start(std::function<void()> job) {
  if (!background_) background_ = std::make_unique<Background>();
  Background& bg = *background_;
  bg.failed = nullptr;
  auto run = [&bg, job = std::move(job)] {
    try {
      job();
    } catch (...) {
      bg.failed = std::current_exception();
    }
  };
  try {
    bg.thread = std::thread(run);
  } catch (const std::system_error&) {
    run();  // no thread to be had: filed here
  }
}

void PendingPairDicts::wait() {
  if (!background_) return;
  if (background_->thread.joinable()) background_->thread.join();
  filing_.clear();
  if (std::exception_ptr failed = std::exchange(background_->failed, nullptr)) std::rethrow_exception(failed);
}

}  // namespace _vko
