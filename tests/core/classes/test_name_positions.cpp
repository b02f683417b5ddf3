// Bulk name -> node position lookups behind the directed multigraph's
// compressed rows.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "classes/digraph/name_positions.hpp"

namespace {

using vko_classes::digraph::NamePositions;

TEST(NamePositions, FindsEveryNameShortAndLongAndReportsAbsentOnes) {
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back(i % 3 ? std::to_string(i) : "long node name number " + std::to_string(i));
  names.push_back("");  // the empty name is a name too
  std::vector<std::string_view> views(names.begin(), names.end());
  const NamePositions table(views);

  std::vector<std::string_view> asked;
  std::vector<std::uint32_t> want;
  for (std::size_t i = names.size(); i-- > 0;) {
    asked.push_back(names[i]);
    want.push_back(static_cast<std::uint32_t>(i));
    if (i % 7 == 0) {
      asked.push_back("absent " + std::string(i % 2 ? "" : "and longer than sixteen bytes"));
      want.push_back(NamePositions::kAbsent);
    }
  }
  // A name that differs only past the inline part, and one with a shared prefix.
  const std::string near_long = "long node name number 0x";
  asked.push_back(near_long);
  want.push_back(NamePositions::kAbsent);
  asked.push_back("98");
  want.push_back(98);
  asked.push_back("999");
  want.push_back(NamePositions::kAbsent);  // 999 is divisible by 3: stored under its long name

  std::vector<std::uint32_t> got(asked.size(), 12345);
  table.find(asked, got.data());
  EXPECT_EQ(got, want);
  for (std::size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(table.find_one(asked[i]), want[i]) << asked[i];
}

TEST(NamePositions, DuplicateNamesKeepTheirFirstPositionAndEmptyTablesFindNothing) {
  const std::vector<std::string_view> names{"a", "b", "a"};
  const NamePositions table(names);
  EXPECT_EQ(table.find_one("a"), 0u);
  EXPECT_EQ(table.find_one("b"), 1u);
  const NamePositions empty(std::vector<std::string_view>{});
  std::uint32_t out = 0;
  const std::string_view one[] = {"a"};
  empty.find(one, &out);
  EXPECT_EQ(out, NamePositions::kAbsent);
}

}  // namespace
