#include "runtime/number_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace vko_runtime {

namespace {

#include "runtime/scaled_pow10.inc"

// floor(e * log10(2)), floor(e * log10(3/4 * 2)) and floor(e * log2(10)),
// exact over the exponents of binary64.
constexpr int floor_log10_pow2(int e) noexcept { return static_cast<int>((std::int64_t{e} * 661971961083) >> 41); }
constexpr int floor_log10_three_quarters_pow2(int e) noexcept {
  return static_cast<int>((std::int64_t{e} * 661971961083 - 274743187321) >> 41);
}
constexpr int floor_log2_pow10(int e) noexcept { return static_cast<int>((std::int64_t{e} * 913124641741) >> 38); }

inline std::uint64_t high_product(std::uint64_t a, std::uint64_t b) noexcept {
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(a) * b) >> 64);
}

// g * cp / 2^127 (g = g1 * 2^63 + g0), its lowest bit set when the quotient
// is inexact (round to odd).
inline std::uint64_t scaled_round_odd(std::uint64_t g1, std::uint64_t g0, std::uint64_t cp) noexcept {
  constexpr std::uint64_t kLow63 = (std::uint64_t{1} << 63) - 1;
  const std::uint64_t x1 = high_product(g0, cp);
  const unsigned __int128 y = static_cast<unsigned __int128>(g1) * cp;
  const auto y0 = static_cast<std::uint64_t>(y);
  const auto y1 = static_cast<std::uint64_t>(y >> 64);
  const std::uint64_t z = (y0 >> 1) + x1;
  const std::uint64_t vbp = y1 + (z >> 63);
  return vbp | (((z & kLow63) + kLow63) >> 63);
}

// The shortest decimal f * 10^e within the rounding interval of c * 2^q
// (its ends inside when c is even), the closest to it among several, the
// even one on a tie: the interval scaled by 10^-k into quarter units, where
// it is 1 to 10 units wide, so that one digit fewer than its floor has is
// the only shorter length to try.
struct Decimal {
  std::uint64_t f;
  int e;
};

Decimal shortest_decimal(int q, std::uint64_t c) noexcept {
  constexpr std::uint64_t kHidden = std::uint64_t{1} << 52;
  constexpr int kMinQ = -1074;
  const std::uint64_t odd = c & 1;
  const std::uint64_t cb = c << 2;
  const std::uint64_t cbr = cb + 2;
  std::uint64_t cbl;
  int k;
  if (c != kHidden || q == kMinQ) {
    cbl = cb - 2;
    k = floor_log10_pow2(q);
  } else {  // a power of two: the gap below is half the gap above
    cbl = cb - 1;
    k = floor_log10_three_quarters_pow2(q);
  }
  const int h = q + floor_log2_pow10(-k) + 2;
  const std::uint64_t* g = kScaledPow10[k + 324];
  const std::uint64_t vb = scaled_round_odd(g[0], g[1], cb << h);
  const std::uint64_t vbl = scaled_round_odd(g[0], g[1], cbl << h);
  const std::uint64_t vbr = scaled_round_odd(g[0], g[1], cbr << h);
  const std::uint64_t s = vb >> 2;
  if (s >= 10) {
    // 10 * floor(s / 10) and the next multiple of ten.
    const std::uint64_t sp10 = 10 * high_product(s, std::uint64_t{115292150460684698} << 4);
    const std::uint64_t tp10 = sp10 + 10;
    const bool upin = vbl + odd <= sp10 << 2;
    const bool wpin = (tp10 << 2) + odd <= vbr;
    if (upin != wpin) return {upin ? sp10 : tp10, k};
  }
  const std::uint64_t t = s + 1;
  const bool uin = vbl + odd <= s << 2;
  const bool win = (t << 2) + odd <= vbr;
  if (uin != win) return {uin ? s : t, k};
  const auto cmp = static_cast<std::int64_t>(vb - ((s + t) << 1));
  return {cmp < 0 || (cmp == 0 && (s & 1) == 0) ? s : t, k};
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The number of decimal digits of f > 0.
inline int decimal_width(std::uint64_t f) noexcept {
  static constexpr std::uint64_t kPow10[20] = {1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL,
                                               10000000ULL, 100000000ULL, 1000000000ULL, 10000000000ULL,
                                               100000000000ULL, 1000000000000ULL, 10000000000000ULL,
                                               100000000000000ULL, 1000000000000000ULL, 10000000000000000ULL,
                                               100000000000000000ULL, 1000000000000000000ULL,
                                               10000000000000000000ULL};
  const int t = (std::bit_width(f) * 1233) >> 12;  // floor(log10(f)) or one more
  return t + 1 - static_cast<int>(f < kPow10[t]);
}

// The eight digits of v < 10^8 (leading zeros included) at p: the value split
// in halves, quarters and digits within one word, first digit in the lowest
// byte.
inline void put_eight_digits(char* p, std::uint32_t v) noexcept {
  const std::uint64_t upper = (std::uint64_t{v} * 109951163) >> 40;  // v / 10^4
  const std::uint64_t halves = upper | ((v - upper * 10000) << 32);
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & ((std::uint64_t{0x7F} << 32) | 0x7F);
  const std::uint64_t quarters = hundreds | ((halves - hundreds * 100) << 16);
  const std::uint64_t tens = ((quarters * 103) >> 10) & 0x000F000F000F000FULL;
  const std::uint64_t digits = tens | ((quarters - tens * 10) << 8);
  const std::uint64_t ascii = digits + 0x3030303030303030ULL;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &ascii, 8);
  } else {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<char>((ascii >> (8 * i)) & 0xFF);
  }
}

}  // namespace

