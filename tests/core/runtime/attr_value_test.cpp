/*
 * Checks attribute values of five kinds (bool, integer, float, string, map) and the maps that hold
 * them, which can nest in each other. Values are built, compared, copied and moved, then turned
 * into text in two ways: as_str for plain text and to_json for JSON. The two differ for floats and
 * strings, but a map's as_str is its JSON. Reading also has two ways: parse_relaxed falls back to
 * a string when nothing else fits, while from_json can fail and then gives a message with line and
 * column. The tests share no state, so their order does not matter.
 */
#include "runtime/attr_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vko_runtime {
namespace {

using Kind = RoveVazir::Kind;
constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN is unequal to itself, so tests that need to recognise it use isnan or its text form instead
// of comparing.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A string literal must become a String: a pointer converts to bool by a built-in conversion,
// which would win over a conversion to std::string if no constructor took the literal directly.
// The number of Map is checked to catch a kind inserted before it, and a value built from nothing
// is a Bool.
TEST(RoveVazir, VariantsKeepTheirOrder) {
  EXPECT_EQ(RoveVazir(true).kind(), Kind::Bool);
  EXPECT_EQ(RoveVazir(3).kind(), Kind::Int);
  EXPECT_EQ(RoveVazir(3.0).kind(), Kind::Float);
  EXPECT_EQ(RoveVazir("x").kind(), Kind::String);
  EXPECT_EQ(RoveVazir(AttrMap{}).kind(), Kind::Map);
  EXPECT_EQ(static_cast<int>(Kind::Map), 4);
  EXPECT_EQ(RoveVazir().kind(), Kind::Bool);
}

TEST(RoveVazir, EqualityRules) {
  // Different variants are pairwise unequal.
  const std::vector<RoveVazir> ones = {RoveVazir(1), RoveVazir(1.0), RoveVazir(true),
                                       RoveVazir("1"), RoveVazir(AttrMap{})};
  // Runs over both (i, j) and (j, i), so equality is also checked to be symmetric, and each value
  // must equal itself.
  for (std::size_t i = 0; i < ones.size(); ++i) {
    for (std::size_t j = 0; j < ones.size(); ++j) {
      EXPECT_EQ(ones[i] == ones[j], i == j) << i << " " << j;
    }
  }
  EXPECT_FALSE(RoveVazir(kNaN) == RoveVazir(kNaN));
  EXPECT_TRUE(RoveVazir(0.0) == RoveVazir(-0.0));
  EXPECT_FALSE(RoveVazir(0) == RoveVazir(0.0));
  EXPECT_FALSE(RoveVazir("a") == RoveVazir("A"));
  // The length 2 keeps the zero byte in the string. A comparison that stopped at the first zero
  // byte would call the two equal.
  EXPECT_FALSE(RoveVazir("a") == RoveVazir(std::string("a\0", 2)));

  AttrMap with_nan{{"x", kNaN}};
  RoveVazir nan_map(with_nan);
  // The copy holds the same NaN and is still unequal, so a map compares by its values, however it
  // was made.
  RoveVazir nan_copy = nan_map;
  EXPECT_FALSE(nan_map == nan_copy);

  AttrMap a{{"k", 1}, {"m", AttrMap{{"z", "s"}}}};
  // Changing the nested "z" of b from "s" to "t" must make the maps differ, which needs both a
  // deep copy and a comparison that goes into nested maps.
  AttrMap b = a;
  EXPECT_TRUE(RoveVazir(a) == RoveVazir(b));
  (*b["m"].if_map())["z"] = "t";
  EXPECT_FALSE(RoveVazir(a) == RoveVazir(b));
  // Same values as a, but the nested map sits under "n" instead of "m", so names count as well.
  AttrMap c{{"k", 1}, {"n", AttrMap{{"z", "s"}}}};
  EXPECT_FALSE(RoveVazir(a) == RoveVazir(c));
}

// Identity is stricter than equality: 0.0 and -0.0 are equal but not identical, also inside a
// nested map. It still requires equality, so NaN is not identical to NaN. Kind and size count too:
// 1 differs from 1.0, and an extra entry makes the maps differ.
TEST(AttrMap, IdenticalMapsHoldTheSameBits) {
  EXPECT_TRUE(attr_maps_equal(AttrMap{{"w", 0.0}}, AttrMap{{"w", -0.0}}));
  EXPECT_FALSE(attr_maps_identical(AttrMap{{"w", 0.0}}, AttrMap{{"w", -0.0}}));
  EXPECT_FALSE(attr_maps_identical(AttrMap{{"m", AttrMap{{"w", 0.0}}}}, AttrMap{{"m", AttrMap{{"w", -0.0}}}}));
  EXPECT_FALSE(attr_maps_identical(AttrMap{{"w", kNaN}}, AttrMap{{"w", kNaN}}));
  EXPECT_TRUE(attr_maps_identical(AttrMap{{"k", 1}, {"m", AttrMap{{"z", "s"}}}}, AttrMap{{"k", 1}, {"m", AttrMap{{"z", "s"}}}}));
  EXPECT_FALSE(attr_maps_identical(AttrMap{{"k", 1}}, AttrMap{{"k", 1.0}}));
  EXPECT_FALSE(attr_maps_identical(AttrMap{{"k", 1}}, AttrMap{{"k", 1}, {"l", 1}}));
}

TEST(RoveVazir, CopiesAreDeepAndMovesLeaveAValidValue) {
  RoveVazir outer(AttrMap{{"inner", AttrMap{{"v", 1}}}});
  // The write goes two maps deep into the copy. If an inner map were shared, outer would show 2 as
  // well.
  RoveVazir copy = outer;
  (*(*copy.if_map())["inner"].if_map())["v"] = 2;
  EXPECT_EQ(outer.as_str(), "{\"inner\":{\"v\":1}}");
  EXPECT_EQ(copy.as_str(), "{\"inner\":{\"v\":2}}");

  RoveVazir moved = std::move(outer);
  EXPECT_EQ(moved.as_str(), "{\"inner\":{\"v\":1}}");
  // NOLINTNEXTLINE(bugprone-use-after-move): a moved-from map reads as empty.
  EXPECT_EQ(outer.as_str(), "{}");
}

// Names are ordered by unsigned bytes: "B" (0x42) comes before "a" (0x61), "a" before its
// extension "aa", and the name starting with 0xC3 after "z" (0x7A). With signed bytes that last
// name would come first.
TEST(AttrMap, IteratesInByteOrderOfNames) {
  AttrMap m{{"b", 1}, {"aa", 1}, {"a", 1}, {"B", 1}, {"\xc3\xa9", 1}, {"z", 1}};
  std::vector<std::string> names;
  for (const auto& [k, v] : m) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "aa", "b", "z", "\xc3\xa9"}));
  // Assigning to a name already present replaces its value and adds no entry, so the size stays 6.
  m.insert_or_assign("a", 5);
  EXPECT_EQ(m.size(), 6u);
  EXPECT_EQ(*m.find(std::string_view("a"))->second.if_int(), 5);
}

