// The text toolkit of the line formats: lines, comments, Unicode white space
// and tokens, all as views into the one input text (nothing is copied).
//
//   - Lines end at "\n"; a "\r" just before it belongs to the break. A final
//     line without "\n" counts; the empty rest after a final "\n" does not.
//   - A comment runs from the first "#" of a line to its end, wherever the
//     "#" stands (inside a token too).
//   - White space is Unicode White_Space: tab, LF, VT, FF, CR, space, U+0085,
//     U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
//     The text is UTF-8; anything else is a token character.
// Number texts are read with runtime/number_text (strictly, never strtod).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vko_readwrite::text {

// Byte length of the White_Space character that starts at `p` (before
// `end`), or 0 when none does.
inline std::size_t white_space_at(const char* p, const char* end) noexcept {
  const auto b0 = static_cast<unsigned char>(*p);
  if (b0 < 0x80) return (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) ? 1 : 0;
  const std::size_t left = static_cast<std::size_t>(end - p);
  if (b0 == 0xC2 && left >= 2) {
    const auto b1 = static_cast<unsigned char>(p[1]);
    return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;
  }
  if (left < 3) return 0;
  const auto b1 = static_cast<unsigned char>(p[1]);
  const auto b2 = static_cast<unsigned char>(p[2]);
  switch (b0) {
    case 0xE1:  // U+1680
      return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;
    case 0xE2:
      if (b1 == 0x80) {
        // U+2000..U+200A, U+2028, U+2029, U+202F
        return (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) && b2 >= 0x80 ? 3 : 0;
      }
      return (b1 == 0x81 && b2 == 0x9F) ? 3 : 0;  // U+205F
    case 0xE3:  // U+3000
      return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;
    default:
      return 0;
  }
}

// Byte length of the White_Space character that ends just before `p`
// (after `begin`), or 0.
inline std::size_t white_space_before(const char* begin, const char* p) noexcept {
  const auto last = static_cast<unsigned char>(p[-1]);
  if (last < 0x80) return (last == ' ' || (last >= 0x09 && last <= 0x0D)) ? 1 : 0;
  if (p - begin >= 2 && white_space_at(p - 2, p) == 2) return 2;
  if (p - begin >= 3 && white_space_at(p - 3, p) == 3) return 3;
  return 0;
}

// The line up to its first "#".
inline std::string_view cut_comment(std::string_view line) noexcept {
  const void* hash = std::memchr(line.data(), '#', line.size());
  return hash ? line.substr(0, static_cast<std::size_t>(static_cast<const char*>(hash) - line.data())) : line;
}

// The text without leading and trailing white space.
inline std::string_view trim(std::string_view s) noexcept {
  const char* b = s.data();
  const char* e = b + s.size();
  while (b < e) {
    const std::size_t n = white_space_at(b, e);
    if (n == 0) break;
    b += n;
  }
  while (e > b) {
    const std::size_t n = white_space_before(b, e);
    if (n == 0) break;
    e -= n;
  }
  return {b, static_cast<std::size_t>(e - b)};
}

// Tokens of a line: maximal runs of non-white-space characters, in order.
class Tokens {
 public:
  explicit Tokens(std::string_view s) noexcept : p_(s.data()), end_(s.data() + s.size()) {}
  // The next token, or false at the end.
  bool next(std::string_view& token) noexcept {
    while (p_ < end_) {
      const std::size_t n = white_space_at(p_, end_);
      if (n == 0) break;
      p_ += n;
    }
    if (p_ >= end_) return false;
    const char* start = p_;
    while (p_ < end_) {
      // Eight bytes at a time up to the first that may start white space:
      // one below 0x21 or one of a multi-byte character.
      if (std::endian::native == std::endian::little && end_ - p_ >= 8) {
        std::uint64_t x;
        std::memcpy(&x, p_, 8);
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
        // The lowest byte flagged is exact: a borrow only runs from a lower
        // byte that is itself below 0x21.
        const std::uint64_t flagged = (((x - kOnes * 0x21) & ~x) | x) & kHigh;
        if (flagged == 0) {
          p_ += 8;
          continue;
        }
        p_ += std::countr_zero(flagged) / 8;  // the lowest byte comes first
      }
      if (white_space_at(p_, end_) != 0) break;
      ++p_;
    }
    token = {start, static_cast<std::size_t>(p_ - start)};
    return true;
  }

 private:
  const char* p_;
  const char* end_;
};

// Calls fn(line_number, line) for every line, numbered from 1; stops early
// when fn returns false. The "\r" of a "\r\n" break is not part of the line.
template <class F>
bool for_each_line(std::string_view text, F&& fn) {
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
    std::size_t stop = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) : text.size();
    std::string_view line = text.substr(pos, stop - pos);
    if (nl && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!fn(++n, line)) return false;
    pos = nl ? stop + 1 : text.size();
  }
  return true;
}

// The meaningful part of a line: comment cut, white space trimmed (empty for
// a line to skip).
inline std::string_view content_of(std::string_view line) noexcept { return trim(cut_comment(line)); }

}  // namespace vko_readwrite::text
