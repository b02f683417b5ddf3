// The copy frame's memory order of live dicts.
#include "python/classes/copy_frame.hpp"

#include <algorithm>
#include <array>
#include <bit>

namespace _vko {

namespace {

// Sorted by a radix sort of the addresses' distance from the lowest one in
// steps of 16 bytes (the allocators' alignment), 11 bits a pass.
constexpr unsigned kDigitBits = 11;
constexpr unsigned kMaxPasses = 4;

}  // namespace

std::vector<std::uint32_t> address_order(const std::vector<std::uintptr_t>& addresses) {
  const std::size_t n = addresses.size();
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  std::size_t descents = 0;
  for (std::size_t i = 1; i < n; ++i) descents += addresses[i] < addresses[i - 1];
  // Nearly ascending: the walk reads in sequence already.
  if (descents * 8 <= n) return order;
  const auto [lo, hi] = std::minmax_element(addresses.begin(), addresses.end());
  const std::uintptr_t base = *lo;
  const std::uintptr_t span = (*hi - base) >> 4;
  const unsigned passes = (static_cast<unsigned>(std::bit_width(span)) + kDigitBits - 1) / kDigitBits;
  if (passes > kMaxPasses) {
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return addresses[a] < addresses[b]; });
    return order;
  }
  std::vector<std::uint32_t> next(n);
  std::vector<std::uint32_t> count(std::size_t{1} << kDigitBits);
  for (unsigned pass = 0; pass < passes; ++pass) {
    const unsigned shift = pass * kDigitBits;
    auto digit = [&](std::uint32_t i) {
      return static_cast<std::size_t>(((addresses[i] - base) >> 4 >> shift) & ((1u << kDigitBits) - 1));
    };
    std::fill(count.begin(), count.end(), 0);
    for (const std::uint32_t i : order) ++count[digit(i)];
    std::uint32_t sum = 0;
    for (auto& c : count) sum += std::exchange(c, sum);
    for (const std::uint32_t i : order) next[count[digit(i)]++] = i;
    order.swap(next);
  }
  return order;
}

}  // namespace _vko
