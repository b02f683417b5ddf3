// Asking for the first cache lines of a block read front to back soon (a
// row's entries): the hardware follows on with the rest once the reads begin;
// and for the lines of one record met at random.
#pragma once

#include <cstddef>

namespace vko_classes {

// The first lines (at most four) of the `bytes` bytes at `block`.
[[gnu::always_inline]] inline void prefetch_leading_lines(const void* block, std::size_t bytes) {
  const char* first = static_cast<const char*>(block);
  for (std::size_t off = 0; off < bytes && off < 256; off += 64) __builtin_prefetch(first + off);
}

// The lines of the first and the last byte of the record at `record`: all
// of a record of at most a line, which lies across two lines when it is not
// aligned to one (a longer record's head and tail).
template <class T>
[[gnu::always_inline]] inline void prefetch_record(const T* record) {
  __builtin_prefetch(record);
  __builtin_prefetch(reinterpret_cast<const char*>(record + 1) - 1);
}

}  // namespace vko_classes
