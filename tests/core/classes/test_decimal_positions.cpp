// Positions of decimal-named nodes from the dense table.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "classes/decimal_positions.hpp"

namespace {

using vko_classes::DecimalPositions;

TEST(DecimalPositions, OnlyCanonicalDecimalsAreTabled) {
  const std::vector<std::string> names{"3", "0", "07", "-1", "a", "", "12", "999999999", "4"};
  const DecimalPositions table(names.size(), [&](std::size_t i) -> const std::string& { return names[i]; });
  struct Case {
    const char* name;
    std::optional<std::size_t> position;
  };
  for (const Case& c : {Case{"3", 0}, Case{"0", 1}, Case{"12", 6}, Case{"4", 8},
                        // other forms are left to a lookup
                        Case{"07", std::nullopt}, Case{"-1", std::nullopt}, Case{"a", std::nullopt},
                        Case{"", std::nullopt}, Case{"+3", std::nullopt}, Case{"3 ", std::nullopt},
                        // beyond the bound: not tabled
                        Case{"999999999", std::nullopt},
                        // decimals of no node
                        Case{"5", std::nullopt}, Case{"1234567890", std::nullopt}}) {
    EXPECT_EQ(table.find(c.name), c.position) << c.name;
  }
}

TEST(DecimalPositions, EmptyNameList) {
  const DecimalPositions table(0, [](std::size_t) { return std::string(); });
  EXPECT_EQ(table.find("0"), std::nullopt);
}

}  // namespace
