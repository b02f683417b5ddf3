/*
 * Fixes the behaviour of the JSON reader and writer at their edges: what a rewrite preserves, how
 * numbers convert, and which message and position a rejected text gets. Two helpers wrap
 * parse_json, one for texts that must parse and one for texts that must not, and the tests compare
 * the value or message that comes back. Positions are part of the expected messages, so a change
 * in where the reader gives up shows as a failure.
 */
#include "runtime/json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vko_runtime {
namespace {

// A failed parse is reported without ending the test, and `v` is then returned as the parser left
// it.
JsonValue parse_ok(std::string_view text) {
  JsonValue v;
  JsonError err;
  EXPECT_TRUE(parse_json(text, v, err)) << text << ": " << err.full();
  return v;
}

std::string parse_error(std::string_view text, std::size_t depth = kJsonDefaultMaxDepth) {
  JsonValue v;
  JsonError err;
  EXPECT_FALSE(parse_json(text, v, err, depth)) << text;
  return err.full();
}

TEST(Json, CompactRewriteKeepsOrderRepeatsAndLiterals) {
  const JsonValue v = parse_ok(" {\"b\" : [1, -0, 2.50e+3, true, null],\n\"a\":{}, \"b\":\"x\"} ");
  ASSERT_TRUE(v.is_object());
  ASSERT_EQ(v.members.size(), 3u);
  EXPECT_EQ(v.members[0].key, "b");
  EXPECT_EQ(v.members[2].key, "b");
  EXPECT_EQ(to_json_text(v), R"({"b":[1,-0,2.50e+3,true,null],"a":{},"b":"x"})");
  // The value's half-open byte range in the source: the opening brace is at 1, after the leading
  // space, and the closing one at 53.
  EXPECT_EQ(v.begin, 1u);
  EXPECT_EQ(v.end, 54u);
  // Objects inside objects, side by side and at several depths, keep their
  // own members.
  const char* nested = R"({"a":{"b":1,"c":{"d":[{"e":2},{"f":3,"g":{}}]},"h":4},"i":{"j":5},"k":[]})";
  EXPECT_EQ(to_json_text(parse_ok(nested)), nested);
}

TEST(Json, NumberAccessors) {
  // This is 2^128 - 1, the largest unsigned 128-bit value. The literal one higher, below, must
  // give nothing instead of wrapping to 0.
  const JsonValue big = parse_ok("340282366920938463463374607431768211455");
  EXPECT_TRUE(big.as_u128() == ~static_cast<unsigned __int128>(0));
  EXPECT_FALSE(big.as_u64());
  EXPECT_FALSE(parse_ok("340282366920938463463374607431768211456").as_u128());
  EXPECT_EQ(parse_ok("18446744073709551615").as_u64(), 18446744073709551615ULL);
  EXPECT_FALSE(parse_ok("-1").as_u64());
  EXPECT_EQ(parse_ok("-1").as_i64(), -1);
  // The spelling decides, not the value: 1.0 gives no integer and 1e2 is no integer literal,
  // though it reads as the double 100.
  EXPECT_FALSE(parse_ok("1.0").as_i64());
  EXPECT_FALSE(parse_ok("1e2").is_integer_literal());
  EXPECT_EQ(parse_ok("1e2").as_f64(), 100.0);
  EXPECT_EQ(parse_ok("-5").unexpected(), "integer `-5`");
  EXPECT_EQ(parse_ok("2.5").unexpected(), "floating point `2.5`");
  EXPECT_EQ(parse_ok("\"s\"").unexpected(), "string \"s\"");
  EXPECT_EQ(parse_ok("false").unexpected(), "boolean `false`");
  EXPECT_EQ(parse_ok("{}").unexpected(), "map");
  EXPECT_EQ(parse_ok("[]").unexpected(), "sequence");
  EXPECT_EQ(parse_ok("null").unexpected(), "null");
}

TEST(Json, StringsDecodeEscapesAndKeepUtf8) {
  // The last two escapes form a surrogate pair and decode to one code point: 0x10000 + 0x3d *
  // 0x400 + 0x200 = 0x1f600, which takes four bytes in UTF-8.
  EXPECT_EQ(parse_ok(R"("a\"\\\/\b\f\n\r\t\u0041\u00e9\ud83d\ude00")").text,
            "a\"\\/\b\f\n\r\tA\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(parse_ok("\"\xe2\x82\xac\"").text, "\xe2\x82\xac");
  std::string out;
  // The byte 0x7f, the slash and the UTF-8 sequence pass through unescaped, while 0x1b is below
  // 0x20 and must be escaped.
  append_json_string(out, "\x7f/\xe2\x82\xac\x1b");
  EXPECT_EQ(out, "\"\x7f/\xe2\x82\xac\\u001b\"");
  // Runs of plain text between escapes, at either end and back to back.
  const std::string mixed = std::string("plain run ") + "\"q\"\\\n\x01" + std::string(40, 'x') + "\xc3\xa9end\t";
  out.clear();
  append_json_string(out, mixed);
  EXPECT_EQ(out, "\"plain run \\\"q\\\"\\\\\\n\\u0001" + std::string(40, 'x') + "\xc3\xa9end\\t\"");
  EXPECT_EQ(parse_ok(out).text, mixed);
  out.clear();
  append_json_string(out, "");
  EXPECT_EQ(out, "\"\"");
}

TEST(Json, SyntaxErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc3\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"+1", "expected value at line 1 column 1"},
      {"[\n\n  }", "expected value at line 3 column 3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_error(c.text), c.error) << '"' << c.text << '"';
  }
}

TEST(Json, LongIntegerLiteralsUpToTheLargestDouble) {
  // 309 digits reach past the largest double, 308 stay below it.
  const std::string below = "9" + std::string(307, '9');
  EXPECT_EQ(parse_ok(below).as_f64(), 1e308);
  EXPECT_EQ(parse_ok("-" + below + ".5").as_f64(), -1e308);
  const std::string above = "2" + std::string(308, '0');
  // The range error is placed at the literal's last byte: 309 for the digits alone, and 1 + 309 +
  // 2 = 312 with the sign and the fraction.
  EXPECT_EQ(parse_error(above), "number out of range at line 1 column 309");
  EXPECT_EQ(parse_error("-" + above + ".0"), "number out of range at line 1 column 312");
  // Also 309 digits, but the value is below the largest double, about 1.8e308. The size decides,
  // not the length.
  EXPECT_EQ(parse_ok("1" + std::string(308, '0')).as_f64(), 1e308);
}

TEST(Json, DepthLimit) {
  EXPECT_EQ(parse_error("[[[1]]]", 2), "recursion limit exceeded at line 1 column 3");
  JsonValue v;
  JsonError err;
  EXPECT_TRUE(parse_json("[[[1]]]", v, err, 3));
  // The default limit admits 128 levels, so the 129th of these 2^20 brackets ends the parse and
  // nesting depth stays bounded whatever the input's length.
  const std::string hostile(1 << 20, '[');
  EXPECT_EQ(parse_error(hostile), "recursion limit exceeded at line 1 column 129");
  std::string objects;
  // Objects count towards the same limit. A level takes 5 bytes, so the 129th brace is byte 128 *
  // 5 + 1 = 641.
  for (int i = 0; i < 200; ++i) objects += "{\"a\":";
  EXPECT_EQ(parse_error(objects), "recursion limit exceeded at line 1 column 641");
}

}  // namespace
}  // namespace vko_runtime
