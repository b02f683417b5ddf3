#include "runtime/number_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vko_runtime {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(NumberText, PlainDecimalForm) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.0, "1"},
      {100.0, "100"},
      {2.5, "2.5"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-0.0, "-0"},
      {0.0, "0"},
      {-12.375, "-12.375"},
      {123456789.125, "123456789.125"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {kNaN, "NaN"},
      {-kNaN, "NaN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plain_decimal(c.value), c.text) << c.text;
  }
  EXPECT_EQ(plain_decimal(1e300), "1" + std::string(300, '0'));
  EXPECT_EQ(plain_decimal(5e-324), "0." + std::string(323, '0') + "5");
}

TEST(NumberText, JsonNumberForm) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.0, "1.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {12.5, "12.5"},
      {-12.5, "-12.5"},
      {1.5e300, "1.5e+300"},
      {1.2345678901234568e17, "1.2345678901234568e+17"},
      {1.25e-7, "1.25e-7"},
      {0.30000000000000004, "0.30000000000000004"},
      {123456789012345.6, "123456789012345.6"},
      {kNaN, "null"},
      {kInf, "null"},
      {-kInf, "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_number(c.value), c.text) << c.text;
  }
}

TEST(NumberText, ShortestDigitsRoundTrip) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    const std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    const std::string plain = plain_decimal(v);
    const std::string json = json_number(v);
    auto p = parse_decimal(plain);
    auto j = parse_decimal(json);
    ASSERT_TRUE(p && j) << plain << " " << json;
    EXPECT_EQ(std::memcmp(&*p, &v, sizeof v), 0) << plain;
    EXPECT_EQ(std::memcmp(&*j, &v, sizeof v), 0) << json;
  }
}

// The digits and exponent against the scientific text read one character at
// a time: one digit, several, two- and three-digit exponents of both signs,
// zero and the ends of the range, then random bit patterns and scaled ints.
TEST(NumberText, ShortestDigitsReadOffTheScientificText) {
  auto model = [](double v, std::string& digits, int& exponent) {
    char buf[64];
    const char* end = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific).ptr;
    const char* e = std::find(static_cast<const char*>(buf), end, 'e');
    digits.clear();
    for (const char* p = buf; p < e; ++p) {
      if (*p != '.') digits.push_back(*p);
    }
    exponent = std::atoi(std::string(e + 1, end).c_str());
  };
  auto check = [&](double v) {
    std::string digits;
    int exponent = 0;
    model(v, digits, exponent);
    const ShortestDigits d = shortest_digits(v);
    ASSERT_EQ(d.view(), digits) << v;
    ASSERT_EQ(d.exponent, exponent) << v;
    ASSERT_EQ(d.negative, std::signbit(v)) << v;
  };
  for (const double v : {0.0, -0.0, 1.0, 5.0, -7.0, 10.0, 0.1, 2.5, 1e16, 1e23, 1e-7, 1e-300, 1e300, 5e-324,
                         2.2250738585072014e-308, 1.7976931348623157e308, -1.2345678901234567e-123, 123456789.125}) {
    check(v);
  }
  std::mt19937_64 rng(11);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) check(v);
    check(std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 240) - 120));
    check(static_cast<double>(static_cast<std::int64_t>(rng() >> (rng() % 64))));
  }
}

