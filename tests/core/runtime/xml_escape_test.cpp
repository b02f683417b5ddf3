#include "runtime/xml_escape.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <utility>

namespace vko_runtime {
namespace {

// Every byte alone and inside plain runs: the five are replaced, nothing
// else changes, and the appending and pointer forms agree.
TEST(XmlEscape, EveryByteBothForms) {
  const std::pair<char, const char*> kEntities[] = {
      {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&apos;"}};
  auto expected = [&](char c) {
    for (const auto& [from, to] : kEntities) {
      if (c == from) return std::string(to);
    }
    return std::string(1, c);
  };
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    for (const std::string& s : {std::string(1, c), "ab" + std::string(1, c), std::string(1, c) + "cd",
                                 "x" + std::string(1, c) + std::string(1, c) + "y"}) {
      std::string want;
      for (const char d : s) want += expected(d);
      std::string got;
      append_xml_escaped(got, s);
      EXPECT_EQ(got, want) << b;
      char buf[64];
      EXPECT_EQ(std::string(buf, write_xml_escaped(buf, s)), want) << b;
    }
  }
  EXPECT_EQ(xml_escape("&amp;"), "&amp;amp;");
  EXPECT_EQ(xml_escape(""), "");
}

// Scalars written at a pointer as appended; other kinds are left alone.
TEST(XmlEscape, ScalarTextAtAPointer) {
  char buf[kGmlFloatRoom];
  for (const RoveVazir& v : {RoveVazir(true), RoveVazir(false), RoveVazir(std::int64_t{-7}), RoveVazir(1.0),
                             RoveVazir(-0.0), RoveVazir(1e-7), RoveVazir(5e-324)}) {
    std::string want;
    append_xml_value_text(want, v);
    char* end = write_xml_scalar_text(buf, v);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(std::string(buf, end), want);
  }
  EXPECT_EQ(write_xml_scalar_text(buf, RoveVazir(std::string("a&b"))), nullptr);
}

// What a reader that trims each text run gives back for character data:
// runs end at every reference; each literal run loses its leading and
// trailing space, tab, CR and LF, then has CR LF and lone CR made LF; each
// reference stands for its character.
std::string read_trimming(std::string_view text) {
  static const std::pair<std::string_view, char> kRefs[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
      {"#32", ' '}, {"#9", '\t'}, {"#10", '\n'}, {"#13", '\r'}};
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '&') {
      const std::size_t end = text.find(';', i);
      const std::string_view name = text.substr(i + 1, end - i - 1);
      for (const auto& [ref, c] : kRefs) {
        if (name == ref) out += c;
      }
      i = end + 1;
      continue;
    }
    std::size_t end = text.find('&', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view run = text.substr(i, end - i);
    while (!run.empty() && space(run.front())) run.remove_prefix(1);
    while (!run.empty() && space(run.back())) run.remove_suffix(1);
    for (std::size_t k = 0; k < run.size(); ++k) {
      if (run[k] != '\r') {
        out += run[k];
      } else {
        out += '\n';
        if (k + 1 < run.size() && run[k + 1] == '\n') ++k;
      }
    }
    i = end;
  }
  return out;
}

std::string text_escaped(std::string_view s) {
  std::string out;
  append_xml_text_escaped(out, s);
  return out;
}

// Character data: the white space a trimming reader would lose, and every
// CR, as references; white space inside a plain run as it is.
TEST(XmlEscape, TextWhiteSpaceAsReferences) {
  const std::pair<std::string_view, std::string_view> kCases[] = {
      {"", ""},
      {"plain", "plain"},
      {" x ", "&#32;x&#32;"},
      {"\t\n", "&#9;&#10;"},
      {"a & b", "a&#32;&amp;&#32;b"},
      {">&\n>\nb&", "&gt;&amp;&#10;&gt;&#10;b&amp;"},
      {"a  b\tc\nd", "a  b\tc\nd"},
      {"a\r\nb", "a&#13;&#10;b"},
      {"a \rb", "a&#32;&#13;b"},
      {"x <y> z", "x&#32;&lt;y&gt;&#32;z"},
      {"\xC3\xA9 \xC3\xBC", "\xC3\xA9 \xC3\xBC"},
  };
  for (const auto& [in, out] : kCases) EXPECT_EQ(text_escaped(in), out) << in;
}

TEST(XmlEscape, TextReadsBackThroughATrimmingReader) {
  std::mt19937 rng(7);
  const char kAlphabet[] = {' ', ' ', '\t', '\n', '\r', '&', '<', '>', '"', '\'', 'a', 'b', ';', '#'};
  for (int trial = 0; trial < 20000; ++trial) {
    std::string s;
    const int len = static_cast<int>(rng() % 10);
    for (int k = 0; k < len; ++k) s += kAlphabet[rng() % sizeof kAlphabet];
    const std::string written = text_escaped(s);
    ASSERT_EQ(read_trimming(written), s) << written;
    // No white space is written at the ends of the text or of a run, and no CR at all.
    ASSERT_EQ(written.find('\r'), std::string::npos);
  }
}

}  // namespace
}  // namespace vko_runtime
