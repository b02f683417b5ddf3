// PositionMap (the Graph store's node and edge maps) against a plain model: a
// vector of entries in order, searched linearly.
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "alloc_fault.hpp"
#include "classes/mapped_block.hpp"

#include "test_graph_util.hpp"

namespace vko_classes::testing {
namespace {

using vko_classes::testing::throws_failing_at;

// Every entry carries its own tag, so moved values can be followed.
EdgeAttrs tagged(std::int64_t tag) { return EdgeAttrs(attrs({{"t", tag}})); }

std::int64_t tag_of(const EdgeAttrs& a) {
  auto it = a.get().find("t");
  const std::int64_t* v = it == a.get().end() ? nullptr : it->second.if_int();
  return v ? *v : -1;
}

// A map with values, so that moves of whole entries can be followed (the
// store's own edge map holds keys alone).
using EdgeMap = PositionMap<IndexPair, EdgeAttrs, IndexPairHash>;
static_assert(sizeof(GraphEdgeMap::Entry) == sizeof(IndexPair));
using Model = std::vector<std::pair<IndexPair, std::int64_t>>;
constexpr NodeIndex kGone = static_cast<NodeIndex>(-1);

// The map holds exactly the model's entries, in its order, each found at its
// position; keys of the model's index range that it lacks are not found.
void expect_matches(const EdgeMap& map, const Model& model, NodeIndex range) {
  ASSERT_EQ(map.size(), model.size());
  ASSERT_EQ(map.empty(), model.empty());
  for (std::size_t i = 0; i < model.size(); ++i) {
    const auto& [key, value] = map.values_container()[i];
    ASSERT_EQ(key, model[i].first) << "entry " << i;
    ASSERT_EQ(tag_of(value), model[i].second) << "entry " << i;
    auto it = map.find(key);
    ASSERT_NE(it, map.end());
    ASSERT_EQ(it - map.begin(), static_cast<std::ptrdiff_t>(i));
  }
  for (NodeIndex a = 0; a < range; ++a) {
    for (NodeIndex b = a; b < range; ++b) {
      const bool held = std::any_of(model.begin(), model.end(),
                                    [&](const auto& e) { return e.first == IndexPair{a, b}; });
      ASSERT_EQ(map.contains({a, b}), held) << a << "," << b;
      ASSERT_EQ(map.count({a, b}), held ? 1u : 0u);
    }
  }
}

// Random insertions, erasures, pops, renumberings and clears over a small
// index range (many present keys met again, long probe runs in small tables).
TEST(PositionMapModel, RandomOperationsMatchAModel) {
  constexpr NodeIndex kRange = 24;
  for (std::uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    EdgeMap map;
    Model model;
    std::int64_t next_tag = 0;
    auto random_key = [&] {
      NodeIndex a = rng() % kRange, b = rng() % kRange;
      return a <= b ? IndexPair{a, b} : IndexPair{b, a};
    };
    auto model_find = [&](IndexPair k) {
      return std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == k; });
    };
    for (int step = 0; step < 600; ++step) {
      const unsigned op = rng() % 20;
      if (op < 10) {  // insertion, with or without a value
        const IndexPair k = random_key();
        const bool held = model_find(k) != model.end();
        const std::int64_t tag = next_tag++;
        auto [it, inserted] = op < 5 ? map.try_emplace(k) : map.insert({k, tagged(tag)});
        ASSERT_EQ(inserted, !held);
        ASSERT_EQ(it->first, k);
        if (inserted) {
          if (op < 5) it.value() = tagged(tag);
          model.emplace_back(k, tag);
        }
      } else if (op < 14 && !model.empty()) {  // erasure, the last entry filling the hole
        const std::size_t at = rng() % model.size();
        map.unordered_erase(map.nth(at));
        model[at] = model.back();
        model.pop_back();
      } else if (op < 16 && !model.empty()) {
        map.pop_back();
        model.pop_back();
      } else if (op < 19) {  // renumbering: some indices go, the rest close up
        std::vector<NodeIndex> to(kRange);
        NodeIndex next = 0;
        for (NodeIndex& t : to) t = rng() % 6 == 0 ? kGone : next++;
        std::vector<std::size_t> seen;
        map.compact([&](IndexPair& k, std::size_t i) {
          seen.push_back(i);
          if (to[k.first] == kGone || to[k.second] == kGone) return false;
          k = {to[k.first], to[k.second]};
          return true;
        });
        ASSERT_EQ(seen.size(), model.size());
        for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i);
        Model kept;
        for (const auto& [k, tag] : model) {
          if (to[k.first] == kGone || to[k.second] == kGone) continue;
          kept.push_back({{to[k.first], to[k.second]}, tag});
        }
        model = std::move(kept);
      } else if (rng() % 4 == 0) {
        map.clear();
        model.clear();
      } else {
        map.reserve(model.size() + rng() % 64);
      }
      expect_matches(map, model, kRange);
    }
  }
}