ShortestDigits shortest_digits(double value) {
  ShortestDigits d;
  d.negative = std::signbit(value);
  if (!std::isfinite(value)) {  // outside the precondition: the text as digits
    const char* end = std::to_chars(d.digits, d.digits + sizeof d.digits, std::fabs(value), std::chars_format::scientific).ptr;
    d.length = static_cast<int>(end - d.digits);
    return d;
  }
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
  Decimal dec;
  if (biased != 0) {
    const std::uint64_t c = fraction | (std::uint64_t{1} << 52);
    const int shift = 1075 - biased;  // value = c * 2^-shift
    if (shift > 0 && shift < 53 && ((c >> shift) << shift) == c) {
      dec = {c >> shift, 0};  // an integer below 2^53 is its own shortest text
    } else {
      dec = shortest_decimal(-shift, c);
    }
  } else if (fraction != 0) {
    dec = shortest_decimal(-1074, fraction);
  } else {
    d.digits[0] = '0';
    d.length = 1;
    return d;
  }
  // The digits of f (below 10^17) written as 18 with leading zeros; the
  // leading and trailing zeros left out.
  const std::uint64_t f = dec.f;
  const int width = decimal_width(f);
  char text[36];  // 18 digits and room for the fixed copy below
  const std::uint64_t high = f / 100000000;
  std::memcpy(text, kDigitPairs + 2 * (high / 100000000), 2);
  put_eight_digits(text + 2, static_cast<std::uint32_t>(high % 100000000));
  put_eight_digits(text + 10, static_cast<std::uint32_t>(f % 100000000));
  const char* first = text + 18 - width;
  const char* last = text + 18;
  while (last[-1] == '0') --last;
  d.length = static_cast<int>(last - first);
  std::memcpy(d.digits, first, 17);  // the digits and what follows them in text
  d.exponent = dec.e + width - 1;
  return d;
}

namespace {

void append_zeros(std::string& out, int count) {
  if (count > 0) out.append(static_cast<std::size_t>(count), '0');
}

}  // namespace

