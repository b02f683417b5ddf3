// The bridge from the module's log records to Python's `logging`.
//
//     VKO_LOG(py::log::Level::Debug, "quorbel_plexanth", "add_edge: " + u + " -- " + v);
//
// The logger is the target with every "::" replaced by "."; levels map error 40, warning
// 30, info 20, debug 10; trace records are never forwarded. Whether a logger takes a level
// is asked once per logger and level and cached for the life of the process. The message
// expression is evaluated only for enabled records. Records may come from any thread; the
// bridge takes the interpreter lock itself to forward one.
#pragma once

#include <string_view>

#include "python/binding/error.hpp"

namespace _vko::py::log {

enum class Level : int { Trace = 5, Debug = 10, Info = 20, Warn = 30, Error = 40 };

// Installs the bridge (once per process). Fails with the panic exception when `logging`
// cannot be imported or when the bridge is installed already.
Status install();
bool installed() noexcept;
bool enabled(Level level, std::string_view target) noexcept;
void record(Level level, std::string_view target, std::string_view message, const char* file,
            int line) noexcept;

}  // namespace _vko::py::log

#define VKO_LOG(level, target, ...)                                                         \
    do {                                                                                    \
        if (::_vko::py::log::enabled((level), (target)))                                    \
            ::_vko::py::log::record((level), (target), (__VA_ARGS__), __FILE__, __LINE__);  \
    } while (0)