// Growth across many table sizes, a renumbering that leaves the table far too
// large (it shrinks) and growth again from there.
TEST(PositionMapModel, GrowsShrinksAndGrowsAgain) {
  EdgeMap map;
  Model model;
  for (NodeIndex i = 0; i < 5000; ++i) {
    const IndexPair k{i / 70, i};
    ASSERT_TRUE(map.insert({k, tagged(i)}).second);
    model.emplace_back(k, i);
  }
  expect_matches(map, model, 8);
  // Keep every 100th entry, renumbered to (i, i + 1).
  map.compact([](IndexPair& k, std::size_t i) {
    if (i % 100 != 0) return false;
    k = {static_cast<NodeIndex>(i), static_cast<NodeIndex>(i + 1)};
    return true;
  });
  Model kept;
  for (std::size_t i = 0; i < model.size(); i += 100)
    kept.push_back({{static_cast<NodeIndex>(i), static_cast<NodeIndex>(i + 1)}, model[i].second});
  expect_matches(map, kept, 8);
  // Fifty of five thousand kept: both vectors were given back.
  EXPECT_EQ(map.values_container().capacity(), kept.size());
  EXPECT_LE(map.slot_count(), 2 * 72u);
  for (NodeIndex i = 0; i < 3000; ++i) {
    const IndexPair k{7000 + i, 7000 + i};
    ASSERT_TRUE(map.try_emplace(k).second);
    kept.emplace_back(k, -1);
  }
  expect_matches(map, kept, 8);
}

// A table reserved for a batch is sized to it: a multiple of 8 slots, at
// most three quarters full once the batch is in, and no larger than that
// needs; filling it takes no growth. Past the reservation it doubles, or
// grows by half (to a multiple of 8) once the grown table is large enough to
// be mapped.
TEST(PositionMapModel, ReservedTableFitsTheBatch) {
  for (std::size_t n : {1u, 6u, 7u, 100u, 769u, 1000u, 98305u, 100000u}) {
    SCOPED_TRACE(n);
    EdgeMap map;
    map.reserve(n);
    const std::size_t slots = map.slot_count();
    EXPECT_EQ(slots % 8, 0u);
    EXPECT_GE(slots - slots / 4, n);
    EXPECT_LT(slots - 8 - (slots - 8) / 4, std::max<std::size_t>(n, 7));
    Model model;
    for (NodeIndex i = 0; i < n; ++i) {
      const IndexPair k{i / 3, i};
      ASSERT_TRUE(map.insert({k, tagged(i)}).second);
      model.emplace_back(k, i);
    }
    EXPECT_EQ(map.slot_count(), slots);
    for (NodeIndex i = 0; i < n; ++i) ASSERT_EQ(map.find(model[i].first) - map.begin(), i);
    // Erasures in a full table of any size: the runs wrap around its end.
    for (NodeIndex i = 0; i < n; i += 2) {
      map.unordered_erase(map.find(model[i].first));
      ASSERT_FALSE(map.contains(model[i].first));
    }
    for (NodeIndex i = 1; i < n; i += 2) ASSERT_TRUE(map.contains(model[i].first)) << i;
    while (map.size() < slots - slots / 4) map.try_emplace(IndexPair{kGone - 1, static_cast<NodeIndex>(map.size())});
    EXPECT_EQ(map.slot_count(), slots);
    map.try_emplace(IndexPair{kGone - 2, 0});
    const std::size_t half = (slots + slots / 2 + 7) / 8 * 8;
    constexpr std::size_t kSlotBytes = 4;  // a position and hash bits in one word
    const bool by_half = can_map_blocks() && worth_mapping(half * kSlotBytes);
    EXPECT_EQ(map.slot_count(), by_half ? half : 2 * slots);
  }
}