// Nothing is trimmed, so " 1" and "true " stay strings, while letter case is ignored for true and
// false. An integer too large for 64 bits becomes a float: 9223372036854775808 is one past the
// largest. A float too large for its type becomes infinity, as for "1e400". Text that is only
// partly a number, such as "1e" or "0x10", stays a string.
TEST(RoveVazir, ParseRelaxed) {
  struct Case {
    const char* text;
    Kind kind;
    const char* as_str;  // the parsed value's text form
  };
  const Case cases[] = {
      {"", Kind::String, ""},
      {"+", Kind::String, "+"},
      {"-", Kind::String, "-"},
      {"007", Kind::Int, "7"},
      {"-0", Kind::Int, "0"},
      {"+0", Kind::Int, "0"},
      {"+42", Kind::Int, "42"},
      {"9223372036854775807", Kind::Int, "9223372036854775807"},
      {"-9223372036854775808", Kind::Int, "-9223372036854775808"},
      // Shortest digits padded with zeros, as for every integral float.
      {"9223372036854775808", Kind::Float, "9223372036854776000"},
      {"TRUE", Kind::Bool, "true"},
      {"True", Kind::Bool, "true"},
      {"fAlSe", Kind::Bool, "false"},
      {" true", Kind::String, " true"},
      {"true ", Kind::String, "true "},
      {"truex", Kind::String, "truex"},
      {"1.0", Kind::Float, "1"},
      {"1e3", Kind::Float, "1000"},
      {"1E+03", Kind::Float, "1000"},
      {".5", Kind::Float, "0.5"},
      {"5.", Kind::Float, "5"},
      {"-inf", Kind::Float, "-inf"},
      {"Infinity", Kind::Float, "inf"},
      {"NaN", Kind::Float, "NaN"},
      {"1e400", Kind::Float, "inf"},
      {"1e", Kind::String, "1e"},
      {".", Kind::String, "."},
      {"0x10", Kind::String, "0x10"},
      {"1_000", Kind::String, "1_000"},
      {" 1", Kind::String, " 1"},
  };
  for (const Case& c : cases) {
    const RoveVazir v = RoveVazir::parse_relaxed(c.text);
    EXPECT_EQ(v.kind(), c.kind) << '"' << c.text << '"';
    EXPECT_EQ(v.as_str(), c.as_str) << '"' << c.text << '"';
  }
  // The text form above is rounded to the shortest digits, so the exact value is checked here. It
  // is 2 to the power 63, which a double holds exactly.
  EXPECT_EQ(*RoveVazir::parse_relaxed("9223372036854775808").if_float(), 9223372036854775808.0);
}