// The same model where the digit search changes its road: the smallest
// subnormals (one- and two-digit scaled values), every power of two (a gap
// below half the gap above) and its neighbours, powers of ten and their
// neighbours, integers about 2^53, 1e16, 1e22 and 1e23, and short decimals
// at every decimal exponent.
TEST(NumberText, ShortestDigitsWhereTheSearchChangesRoad) {
  auto model = [](double v) {
    char buf[64];
    const char* end = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific).ptr;
    const char* e = std::find(static_cast<const char*>(buf), end, 'e');
    std::string digits;
    for (const char* p = buf; p < e; ++p) {
      if (*p != '.') digits.push_back(*p);
    }
    return std::make_pair(digits, std::atoi(std::string(e + 1, end).c_str()));
  };
  auto check = [&](double v) {
    if (!std::isfinite(v)) return;
    const auto [digits, exponent] = model(v);
    const ShortestDigits d = shortest_digits(v);
    ASSERT_EQ(d.view(), digits) << v;
    ASSERT_EQ(d.exponent, exponent) << v;
    ASSERT_EQ(d.negative, std::signbit(v)) << v;
  };
  auto of_bits = [](std::uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  };
  for (std::uint64_t t = 1; t < 20000; ++t) check(of_bits(t));
  for (std::uint64_t b = 1; b < 2047; ++b) {
    for (const std::uint64_t t : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, (std::uint64_t{1} << 52) - 1}) {
      check(of_bits((b << 52) | t));
      check(-of_bits((b << 52) | t));
    }
  }
  for (int k = -325; k <= 309; ++k) {
    for (const int m : {1, 2, 5, 9, 17, 123, 999}) {
      const double v = std::strtod((std::to_string(m) + "e" + std::to_string(k)).c_str(), nullptr);
      check(v);
      check(std::nextafter(v, 0.0));
      check(std::nextafter(v, kInf));
    }
  }
  for (const double base : {9007199254740992.0, 1e16, 1e22, 1e23}) {
    double v = base;
    for (int i = 0; i < 8; ++i) v = std::nextafter(v, 0.0);
    for (int i = 0; i < 16; ++i, v = std::nextafter(v, kInf)) check(v);
  }
}

// The plain form laid out from the digits as in the model below, every
// layout (integers with zeros after the digits, a point inside the digits,
// leading zeros after "0."), and nothing written past kGmlFloatRoom for the
// longest texts.
TEST(NumberText, PlainDecimalLayoutsWithinTheRoom) {
  auto model = [](double v) {
    const ShortestDigits d = shortest_digits(v);
    const std::string digits(d.view());
    const int len = d.length;
    const int e = d.exponent;
    std::string out = d.negative ? "-" : "";
    if (e < 0) return out + "0." + std::string(static_cast<std::size_t>(-e - 1), '0') + digits;
    if (len <= e + 1) return out + digits + std::string(static_cast<std::size_t>(e + 1 - len), '0');
    return out + digits.substr(0, static_cast<std::size_t>(e + 1)) + "." + digits.substr(static_cast<std::size_t>(e + 1));
  };
  constexpr std::size_t kGuard = 64;
  auto check = [&](double v) {
    char buf[kGmlFloatRoom + kGuard];
    std::memset(buf, '#', sizeof buf);
    const char* end = write_plain_decimal(buf, v);
    ASSERT_EQ(std::string(static_cast<const char*>(buf), end), model(v)) << v;
    ASSERT_EQ(std::count(buf + kGmlFloatRoom, buf + sizeof buf, '#'), static_cast<long>(kGuard)) << v;
  };
  for (const double v : {0.0, -0.0, 1.0, 12.0, 1e22, 1.7976931348623157e308, -1.7976931348623157e308, 5e-324,
                         -5e-324, 2.2250738585072009e-308, -2.2250738585072014e-308, 1.2345678901234567e-300,
                         0.1, 0.5488135039273248, 123.456, 1234567890123456.7, 12345678901234567.0, -9.5, 0.001}) {
    check(v);
  }
  std::mt19937_64 rng(5);
  for (int i = 0; i < 20000; ++i) {
    check(std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 200) - 150));
    const std::uint64_t bits = rng() >> (rng() % 2 == 0 ? 1 : 12);  // normal and subnormal patterns
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) check(v);
  }
}