// Hashes that agree in every bit a slot keeps: keys of one class (first % 4)
// share their first slot and the hash bits beside their position, so only
// the entries tell them apart. Long runs through growth, erasures of each
// kind (the backward shift asks for the hashes of the entries it moves) and
// a renumbering.
struct ClassHash {
  std::size_t operator()(const IndexPair& k) const noexcept {
    const std::uint64_t c = k.first % 4;
    return static_cast<std::size_t>(c * 0x9E37'79B9'7F4A'7C15ULL);
  }
};

TEST(PositionMapModel, KeysOfOneHashAreToldApartByTheirEntries) {
  using ClassMap = PositionMap<IndexPair, EdgeAttrs, ClassHash>;
  ClassMap map;
  Model model;
  std::mt19937_64 rng(5);
  auto check = [&] {
    ASSERT_EQ(map.size(), model.size());
    for (std::size_t i = 0; i < model.size(); ++i) {
      ASSERT_EQ(map.values_container()[i].first, model[i].first) << i;
      ASSERT_EQ(tag_of(map.values_container()[i].second), model[i].second) << i;
      ASSERT_EQ(map.find(model[i].first) - map.begin(), static_cast<std::ptrdiff_t>(i)) << i;
    }
    for (NodeIndex a = 0; a < 8; ++a) ASSERT_FALSE(map.contains(IndexPair{a, kGone})) << a;
  };
  std::int64_t next = 0;
  for (int round = 0; round < 4; ++round) {
    for (int k = 0; k < 300; ++k) {
      const IndexPair key{static_cast<NodeIndex>(rng() % 8), static_cast<NodeIndex>(next)};
      ASSERT_TRUE(map.insert({key, tagged(next)}).second);
      ASSERT_FALSE(map.try_emplace(key, tagged(-2)).second);
      model.emplace_back(key, next++);
    }
    check();
    for (int k = 0; k < 60 && !model.empty(); ++k) {
      const std::size_t pos = rng() % model.size();
      switch (k % 3) {
        case 0:
          map.erase(map.nth(pos));
          model.erase(model.begin() + static_cast<std::ptrdiff_t>(pos));
          break;
        case 1:
          map.unordered_erase(map.nth(pos));
          model[pos] = model.back();
          model.pop_back();
          break;
        default:
          map.pop_back();
          model.pop_back();
      }
    }
    check();
  }
  // Every other entry dropped, the rest renumbered in place.
  std::size_t i = 0;
  map.compact([&](IndexPair& key, std::size_t) {
    if (i++ % 2 != 0) return false;
    key.second += 1'000'000;
    return true;
  });
  Model kept;
  for (std::size_t j = 0; j < model.size(); j += 2)
    kept.emplace_back(IndexPair{model[j].first.first, model[j].first.second + 1'000'000}, model[j].second);
  model = kept;
  check();
}

TEST(PositionMapModel, CopiesAndMoves) {
  EdgeMap a;
  for (NodeIndex i = 0; i < 40; ++i) a.insert({{i, i + 1}, tagged(i)});
  EdgeMap b = a;
  b.unordered_erase(b.find({0, 1}));
  EXPECT_EQ(a.size(), 40u);
  EXPECT_TRUE(a.contains({0, 1}));
  EXPECT_FALSE(b.contains({0, 1}));
  EXPECT_EQ(tag_of(b.values_container()[0].second), 39);  // the last entry moved in

  EdgeMap c = std::move(a);
  EXPECT_EQ(c.size(), 40u);
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): a moved-from map is empty
  EXPECT_FALSE(a.contains({0, 1}));
  EXPECT_EQ(a.find({0, 1}), a.end());
  EXPECT_TRUE(a.try_emplace({3, 4}).second);
  EXPECT_TRUE(a.contains({3, 4}));
  EdgeMap d;
  d = std::move(a);
  EXPECT_TRUE(d.contains({3, 4}));
  EXPECT_FALSE(a.contains({3, 4}));  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(a.insert({{3, 4}, tagged(1)}).second);
  EXPECT_EQ(a.size(), 1u);

