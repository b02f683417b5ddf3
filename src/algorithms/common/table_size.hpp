// The size check of a dense table before it is built.
#pragma once

#include <cstddef>

namespace vko_algorithms {

// rows x cols entries of `entry_bytes` bytes each, or std::bad_alloc when
// they cannot be had: more than the address space or the machine's physical
// memory holds. Checked before anything is allocated, so a huge table is an
// error rather than an overcommitted mapping the process dies touching.
std::size_t checked_table_entries(std::size_t rows, std::size_t cols, std::size_t entry_bytes);

}  // namespace vko_algorithms
