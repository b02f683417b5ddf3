// The shared pieces of the seeded models: the CPython set-pop order (slots
// worked by hand from CPython's probe sequence), the pair set and the ring
// lattice.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "generators/seeded.hpp"

namespace {

namespace pop = vko_generators::cpython_set_pop_order;

struct PopCase {
  std::vector<std::uint64_t> added;
  std::vector<std::uint64_t> popped;
};

TEST(CpythonSetPopOrder, MatchesTheSlotsOfASetTable) {
  const std::vector<PopCase> cases = {
      {{}, {}},
      {{9, 2}, {9, 2}},           // slots 1 and 2 of 8
      {{17, 1, 9}, {17, 1, 9}},   // 1 and 9 collide at 1, jump to 6 and 7
      {{3, 1, 2}, {1, 2, 3}},
      {{40, 8, 0, 33, 1}, {0, 1, 33, 40, 8}},  // the fifth key grows the table to 32 slots
      {{5, 5, 13}, {13, 5}},      // a repeated key changes nothing; 13 jumps to slot 2
  };
  for (const auto& c : cases) EXPECT_EQ(pop::pop_order(c.added), c.popped);
  // One scratch through all of them, twice, the larger tables of a call left
  // behind for the next (a model pops a set at every step with one scratch).
  pop::Scratch scratch;
  std::vector<std::uint64_t> order = {7, 7, 7};
  std::vector<std::uint64_t> many;
  for (std::uint64_t key = 0; key < 300; ++key) many.push_back(key * 37 % 1000);
  for (int round = 0; round < 2; ++round) {
    pop::pop_order(many, scratch, order);
    EXPECT_EQ(order, pop::pop_order(many));
    for (const auto& c : cases) {
      pop::pop_order(c.added, scratch, order);
      EXPECT_EQ(order, c.popped);
    }
  }
}

TEST(CpythonSetPopOrder, FindSlotProbesLinearlyOnlyWhereNineSlotsFit) {
  std::vector<std::uint64_t> slots(32, pop::kEmptySlot);
  slots[8] = 40;
  EXPECT_EQ(pop::find_slot(slots, 32, 31, 8), (std::pair<std::size_t, bool>{9, false}));  // linear probe past 40
  EXPECT_EQ(pop::find_slot(slots, 32, 31, 40), (std::pair<std::size_t, bool>{8, true}));
  std::vector<std::uint64_t> small(8, pop::kEmptySlot);
  small[1] = 17;
  EXPECT_EQ(pop::find_slot(small, 8, 7, 1), (std::pair<std::size_t, bool>{6, false}));  // no probe fits: jump
}

TEST(PairSet, UnorderedAndOrderedPairsThroughGrowthAndErasure) {
  vko_generators::PairSet undirected(20000, false, 1);
  vko_generators::PairSet directed(20000, true, 1);
  for (std::uint32_t u = 0; u < 3000; ++u) {
    EXPECT_TRUE(undirected.insert(u, 19999 - u));
    EXPECT_TRUE(directed.insert(u, 19999 - u));
  }
  EXPECT_FALSE(undirected.insert(19999, 0));
  EXPECT_TRUE(directed.insert(19999, 0));
  EXPECT_TRUE(undirected.contains(19000, 999));
  EXPECT_FALSE(directed.contains(19000, 999) && directed.contains(999, 19000));
  for (std::uint32_t u = 0; u < 3000; u += 2) undirected.erase(19999 - u, u);
  EXPECT_FALSE(undirected.contains(0, 19999));
  EXPECT_TRUE(undirected.contains(1, 19998));
  EXPECT_TRUE(undirected.insert(0, 19999));  // a tombstone takes the pair again
}

TEST(RingLattice, OffsetMajorPairs) {
  using P = vko_classes::IndexPair;
  EXPECT_EQ(vko_generators::ring_lattice_edges(4, 2),
            (std::vector<P>{{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {1, 3}, {2, 0}, {3, 1}}));
  EXPECT_TRUE(vko_generators::ring_lattice_edges(0, 3).empty());
  EXPECT_TRUE(vko_generators::ring_lattice_edges(5, 0).empty());
}

}  // namespace