  // Reading through const iterators, writing through it.value().
  const EdgeMap& view = c;
  EdgeMap::const_iterator found = view.find({5, 6});
  ASSERT_NE(found, view.end());
  EXPECT_EQ(tag_of(found->second), 5);
  c.nth(5).value() = tagged(500);
  EXPECT_EQ(tag_of(view.nth(5)->second), 500);
  std::int64_t sum = 0;
  for (const auto& [key, value] : view) sum += tag_of(value);
  EXPECT_EQ(sum, 39 * 40 / 2 - 5 + 500);
}

// Keys-only maps large enough that their tables grown entry by entry are
// mappings of their own and their outgrown blocks go back to the system:
// growth entry by entry (the old table released, the entries filed anew from
// their hashes, the old entry vector emptied and handed back), erasures,
// renumberings that shrink the table, clears and copies, against a model by
// key.
TEST(PositionMapModel, LargeKeyMapsMatchAModel) {
  for (std::uint64_t seed : {21u, 22u, 23u}) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    GraphEdgeMap map;
    std::vector<IndexPair> model;
    std::map<IndexPair, std::size_t> at;
    NodeIndex range = 3000;
    auto check = [&](const GraphEdgeMap& m) {
      ASSERT_EQ(m.size(), model.size());
      for (std::size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(m.values_container()[i].first, model[i]) << i;
        ASSERT_EQ(m.find(model[i]) - m.begin(), static_cast<std::ptrdiff_t>(i)) << i;
      }
      for (int probe = 0; probe < 2000; ++probe) {
        const NodeIndex a = rng() % range, b = rng() % range;
        const IndexPair k = a <= b ? IndexPair{a, b} : IndexPair{b, a};
        ASSERT_EQ(m.contains(k), at.count(k) != 0);
      }
    };
    for (int round = 0; round < 6; ++round) {
      // Growth: thousands of insertions, a few of keys already held.
      const std::size_t adds = 6000 + rng() % 9000;
      for (std::size_t i = 0; i < adds; ++i) {
        const NodeIndex a = rng() % range, b = rng() % range;
        const IndexPair k = a <= b ? IndexPair{a, b} : IndexPair{b, a};
        const bool inserted = map.try_emplace(k).second;
        ASSERT_EQ(inserted, at.count(k) == 0);
        if (inserted) {
          at[k] = model.size();
          model.push_back(k);
        }
      }
      check(map);
      // Erasures: the last entry fills the hole.
      for (std::size_t i = 0; i < adds / 3 && !model.empty(); ++i) {
        const std::size_t pos = rng() % model.size();
        map.unordered_erase(map.nth(pos));
        at.erase(model[pos]);
        if (pos + 1 != model.size()) {
          model[pos] = model.back();
          at[model[pos]] = pos;
        }
        model.pop_back();
      }
      check(map);
      const GraphEdgeMap copy = map;
      check(copy);
      if (round % 2 == 1) {
        // Most indices go: the table is left far too large and shrinks.
        std::vector<NodeIndex> to(range, kGone);
        NodeIndex next = 0;
        for (NodeIndex& t : to)
          if (rng() % 8 == 0) t = next++;
        map.compact([&](IndexPair& k, std::size_t) {
          if (to[k.first] == kGone || to[k.second] == kGone) return false;
          k = {to[k.first], to[k.second]};
          return true;
        });
        std::vector<IndexPair> kept;
        for (const IndexPair& k : model)
          if (to[k.first] != kGone && to[k.second] != kGone) kept.push_back({to[k.first], to[k.second]});
        model = std::move(kept);
        at.clear();
        for (std::size_t i = 0; i < model.size(); ++i) at[model[i]] = i;
        range = std::max<NodeIndex>(next, 2);
        check(map);
        range = 3000;
      } else if (round == 4) {
        map.clear();
        model.clear();
        at.clear();
        check(map);
      }
    }
  }
}

