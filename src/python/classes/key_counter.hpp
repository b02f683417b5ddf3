// The staging table of the keyed batch paths: how many keys each node pair
// has been given so far. It only grows; a batch builds one, reads it while it
// stages its rows and drops it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "classes/index_mix.hpp"

namespace _vko {

namespace key_counter_detail {

inline std::uint64_t mix(std::uint64_t x) noexcept { return vko_classes::mix_index_bits(x); }

inline std::size_t cells_for(std::size_t expected) {
  return std::bit_ceil(std::max<std::size_t>(16, 2 * expected));
}

}  // namespace key_counter_detail

// Per node pair (two 32-bit node numbers packed in one word): the number of
// keys handed out, which is the next key of the counting rule.
class PairKeyCounter {
 public:
  explicit PairKeyCounter(std::size_t expected) : cells_(key_counter_detail::cells_for(expected)) {}

  // The pair's count so far; counts one more.
  std::uint64_t next(std::uint64_t pair) {
    if (2 * (used_ + 1) > cells_.size()) grow();
    Cell& c = find(cells_, pair);
    if (c.count == 0) {
      c.pair = pair;
      ++used_;
    }
    return c.count++;
  }

 private:
  struct Cell {
    std::uint64_t pair = 0;
    std::uint64_t count = 0;  // 0: empty
  };

  static Cell& find(std::vector<Cell>& cells, std::uint64_t pair) {
    const std::size_t mask = cells.size() - 1;
    for (std::size_t i = key_counter_detail::mix(pair) & mask;; i = (i + 1) & mask) {
      if (cells[i].count == 0 || cells[i].pair == pair) return cells[i];
    }
  }

  void grow() {
    std::vector<Cell> bigger(cells_.size() * 2);
    for (const Cell& c : cells_) {
      if (c.count != 0) find(bigger, c.pair) = c;
    }
    cells_.swap(bigger);
  }

  std::vector<Cell> cells_;
  std::size_t used_ = 0;
};

}  // namespace _vko
