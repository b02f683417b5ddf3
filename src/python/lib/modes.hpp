// Compatibility modes: the process-wide mode, the per-thread override and
// the functions that resolve a mode for a new graph.
#pragma once

#include <Python.h>

#include <optional>
#include <string_view>

#include "python/binding/args.hpp"
#include "python/binding/error.hpp"
#include "runtime/policy.hpp"

namespace _vko {

using vko_runtime::CompatibilityMode;

// The calling thread's override when set, else the process mode.
CompatibilityMode resolved_compatibility_mode() noexcept;

// No text: the resolved mode; "strict"/"hardened" exactly; anything else is
// ValueError "invalid compatibility mode `{}`, expected 'strict' or 'hardened'".
py::Result<CompatibilityMode> resolve_compatibility_mode(std::optional<std::string_view> text);

// The "mode" entry of a pickled state (null pointer when absent): absent is
// strict; other str texts are ValueError "unknown compatibility mode `{}` in
// graph state"; a non-str is the TypeError of a failed text conversion.
py::Result<CompatibilityMode> compatibility_mode_from_py(PyObject* entry);

// The module functions set_compatibility_mode(mode), get_compatibility_mode(),
// set_thread_compatibility_mode(mode), get_thread_compatibility_mode().
py::PyResult set_compatibility_mode(py::Args& a);
py::PyResult get_compatibility_mode(py::Args& a);
py::PyResult set_thread_compatibility_mode(py::Args& a);
py::PyResult get_thread_compatibility_mode(py::Args& a);

}  // namespace _vko