namespace {

char* put(char* p, std::string_view text) noexcept {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

char* put_zeros(char* p, int count) noexcept {
  if (count <= 0) return p;
  std::memset(p, '0', static_cast<std::size_t>(count));
  return p + count;
}

}  // namespace

// At most 327 bytes: a sign, "0.", 307 zeros and 17 digits for a subnormal
// near 1e-308, or 323 zeros and one digit for 5e-324. The digits are copied
// as a whole array of ShortestDigits (what lies past them is written over or
// left past the end): at most 3 + 323 + 24 = 350 bytes written, within
// kGmlFloatRoom.
char* write_plain_decimal(char* p, double value) noexcept {
  if (std::isnan(value)) return put(p, "NaN");
  if (std::isinf(value)) return put(p, value < 0 ? "-inf" : "inf");
  const ShortestDigits d = shortest_digits(value);
  constexpr std::size_t kAll = sizeof d.digits;
  static_assert(kAll <= 24 && 3 + 323 + kAll <= kGmlFloatRoom);
  if (d.negative) *p++ = '-';
  const int len = d.length;
  const int e = d.exponent;
  if (e >= 0) {
    if (len <= e + 1) {
      std::memcpy(p, d.digits, kAll);
      p = put_zeros(p + len, e + 1 - len);
    } else {
      // The integer digits, the point, then the fraction (at most 16
      // digits) written over what followed them.
      char all[kAll + 16];
      std::memcpy(all, d.digits, kAll);
      std::memcpy(p, all, kAll);
      char* const point = p + e + 1;
      *point = '.';
      std::memcpy(point + 1, all + e + 1, 16);
      p += len + 1;
    }
  } else {
    p[0] = '0';
    p[1] = '.';
    p = put_zeros(p + 2, -e - 1);
    std::memcpy(p, d.digits, kAll);
    p += len;
  }
  return p;
}

void append_plain_decimal(std::string& out, double value) {
  char buf[kGmlFloatRoom];
  out.append(buf, write_plain_decimal(buf, value));
}

std::string plain_decimal(double value) {
  std::string s;
  append_plain_decimal(s, value);
  return s;
}

char* write_gml_float(char* p, double value) noexcept {
  if (std::isnan(value)) return put(p, "NAN");
  if (std::isinf(value)) return put(p, value < 0 ? "-INF" : "+INF");
  char* const from = p;
  p = write_plain_decimal(p, value);
  if (!std::memchr(from, '.', static_cast<std::size_t>(p - from))) p = put(p, ".0");
  return p;
}

void append_gml_float(std::string& out, double value) {
  char buf[kGmlFloatRoom];
  out.append(buf, write_gml_float(buf, value));
}

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0.0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  const ShortestDigits d = shortest_digits(value);
  if (d.negative) out += '-';
  const std::string_view digits = d.view();
  const int len = d.length;
  const int e = d.exponent;
  if (e >= -5 && e <= 15) {
    if (e < 0) {
      out += "0.";
      append_zeros(out, -e - 1);
      out += digits;
    } else if (len <= e + 1) {
      out += digits;
      append_zeros(out, e + 1 - len);
      out += ".0";
    } else {
      out += digits.substr(0, static_cast<std::size_t>(e + 1));
      out += '.';
      out += digits.substr(static_cast<std::size_t>(e + 1));
    }
    return;
  }
  out += digits[0];
  if (len > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'e';
  out += e < 0 ? '-' : '+';
  append_decimal(out, static_cast<std::uint64_t>(e < 0 ? -e : e));
}

std::string json_number(double value) {
  std::string s;
  append_json_number(s, value);
  return s;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ascii_nocase(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The run of digits from text[i] on: `i` moves past it and its length is
// answered; the digits go on into the significand `w` while `counted` (the
// digits in it, 20 once there are more) stays within 19. Eight digits in a row
// are read at once.
[[gnu::always_inline]] inline std::size_t digit_run(std::string_view text, std::size_t& at, std::uint64_t& sig,
                                                    std::size_t& counted_in) {
  const std::size_t n = text.size();
  std::size_t i = at;
  std::uint64_t w = sig;
  std::size_t counted = counted_in;
  if constexpr (std::endian::native == std::endian::little) {
    while (n - i >= 8) {
      std::uint64_t x;
      std::memcpy(&x, text.data() + i, 8);
      if (!eight_digits_value(x, x)) break;
      if (counted + 8 <= 19) w = w * 100000000 + x;
      counted = std::min<std::size_t>(counted + 8, 20);
      i += 8;
    }
  }
  for (; i < n && is_digit(text[i]); ++i) {
    if (counted < 19) w = w * 10 + static_cast<std::uint64_t>(text[i] - '0');
    counted = std::min<std::size_t>(counted + 1, 20);
  }
  const std::size_t run = i - at;
  at = i;
  sig = w;
  counted_in = counted;
  return run;
}

// 5^k for k = 0..27 (each below 2^63), shifted up to its top bit, and that
// divisor's reciprocal floor((2^128 - 1) / d) - 2^64, which turns a division
// by it into two products and a correction or two.
struct Pow5 {
  std::uint64_t value;
  std::uint64_t normal;  // value << shift
  std::uint64_t inverse;
  int shift;
};
constexpr int kMaxExactPow5 = 27;
constexpr std::array<Pow5, kMaxExactPow5 + 1> kPow5 = [] {
  std::array<Pow5, kMaxExactPow5 + 1> t{};
  std::uint64_t p = 1;
  for (int k = 0; k <= kMaxExactPow5; ++k, p *= 5) {
    const int shift = std::countl_zero(p);
    const std::uint64_t normal = p << shift;
    const unsigned __int128 all = ~static_cast<unsigned __int128>(0);
    t[static_cast<std::size_t>(k)] =
        Pow5{p, normal, static_cast<std::uint64_t>(all / normal - (static_cast<unsigned __int128>(1) << 64)), shift};
  }
  return t;
}();

// The binary64 nearest (ties to even) to (top + f) * 2^e2, where top has its
// high bit set and 0 <= f < 1 is nonzero exactly when `sticky`; the result
// is a normal number (the callers' values lie far within the range).
double round_normal(std::uint64_t top, bool sticky, int e2) noexcept {
  std::uint64_t m = top >> 11;
  const std::uint64_t half = (top >> 10) & 1;
  const std::uint64_t below = static_cast<std::uint64_t>((top & 0x3FF) != 0) | static_cast<std::uint64_t>(sticky);
  m += half & (below | (m & 1));
  int e = e2 + 63;  // the value's binary exponent: m in [2^52, 2^53]
  if (m == (std::uint64_t{1} << 53)) {
    m >>= 1;
    ++e;
  }
  const std::uint64_t bits = (static_cast<std::uint64_t>(e + 1023) << 52) | (m & ((std::uint64_t{1} << 52) - 1));
  return std::bit_cast<double>(bits);
}

// w * 10^e10, correctly rounded, for 0 < w < 2^64 and |e10| <= 27: an exact
// product with 5^e10, or an exact quotient and remainder by 5^-e10 (no
// rounding but the last).
[[gnu::always_inline]] inline double scale_exact(std::uint64_t w, int e10) noexcept {
  if (e10 >= 0) {
    const Pow5& p = kPow5[static_cast<std::size_t>(e10)];
    const unsigned __int128 prod = static_cast<unsigned __int128>(w) * p.value;
    const auto hi = static_cast<std::uint64_t>(prod >> 64);
    const auto lo = static_cast<std::uint64_t>(prod);
    if (hi == 0) {
      const int s = std::countl_zero(lo);
      return round_normal(lo << s, false, e10 - s);
    }
    const int s = std::countl_zero(hi);
    const std::uint64_t top = s == 0 ? hi : (hi << s) | (lo >> (64 - s));
    return round_normal(top, (lo << s) != 0, e10 + 64 - s);
  }
  // w / 5^k * 2^-k: the dividend w shifted to its top bit over 64 (or 63)
  // zero bits, so that the quotient fills 64 bits exactly.
  const int k = -e10;
  const Pow5& p = kPow5[static_cast<std::size_t>(k)];
  const int lz = std::countl_zero(w);
  const std::uint64_t wn = w << lz;
  const bool wide = wn >= p.normal;
  const std::uint64_t u1 = wide ? wn >> 1 : wn;
  const std::uint64_t u0 = wide ? wn << 63 : 0;
  // The quotient of u1:u0 by the normal divisor (u1 below it).
  const unsigned __int128 est = static_cast<unsigned __int128>(p.inverse) * u1 +
                                ((static_cast<unsigned __int128>(u1) << 64) | u0);
  std::uint64_t q = static_cast<std::uint64_t>(est >> 64) + 1;
  std::uint64_t r = u0 - q * p.normal;
  // The estimate is one too high about as often as not: no branch for it.
  const std::uint64_t over = 0 - static_cast<std::uint64_t>(r > static_cast<std::uint64_t>(est));
  q += over;
  r += over & p.normal;
  if (r >= p.normal) [[unlikely]] {
    ++q;
    r -= p.normal;
  }
  return round_normal(q, r != 0, p.shift - lz - (wide ? 63 : 64) - k);
}

// The value of eight ASCII digits at `p` (little-endian targets).
[[gnu::always_inline]] inline bool eight_digits(const char* p, std::uint64_t& value) noexcept {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return eight_digits_value(x, value);
}

// The digits from `p` on (before `end`) appended to `w` (modulo 2^64: the
// caller counts them); answers where they stop.
[[gnu::always_inline]] inline const char* append_digits(const char* p, const char* end, std::uint64_t& w) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t eight;
    while (end - p >= 8 && eight_digits(p, eight)) {
      w = w * 100000000 + eight;
      p += 8;
    }
  }
  for (; p < end; ++p) {
    const auto d = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
    if (d > 9) break;
    w = w * 10 + d;
  }
  return p;
}

std::optional<double> parse_decimal_general(std::string_view text) noexcept;

}  // namespace