// A failed allocation at any point of an insertion that grows the table or
// the entries (each reached at some insertion past n) leaves the map's
// entries as they were, all found where they lie; so does a failed copy for
// its source, and a renumbering that cannot have its fitted table keeps the
// room it has. (Failures are planted through operator new: the entry vectors
// and the heap-sized tables; a mapping that cannot be had throws at the same
// point, before the table changes.)
TEST(PositionMapModel, FailedGrowthLeavesTheMapAsItWas) {
  for (std::size_t n : {6u, 700u, 4096u, 12000u}) {
    SCOPED_TRACE(n);
    GraphEdgeMap map;
    auto grows = [&] {
      const std::size_t slots = map.slot_count();
      return map.size() + 1 > slots - slots / 4 || map.size() == map.values_container().capacity();
    };
    for (NodeIndex i = 0; i < n || !grows(); ++i) map.try_emplace(IndexPair{i / 5, i});
    n = map.size();
    auto expect_whole = [&](const GraphEdgeMap& m, std::size_t size) {
      ASSERT_EQ(m.size(), size);
      for (std::size_t i = 0; i < size; ++i) {
        const IndexPair k{static_cast<NodeIndex>(i / 5), static_cast<NodeIndex>(i)};
        ASSERT_EQ(m.values_container()[i].first, k);
        ASSERT_EQ(m.find(k) - m.begin(), static_cast<std::ptrdiff_t>(i));
      }
    };
    const IndexPair k{kGone - 1, 0};
    bool completed = false;
    std::size_t failures = 0;
    for (std::int64_t fail_at = 0; !completed; ++fail_at) {
      GraphEdgeMap m = map;
      if (!throws_failing_at(fail_at, [&] { m.try_emplace(k); }, completed)) break;
      ++failures;
      expect_whole(m, n);  // (its table may have grown already)
      ASSERT_FALSE(m.contains(k));
      ASSERT_TRUE(m.try_emplace(k).second);  // and it can go on
      ASSERT_EQ(m.find(k) - m.begin(), static_cast<std::ptrdiff_t>(n));
    }
    EXPECT_GT(failures, 0u);
    for (std::int64_t fail_at = 0; fail_at < 3; ++fail_at) {
      bool done = false;
      (void)throws_failing_at(fail_at, [&] { const GraphEdgeMap copy = map; }, done);
      expect_whole(map, n);
    }
    for (std::int64_t fail_at = 0; fail_at < 3; ++fail_at) {
      GraphEdgeMap m = map;
      bool done = false;
      const bool threw = throws_failing_at(fail_at, [&] { m.compact([](IndexPair&, std::size_t i) { return i < 2; }); }, done);
      ASSERT_FALSE(threw);
      expect_whole(m, std::min<std::size_t>(n, 2));
    }
  }
}

// Discarding a stretch that need not lie on page boundaries clears only the
// whole pages within it: every byte outside them, before, after and at the
// stretch's own ragged ends, keeps its value.
TEST(HandBack, DiscardedStretchesClearOnlyTheirWholePages) {
  if (!can_map_blocks()) GTEST_SKIP();
  const std::size_t page = page_size();
  ASSERT_GE(page, 4096u);
  ASSERT_EQ(page & (page - 1), 0u);
  const std::size_t bytes = 4 * page;
  struct Case {
    std::size_t from, size, cleared_from, cleared_to;
  };
  const Case cases[] = {
      {0, bytes, 0, bytes},                       // whole block
      {1, page, 0, 0},                            // no whole page within
      {page, page - 1, 0, 0},                     // ends one byte short
      {page / 2, 2 * page, page, 2 * page},       // ragged at both ends
      {page - 1, 2 * page + 2, page, 3 * page},   // one byte over each side
      {3 * page, page, 3 * page, 4 * page},       // the last page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + "+" + std::to_string(c.size));
    auto* block = static_cast<unsigned char*>(map_block(bytes));
    std::memset(block, 0xab, bytes);
    discard_pages(block + c.from, c.size);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
      const bool cleared = i >= c.cleared_from && i < c.cleared_to;
      wrong += block[i] != (cleared ? 0 : 0xab);
    }
    unmap_block(block, bytes);
    EXPECT_EQ(wrong, 0u);
  }
}

