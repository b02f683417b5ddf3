// The marked-entry scan of the powerlaw model's triangle steps: both the
// wide (where the processor has it) and the narrow scan against a plain
// reading of every entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "generators/marked_scan.hpp"

namespace {

using vko_generators::marked_positions;
using vko_generators::NodeMarks;

// Rows of every length around the runs' ends, with marks at run edges, among
// many entries, and entries that pass both filters without being marked
// (x + 32768 shares both filter bits of x).
TEST(MarkedScan, PositionsOfMarkedEntries) {
  struct Case {
    std::size_t nodes, marks, length;
    unsigned seed;
  };
  const std::vector<Case> cases = {
      {20000, 0, 100, 1}, {20000, 1, 31, 2},   {20000, 3, 32, 3},    {20000, 5, 33, 4},
      {20000, 50, 64, 5}, {20000, 50, 1000, 6}, {300, 250, 517, 7},  {65536, 40, 4099, 8},
      {65536, 1, 0, 9},   {20000, 200, 96, 10}, {1000, 1000, 77, 11}, {65536, 60, 70000, 12},
  };
  const bool wide = vko_generators::wide_marked_scan_available();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nodes << " nodes, " << c.marks << " marks, " << c.length << " entries");
    std::mt19937 rng(c.seed);
    std::uniform_int_distribution<std::uint32_t> node(0, static_cast<std::uint32_t>(c.nodes - 1));
    NodeMarks marks(c.nodes);
    std::vector<std::uint16_t> marked;
    for (std::size_t i = 0; i < c.marks; ++i) {
      const auto x = static_cast<std::uint16_t>(node(rng));
      if (!marks.has(x)) {
        marks.add(x);
        marked.push_back(x);
      }
    }
    marks.update_filters(marked);
    std::vector<std::uint16_t> row(c.length);
    for (std::size_t i = 0; i < c.length; ++i) {
      const unsigned kind = rng() % 8;
      if (kind == 0 && !marked.empty()) {
        row[i] = marked[rng() % marked.size()];
      } else if (kind == 1 && !marked.empty() && c.nodes > 32768) {
        const std::uint16_t x = marked[rng() % marked.size()];
        row[i] = static_cast<std::uint16_t>(x < 32768 ? x + 32768 : x - 32768);
      } else {
        row[i] = static_cast<std::uint16_t>(node(rng));
      }
    }
    // Marks at the first and last entries of the runs of 32.
    for (std::size_t i = 31; i < c.length && !marked.empty(); i += 32) row[i] = marked[i % marked.size()];
    if (c.length > 32 && !marked.empty()) row[32] = marked.front();
    std::vector<std::uint32_t> want = {7, 9};  // positions kept before
    for (std::size_t i = 0; i < c.length; ++i)
      if (marks.has(row[i])) want.push_back(static_cast<std::uint32_t>(i));
    for (const bool use_wide : {false, wide}) {
      std::vector<std::uint32_t> out(2 + c.length + 1, 0xDEAD);
      out[0] = 7;
      out[1] = 9;
      const std::size_t end = marked_positions(row.data(), row.size(), marks, out.data(), 2, use_wide);
      out.resize(end);
      EXPECT_EQ(out, want) << (use_wide ? "wide" : "narrow");
    }
  }
}

// Marks added after the filters were brought up to date are found once
// they are again, and cleared marks are found by neither scan.
TEST(MarkedScan, MarksAddedAndCleared) {
  NodeMarks marks(20000);
  std::vector<std::uint16_t> row;
  for (std::uint16_t x = 0; x < 20000; x += 7) row.push_back(x);
  std::vector<std::uint32_t> out(row.size() + 1);
  std::vector<std::uint16_t> marked;
  const auto found = [&](bool wide) {
    if (wide) marks.update_filters(marked);
    return std::vector<std::uint32_t>(
        out.begin(), out.begin() + static_cast<std::ptrdiff_t>(
                                       marked_positions(row.data(), row.size(), marks, out.data(), 0, wide)));
  };
  const auto mark = [&](std::uint16_t x) {
    marks.add(x);
    marked.push_back(x);
  };
  for (const std::uint16_t x : {0, 7, 140, 19999}) mark(x);
  const std::vector<std::uint32_t> first = {0, 1, 20, 2857};
  EXPECT_EQ(found(true), first);
  mark(19992);
  mark(21);
  const std::vector<std::uint32_t> more = {0, 1, 3, 20, 2856, 2857};
  EXPECT_EQ(found(true), more);
  EXPECT_EQ(found(false), more);
  marks.clear(marked);
  marked.clear();
  mark(14);
  for (const bool wide : {false, true}) EXPECT_EQ(found(wide), std::vector<std::uint32_t>{2}) << wide;
}

}  // namespace
