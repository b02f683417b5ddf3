// The fourteen exception classes that the module binds from the reference library.
//
//     return PlexanthNoPath::new_err("No path between " + a + " and " + b + ".");
//     return PowerIterationFailedConvergence::new_err(max_iter);   // an integer argument
//
// `new_err` builds a lazy error value (no Python object is touched until it is raised), so
// it may be built without the interpreter lock. The class is imported at its first raise
// (the exec step imports all fourteen, so later raises find them cached).
#pragma once

#include <concepts>
#include <span>
#include <string>
#include <string_view>

#include "python/binding/error.hpp"

namespace _vko {

#define VKO_IMPORTED_EXCEPTION(Name)                                                          \
    struct Name {                                                                             \
        static py::ImportedException record;                                                  \
        static py::Error new_err(std::string_view text) {                                     \
            return py::Error::imported(record, std::string(text));                            \
        }                                                                                     \
        template <std::integral I>                                                            \
        static py::Error new_err(I value) {                                                   \
            if constexpr (std::is_signed_v<I>)                                                \
                return py::Error::imported(record, static_cast<long long>(value));            \
            else                                                                              \
                return py::Error::imported_unsigned(record, static_cast<unsigned long long>(value)); \
        }                                                                                     \
    }

VKO_IMPORTED_EXCEPTION(PlexanthException);
VKO_IMPORTED_EXCEPTION(PlexanthError);
VKO_IMPORTED_EXCEPTION(PlexanthPointlessConcept);
VKO_IMPORTED_EXCEPTION(PlexanthAlgorithmError);
VKO_IMPORTED_EXCEPTION(PlexanthUnfeasible);
VKO_IMPORTED_EXCEPTION(PlexanthNoPath);
VKO_IMPORTED_EXCEPTION(PlexanthNoCycle);
VKO_IMPORTED_EXCEPTION(PlexanthUnbounded);
VKO_IMPORTED_EXCEPTION(PlexanthNotImplemented);
VKO_IMPORTED_EXCEPTION(NotAPartition);
VKO_IMPORTED_EXCEPTION(NotATree);
VKO_IMPORTED_EXCEPTION(NodeNotFound);
VKO_IMPORTED_EXCEPTION(HasACycle);
VKO_IMPORTED_EXCEPTION(PowerIterationFailedConvergence);

#undef VKO_IMPORTED_EXCEPTION

struct ExceptionBinding {
    const char* python_name;
    py::ImportedException* record;
};
// The fourteen classes in the order the module binds them.
std::span<const ExceptionBinding> imported_exceptions() noexcept;

}  // namespace _vko
