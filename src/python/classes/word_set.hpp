// A set of 64-bit words for the batch paths (packed pairs of node slots):
// one flat open-addressed table, so a probe costs one cache line where a
// general ordered set reads its bucket array and then its value vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "python/classes/batch_nodes.hpp"

namespace _vko {

class FlatWordSet {
 public:
  // Sized for about `expected` words without growing. The word ~0 is not
  // allowed (it marks an empty cell; packed 32-bit slots never form it).
  explicit FlatWordSet(std::size_t expected = 0) { rehash(capacity_for(expected)); }

  // True when `w` was not in the set yet (it is now).
  bool insert(std::uint64_t w) {
    if (2 * (size_ + 1) > cells_.size()) rehash(cells_.size() * 2);
    return place(w);
  }

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

  static std::size_t capacity_for(std::size_t expected) {
    std::size_t c = 16;
    while (c < 2 * expected + 2) c *= 2;
    return c;
  }

  bool place(std::uint64_t w) {
    const std::size_t mask = cells_.size() - 1;
    for (std::size_t i = hash_(w) & mask;; i = (i + 1) & mask) {
      if (cells_[i] == w) return false;
      if (cells_[i] == kEmpty) {
        cells_[i] = w;
        ++size_;
        return true;
      }
    }
  }

  void rehash(std::size_t capacity) {
    std::vector<std::uint64_t> old = std::move(cells_);
    cells_.assign(capacity, kEmpty);
    size_ = 0;
    for (std::uint64_t w : old)
      if (w != kEmpty) place(w);
  }

  BatchWordHash hash_;
  std::vector<std::uint64_t> cells_;
  std::size_t size_ = 0;
};

}  // namespace _vko
