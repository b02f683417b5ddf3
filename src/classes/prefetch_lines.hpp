// Asking for the first cache lines of a block read front to back soon (a
// row's entries): the hardware follows on with the rest once the reads begin.
#pragma once

#include <cstddef>

namespace vko_classes {

// The first lines (at most four) of the `bytes` bytes at `block`.
[[gnu::always_inline]] inline void prefetch_leading_lines(const void* block, std::size_t bytes) {
  const char* first = static_cast<const char*>(block);
  for (std::size_t off = 0; off < bytes && off < 256; off += 64) __builtin_prefetch(first + off);
}

}  // namespace vko_classes
