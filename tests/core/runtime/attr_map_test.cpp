// AttrMap: the sorted-array map against std::map (the ordered tree it
// replaces) over random operation sequences, and its storage shapes (empty,
// one entry, a block of several).
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/attr_value.hpp"

namespace vko_runtime {
namespace {

using Oracle = std::map<std::string, RoveVazir, std::less<>>;

void expect_same(const AttrMap& m, const Oracle& o) {
  ASSERT_EQ(m.size(), o.size());
  ASSERT_EQ(m.empty(), o.empty());
  auto it = o.begin();
  for (const auto& [k, v] : m) {
    ASSERT_EQ(k, it->first);
    ASSERT_TRUE(v == it->second) << k;
    ++it;
  }
}

// Names that exercise the byte order: prefixes, capitals, bytes above 0x7f.
const std::vector<std::string>& name_pool() {
  static const std::vector<std::string> pool{
      "", "a", "aa", "ab", "b", "B", "weight", "w", "\xc3\xa9", "\xff", "a\0b", "zz", "Z", "10", "9"};
  return pool;
}

TEST(AttrMapTest, RandomOperationsMatchOrderedTree) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    AttrMap m;
    Oracle o;
    for (int step = 0; step < 200; ++step) {
      const std::string& k = name_pool()[rng() % name_pool().size()];
      const RoveVazir v(static_cast<std::int64_t>(rng() % 5));
      switch (rng() % 9) {
        case 0: {
          const auto [it, ins] = m.insert({k, v});
          const auto [oit, oins] = o.insert({k, v});
          ASSERT_EQ(ins, oins);
          ASSERT_EQ(it->first, oit->first);
          break;
        }
        case 1: {
          const auto [it, ins] = m.insert_or_assign(k, v);
          ASSERT_EQ(ins, o.insert_or_assign(k, v).second);
          ASSERT_TRUE(it->second == v);
          break;
        }
        case 2:
          ASSERT_EQ(m.try_emplace(k, v).second, o.try_emplace(k, v).second);
          break;
        case 3:
          ASSERT_EQ(m.emplace(k, v).second, o.emplace(k, v).second);
          break;
        case 4:
          ASSERT_EQ(m.erase(k), o.erase(k));
          break;
        case 5: {
          const auto it = m.find(k);
          const auto oit = o.find(k);
          ASSERT_EQ(it == m.end(), oit == o.end());
          if (oit != o.end()) {
            ASSERT_TRUE(it->second == oit->second);
            m.erase(it);
            o.erase(oit);
          }
          break;
        }
        case 6:
          m[k] = v;
          o[k] = v;
          break;
        case 7: {
          // Bounds as positions from the start.
          ASSERT_EQ(m.lower_bound(k) - m.begin(), std::distance(o.begin(), o.lower_bound(k)));
          ASSERT_EQ(m.upper_bound(k) - m.begin(), std::distance(o.begin(), o.upper_bound(k)));
          ASSERT_EQ(m.count(k), o.count(k));
          break;
        }
        default:
          if (rng() % 10 == 0) {
            m.clear();
            o.clear();
          }
          break;
      }
      expect_same(m, o);
      if (HasFatalFailure()) return;
      // Copies are deep and equal; moves leave the source empty.
      if (step % 37 == 0) {
        AttrMap copy = m;
        ASSERT_TRUE(copy == m);
        expect_same(copy, o);
        AttrMap moved = std::move(copy);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move)
        expect_same(moved, o);
        AttrMap assigned;
        assigned = moved;
        expect_same(assigned, o);
        // A copy takes further entries like its source.
        AttrMap grown = assigned;
        auto o_grown = o;
        grown.insert_or_assign("zz-extra", RoveVazir(std::int64_t{7}));
        o_grown.insert_or_assign("zz-extra", RoveVazir(std::int64_t{7}));
        expect_same(grown, o_grown);
      }
    }
  }
}

TEST(AttrMapTest, FromEntriesMatchesInsertOrAssign) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    std::vector<AttrMap::value_type> entries;
    AttrMap one_by_one;
    const std::size_t n = rng() % 40;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& k = name_pool()[rng() % name_pool().size()];
      const RoveVazir v(static_cast<std::int64_t>(i));
      entries.emplace_back(k, v);
      one_by_one.insert_or_assign(k, v);
    }
    const AttrMap built = AttrMap::from_entries(std::move(entries));
    EXPECT_TRUE(built == one_by_one) << "seed " << seed;
  }
  // JSON objects go through it: a repeated name keeps the value read last.
  const auto read = attr_map_from_json(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(attr_map_to_json(*read), R"({"a":2,"b":3})");
}

TEST(AttrMapTest, ShapesAndConstruction) {
  AttrMap empty;
  EXPECT_EQ(sizeof(AttrMap), sizeof(void*));
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.begin(), empty.end());
  EXPECT_EQ(empty.find("x"), empty.end());
  EXPECT_EQ(empty.erase("x"), 0u);

  // One entry, then a second one before it, then back to one and to none.
  AttrMap m{{"w", RoveVazir(1.5)}};
  EXPECT_EQ(m.size(), 1u);
  EXPECT_TRUE(m.at("w") == RoveVazir(1.5));
  EXPECT_THROW(m.at("v"), std::out_of_range);
  m.emplace("a", RoveVazir(true));
  EXPECT_EQ(m.begin()->first, "a");
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.erase("a"), 1u);
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(m.begin()->first, "w");
  const auto next = m.erase(m.begin());
  EXPECT_EQ(next, m.end());
  EXPECT_TRUE(m.empty());
  m["z"] = RoveVazir("t");
  EXPECT_EQ(m.size(), 1u);

  // An initializer list in any order comes out sorted; a repeated name keeps
  // its first value, as std::map does.
  const AttrMap init{{"b", 2}, {"a", 1}, {"b", 3}, {"B", 0}};
  std::vector<std::string> names;
  for (const auto& [k, _] : init) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_TRUE(init.at("b") == RoveVazir(2));

  // Range construction from a std::map and from pairs of views.
  const Oracle tree{{"x", RoveVazir(1)}, {"y", RoveVazir(2)}};
  const AttrMap from_tree(tree.begin(), tree.end());
  expect_same(from_tree, tree);
  AttrMap grown;
  grown.reserve(5);
  for (int i = 0; i < 40; ++i) grown.try_emplace(std::to_string(39 - i), i);
  EXPECT_EQ(grown.size(), 40u);
  EXPECT_EQ(grown.begin()->first, "0");

  // A map nested in a value, equality through the nesting.
  AttrMap outer{{"inner", RoveVazir(init)}};
  AttrMap same{{"inner", RoveVazir(init)}};
  EXPECT_TRUE(outer == same);
  same["inner"].if_map()->insert_or_assign("a", 9);
  EXPECT_FALSE(outer == same);
  EXPECT_EQ(attr_map_to_json(outer), "{\"inner\":{\"B\":0,\"a\":1,\"b\":2}}");
}

}  // namespace
}  // namespace vko_runtime
