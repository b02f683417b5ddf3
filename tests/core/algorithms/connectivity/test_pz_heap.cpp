// The phase heap of the Stoer-Wagner record: pops by key, then insertion
// counter; a node keeps its least key, a lower one leaves the older entry
// stale; nothing current left gives none rather than a read past the end.
#include <gtest/gtest.h>

#include "algorithms/connectivity/stoer_wagner.hpp"

namespace vko_algorithms::connectivity::stoer_wagner_pz {
namespace {

TEST(PzHeap, TiesGoToTheEarlierInsert) {
  PzHeap h(4);
  h.insert(3, -1.0);
  h.insert(1, -1.0);
  h.insert(2, -2.0);
  EXPECT_EQ(h.pop_min(), 2u);
  EXPECT_EQ(h.pop_min(), 3u);  // same key as 1, inserted first
  EXPECT_EQ(h.pop_min(), 1u);
  EXPECT_EQ(h.pop_min(), std::nullopt);
  EXPECT_EQ(h.peek_min(), std::nullopt);
}

TEST(PzHeap, LowerKeysReplaceHigherOnesAreIgnored) {
  PzHeap h(3);
  h.insert(0, -1.0);
  h.insert(1, -1.5);
  h.insert(0, -3.0);  // the entry at -1.0 goes stale
  h.insert(1, 5.0);   // not lower: nothing happens
  EXPECT_EQ(h.key_of(1), -1.5);
  ASSERT_TRUE(h.peek_min());
  EXPECT_EQ(*h.peek_min(), std::make_pair(NodeId{0}, -3.0));
  EXPECT_EQ(h.pop_min(), 0u);
  EXPECT_EQ(h.key_of(0), std::nullopt);
  EXPECT_EQ(h.pop_min(), 1u);
  EXPECT_EQ(h.pop_min(), std::nullopt);  // only the stale entry of 0 was left
}

TEST(PzHeap, ClearStartsTheCounterAgain) {
  PzHeap h(2);
  h.insert(1, 0.0);
  h.clear();
  EXPECT_EQ(h.key_of(1), std::nullopt);
  h.insert(0, 0.0);
  h.insert(1, 0.0);
  EXPECT_EQ(h.pop_min(), 0u);
}

}  // namespace
}  // namespace vko_algorithms::connectivity::stoer_wagner_pz
