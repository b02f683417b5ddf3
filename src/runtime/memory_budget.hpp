// The memory a build may count on, for the size checks made before a large
// result is built (generators): a request past it is refused at once rather
// than built until the system ends the process. The generators check their
// estimate against it before building (generators/store_estimate.hpp).
#pragma once

#include <cstdint>

namespace vko_runtime {

// The bytes this process may hold at most: the machine's physical memory,
// or less where the process's address space or data segment is limited to
// less. The limits are read on every call (a process may set one at any
// time); UINT64_MAX when nothing can be read.
std::uint64_t memory_budget() noexcept;

}  // namespace vko_runtime
