// The byte order of decimal texts read off their values: the order of the
// names of unnamed int nodes, and of the items of tuple names.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vko_classes {

// Whether the decimal text of `a` comes before or equals that of `b` byte-wise.
// The shorter text scaled to the other's length compares as the texts do, and
// a tie means it is a prefix of the other: "1" < "10" < "100" < "11" < "2".
inline constexpr std::uint64_t kPow10[] = {1,      10,      100,      1000,      10000,
                                           100000, 1000000, 10000000, 100000000, 1000000000};

// The same for texts of `da` and `db` digits, with no branch.
[[gnu::always_inline]] inline bool decimal_text_ordered(std::uint32_t a, std::uint32_t b, int da, int db) noexcept {
  const std::uint64_t sa = a * kPow10[da < db ? db - da : 0];
  const std::uint64_t sb = b * kPow10[db < da ? da - db : 0];
  return (sa < sb) | ((sa == sb) & (da <= db));
}

[[gnu::always_inline]] inline bool decimal_text_ordered(std::uint32_t a, std::uint32_t b) noexcept {
  // floor(log10) from the bit width (1233 / 4096 just under log10(2)), one
  // short at most: the table settles it. v | 1 has the digits of v and is
  // never 0.
  const auto digits = [](std::uint32_t v) {
    const std::uint32_t odd = v | 1;
    const int t = static_cast<int>((std::bit_width(odd) * 1233) >> 12);
    return t + (odd >= kPow10[t]);
  };
  const int da = digits(a), db = digits(b);
  if (da == db) return a <= b;
  return decimal_text_ordered(a, b, da, db);
}

// The digit count of the decimal text of every value below `n`, for callers
// that read it once per pair end.
inline std::vector<std::uint8_t> decimal_digit_counts(std::size_t n) {
  std::vector<std::uint8_t> digits(n);
  std::uint8_t d = 1;
  for (std::size_t v = 0, next = 10; v < n; ++v) {
    if (v == next) {
      ++d;
      next *= 10;
    }
    digits[v] = d;
  }
  return digits;
}

// The decimal texts "0", "1", "2", ... in turn, each counted up from the one
// before digit by digit (no division per number).
class DecimalCounter {
 public:
  std::string_view text() const noexcept { return {digits_ + start_, sizeof digits_ - start_}; }
  void advance() noexcept {
    std::size_t d = sizeof digits_;
    while (d-- > start_ && digits_[d] == '9') digits_[d] = '0';
    if (d < start_)
      digits_[--start_] = '1';  // all nines: one digit more (20 at most fit)
    else
      ++digits_[d];
  }

 private:
  char digits_[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '0'};
  std::size_t start_ = sizeof digits_ - 1;
};

}  // namespace vko_classes
