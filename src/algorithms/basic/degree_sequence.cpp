// Degree-sequence tests. Sums wrap in 64 bits; only their lowest bit matters
// for the parity tests.
#include <algorithm>
#include <functional>

#include "algorithms/basic/basic.hpp"

namespace vko_algorithms::basic {

namespace {

std::uint64_t wrapping_sum(std::span<const std::uint64_t> values) noexcept {
  std::uint64_t s = 0;
  for (std::uint64_t v : values) s += v;
  return s;
}

}  // namespace

bool is_graphical(std::span<const std::uint64_t> degrees) {
  const std::uint64_t n = degrees.size();
  if (n == 0) return true;
  if (wrapping_sum(degrees) & 1u) return false;
  std::vector<std::uint64_t> d(degrees.begin(), degrees.end());
  std::sort(d.begin(), d.end(), std::greater<>());
  if (d[0] >= n) return false;
  // Every degree is below n, so the sums below stay far from wrapping.
  // R(k) = k(k-1) + sum over i >= k of min(d[i], k): with d non-increasing the
  // entries of at least k form a prefix [0, p), so the sum is k for the
  // entries in [k, p) plus the plain suffix sum from max(k, p).
  std::vector<std::uint64_t> suffix(n + 1, 0);
  for (std::uint64_t i = n; i-- > 0;) suffix[i] = suffix[i + 1] + d[i];
  std::uint64_t p = n;  // first index whose degree is below k
  std::uint64_t left = 0;
  for (std::uint64_t k = 1; k <= n; ++k) {
    left += d[k - 1];
    while (p > 0 && d[p - 1] < k) --p;
    const std::uint64_t capped = p > k ? (p - k) * k : 0;
    const std::uint64_t right = k * (k - 1) + capped + suffix[std::max(k, p)];
    if (left > right) return false;
  }
  return true;
}

bool is_digraphical(std::span<const std::pair<std::uint64_t, std::uint64_t>> pairs) {
  const std::uint64_t n = pairs.size();
  if (n == 0) return true;
  std::uint64_t sum_a = 0;
  std::uint64_t sum_b = 0;
  for (const auto& [a, b] : pairs) {
    sum_a += a;
    sum_b += b;
  }
  if (sum_a != sum_b) return false;
  for (const auto& [a, b] : pairs)
    if (a >= n || b >= n) return false;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> s(pairs.begin(), pairs.end());
  std::stable_sort(s.begin(), s.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  std::uint64_t left = 0;
  for (std::uint64_t k = 1; k <= n; ++k) {
    left += s[k - 1].first;
    std::uint64_t right = 0;
    for (std::uint64_t i = 0; i < k; ++i) right += std::min(s[i].second, k - 1);
    for (std::uint64_t i = k; i < n; ++i) right += std::min(s[i].second, k);
    if (left > right) return false;
  }
  return true;
}

bool is_multigraphical(std::span<const std::uint64_t> degrees) noexcept {
  if (degrees.empty()) return true;
  const std::uint64_t s = wrapping_sum(degrees);
  if (s & 1u) return false;
  const std::uint64_t m = *std::max_element(degrees.begin(), degrees.end());
  return m <= s - m;
}

bool is_pseudographical(std::span<const std::uint64_t> degrees) noexcept {
  return degrees.empty() || (wrapping_sum(degrees) & 1u) == 0;
}

}  // namespace vko_algorithms::basic
