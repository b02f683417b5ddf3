// FlatIndexMap, the table behind the index-keyed live-dict caches: lookups,
// replacement and growth against std::map, iteration over exactly the entries.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "python/classes/flat_index_map.hpp"

namespace {

struct U64Traits {
  static constexpr std::uint64_t empty() noexcept { return ~std::uint64_t{0}; }
  // Deliberately weak, so that probe runs form and wrap around the table.
  static std::size_t hash(std::uint64_t k) noexcept { return static_cast<std::size_t>(k % 7); }
};

using Map = _vko::FlatIndexMap<std::uint64_t, int, U64Traits>;

TEST(FlatIndexMap, MatchesStdMapThroughGrowthAndReplacement) {
  std::mt19937 rng(11);
  Map m;
  std::map<std::uint64_t, int> oracle;
  for (int step = 0; step < 3000; ++step) {
    const std::uint64_t k = rng() % 500;
    const int v = static_cast<int>(rng() % 1000);
    if (rng() % 2) {
      m.insert_or_assign(k, v);
      oracle[k] = v;
    } else {
      auto [slot, fresh] = m.try_emplace(k);
      EXPECT_EQ(fresh, oracle.find(k) == oracle.end());
      if (fresh) *slot = v;
      oracle.emplace(k, v);
    }
    ASSERT_EQ(m.size(), oracle.size());
  }
  for (std::uint64_t k = 0; k < 600; ++k) {
    const int* got = m.find(k);
    auto want = oracle.find(k);
    if (want == oracle.end()) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(*got, want->second);
    }
  }
  std::map<std::uint64_t, int> listed;
  for (const auto& [k, v] : m) listed.emplace(k, v);
  EXPECT_EQ(listed, oracle);
  m.clear();
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(m.find(3), nullptr);
  EXPECT_EQ(m.begin(), m.end());
}

}  // namespace