TEST(RoveVazir, AsF64) {
  EXPECT_EQ(RoveVazir(true).as_f64(), 1.0);
  EXPECT_EQ(RoveVazir(false).as_f64(), 0.0);
  // This is 2 to the power 53 plus 1, the first integer a double cannot hold. It rounds to the
  // even neighbour below.
  EXPECT_EQ(RoveVazir(std::int64_t{9007199254740993}).as_f64(), 9007199254740992.0);
  EXPECT_EQ(RoveVazir(-3).as_f64(), -3.0);
  EXPECT_EQ(RoveVazir(2.5).as_f64(), 2.5);
  EXPECT_TRUE(std::isnan(*RoveVazir(kNaN).as_f64()));
  EXPECT_EQ(RoveVazir(-kInf).as_f64(), -kInf);
  EXPECT_EQ(RoveVazir("1e3").as_f64(), 1000.0);
  EXPECT_EQ(RoveVazir("7").as_f64(), 7.0);
  EXPECT_EQ(RoveVazir("-Infinity").as_f64(), -kInf);
  // A string converts only if the whole of it is a number. The string "true" gives no value,
  // although the bool true gives 1.0.
  EXPECT_FALSE(RoveVazir(" 1").as_f64().has_value());
  EXPECT_FALSE(RoveVazir("abc").as_f64().has_value());
  EXPECT_FALSE(RoveVazir("true").as_f64().has_value());
  EXPECT_FALSE(RoveVazir(AttrMap{{"a", 1}}).as_f64().has_value());
}

