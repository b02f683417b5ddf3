// The flat pair-to-position table of the directed multigraph's edge-pair
// index: random insertions, reassignments and erasures (which shift probe
// runs back) against std::map, over small and clustered key ranges.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "classes/digraph/pair_positions.hpp"

namespace {

using vko_classes::digraph::PairPositionTable;
using Key = PairPositionTable::Key;

void expect_same(const PairPositionTable& t, const std::map<Key, std::size_t>& oracle, std::size_t span) {
  ASSERT_EQ(t.size(), oracle.size());
  for (std::size_t a = 0; a < span; ++a) {
    for (std::size_t b = 0; b < span; ++b) {
      auto it = t.find({a, b});
      auto want = oracle.find({a, b});
      if (want == oracle.end()) {
        ASSERT_EQ(it, t.end()) << a << "," << b;
      } else {
        ASSERT_NE(it, t.end()) << a << "," << b;
        EXPECT_EQ(it->second, want->second);
        EXPECT_EQ(it->first, want->first);
      }
    }
  }
}

TEST(PairPositionTable, MatchesMapThroughEditsAndGrowth) {
  for (std::size_t span : {3u, 12u, 40u}) {
    SCOPED_TRACE(span);
    std::mt19937 rng(static_cast<unsigned>(span));
    PairPositionTable t;
    std::map<Key, std::size_t> oracle;
    for (int step = 0; step < 4000; ++step) {
      const Key k{rng() % span, rng() % span};
      const std::size_t pos = rng() % 1000;
      switch (rng() % 4) {
        case 0: {
          const bool fresh = oracle.emplace(k, pos).second;
          EXPECT_EQ(t.emplace(k, pos), fresh);
          break;
        }
        case 1:
          oracle.insert_or_assign(k, pos);
          t.insert_or_assign(k, pos);
          break;
        default:
          EXPECT_EQ(t.erase(k), oracle.erase(k));
          break;
      }
      if (step % 97 == 0) expect_same(t, oracle, span);
    }
    expect_same(t, oracle, span);
  }
}

TEST(PairPositionTable, EmptyAndReserved) {
  PairPositionTable t;
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.find({0, 0}), t.end());
  EXPECT_EQ(t.erase({0, 0}), 0u);
  t.reserve(1000);
  for (std::size_t i = 0; i < 1000; ++i) t.emplace({i, i + 1}, i);
  for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(t.find({i, i + 1})->second, i);
  EXPECT_EQ(t.find({1, 0}), t.end());
  // Direction matters: (a, b) and (b, a) are different pairs.
  t.emplace({5, 4}, 77);
  EXPECT_EQ(t.find({4, 5})->second, 4u);
  EXPECT_EQ(t.find({5, 4})->second, 77u);
}

}  // namespace
