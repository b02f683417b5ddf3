// Live dicts in memory order.
#include "python/classes/memory_order.hpp"

#include <algorithm>
#include <bit>
#include <utility>

namespace _vko {

namespace {

// Sorted by a radix sort of the addresses' distance from the lowest one in
// steps of 16 bytes (the allocators' alignment), 11 bits a pass.
constexpr unsigned kDigitBits = 11;
// Four passes cover 44 bits of 16-byte steps, so addresses spanning up to 48 bits; a wider span
// goes to std::sort.
constexpr unsigned kMaxPasses = 4;

}  // namespace

void sort_by_address(std::vector<DictAt>& dicts) {
  const std::size_t n = dicts.size();
  auto address = [](const DictAt& d) { return reinterpret_cast<std::uintptr_t>(d.dict); };
  if (n < 2) return;
  const auto [lo, hi] = std::minmax_element(dicts.begin(), dicts.end(),
                                            [&](const DictAt& a, const DictAt& b) { return address(a) < address(b); });
  const std::uintptr_t base = address(*lo);
  // Addresses 0xa00 apart give a span of 160, 8 bits wide, hence one pass; a span of 0 needs none
  // and leaves the order alone.
  const std::uintptr_t span = (address(*hi) - base) >> 4;
  const unsigned passes = (static_cast<unsigned>(std::bit_width(span)) + kDigitBits - 1) / kDigitBits;
  if (passes > kMaxPasses) {
    std::sort(dicts.begin(), dicts.end(), [&](const DictAt& a, const DictAt& b) { return address(a) < address(b); });
    return;
  }
  std::vector<DictAt> next(n);
  std::vector<std::uint32_t> count(std::size_t{1} << kDigitBits);
  for (unsigned pass = 0; pass < passes; ++pass) {
    const unsigned shift = pass * kDigitBits;
    auto digit = [&](const DictAt& d) {
      return static_cast<std::size_t>(((address(d) - base) >> 4 >> shift) & ((1u << kDigitBits) - 1));
    };
    std::fill(count.begin(), count.end(), 0);
    for (const DictAt& d : dicts) ++count[digit(d)];
    std::uint32_t sum = 0;
    // Turns counts into start positions: 2, 0, 3 become 0, 2, 2.
    for (auto& c : count) sum += std::exchange(c, sum);
    // Walking `dicts` front to back keeps equal digits in their order, which later passes need:
    // they must not undo what the lower digits sorted.
    for (const DictAt& d : dicts) next[count[digit(d)]++] = d;
    dicts.swap(next);
  }
}

}  // namespace _vko