TEST(RoveVazir, AsStr) {
  EXPECT_EQ(RoveVazir(true).as_str(), "true");
  EXPECT_EQ(RoveVazir(false).as_str(), "false");
  EXPECT_EQ(RoveVazir(-17).as_str(), "-17");
  EXPECT_EQ(RoveVazir(std::numeric_limits<std::int64_t>::min()).as_str(), "-9223372036854775808");
  EXPECT_EQ(RoveVazir(1.0).as_str(), "1");
  EXPECT_EQ(RoveVazir(2.5).as_str(), "2.5");
  EXPECT_EQ(RoveVazir(-0.0).as_str(), "-0");
  EXPECT_EQ(RoveVazir(kNaN).as_str(), "NaN");
  EXPECT_EQ(RoveVazir(-kInf).as_str(), "-inf");
  // as_str writes no exponent, so 1e300 becomes a 1 with 300 zeros.
  EXPECT_EQ(RoveVazir(1e300).as_str(), "1" + std::string(300, '0'));
  EXPECT_EQ(RoveVazir("a \"q\"\n").as_str(), "a \"q\"\n");

  // Inside a map the JSON rules apply: 1.0 keeps its ".0", NaN becomes null and strings are
  // escaped, while on their own as_str gives "1", "NaN" and the bare string.
  EXPECT_EQ(RoveVazir(AttrMap{{"b", 1.0}, {"a", 2}}).as_str(), R"({"a":2,"b":1.0})");
  EXPECT_EQ(RoveVazir(AttrMap{{"x", kNaN}}).as_str(), R"({"x":null})");
  EXPECT_EQ(RoveVazir(AttrMap{{"x", "\"\n"}}).as_str(), R"({"x":"\"\n"})");
  EXPECT_EQ(RoveVazir(AttrMap{}).as_str(), "{}");
  EXPECT_EQ(RoveVazir(AttrMap{{"m", AttrMap{{"n", AttrMap{}}}}, {"t", true}}).as_str(),
            R"({"m":{"n":{}},"t":true})");
}

TEST(RoveVazir, JsonStringEscapes) {
  const std::string raw = std::string("q\"b\\/\b\t\n\f\r") + '\x01' + '\x1f' + '\x7f' +
                          "\xc3\xa9\xf0\x9f\x98\x80" + std::string(1, '\0');
  EXPECT_EQ(RoveVazir(raw).to_json(),
            "\"q\\\"b\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xc3\xa9\xf0\x9f\x98\x80\\u0000\"");
  // And the escaped text reads back to the same bytes.
  auto back = RoveVazir::from_json(RoveVazir(raw).to_json());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back->if_string(), raw);
}

TEST(RoveVazir, JsonWriteForms) {
  EXPECT_EQ(RoveVazir(1.0).to_json(), "1.0");
  EXPECT_EQ(RoveVazir(-0.0).to_json(), "-0.0");
  // Large floats switch to an exponent, unlike in as_str.
  EXPECT_EQ(RoveVazir(1e16).to_json(), "1e+16");
  // JSON has no infinity, so null is written. from_json refuses null, so such a value does not
  // read back.
  EXPECT_EQ(RoveVazir(kInf).to_json(), "null");
  EXPECT_EQ(RoveVazir(-5).to_json(), "-5");
  EXPECT_EQ(RoveVazir(false).to_json(), "false");
}

