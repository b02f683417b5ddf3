#include "runtime/attr_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vko_runtime {
namespace {

TEST(RoveVazir, Smoke) {
  AttrMap m;
  m["b"] = 1.0;
  m["a"] = 2;
  EXPECT_EQ(RoveVazir(m).as_str(), "{\"a\":2,\"b\":1.0}");
}

}  // namespace
}  // namespace vko_runtime
