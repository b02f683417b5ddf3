// Library errors and the one table that turns them into Python exceptions.
//
//     return error_to_py(ErrorKind::no_path, "No path between " + a + " and " + b + ".");
//     return error_to_py(ErrorKind::not_converged, max_iter);   // the exception takes the count
//     return error_to_py(kernel_error);                         // an error value from the core
//
// Each `vko_runtime::ErrorKind` has one row in the table (exceptions.cpp): one of the
// fourteen classes imported from the reference library, a built-in class, or MemoryError.
// `error_to_py` builds a lazy error value (no Python object is touched until it is
// raised), so it may be called without the interpreter lock. An imported class is read at
// its first raise (the exec step imports all fourteen, so later raises find them cached).
// Texts the binding raises from several places have one named maker in
// python/bridge/errors.hpp.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "python/binding/error.hpp"
#include "runtime/error.hpp"

namespace _vko {

using vko_runtime::ErrorKind;

// The Python exception of a library error, its text (or count) unchanged.
py::Error error_to_py(const vko_runtime::Error& error);
py::Error error_to_py(ErrorKind kind, std::string_view text);
template <std::integral I>
py::Error error_to_py(ErrorKind kind, I count) {
    if constexpr (std::is_signed_v<I>)
        return error_to_py(vko_runtime::Error(kind, static_cast<std::int64_t>(count)));
    else
        return error_to_py(vko_runtime::Error(kind, static_cast<std::uint64_t>(count)));
}

struct ExceptionBinding {
    const char* python_name;
    py::ImportedException* record;
};
// The fourteen imported classes in the order the module binds them.
std::span<const ExceptionBinding> imported_exceptions() noexcept;

}  // namespace _vko