TEST(RoveVazir, JsonRead) {
  struct Case {
    const char* json;
    Kind kind;
    const char* as_json;
  };
  // Integers beyond the signed 64-bit range are read as floats, even those that would fit
  // unsigned. "-0" is read as a float to keep its sign, whereas parse_relaxed gives the integer 0.
  const Case cases[] = {
      {"true", Kind::Bool, "true"},
      {"-5", Kind::Int, "-5"},
      {"9223372036854775807", Kind::Int, "9223372036854775807"},
      {"-9223372036854775808", Kind::Int, "-9223372036854775808"},
      {"9223372036854775808", Kind::Float, "9.223372036854776e+18"},
      {"18446744073709551615", Kind::Float, "1.8446744073709552e+19"},
      {"1.0", Kind::Float, "1.0"},
      {"1e2", Kind::Float, "100.0"},
      {"-0", Kind::Float, "-0.0"},
      {"0", Kind::Int, "0"},
      {"\"s\\u00e9\"", Kind::String, "\"s\xc3\xa9\""},
      {" 2.5e-3 ", Kind::Float, "0.0025"},
  };
  for (const Case& c : cases) {
    auto v = RoveVazir::from_json(c.json);
    ASSERT_TRUE(v) << c.json;
    EXPECT_EQ(v->kind(), c.kind) << c.json;
    EXPECT_EQ(v->to_json(), c.as_json) << c.json;
  }
  // The later "b" replaces the earlier one although its kind differs, and the names come out
  // sorted.
  auto map = RoveVazir::from_json(R"({"b":1,"a":{"x":2.5},"b":"last"})");
  ASSERT_TRUE(map);
  EXPECT_EQ(map->to_json(), R"({"a":{"x":2.5},"b":"last"})");
}

TEST(RoveVazir, JsonReadFailures) {
  std::string err;
  EXPECT_FALSE(RoveVazir::from_json("null", &err));
  EXPECT_EQ(err, "data did not match any variant of untagged enum RoveVazir at line 1 column 4");
  EXPECT_FALSE(RoveVazir::from_json("[1,2]", &err));
  EXPECT_EQ(err, "data did not match any variant of untagged enum RoveVazir at line 1 column 5");
  // A nested array anywhere fails the whole value.
  EXPECT_FALSE(RoveVazir::from_json("{\"a\":{\"b\":[]}}", &err));
  // The column is that of the outermost closing brace, 14, not of the inner array: the mismatch is
  // reported for the whole value once it has been read.
  EXPECT_EQ(err, "data did not match any variant of untagged enum RoveVazir at line 1 column 14");
  // Syntax errors carry their position.
  EXPECT_FALSE(RoveVazir::from_json("{\"a\":1,}", &err));
  // Syntax errors point at the character that does not fit, here the closing brace in column 8.
  EXPECT_EQ(err, "trailing comma at line 1 column 8");
  EXPECT_FALSE(RoveVazir::from_json("{\"a\":\n tru}", &err));
  EXPECT_EQ(err, "expected ident at line 2 column 5");
  // Hostile nesting is refused, not recursed into.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(RoveVazir::from_json(deep, &err));
  EXPECT_EQ(err, "recursion limit exceeded at line 1 column 129");
  // A chain of 127 nested maps is still accepted, so the limit leaves room for real nesting.
  std::string nested_maps;
  for (int i = 0; i < 127; ++i) nested_maps += "{\"k\":";
  nested_maps += "1" + std::string(127, '}');
  EXPECT_TRUE(RoveVazir::from_json(nested_maps, &err)) << err;
}

TEST(AttrMap, JsonRoundTrip) {
  AttrMap m{{"w", 1.5}, {"n", -3}, {"s", "x\ty"}, {"b", true}, {"m", AttrMap{{"z", 1e-6}}}};
  const std::string text = attr_map_to_json(m);
  EXPECT_EQ(text, R"({"b":true,"m":{"z":1e-6},"n":-3,"s":"x\ty","w":1.5})");
  auto back = attr_map_from_json(text);
  ASSERT_TRUE(back);
  EXPECT_TRUE(attr_maps_equal(*back, m));

  std::string err;
  EXPECT_FALSE(attr_map_from_json("[]", &err));
  // The top level must be a map, and this is reported at the opening bracket. A bad entry is
  // instead reported at the end of its own value: in the next check null ends in column 15, before
  // the closing brace.
  EXPECT_EQ(err, "invalid type: sequence, expected a map at line 1 column 1");
  EXPECT_FALSE(attr_map_from_json(R"({"a":1,"b":null})", &err));
  EXPECT_EQ(err, "data did not match any variant of untagged enum RoveVazir at line 1 column 15");
}

}  // namespace
}  // namespace vko_runtime
