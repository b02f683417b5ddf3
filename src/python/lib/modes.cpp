/*
 * Resolves the compatibility mode from two bytes, a process-wide atomic and a per-thread override
 * that wins while set, and gives Python a setter and getter for each. Mode texts go through
 * exact_mode, so matching is case-sensitive and admits no aliases.
 */
#include "python/lib/modes.hpp"

#include "python/binding/exceptions.hpp"

#include <atomic>
#include <cstdint>
#include <string>


namespace _vko {

namespace {

using py::Error;

constexpr std::uint8_t kUnset = 2;

// One byte each: 0 strict, 1 hardened (and 2 unset for the thread override).
std::atomic<std::uint8_t> g_process_mode{0};
// The initial-exec model reads this at a fixed offset from the thread pointer; a library loaded at
// run time draws on limited static TLS space for it, so keep it small.
thread_local std::uint8_t t_thread_mode [[gnu::tls_model("initial-exec")]] = kUnset;

std::optional<CompatibilityMode> exact_mode(std::string_view text) {
  if (text == "strict") return CompatibilityMode::strict;
  if (text == "hardened") return CompatibilityMode::hardened;
  return std::nullopt;
}

Error invalid_mode(std::string_view text) {
  return error_to_py(ErrorKind::value, "invalid compatibility mode `" + std::string(text) +
                            "`, expected 'strict' or 'hardened'");
}

py::PyResult mode_text(std::uint8_t mode) {
  return py::take(PyUnicode_FromString(mode == 1 ? "hardened" : "strict"));
}

}  // namespace

CompatibilityMode resolved_compatibility_mode() noexcept {
  std::uint8_t m = t_thread_mode;
  // Relaxed order is enough because the byte publishes no other data.
  if (m == kUnset) m = g_process_mode.load(std::memory_order_relaxed);
  return m == 1 ? CompatibilityMode::hardened : CompatibilityMode::strict;
}

py::Result<CompatibilityMode> resolve_compatibility_mode(std::optional<std::string_view> text) {
  if (!text) return resolved_compatibility_mode();
  if (auto m = exact_mode(*text)) return *m;
  return invalid_mode(*text);
}

py::Result<CompatibilityMode> compatibility_mode_from_py(PyObject* entry) {
  if (entry == nullptr) return CompatibilityMode::strict;
  VKO_TRY(std::string_view text, py::Str::convert(entry));
  if (auto m = exact_mode(text)) return *m;
  return error_to_py(ErrorKind::value, "unknown compatibility mode `" + std::string(text) +
                            "` in graph state");
}

py::PyResult set_compatibility_mode(py::Args& a) {
  VKO_TRY(std::string_view text, a.get<py::Str>(0));
  auto m = exact_mode(text);
  if (!m) return invalid_mode(text);
  // Readers take 1 as hardened and other values as strict, so this cast relies on the enumerators
  // being 1 and 0.
  g_process_mode.store(static_cast<std::uint8_t>(*m), std::memory_order_relaxed);
  return py::none();
}

py::PyResult get_compatibility_mode(py::Args&) {
  // Reports the mode in effect for the calling thread: with the process hardened and the thread
  // set to strict, this gives 'strict'.
  return mode_text(static_cast<std::uint8_t>(resolved_compatibility_mode()));
}

py::PyResult set_thread_compatibility_mode(py::Args& a) {
  if (a[0].is_none()) {
    // None removes the override, so later changes of the process mode reach this thread again.
    t_thread_mode = kUnset;
    return py::none();
  }
  VKO_TRY(std::string_view text, a.get<py::Str>(0));
  auto m = exact_mode(text);
  if (!m) return invalid_mode(text);
  t_thread_mode = static_cast<std::uint8_t>(*m);
  return py::none();
}

py::PyResult get_thread_compatibility_mode(py::Args&) {
  if (t_thread_mode == kUnset) return py::none();
  return mode_text(t_thread_mode);
}

}  // namespace _vko
