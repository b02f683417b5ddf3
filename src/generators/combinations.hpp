// k-subsets of 0..n-1 in lexicographic order, for the generators whose nodes
// or edges are combinations (Kneser graphs).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vko_generators {

// The first k-subset 0, 1, ..., k-1 of 0..n-1 in `c` (size k), or false when
// there is none (n < k).
inline bool first_combination(std::span<std::uint64_t> c, std::uint64_t n) {
  if (n < c.size()) return false;
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = i;
  return true;
}

// Steps `c` to the next k-subset of 0..n-1 in lexicographic order: the
// rightmost position i whose value is below n - k + i goes up by one and every
// later position follows its predecessor by one. False, `c` unchanged, after
// the last subset.
inline bool next_combination(std::span<std::uint64_t> c, std::uint64_t n) {
  const std::size_t k = c.size();
  for (std::size_t i = k; i-- > 0;) {
    if (c[i] < n - k + i) {
      ++c[i];
      for (std::size_t j = i + 1; j < k; ++j) c[j] = c[j - 1] + 1;
      return true;
    }
  }
  return false;
}

// Every k-subset of 0..n-1 in lexicographic order: none when n < k, the one
// empty subset when k = 0.
inline std::vector<std::vector<std::uint64_t>> lex_combinations(std::uint64_t n, std::uint64_t k) {
  std::vector<std::vector<std::uint64_t>> out;
  if (n < k) return out;
  std::vector<std::uint64_t> c(k);
  first_combination(c, n);
  do out.push_back(c);
  while (next_combination(c, n));
  return out;
}

}  // namespace vko_generators
