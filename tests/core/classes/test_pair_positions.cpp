// The flat pair-to-position table of the directed multigraph's edge-pair
// index: random insertions, reassignments and erasures (which shift probe
// runs back) against std::map, over small and clustered key ranges.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "classes/digraph/pair_positions.hpp"

namespace {

using vko_classes::digraph::PairPositionTable;
using Key = PairPositionTable::Key;

using Value = std::pair<std::size_t, std::uint64_t>;  // position, first key

void expect_same(const PairPositionTable& t, const std::map<Key, Value>& oracle, std::size_t span) {
  ASSERT_EQ(t.size(), oracle.size());
  for (std::size_t a = 0; a < span; ++a) {
    for (std::size_t b = 0; b < span; ++b) {
      auto it = t.find({a, b});
      auto want = oracle.find({a, b});
      if (want == oracle.end()) {
        ASSERT_EQ(it, t.end()) << a << "," << b;
      } else {
        ASSERT_NE(it, t.end()) << a << "," << b;
        EXPECT_EQ(it->position(), want->second.first);
        const std::uint64_t first = want->second.second;
        if (first < 0xffffffffu) {
          EXPECT_EQ(it->first_key_is(first), true);
          EXPECT_EQ(it->first_key_is(first + 1), false);
        } else {
          EXPECT_EQ(it->first_key_is(first), std::nullopt);  // past 32 bits: not held
        }
        EXPECT_EQ(it->key(), want->first);
      }
    }
  }
}

TEST(PairPositionTable, MatchesMapThroughEditsAndGrowth) {
  for (std::size_t span : {3u, 12u, 40u}) {
    SCOPED_TRACE(span);
    std::mt19937 rng(static_cast<unsigned>(span));
    PairPositionTable t;
    std::map<Key, Value> oracle;
    for (int step = 0; step < 4000; ++step) {
      const Key k{rng() % span, rng() % span};
      const std::size_t pos = rng() % 1000;
      const std::uint64_t first = rng() % 3 == 0 ? 0xfffffffeu + rng() % 3 : rng() % 5;
      switch (rng() % 5) {
        case 0: {
          const bool fresh = oracle.emplace(k, Value{pos, first}).second;
          EXPECT_EQ(t.emplace(k, pos, first), fresh);
          break;
        }
        case 1:
          oracle.insert_or_assign(k, Value{pos, first});
          EXPECT_TRUE(t.insert_or_assign(k, pos, first));
          break;
        case 2:
          if (auto it = oracle.find(k); it != oracle.end()) it->second.second = first;
          t.set_first_key(k, first);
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
  for (std::size_t i = 0; i < 1000; ++i) t.emplace({i, i + 1}, i, i % 3);
  for (std::size_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(t.find({i, i + 1})->position(), i);
    ASSERT_EQ(t.find({i, i + 1})->first_key_is(i % 3), true);
  }
  EXPECT_EQ(t.find({1, 0}), t.end());
  // Direction matters: (a, b) and (b, a) are different pairs.
  t.emplace({5, 4}, 77, 0);
  EXPECT_EQ(t.find({4, 5})->position(), 4u);
  EXPECT_EQ(t.find({5, 4})->position(), 77u);
  t.clear();
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.find({5, 4}), t.end());
}

// A build into reserved room probing once from each pair's home (a fresh
// fill's grouping) lays the table out slot for slot as emplace does, and
// answers the met pairs with their first position. Sizes past 4 MiB of
// slots take the large-table path of the room.
TEST(PairPositionTable, FindOrPlaceLaysOutAsEmplace) {
  struct Case {
    std::size_t span, pairs;
  };
  for (const Case c : {Case{3, 20}, Case{40, 3000}, Case{700, 300000}}) {
    SCOPED_TRACE(c.pairs);
    std::mt19937 rng(static_cast<unsigned>(c.pairs));
    PairPositionTable placed, emplaced;
    placed.reserve(c.pairs);
    emplaced.reserve(c.pairs);
    std::size_t made = 0;
    for (std::size_t k = 0; k < c.pairs; ++k) {
      const auto s = static_cast<std::uint32_t>(rng() % c.span), t = static_cast<std::uint32_t>(rng() % c.span);
      const auto [slot, fresh] = placed.find_or_place_at(s, t, placed.home_of(s, t), made);
      ASSERT_EQ(emplaced.emplace({s, t}, made, 0), fresh);
      ASSERT_EQ(slot->key(), (Key{s, t}));
      ASSERT_EQ(slot->position(), emplaced.find({s, t})->position());
      ASSERT_EQ(slot->first_key_is(0), true);
      made += fresh;
    }
    ASSERT_EQ(placed.size(), made);
    std::vector<Key> a, b;
    placed.for_each([&](const PairPositionTable::Slot& slot) { a.push_back(slot.key()); });
    emplaced.for_each([&](const PairPositionTable::Slot& slot) { b.push_back(slot.key()); });
    EXPECT_EQ(a, b);
  }
}

// Indices and positions are held in 32 bits: what does not fit is refused, never truncated.
TEST(PairPositionTable, RefusesWhatDoesNotFit) {
  PairPositionTable t;
  const std::size_t big = std::size_t{1} << 32;
  EXPECT_FALSE(PairPositionTable::fits({big, 0}, 0));
  EXPECT_FALSE(PairPositionTable::fits({0, big - 1}, 0));
  EXPECT_FALSE(PairPositionTable::fits({0, 0}, big));
  EXPECT_TRUE(PairPositionTable::fits({big - 2, big - 2}, big - 1));
  EXPECT_FALSE(t.emplace({big, 0}, 0, 0));
  EXPECT_FALSE(t.insert_or_assign({0, 0}, big, 0));
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.find({big, 0}), t.end());
  EXPECT_EQ(t.find({big, big}), t.end());
  EXPECT_EQ(t.erase({big, 0}), 0u);
}

}  // namespace