// A mapping advised to take huge pages (sizes off and on the 2 MiB pages)
// still grows whole: the advice covers it all, so no part of it is split off
// for remap_block to refuse, and its bytes come along.
TEST(HandBack, AdvisedMappingsStillGrow) {
  if (!can_map_blocks()) GTEST_SKIP();
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  for (const std::size_t bytes : {page_size(), 3 * kHuge + 12345, 4 * kHuge}) {
    SCOPED_TRACE(bytes);
    auto* block = static_cast<unsigned char*>(map_block(bytes));
    advise_huge_block(block, bytes);
    for (std::size_t i = 0; i < bytes; i += 4093) block[i] = static_cast<unsigned char>(i % 251 + 1);
    auto* grown = static_cast<unsigned char*>(remap_block(block, bytes, 3 * bytes));
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < bytes; i += 4093) wrong += grown[i] != i % 251 + 1;
    wrong += grown[3 * bytes - 1] != 0;
    unmap_block(grown, 3 * bytes);
    EXPECT_EQ(wrong, 0u);
  }
}

// A full vector made room for: small ones grow in place of the heap, large
// ones (their old buffer emptied and handed back) alike keep their elements
// in order and at least double; a failed growth leaves the vector as it was.
TEST(HandBack, GrowthKeepsTheElementsOrLeavesThemAsTheyWere) {
  using Items = std::vector<std::pair<std::uint64_t, std::string>>;
  for (std::size_t n : {0u, 100u, 9000u, 40000u}) {
    SCOPED_TRACE(n);
    Items v;
    v.reserve(n);
    for (std::size_t i = 0; i < n; ++i) v.emplace_back(i, (i % 3 == 0 ? std::string(40, 'x') : "") + std::to_string(i));
    const Items want = v;
    Items w = want;
    bool completed = false;
    ASSERT_TRUE(throws_failing_at(0, [&] { grow_handing_back(w, n + 1); }, completed));
    EXPECT_EQ(w, want);
    EXPECT_EQ(w.capacity(), n);
    grow_handing_back(v, n + 1);
    EXPECT_EQ(v, want);
    EXPECT_GE(v.capacity(), std::max<std::size_t>(2 * n, 1));
    const std::size_t room = v.capacity();
    grow_handing_back(v, room);  // fits: nothing moves
    EXPECT_EQ(v.capacity(), room);
  }
}

// Name keys: lookups by any text form, erasure that keeps the order (every
// later entry found at its new place), and a compaction that keeps the
// values with their names.
TEST(PositionMapModel, NameKeys) {
  GraphNodeMap map;
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    names.push_back(i % 3 == 0 ? "node with a long heap-held name " + std::to_string(i) : std::to_string(i));
    ASSERT_TRUE(map.try_emplace(names.back(), attrs({{"i", i}})).second);
  }
  EXPECT_FALSE(map.try_emplace(std::string_view(names[7])).second);
  EXPECT_TRUE(map.contains("43"));
  EXPECT_TRUE(map.contains(std::string_view(names[3])));
  EXPECT_FALSE(map.contains("300"));
  auto check = [&] {
    ASSERT_EQ(map.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      ASSERT_EQ(map.values_container()[i].first, names[i]);
      ASSERT_EQ(map.find(names[i]) - map.begin(), static_cast<std::ptrdiff_t>(i)) << names[i];
    }
  };
  map.erase(map.find("5"));
  names.erase(names.begin() + 5);
  map.erase(map.nth(0));
  names.erase(names.begin());
  map.erase(map.nth(map.size() - 1));
  names.pop_back();
  check();
  map.compact([](const std::string& name, std::size_t) { return name.size() % 2 == 0; });
  std::erase_if(names, [](const std::string& name) { return name.size() % 2 != 0; });
  check();
  for (const auto& [name, values] : map) {
    const std::int64_t* i = values.find("i")->second.if_int();
    ASSERT_NE(i, nullptr);
    const std::string want = *i % 3 == 0 ? "node with a long heap-held name " + std::to_string(*i) : std::to_string(*i);
    EXPECT_EQ(name, want);
  }
}

}  // namespace
}  // namespace vko_classes::testing