// The texts written at a pointer are those of the appending forms.
TEST(NumberText, WrittenAtAPointerAsAppended) {
  char buf[kGmlFloatRoom];
  for (const double v : {0.0, -0.0, 1.0, 0.1, 1e21, 1e-7, 5e-324, 1.7976931348623157e308, kInf, -kInf, kNaN}) {
    EXPECT_EQ(std::string(buf, write_plain_decimal(buf, v)), plain_decimal(v)) << v;
  }
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  for (const std::int64_t v : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{42}, kMin, kMax}) {
    std::string s;
    append_decimal(s, v);
    EXPECT_EQ(std::string(buf, write_decimal(buf, v)), s);
  }
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(std::string(buf, write_decimal(buf, top)), "18446744073709551615");
}

TEST(NumberText, ParseDecimalAcceptsTheGrammar) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"1.0", 1.0},    {"1e3", 1000.0},  {"1E+03", 1000.0}, {".5", 0.5},
      {"5.", 5.0},     {"+2.5", 2.5},    {"-inf", -kInf},   {"Infinity", kInf},
      {"iNF", kInf},   {"007", 7.0},     {"1e400", kInf},   {"-1e400", -kInf},
      {"1e-400", 0.0}, {"0.1", 0.1},     {"4.9e-324", 5e-324},
      {"0e999999999999999999", 0.0},     {"000000000000000000001e-1", 0.1},
  };
  for (const Case& c : cases) {
    auto v = parse_decimal(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
  }
  EXPECT_TRUE(std::signbit(*parse_decimal("-1e-400")));
  EXPECT_TRUE(std::isnan(*parse_decimal("NaN")));
  EXPECT_TRUE(std::isnan(*parse_decimal("-nan")));
}

// Short significands and small exponents take the exact product or quotient
// road, the rest the general one: both round as the general reader does, on
// each side of the limits (19 digits, 2^53, 10^22) and around zeros.
TEST(NumberText, ParseDecimalRoundsLikeTheGeneralReader) {
  std::mt19937_64 rng(11);
  const char* fixed[] = {"9007199254740992", "9007199254740993", "9007199254740991e22", "9007199254740993e-22",
                         "1e22", "1e23", "1e-22", "1e-23", "0.0000000000000000000000001", "123456789012345678.9",
                         "1234567890123456789", "12345678901234567890", "00000.000001234", "-0.0", "-0e5",
                         // 19 digits, the largest and smallest powers of ten read exactly and those just past
                         "9999999999999999999", "9999999999999999999e27", "9999999999999999999e-27", "1e27", "1e28",
                         "1e-27", "1e-28", "18446744073709551615", "0.7234567891234567", "0.72345678912345678",
                         // halfway between two doubles above 2^53: ties to even, and one unit either side
                         "9007199254740993", "9007199254740995", "18014398509481986", "18014398509481990",
                         "9007199254740993000e-3", "90071992547409930e-1", "9007199254740992.5", "9007199254740993.5"};
  std::vector<std::string> texts(std::begin(fixed), std::end(fixed));
  // Integers of 54 to 63 bits at, just below and just past a halfway point.
  for (int i = 0; i < 3000; ++i) {
    const int bits = 54 + static_cast<int>(rng() % 10);
    const int cut = bits - 53;
    std::uint64_t w = ((rng() >> (64 - bits)) | (std::uint64_t{1} << (bits - 1))) & ~((std::uint64_t{1} << cut) - 1);
    w |= (std::uint64_t{1} << (cut - 1)) - (i % 3 == 1) + (i % 3 == 2);
    texts.push_back(std::to_string(w));
  }
  // Significands of 15 to 19 digits over the exact powers of ten.
  for (int i = 0; i < 20000; ++i) {
    std::string t = std::to_string(rng() % 10000000000000000000ULL);
    t.resize(std::min<std::size_t>(t.size(), 15 + rng() % 5));
    t += "e" + std::to_string(static_cast<int>(rng() % 61) - 30);
    texts.push_back(std::move(t));
  }
  for (int i = 0; i < 20000; ++i) {
    std::string t;
    const int digits = 1 + static_cast<int>(rng() % 22);
    const int point = static_cast<int>(rng() % (digits + 2));
    for (int d = 0; d < digits; ++d) {
      if (d == point) t += '.';
      t += static_cast<char>('0' + rng() % 10);
    }
    if (rng() % 2) {
      t += 'e';
      t += std::to_string(static_cast<int>(rng() % 60) - 30);
    }
    texts.push_back(std::move(t));
  }
  for (const std::string& t : texts) {
    const bool negative = t.front() == '-';
    double expected = 0.0;
    const auto r = std::from_chars(t.data() + negative, t.data() + t.size(), expected);
    ASSERT_EQ(r.ptr, t.data() + t.size()) << t;
    if (negative) expected = -expected;
    const auto v = parse_decimal(t);
    ASSERT_TRUE(v) << t;
    EXPECT_EQ(std::memcmp(&*v, &expected, sizeof expected), 0) << t;
  }
}

