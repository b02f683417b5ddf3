// Text forms of numbers shared by every writer and reader of the system.
//
// All binary64 output starts from the shortest digit string that reads back to
// the same value (ties: the one closest to the exact value), then lays the
// digits out in one of a few fixed forms. Input goes through one strict reader
// of decimal text; nothing here depends on the C locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vko_runtime {

// Shortest round-trip decimal digits of a finite binary64.
// The value is (-1)^negative * 0.d1d2d3... * 10^(exponent + 1), i.e. the first
// digit stands at decimal exponent `exponent`. Zero gives the digit "0" and
// exponent 0.
struct ShortestDigits {
  char digits[24];
  int length = 0;
  int exponent = 0;
  bool negative = false;

  std::string_view view() const { return {digits, static_cast<std::size_t>(length)}; }
};

// Precondition: `value` is finite.
ShortestDigits shortest_digits(double value);

// Plain decimal form: never an exponent, integral values without a fraction
// ("1", "100", "0.0000001", "-0"); "inf", "-inf" and "NaN" for the non-finite.
void append_plain_decimal(std::string& out, double value);
std::string plain_decimal(double value);
// The same written at `p`, which has room for kGmlFloatRoom bytes; returns
// the end of the text.
char* write_plain_decimal(char* p, double value) noexcept;

// JSON number form of a finite value: "1.0", "-0.0", "0.00001", "12.5",
// positional for decimal exponents -5..15, otherwise "1e+16", "1.5e-6".
// Non-finite values are written as "null".
void append_json_number(std::string& out, double value);
std::string json_number(double value);

// GML float form: "+INF", "-INF", "NAN" for the non-finite; otherwise the
// plain decimal form with ".0" added when it has no "." ("1.0", "-0.0",
// "0.0000001").
void append_gml_float(std::string& out, double value);
// The same written at `p`, which has room for kGmlFloatRoom bytes; returns
// the end of the text.
inline constexpr std::size_t kGmlFloatRoom = 352;
char* write_gml_float(char* p, double value) noexcept;

// The two readers' answers as two words (the value, and whether the text was
// read), which come back in registers whole: an optional's flag would be
// written as a byte and read back within a wider word. parse_decimal and
// parse_int64 below wrap them where they are called.
struct DecimalRead {
  double value;
  std::uint64_t ok;
};
struct Int64Read {
  std::int64_t value;
  std::uint64_t ok;
};
DecimalRead read_decimal(std::string_view text) noexcept;
Int64Read read_int64(std::string_view text) noexcept;

// Strict decimal reader. Accepts the whole text only: an optional sign; digits
// with an optional "." and optional fraction digits, or "." and one or more
// digits; an optional exponent "e"/"E", optional sign, one or more digits.
// Alternatively "inf", "infinity" or "nan" in any case after the optional
// sign. Correctly rounded; overflow gives a signed infinity, underflow a signed
// zero. No whitespace, no hexadecimal, no digit separators.
inline std::optional<double> parse_decimal(std::string_view text) {
  const DecimalRead r = read_decimal(text);
  if (r.ok == 0) return std::nullopt;
  return r.value;
}

// Eight ASCII digits loaded little-endian into `x` (the first digit in the
// lowest byte, the most significant): their value into `value`; false, and
// `value` untouched, when any of the eight bytes is no digit.
inline bool eight_digits_value(std::uint64_t x, std::uint64_t& value) noexcept {
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL;
  if (((x & kHigh) | (((x + 0x0606060606060606ULL) & kHigh) >> 4)) != 0x3333333333333333ULL) return false;
  x = ((x & 0x0F0F0F0F0F0F0F0FULL) * 2561) >> 8;
  x = ((x & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
  value = ((x & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
  return true;
}

// Strict integer reader: an optional "+" or "-" and one or more ASCII digits
// (leading zeros allowed), whole text, within the signed 64-bit range.
inline std::optional<std::int64_t> parse_int64(std::string_view text) {
  const Int64Read r = read_int64(text);
  if (r.ok == 0) return std::nullopt;
  return r.value;
}

// The value of `text` when it is the decimal text an int has (digits, a
// leading '-' for a negative one, no leading zero, no "-0"), within the
// signed 64-bit range; nothing for any other text.
inline std::optional<std::int64_t> int_own_decimal(std::string_view text) noexcept {
  const bool negative = !text.empty() && text.front() == '-';
  const std::string_view digits = negative ? text.substr(1) : text;
  if (digits.empty() || digits.size() > 19 || (digits.front() == '0' && (digits.size() > 1 || negative)))
    return std::nullopt;
  std::uint64_t m = 0;  // 19 digits stay below 2^64
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    m = m * 10 + static_cast<std::uint64_t>(c - '0');
  }
  constexpr std::uint64_t kTwo63 = std::uint64_t{1} << 63;
  if (m > (negative ? kTwo63 : kTwo63 - 1)) return std::nullopt;
  return negative ? static_cast<std::int64_t>(0 - m) : static_cast<std::int64_t>(m);
}

// Decimal digits of an unsigned integer (no sign, no separators).
void append_decimal(std::string& out, std::uint64_t value);
void append_decimal(std::string& out, std::int64_t value);
void append_decimal_u128(std::string& out, unsigned __int128 value);
// The decimal text of `value` written at `p` (room for 20 bytes); returns
// the end of the text.
char* write_decimal(char* p, std::int64_t value) noexcept;
char* write_decimal(char* p, std::uint64_t value) noexcept;

}  // namespace vko_runtime