// The common text first: digits with an optional "." and fraction, no
// exponent, at most 19 digits, read in one pass into an exact significand.
// Everything else (infinities, NaN, exponents, longer significands, texts
// outside the grammar) takes the general reader, which gives the same value
// for the common texts too.
namespace {

[[gnu::always_inline]] inline std::optional<double> decimal_of(std::string_view text) noexcept {
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  std::uint64_t w = 0;
  const char* const int_begin = p;
  // One digit before the point (weights, probabilities) needs no run.
  if (end - p >= 2 && p[1] == '.' && static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0' <= 9)
    w = static_cast<unsigned>(static_cast<unsigned char>(*p++)) - '0';
  else
    p = append_digits(p, end, w);
  auto digits = static_cast<std::size_t>(p - int_begin);
  std::size_t frac_digits = 0;
  if (p < end && *p == '.') {
    const char* const frac_begin = ++p;
    p = append_digits(p, end, w);
    frac_digits = static_cast<std::size_t>(p - frac_begin);
    digits += frac_digits;
  }
  if (p != end || digits == 0 || digits > 19) return parse_decimal_general(text);
  if (w == 0) return negative ? -0.0 : 0.0;
  const double value = scale_exact(w, -static_cast<int>(frac_digits));
  return negative ? -value : value;
}

}  // namespace

DecimalRead read_decimal(std::string_view text) noexcept {
  const std::optional<double> v = decimal_of(text);
  return v ? DecimalRead{*v, 1} : DecimalRead{0.0, 0};
}

namespace {

std::optional<double> parse_decimal_general(std::string_view text) noexcept {
  std::size_t i = 0;
  const std::size_t n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::string_view body = text.substr(i);
  if (equals_ascii_nocase(body, "inf") || equals_ascii_nocase(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (equals_ascii_nocase(body, "nan")) {
    return negative ? -std::numeric_limits<double>::quiet_NaN()
                    : std::numeric_limits<double>::quiet_NaN();
  }
  // Validate the grammar, noting where the significant digits begin so that
  // an out-of-range result can be told apart as overflow or underflow. The
  // digits also make the significand `w` while there are at most 19 of
  // them (leading zeros included).
  const std::size_t mant_begin = i;
  std::uint64_t w = 0;
  std::size_t counted = 0;  // digits in w; 20 once there are more
  const std::size_t int_digits = digit_run(text, i, w, counted);
  std::size_t frac_digits = 0;
  std::size_t frac_begin = i;
  if (i < n && text[i] == '.') {
    ++i;
    frac_begin = i;
    frac_digits = digit_run(text, i, w, counted);
  }
  if (int_digits == 0 && frac_digits == 0) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      exp_negative = text[i] == '-';
      ++i;
    }
    if (i >= n || !is_digit(text[i])) return std::nullopt;
    while (i < n && is_digit(text[i])) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (exp_negative) exponent = -exponent;
  }
  if (i != n) return std::nullopt;

  // A significand of up to 19 digits is exact in 64 bits; with a power of ten
  // within 10^+-27 the value is an exact product or quotient with a power of
  // five, rounded once.
  if (counted <= 19) {
    const std::int64_t e10 = exponent - static_cast<std::int64_t>(frac_digits);
    if (w == 0) return negative ? -0.0 : 0.0;
    if (e10 >= -kMaxExactPow5 && e10 <= kMaxExactPow5) {
      const double value = scale_exact(w, static_cast<int>(e10));
      return negative ? -value : value;
    }
  }

  double value = 0.0;
  const char* first = text.data() + mant_begin;
  const char* last = text.data() + n;
  auto res = std::from_chars(first, last, value, std::chars_format::general);
  if (res.ec == std::errc() && res.ptr == last) return negative ? -value : value;
  if (res.ec != std::errc::result_out_of_range) return std::nullopt;

  // Out of range: decide overflow or underflow from the position of the first
  // significant digit.
  std::int64_t magnitude = exponent;
  std::size_t lead = 0;
  const std::string_view int_part = text.substr(mant_begin, int_digits);
  while (lead < int_part.size() && int_part[lead] == '0') ++lead;
  if (lead < int_part.size()) {
    magnitude += static_cast<std::int64_t>(int_part.size() - lead);
  } else {
    const std::string_view frac = text.substr(frac_begin, frac_digits);
    std::size_t z = 0;
    while (z < frac.size() && frac[z] == '0') ++z;
    if (z == frac.size()) return negative ? -0.0 : 0.0;
    magnitude -= static_cast<std::int64_t>(z);
  }
  const double inf = std::numeric_limits<double>::infinity();
  if (magnitude > 0) return negative ? -inf : inf;
  return negative ? -0.0 : 0.0;
}

}  // namespace

namespace {

[[gnu::always_inline]] inline std::optional<std::int64_t> int64_of(std::string_view text) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size()) return std::nullopt;
  if constexpr (std::endian::native == std::endian::little) {
    // Up to eight digits (most ids and counts): gathered into one word over
    // leading "0" digits, without reading past the text, and read at once.
    const std::size_t n = text.size() - i;
    if (n <= 8) {
      const auto* d = reinterpret_cast<const unsigned char*>(text.data() + i);
      std::uint64_t x;
      if (n >= 4) {
        // Two loads of four that overlap where n < 8 (the same bytes).
        std::uint32_t lo, hi;
        std::memcpy(&lo, d, 4);
        std::memcpy(&hi, d + n - 4, 4);
        x = lo | (static_cast<std::uint64_t>(hi) << (8 * (n - 4)));
      } else {
        x = d[0] | (n > 1 ? static_cast<std::uint64_t>(d[1]) << 8 : 0) | (n > 2 ? static_cast<std::uint64_t>(d[2]) << 16 : 0);
      }
      if (n < 8) x = (x << (8 * (8 - n))) | (0x3030303030303030ULL >> (8 * n));
      std::uint64_t v;
      if (!eight_digits_value(x, v)) return std::nullopt;
      return negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
    }
  }
  // Up to 18 digits cannot leave the range: one plain loop.
  if (text.size() - i <= 18) {
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
      const auto d = static_cast<unsigned>(static_cast<unsigned char>(text[i]) - '0');
      if (d > 9) return std::nullopt;
      v = v * 10 + static_cast<std::int64_t>(d);
    }
    return negative ? -v : v;
  }
  // Accumulate as a negative number so that the minimum fits.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t acc = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (!is_digit(c)) return std::nullopt;
    const int digit = c - '0';
    // acc * 10 - digit >= kMin, written so that nothing overflows.
    if (acc < (kMin + digit) / 10) return std::nullopt;
    acc = acc * 10 - digit;
  }
  if (negative) return acc;
  if (acc == kMin) return std::nullopt;
  return -acc;
}

}  // namespace

Int64Read read_int64(std::string_view text) noexcept {
  const std::optional<std::int64_t> v = int64_of(text);
  return v ? Int64Read{*v, 1} : Int64Read{0, 0};
}

char* write_decimal(char* p, std::int64_t value) noexcept { return std::to_chars(p, p + 20, value).ptr; }
char* write_decimal(char* p, std::uint64_t value) noexcept { return std::to_chars(p, p + 20, value).ptr; }

void append_decimal(std::string& out, std::uint64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void append_decimal(std::string& out, std::int64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void append_decimal_u128(std::string& out, unsigned __int128 value) {
  char buf[48];
  char* p = buf + sizeof buf;
  // Values of 64 bits (every time stamp) take the word-sized division.
  if (value <= ~std::uint64_t{0}) {
    auto v = static_cast<std::uint64_t>(value);
    do {
      *--p = static_cast<char>('0' + static_cast<int>(v % 10));
      v /= 10;
    } while (v != 0);
    out.append(p, buf + sizeof buf);
    return;
  }
  do {
    *--p = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  out.append(p, buf + sizeof buf);
}

}  // namespace vko_runtime