TEST(NumberText, ParseDecimalRejects) {
  for (const char* text : {"", "+", "-", ".", "1e", "1e+", "e5", " 1", "1 ", "0x10", "1_000",
                           "nan(1)", "infin", "1..2", "1.2.3", "--1", "+-1", "inf ", "1d"}) {
    EXPECT_FALSE(parse_decimal(text).has_value()) << '"' << text << '"';
  }
}

TEST(NumberText, ParseInt64) {
  EXPECT_EQ(parse_int64("007"), 7);
  EXPECT_EQ(parse_int64("-0"), 0);
  EXPECT_EQ(parse_int64("+0"), 0);
  EXPECT_EQ(parse_int64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(parse_int64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  // Around the 18 digits read without an overflow check.
  EXPECT_EQ(parse_int64("999999999999999999"), 999999999999999999);
  EXPECT_EQ(parse_int64("-999999999999999999"), -999999999999999999);
  EXPECT_EQ(parse_int64("+000000000000000001"), 1);
  EXPECT_EQ(parse_int64("1234567890123456789"), 1234567890123456789);
  for (const char* text : {"9223372036854775808", "-9223372036854775809", "", "+", "-", "1.0",
                           " 1", "1 ", "99999999999999999999999", "12345678901234567x", "1234567890123456x89"}) {
    EXPECT_FALSE(parse_int64(text).has_value()) << text;
  }
}

// Short texts (read as one word) against a digit-by-digit model: every
// length to nine, signs, leading zeros, and a byte that is no digit (next
// to the digits' codes, a NUL, a high byte) at each place.
TEST(NumberText, ParseInt64ShortTextsAsTheModel) {
  const auto model = [](std::string_view t) -> std::optional<std::int64_t> {
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
      negative = t[0] == '-';
      t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (const char c : t) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
  };
  std::mt19937_64 rng(5);
  const char odd[] = {'/', ':', '\0', static_cast<char>(0xB0), static_cast<char>(0x39 + 0x80), ' ', 'a', '.'};
  for (int i = 0; i < 60000; ++i) {
    std::string t;
    const int sign = static_cast<int>(rng() % 4);
    if (sign == 1) t += '-';
    if (sign == 2) t += '+';
    const std::size_t n = rng() % 10;
    for (std::size_t d = 0; d < n; ++d) t += static_cast<char>('0' + rng() % 10);
    if (n != 0 && rng() % 3 == 0) t[t.size() - 1 - rng() % n] = odd[rng() % sizeof odd];
    ASSERT_EQ(parse_int64(t), model(t)) << t;
  }
}

TEST(NumberText, DecimalIntegers) {
  std::string s;
  append_decimal_u128(s, ~static_cast<unsigned __int128>(0));
  EXPECT_EQ(s, "340282366920938463463374607431768211455");
  s.clear();
  append_decimal_u128(s, 0);
  EXPECT_EQ(s, "0");
  s.clear();
  append_decimal(s, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(s, "-9223372036854775808");
}

}  // namespace
}  // namespace vko_runtime
