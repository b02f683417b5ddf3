// Readable failure output for row views (GoogleTest would print their bytes).
#pragma once

#include <ostream>

#include "classes/flat_rows.hpp"

namespace vko_classes {

inline void PrintTo(const RowView& row, std::ostream* os) {
  *os << '{';
  for (std::size_t k = 0; k < row.size(); ++k) *os << (k ? ", " : "") << row[k];
  *os << '}';
}

}  // namespace vko_classes
