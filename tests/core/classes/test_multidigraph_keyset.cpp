// Edge key sets of the directed multigraph rows: inline, spilled and indexed
// forms behave as one insertion-ordered set, through copies and moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "classes/digraph/multidigraph_keyset.hpp"

namespace {

using vko_classes::digraph::EdgeKeySet;
using Keys = std::vector<std::uint64_t>;

Keys contents(const EdgeKeySet& s) { return Keys(s.begin(), s.end()); }

// Random inserts and erases checked against a plain vector after each step,
// for sets that stay inline, spill to the heap and grow an index.
TEST(MultiDiGraphKeySet, MatchesOrderedVector) {
  for (int span : {2, 3, 8, 40, 200}) {
    SCOPED_TRACE(span);
    std::mt19937 rng(static_cast<unsigned>(span));
    EdgeKeySet set;
    Keys oracle;
    for (int step = 0; step < 600; ++step) {
      const std::uint64_t k = rng() % static_cast<unsigned>(span);
      const bool held = std::find(oracle.begin(), oracle.end(), k) != oracle.end();
      if (rng() % 3 == 0) {
        ASSERT_EQ(set.erase(k), held);
        if (held) oracle.erase(std::find(oracle.begin(), oracle.end(), k));
      } else {
        ASSERT_EQ(set.insert(k), !held);
        if (!held) oracle.push_back(k);
      }
      ASSERT_EQ(contents(set), oracle);
      ASSERT_EQ(set.size(), oracle.size());
      for (std::uint64_t probe = 0; probe < static_cast<std::uint64_t>(span); ++probe) {
        ASSERT_EQ(set.contains(probe),
                  std::find(oracle.begin(), oracle.end(), probe) != oracle.end());
      }
    }
  }
}

TEST(MultiDiGraphKeySet, CopiesAndMovesAreIndependent) {
  for (std::uint64_t n : {0u, 1u, 2u, 3u, 17u, 40u}) {
    SCOPED_TRACE(n);
    EdgeKeySet source;
    Keys expected;
    for (std::uint64_t k = 0; k < n; ++k) {
      source.insert(k * 3);
      expected.push_back(k * 3);
    }
    EdgeKeySet copy(source);
    copy.insert(999);
    EXPECT_EQ(contents(source), expected);
    EXPECT_FALSE(source.contains(999));

    EdgeKeySet assigned;
    assigned.insert(7);
    assigned = copy;
    EXPECT_TRUE(assigned.contains(999));
    EXPECT_FALSE(assigned.contains(7));

    EdgeKeySet moved(std::move(copy));
    EXPECT_TRUE(moved.contains(999));
    EXPECT_EQ(moved.size(), n + 1);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
    copy.insert(5);
    EXPECT_EQ(contents(copy), Keys{5});

    EdgeKeySet target;
    for (std::uint64_t k = 100; k < 105; ++k) target.insert(k);
    target = std::move(moved);
    EXPECT_EQ(target.size(), n + 1);
    EXPECT_TRUE(target.contains(999));
    EXPECT_FALSE(target.contains(100));
    if (n > 0) {
      EXPECT_TRUE(target.erase(0));
      EXPECT_FALSE(target.contains(0));
    }
  }
}

// Sets that spilled past the inline keys (and past the index) and were
// erased back down copy their remaining keys, still on the heap.
TEST(MultiDiGraphKeySet, CopiesOfShrunkenSets) {
  for (std::uint64_t grown : {3u, 20u}) {
    SCOPED_TRACE(grown);
    EdgeKeySet source;
    for (std::uint64_t k = 0; k < grown; ++k) source.insert(k);
    for (std::uint64_t k = 1; k < grown; ++k) source.erase(k);
    const EdgeKeySet copy(source);
    EXPECT_EQ(contents(copy), Keys{0});
    EXPECT_TRUE(copy.contains(0));
    EXPECT_FALSE(copy.contains(1));
  }
}

}  // namespace
