// Staging tables of the keyed batch paths: the number of each exact-int node
// in order of first appearance, and how many keys each node pair has been
// given so far. Both only grow; a batch builds one, reads it while it stages
// its rows and drops it.
#pragma once

#include <Python.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "python/binding/error.hpp"

namespace _vko {

namespace key_counter_detail {

inline std::uint64_t mix(std::uint64_t x) noexcept {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  return x ^ (x >> 33);
}

inline std::size_t cells_for(std::size_t expected) {
  return std::bit_ceil(std::max<std::size_t>(16, 2 * expected));
}

}  // namespace key_counter_detail

// Exact-int node values -> their number in order of first appearance (0, 1,
// 2, ...). Small non-negative values (up to a limit that follows the batch
// size) index a vector; the others go through a map.
class IntNodeNumbers {
 public:
  explicit IntNodeNumbers(std::size_t rows_hint)
      : small_limit_(std::min<std::size_t>(4 * rows_hint + 16, std::size_t{1} << 24)) {}

  // The number of `value`; *added tells whether it was met for the first time.
  std::uint32_t number(long long value, bool* added) {
    const auto next = static_cast<std::uint32_t>(count_);
    if (value >= 0 && static_cast<unsigned long long>(value) < small_limit_) {
      const auto at = static_cast<std::size_t>(value);
      if (at >= small_.size()) small_.resize(std::min(small_limit_, std::max(at + 1, 2 * small_.size())), 0);
      std::uint32_t& entry = small_[at];  // number + 1, 0 while unseen
      *added = entry == 0;
      if (*added) {
        entry = next + 1;
        ++count_;
      }
      return entry - 1;
    }
    auto [it, fresh] = others_.try_emplace(value, next);
    *added = fresh;
    if (fresh) ++count_;
    return it->second;
  }
  // The number of the int object `o` (its value in *value); nothing, with no error left set,
  // for a value that does not fit a signed 64-bit integer (the caller takes its general path).
  std::optional<std::uint32_t> number_of(PyObject* o, long long* value, bool* added) {
    int overflow = 0;
    *value = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow || (*value == -1 && PyErr_Occurred())) {
      PyErr_Clear();
      return std::nullopt;
    }
    return number(*value, added);
  }
  std::size_t count() const noexcept { return count_; }

 private:
  std::size_t small_limit_;
  std::vector<std::uint32_t> small_;
  std::unordered_map<long long, std::uint32_t> others_;
  std::size_t count_ = 0;
};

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
