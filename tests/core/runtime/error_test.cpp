// The error value: a kind and its details, a count keeping its sign.
#include "runtime/error.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>

namespace {

using vko_runtime::Error;
using vko_runtime::ErrorKind;

TEST(ErrorValue, DetailsKeepTextOrCountWithItsSign) {
  struct Case {
    Error error;
    ErrorKind kind;
    std::string text;   // empty for a count
    std::size_t held;   // index of the details alternative: text, signed, unsigned count
  };
  const Case cases[] = {
      {Error::no_path("No path between 1 and 2."), ErrorKind::no_path, "No path between 1 and 2.", 0},
      {Error::value(""), ErrorKind::value, "", 0},
      {Error::not_converged(std::int64_t{-4}), ErrorKind::not_converged, "", 1},
      {Error::not_converged(UINT64_MAX), ErrorKind::not_converged, "", 2},
      {Error::memory(), ErrorKind::memory, "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.details().index(), c.held);
  }
  EXPECT_EQ(std::get<std::int64_t>(cases[2].error.details()), -4);
  EXPECT_EQ(std::get<std::uint64_t>(cases[3].error.details()), UINT64_MAX);
}

TEST(ErrorValue, EqualOnlyForTheSameKindAndDetails) {
  EXPECT_EQ(Error::general("x"), Error(ErrorKind::general, "x"));
  EXPECT_NE(Error::general("x"), Error::unbounded("x"));
  EXPECT_NE(Error::general("x"), Error::general("y"));
  // A count of the same value is another detail when its sign kind differs.
  EXPECT_NE(Error::not_converged(std::int64_t{5}), Error::not_converged(std::uint64_t{5}));
}

}  // namespace
