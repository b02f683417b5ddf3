#include "runtime/xml_escape.hpp"

#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace vko_runtime
