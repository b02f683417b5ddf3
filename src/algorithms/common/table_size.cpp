/*
 * Multiplies out a table's size with overflow checks, then compares its whole pages with physical
 * memory before returning the entry count.
 */
#include "algorithms/common/table_size.hpp"

#include <unistd.h>

#include <cstdint>
#include <new>

namespace vko_algorithms {

std::size_t checked_table_entries(std::size_t rows, std::size_t cols, std::size_t entry_bytes) {
  std::size_t entries = 0;
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(rows, cols, &entries) ||
      __builtin_mul_overflow(entries, entry_bytes, &bytes) ||
      bytes > static_cast<std::size_t>(PTRDIFF_MAX)) {
    throw std::bad_alloc();
  }
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  // Skipped when sysconf gives -1; dividing bytes, unlike multiplying pages by page_size, cannot
  // overflow.
  if (pages > 0 && page_size > 0 &&
      bytes / static_cast<std::size_t>(page_size) > static_cast<std::size_t>(pages)) {
    throw std::bad_alloc();
  }
  return entries;
}

}  // namespace vko_algorithms
