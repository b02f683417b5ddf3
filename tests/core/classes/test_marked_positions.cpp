// Marked places of an insertion-ordered map (the short list, then the
// Fenwick tree), against a plain vector of flags.
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/pending_close_up.hpp"

namespace {

using vko_classes::kShiftedMarks;
using vko_classes::MarkedPositions;

// The map as the owner sees it: one flag per entry, in order.
struct Model {
  std::vector<bool> marked;
  std::size_t count() const {
    std::size_t n = 0;
    for (bool m : marked) n += m;
    return n;
  }
};

void rebuild_from(MarkedPositions& places, const Model& model) {
  places.rebuild(model.marked.size(), [&](std::size_t i) { return bool(model.marked[i]); });
}

// Every read of a place below the map's size agrees with the flags.
void expect_reads(const MarkedPositions& places, const Model& model, const std::string& where) {
  std::size_t before = 0;
  std::size_t unmarked = 0;
  for (std::size_t p = 0; p <= model.marked.size(); ++p) {
    ASSERT_EQ(places.marked_before(p), before) << where << " place " << p;
    if (p == model.marked.size()) break;
    if (model.marked[p]) {
      ++before;
    } else {
      ASSERT_EQ(places.nth_unmarked(unmarked), p) << where << " unmarked " << unmarked;
      ++unmarked;
    }
  }
}

// Random marks and appends as the owner makes them (a rebuild only where
// covers / covers_new_mark ask for one), up to `marks` marks, then appends
// past them; reads checked after every step.
void run(std::size_t marks, unsigned seed) {
  std::mt19937 rng(seed);
  Model model;
  model.marked.assign(marks + 8 + rng() % 40, false);
  MarkedPositions places;
  // As the owner does: coverage asked for the map's new size, and a rebuild
  // for that same size (one for the old size may leave the new place out).
  const auto append = [&] {
    model.marked.push_back(false);
    if (!places.covers(model.marked.size())) rebuild_from(places, model);
  };
  std::size_t done = 0;
  int step = 0;
  while (done < marks) {
    const std::string where = "marks " + std::to_string(marks) + " seed " + std::to_string(seed) + " step " +
                              std::to_string(step++);
    if (rng() % 3 == 0) {
      append();
    } else {
      std::size_t at = rng() % model.marked.size();
      while (model.marked[at]) at = (at + 1) % model.marked.size();
      if (!places.covers_new_mark(model.marked.size())) rebuild_from(places, model);
      places.mark(at);
      model.marked[at] = true;
      ++done;
    }
    expect_reads(places, model, where);
  }
  ASSERT_EQ(model.count(), marks);
  for (int i = 0; i < 40; ++i) {
    append();
    expect_reads(places, model, "marks " + std::to_string(marks) + " append " + std::to_string(i));
  }
  // Closed up: the owner starts over without marks.
  places.clear();
  model.marked.assign(model.marked.size() - marks, false);
  expect_reads(places, model, "cleared");
}

TEST(MarkedPositions, AgreesWithFlagsThroughMarksAndAppends) {
  for (std::size_t marks : {0, 1, 4, 5, 16, 32, 64, 65, 150})
    for (unsigned seed : {1u, 2u, 3u}) run(marks, seed);
}

// A full list still answers reads of any place: appends after the last
// listed mark rebuild nothing; only the next mark needs the tree.
TEST(MarkedPositions, FullListCoversAppends) {
  MarkedPositions places;
  for (std::size_t at : {3, 9, 1, 6}) places.mark(at);
  ASSERT_EQ(kShiftedMarks, 4u);
  EXPECT_TRUE(places.covers(1u << 20));
  EXPECT_FALSE(places.covers_new_mark(10));
  EXPECT_EQ(places.marked_before(1000), 4u);
  EXPECT_EQ(places.nth_unmarked(0), 0u);
  EXPECT_EQ(places.nth_unmarked(1), 2u);
  EXPECT_EQ(places.nth_unmarked(996), 1000u);
  // A tree spans a power of two places from 16 on.
  places.rebuild(20, [](std::size_t i) { return i == 3 || i == 9 || i == 1 || i == 6; });
  EXPECT_TRUE(places.covers(32));
  EXPECT_FALSE(places.covers(33));
  EXPECT_TRUE(places.covers_new_mark(32));
}

}  // namespace
