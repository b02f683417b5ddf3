// FlatRows (rows of node indices in one array) against a vector of vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "alloc_fault.hpp"
#include "classes/flat_rows.hpp"
#include "flat_rows_print.hpp"

namespace vko_classes::testing {
namespace {

using Model = std::vector<std::vector<std::uint32_t>>;

// One step of a scripted case.
struct Step {
  enum Kind { push_row, push, pop, erase, drop_index, clear_entries, clear_row, reserve_row, compact } kind;
  std::uint32_t row = 0;
  std::uint32_t value = 0;
};

struct Case {
  std::string name;
  std::vector<Step> steps;
  Model expected;
  std::size_t waste = 0;  // entries no row owns afterwards
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Renumbers the rows as node g leaves (its row goes, entries g go, entries
// above g drop by one); the table covers entries past the last row too.
void drop_index(FlatRows& rows, std::uint32_t g) {
  std::size_t n = rows.size();
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::uint32_t v : rows[r]) n = std::max<std::size_t>(n, v + std::size_t{1});
  std::vector<std::uint32_t> to(n);
  for (std::uint32_t i = 0; i < to.size(); ++i) to[i] = i == g ? FlatRows::kGone : i - (i > g);
  rows.renumber(to);
}

void apply(FlatRows& rows, const Step& s) {
  switch (s.kind) {
    case Step::push_row: rows.push_row(); break;
    case Step::push: rows.push(s.row, s.value); break;
    case Step::pop: rows.pop(s.row); break;
    case Step::erase: rows.erase_value(s.row, s.value); break;
    case Step::drop_index: drop_index(rows, s.row); break;
    case Step::clear_entries: rows.clear_entries(); break;
    case Step::clear_row: rows.clear_row(s.row); break;
    case Step::reserve_row: rows.reserve_row_entries(s.row, s.value); break;
    case Step::compact: rows.compact(); break;
  }
}

std::size_t entries(const Model& m) {
  std::size_t n = 0;
  for (const auto& row : m) n += row.size();
  return n;
}

// Adds `count` empty rows to `rows` (empty before); their model.
Model add_empty_rows(FlatRows& rows, std::uint32_t count) {
  rows.add_rows(count);
  return Model(count);
}

Step row() { return {Step::push_row}; }
Step push(std::uint32_t r, std::uint32_t v) { return {Step::push, r, v}; }

std::vector<Case> scripted_cases() {
  return {
      // Each row filled while it is the last in the array grows in place.
      {"rows filled in turn grow in place",
       {row(), push(0, 1), push(0, 2), row(), push(1, 0), push(1, 2), push(1, 3), push(1, 4), push(1, 5)},
       {{1, 2}, {0, 2, 3, 4, 5}},
       0},
      {"erasing keeps the order of the rest",
       {row(), push(0, 5), push(0, 6), push(0, 7), push(0, 6), {Step::erase, 0, 6}, {Step::erase, 0, 8}},
       {{5, 7, 6}},
       0},
      {"pop takes the last entry back",
       {row(), row(), push(1, 3), push(1, 4), {Step::pop, 1}},
       {{}, {3}},
       0},
      // Node 1 leaves: its row goes, entries 1 go, entries above 1 drop by one.
      {"removing an index renumbers every row",
       {row(), row(), row(), push(0, 1), push(0, 2), push(0, 0), push(1, 2), push(2, 0), push(2, 1), push(2, 2),
        {Step::drop_index, 1}},
       {{1, 0}, {0, 1}},
       4},
      {"emptied rows keep their rooms and refill in place",
       {row(), row(), push(0, 1), push(1, 0), {Step::clear_entries}, push(1, 1), push(0, 0)},
       {{0}, {1}},
       0},
      {"an emptied row keeps its room and the others their entries",
       {row(), row(), push(0, 1), push(0, 0), push(1, 0), {Step::clear_row, 0}, push(0, 1)},
       {{1}, {0}},
       0},
      {"a reserved row takes its pushes in its room",
       {row(), row(), push(0, 1), push(1, 0), {Step::reserve_row, 0, 3}, push(0, 2), push(0, 3), push(0, 4)},
       {{1, 2, 3, 4}, {0}},
       0},
      {"compaction lays every row out exactly",
       {row(), row(), push(0, 1), push(0, 2), push(0, 3), push(0, 4), push(1, 9), push(0, 5), {Step::compact}},
       {{1, 2, 3, 4, 5}, {9}},
       0},
  };
}

class FlatRowsScripted : public ::testing::TestWithParam<Case> {};

TEST_P(FlatRowsScripted, MatchesExpectedRows) {
  const Case& c = GetParam();
  FlatRows rows;
  for (const Step& s : c.steps) apply(rows, s);
  EXPECT_EQ(rows, c.expected);
  EXPECT_EQ(rows.entry_count(), entries(c.expected));
  EXPECT_EQ(rows.waste(), c.waste);
}

INSTANTIATE_TEST_SUITE_P(Table, FlatRowsScripted, ::testing::ValuesIn(scripted_cases()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

// ---------------------------------------------------------------------------
// Views, copies and bulk layout

TEST(FlatRows, ViewsCompareWithVectorsAndCopyOut) {
  const FlatRows rows = {{3, 1}, {}, {2}};
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::uint32_t>{3, 1}));
  EXPECT_EQ((std::vector<std::uint32_t>{2}), rows[2]);
  EXPECT_TRUE(rows[1].empty());
  EXPECT_EQ(rows[0][1], 1u);
  EXPECT_EQ(rows[0].to_vector(), (std::vector<std::uint32_t>{3, 1}));
  EXPECT_NE(rows[0], rows[2]);
  std::vector<std::size_t> sizes;
  for (const auto& r : rows) sizes.push_back(r.size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 0, 1}));
  // The row-source callable answers an empty row past the last one.
  EXPECT_EQ(rows.source()(0).size(), 2u);
  EXPECT_TRUE(rows.source()(3).empty());
}

TEST(FlatRows, FullRowInTheMiddleMovesToTheEndWhileTheArrayHasRoom) {
  FlatRows rows;
  rows.add_rows(3);
  // Row 0 grows long: the array is laid out afresh as it grows, with room
  // to spare each time.
  for (std::uint32_t k = 0; k < 20; ++k) rows.push(0, k);
  rows.push(1, 7);  // row 1 is last in the array: grows in place
  rows.push(2, 7);  // row 2 (empty) moves behind it
  for (std::uint32_t k = 0; k < 3; ++k) rows.push(1, k);
  const std::size_t bytes = rows.heap_bytes();
  EXPECT_EQ(rows.waste(), 0u);
  rows.push(1, 9);  // row 1 is full and not last: it moves, its room is waste
  EXPECT_EQ(rows.waste(), 4u);
  EXPECT_EQ(rows.heap_bytes(), bytes);
  EXPECT_EQ(rows[1], (std::vector<std::uint32_t>{7, 0, 1, 2, 9}));
  EXPECT_EQ(rows[2], (std::vector<std::uint32_t>{7}));
  EXPECT_EQ(rows.entry_count(), 26u);
  // A compaction drops the waste.
  rows.compact();
  EXPECT_EQ(rows.waste(), 0u);
  EXPECT_EQ(rows[1], (std::vector<std::uint32_t>{7, 0, 1, 2, 9}));
}

TEST(FlatRows, CopyIsEqualAndIndependent) {
  FlatRows rows = {{1, 2}, {0}};
  rows.push(1, 2);
  FlatRows copy = rows;
  EXPECT_EQ(copy, rows);
  copy.push(0, 0);
  copy.erase_value(1, 0);
  EXPECT_EQ(rows, (Model{{1, 2}, {0, 2}}));
  EXPECT_EQ(copy, (Model{{1, 2, 0}, {2}}));
}

TEST(FlatRows, ReservedRoomTakesPushesWithoutGrowth) {
  FlatRows rows = {{1}, {}, {0, 1}};
  rows.push(0, 2);  // row 0 moves: waste that the reserve drops
  const std::vector<std::uint32_t> extra = {2, 3};
  rows.reserve_entries(extra);
  EXPECT_EQ(rows.waste(), 0u);
  EXPECT_EQ(rows, (Model{{1, 2}, {}, {0, 1}}));
  const std::size_t bytes = rows.heap_bytes();
  rows.push(0, 0);
  rows.push(0, 1);
  for (std::uint32_t v : {0u, 1u, 2u}) rows.push(1, v);
  EXPECT_EQ(rows.heap_bytes(), bytes);
  EXPECT_EQ(rows, (Model{{1, 2, 0, 1}, {0, 1, 2}, {0, 1}}));
  // Enough room already: nothing is laid out again.
  rows.reserve_entries(std::vector<std::uint32_t>{0, 0, 0});
  EXPECT_EQ(rows.heap_bytes(), bytes);
  // One row's room, then its pushes.
  rows.reserve_row_entries(2, 5);
  const std::size_t one_row_bytes = rows.heap_bytes();
  for (std::uint32_t v : {2u, 3u, 4u, 5u, 6u}) rows.push(2, v);
  EXPECT_EQ(rows.heap_bytes(), one_row_bytes);
  EXPECT_EQ(rows[2], (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(FlatRows, TransposeRefillsRowsInTheirRooms) {
  // 0 -> 1, 2;  1 -> 2, 0;  2 -> 0 and an entry past the rows (passed over).
  const FlatRows rows = {{1, 2}, {2, 0}, {0, 5}};
  FlatRows t = {{9, 9}, {9}, {9, 9}};
  const std::size_t bytes = t.heap_bytes();
  t.refill_transposed(rows);
  EXPECT_EQ(t, (Model{{1, 2}, {0}, {0, 1}}));
  EXPECT_EQ(t.entry_count(), 5u);
  EXPECT_EQ(t.heap_bytes(), bytes);
  // Rows too small keep what fits; nothing is written past a room.
  FlatRows small = {{9}, {}, {9}};
  small.refill_transposed(rows);
  EXPECT_EQ(small, (Model{{1}, {}, {0}}));
  EXPECT_EQ(small.entry_count(), 2u);
}

// Copy-walk order by the obvious rule: row u's entries below u, ascending,
// then its other entries as they stand.
Model walk_order_oracle(const Model& rows) {
  Model out;
  for (std::uint32_t u = 0; u < rows.size(); ++u) {
    std::vector<std::uint32_t> low;
    std::vector<std::uint32_t> rest;
    for (std::uint32_t v : rows[u]) (v < u ? low : rest).push_back(v);
    std::sort(low.begin(), low.end());
    low.insert(low.end(), rest.begin(), rest.end());
    out.push_back(low);
  }
  return out;
}

TEST(FlatRows, CopyWalkOrderOfSymmetricRows) {
  struct WalkCase {
    const char* name;
    Model rows;
    Model expected;
  };
  const std::vector<WalkCase> cases = {
      {"no rows", {}, {}},
      {"rows without entries", {{}, {}}, {{}, {}}},
      // c-a, b-c, a-b added in that order (a=0, b=1, c=2).
      {"three nodes", {{2, 1}, {2, 0}, {0, 1}}, {{2, 1}, {0, 2}, {0, 1}}},
      {"self-loops stay among the later entries", {{0, 2}, {2, 1}, {1, 2, 0}},
       {{0, 2}, {2, 1}, {0, 1, 2}}},
      // Rows the one-pass transposition refuses, rearranged row by row (an
      // entry past the last row counts as later).
      {"a row that does not list its neighbour back", {{1}, {2, 0}, {}}, {{1}, {0, 2}, {}}},
      {"an entry past the last row", {{1}, {3, 0}}, {{1}, {0, 3}}},
      {"one-sided entry among symmetric ones", {{1, 2}, {0}, {1, 0}}, {{1, 2}, {0}, {0, 1}}},
  };
  for (const WalkCase& c : cases) {
    FlatRows rows;
    for (std::size_t i = 0; i < c.rows.size(); ++i) rows.push_row();
    for (std::uint32_t u = 0; u < c.rows.size(); ++u)
      for (std::uint32_t v : c.rows[u]) rows.push(u, v);
    EXPECT_EQ(rows.in_copy_walk_order(), c.expected) << c.name;
    EXPECT_EQ(rows, c.rows) << c.name;  // the source as it was
  }
}

TEST(FlatRowsRandom, CopyWalkOrderAgreesWithTheRule) {
  // Seeded random undirected rows, grown edge by edge (rows move, waste
  // builds up), against the rule row by row.
  for (std::uint32_t seed = 0; seed < 20; ++seed) {
    std::mt19937 rng(seed);
    const std::uint32_t n = 1 + rng() % 60;
    Model model(n);
    FlatRows rows;
    for (std::uint32_t i = 0; i < n; ++i) rows.push_row();
    for (std::uint32_t e = rng() % (4 * n); e > 0; --e) {
      const std::uint32_t u = rng() % n;
      const std::uint32_t v = rng() % n;
      if (std::find(model[u].begin(), model[u].end(), v) != model[u].end()) continue;
      model[u].push_back(v);
      rows.push(u, v);
      if (u != v) {
        model[v].push_back(u);
        rows.push(v, u);
      }
    }
    EXPECT_EQ(rows.in_copy_walk_order(), walk_order_oracle(model)) << seed;
    EXPECT_EQ(rows, model) << seed;
  }
}

TEST(FlatRows, RowsReorderInPlace) {
  FlatRows rows = {{1, 2, 3}, {0}};
  const auto r = rows.row_mut(0);
  std::reverse(r.begin(), r.end());
  EXPECT_EQ(rows, (Model{{3, 2, 1}, {0}}));
}

TEST(FlatRows, OverlongRowIsRefusedBeforeAnythingChanges) {
  FlatRows rows = {{1}, {0}};
  const std::uint32_t too_many = std::numeric_limits<std::uint32_t>::max();
  EXPECT_THROW(rows.reserve_entries(std::vector<std::uint32_t>{too_many, 0}), std::length_error);
  EXPECT_EQ(rows, (Model{{1}, {0}}));
}

TEST(FlatRows, PoppedRowAndClearLeaveNothingBehind) {
  FlatRows rows = {{1}, {0, 1}};
  rows.pop_row();
  EXPECT_EQ(rows, (Model{{1}}));
  EXPECT_EQ(rows.entry_count(), 1u);
  rows.clear();
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(rows.entry_count(), 0u);
  EXPECT_EQ(rows.waste(), 0u);
}

// Every allocating step either completes, with the rows it should leave, or
// leaves the rows as they were.
TEST(FlatRows, FailedAllocationLeavesRowsAsTheyWere) {
  const Model start = {{1, 2, 3, 4}, {0}, {}};
  struct Op {
    const char* name;
    void (*run)(FlatRows&);
    Model after;  // the rows once the step completes
    bool long_row = false;  // row 0 holds 20 entries: moving it closes the rows up
  };
  const Op ops[] = {
      {"push to a full row", [](FlatRows& r) { r.push(0, 7); }, {{1, 2, 3, 4, 7}, {0}, {}}},
      {"push to an empty row", [](FlatRows& r) { r.push(2, 1); }, {{1, 2, 3, 4}, {0}, {1}}},
      {"new row", [](FlatRows& r) { r.push_row(); }, {{1, 2, 3, 4}, {0}, {}, {}}},
      {"reserve", [](FlatRows& r) { r.reserve_entries(std::vector<std::uint32_t>{5, 5, 5}); }, start},
      {"reserve one row", [](FlatRows& r) { r.reserve_row_entries(1, 9); }, start},
      {"compact", [](FlatRows& r) { r.compact(); }, start},
      {"push to a long full row",
       [](FlatRows& r) { r.push(0, 7); },
       {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 7}, {0}, {}},
       true},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    bool completed = false;
    for (std::int64_t fail_at = 0; !completed && fail_at < 16; ++fail_at) {
      FlatRows rows = {{1, 2, 3, 4}, {0}, {}};
      if (op.long_row) rows = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, {0}, {}};
      const FlatRows before = rows;
      AllocFault fault(fail_at);
      try {
        op.run(rows);
      } catch (const std::bad_alloc&) {
        EXPECT_EQ(rows, before) << fail_at;
        EXPECT_EQ(rows.entry_count(), before.entry_count());
      }
      completed = !fault.fired();
      if (completed) {
        EXPECT_EQ(rows, op.after);
        if (op.long_row) EXPECT_EQ(rows.waste(), 0u);
      }
    }
    EXPECT_TRUE(completed);
  }
}

// ---------------------------------------------------------------------------
// Random operations against the model

TEST(FlatRowsRandom, AgreesWithVectorOfVectors) {
  for (unsigned seed : {11u, 12u, 13u, 14u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    FlatRows rows;
    Model model;
    bool compacted = false;
    for (int step = 0; step < 4000; ++step) {
      const std::size_t op = below(100);
      if (model.empty() || op < 4) {
        rows.push_row();
        model.emplace_back();
      } else if (op < 70) {
        // Skewed towards a few rows, so that some grow long.
        const std::size_t r = below(3) == 0 ? below(std::min<std::size_t>(model.size(), 3)) : below(model.size());
        const auto v = static_cast<std::uint32_t>(below(model.size()));
        const std::size_t waste_before = rows.waste();
        rows.push(r, v);
        model[r].push_back(v);
        // A push that leaves waste behind never lets it pass a quarter of
        // the entries or of the rows (beyond a small floor).
        if (rows.waste() != waste_before) {
          ASSERT_LE(4 * rows.waste(), std::max<std::size_t>({rows.entry_count(), rows.size(), 64}));
        }
        compacted |= waste_before > 0 && rows.waste() == 0;
      } else if (op < 85) {
        const std::size_t r = below(model.size());
        const auto v = static_cast<std::uint32_t>(below(model.size()));
        auto it = std::find(model[r].begin(), model[r].end(), v);
        ASSERT_EQ(rows.erase_value(r, v), it != model[r].end());
        if (it != model[r].end()) model[r].erase(it);
      } else if (op < 88) {
        const std::size_t r = below(model.size());
        if (!model[r].empty()) {
          rows.pop(r);
          model[r].pop_back();
        }
      } else if (op < 91) {
        const auto g = static_cast<std::uint32_t>(below(model.size()));
        drop_index(rows, g);
        model.erase(model.begin() + g);
        for (auto& row : model) {
          std::vector<std::uint32_t> kept;
          for (std::uint32_t v : row)
            if (v != g) kept.push_back(v > g ? v - 1 : v);
          row = kept;
        }
      } else if (op < 93) {
        rows.pop_row();
        model.pop_back();
      } else if (op < 96) {
        std::vector<std::uint32_t> extra(below(model.size() + 1));
        for (auto& e : extra) e = static_cast<std::uint32_t>(below(4));
        rows.reserve_entries(extra);
        const std::size_t bytes = rows.heap_bytes();
        for (std::size_t r = 0; r < extra.size(); ++r) {
          for (std::uint32_t k = 0; k < extra[r]; ++k) {
            rows.push(r, k);
            model[r].push_back(k);
          }
        }
        ASSERT_EQ(rows.heap_bytes(), bytes);
      } else if (op < 98) {
        FlatRows copy = rows;
        ASSERT_EQ(copy, model);
        rows = std::move(copy);
      } else if (op < 99) {
        if (below(2) == 0) {
          // The transpose into rows of exactly the sizes it needs.
          Model expected(model.size());
          for (std::size_t u = 0; u < model.size(); ++u)
            for (std::uint32_t v : model[u])
              if (v < model.size()) expected[v].push_back(static_cast<std::uint32_t>(u));
          FlatRows t;
          t.add_rows(model.size());
          std::vector<std::uint32_t> sizes;
          for (const auto& row : expected) sizes.push_back(static_cast<std::uint32_t>(row.size()));
          t.reserve_entries(sizes);
          t.refill_transposed(rows);
          ASSERT_EQ(t, expected);
          ASSERT_EQ(t.entry_count(), entries(expected));
        }
        rows.clear_entries();
        for (auto& row : model) row.clear();
      } else {
        rows.compact();
        ASSERT_EQ(rows.waste(), 0u);
      }
      ASSERT_EQ(rows, model) << "step " << step;
      ASSERT_EQ(rows.entry_count(), entries(model));
    }
    EXPECT_TRUE(compacted);
  }
}

// Rows grown entry by entry in random order well past the size at which the
// array moves into a mapping of its own, so it grows there, closes up and is
// copied; then many rows removed at once and the room handed back.
// Rows laid out from a batch of pairs list each pair's other end in batch
// order (undirected, or one side of the pairs as arcs, or the undirected rows
// sized first and written by the caller); a large batch over
// many rows (staged by block of rows first, or written straight where the
// pairs keep to neighbouring rows) and a failed allocation on the way (the
// rows as they were, or the same result).
TEST(FlatRowsRandom, RowsFromEdgesFollowTheEdgeOrder) {
  struct Size {
    std::uint32_t n;
    std::size_t m;
    bool near = false;  // each pair's ends a few rows apart, walking the rows
  };
  using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  struct Layout {
    const char* name;
    void (*lay)(FlatRows&, std::uint32_t, const Pairs&);
  };
  const Layout layouts[] = {
      {"edges", [](FlatRows& rows, std::uint32_t n, const Pairs& pairs) { rows.assign_from_edges(n, pairs); }},
      {"arc sources", [](FlatRows& rows, std::uint32_t n, const Pairs& pairs) { rows.assign_from_arcs(n, pairs, false); }},
      {"arc targets", [](FlatRows& rows, std::uint32_t n, const Pairs& pairs) { rows.assign_from_arcs(n, pairs, true); }},
      // The undirected rows again, sized first and written by the caller
      // (its own places allocated before the rows change).
      {"sized", [](FlatRows& rows, std::uint32_t n, const Pairs& pairs) {
         std::vector<std::uint32_t> sizes(n), next(n);
         for (const auto& [l, r] : pairs) {
           ++sizes[l];
           if (l != r) ++sizes[r];
         }
         for (std::uint32_t u = 1; u < n; ++u) next[u] = next[u - 1] + sizes[u - 1];
         const std::span<std::uint32_t> entries = rows.assign_sized(sizes);
         ASSERT_EQ(entries.size(), next[n - 1] + sizes[n - 1]);
         for (const auto& [l, r] : pairs) {
           entries[next[l]++] = r;
           if (l != r) entries[next[r]++] = l;
         }
       }},
  };
  for (const Size size : {Size{40, 300}, Size{9000, 70000}, Size{70000, 140000}, Size{70000, 140000, true}}) {
    std::mt19937 rng(size.n);
    Pairs edges;
    Model model(size.n), succ(size.n), pred(size.n);
    for (std::size_t k = 0; k < size.m; ++k) {
      const std::uint32_t l = size.near ? static_cast<std::uint32_t>(k / 2 % size.n) : rng() % size.n;
      const std::uint32_t r = k % 17 == 0 ? l : size.near ? (l + 1 + rng() % 5) % size.n : rng() % size.n;
      edges.emplace_back(l, r);
      model[l].push_back(r);
      if (l != r) model[r].push_back(l);
      succ[l].push_back(r);
      pred[r].push_back(l);
    }
    const Model* models[] = {&model, &succ, &pred, &model};
    for (std::size_t which = 0; which < std::size(layouts); ++which) {
      SCOPED_TRACE(std::string(layouts[which].name) + " n=" + std::to_string(size.n) + (size.near ? " near" : ""));
      const Model& want = *models[which];
      FlatRows rows;
      layouts[which].lay(rows, size.n, edges);
      EXPECT_EQ(rows, want);
      EXPECT_EQ(rows.entry_count(), entries(want));
      EXPECT_EQ(rows.waste(), 0u);
      bool completed = false;
      for (std::int64_t fail_at = 0; !completed && fail_at < 8; ++fail_at) {
        FlatRows again = {{1}, {0}};
        const FlatRows before = again;
        AllocFault fault(fail_at);
        try {
          layouts[which].lay(again, size.n, edges);
        } catch (const std::bad_alloc&) {
          EXPECT_EQ(again, before) << fail_at;
          continue;
        }
        completed = !fault.fired();
        EXPECT_EQ(again, want) << fail_at;
      }
      EXPECT_TRUE(completed);
    }
  }
}

TEST(FlatRowsRandom, LargeArrayThroughGrowthRenumberingAndRelease) {
  std::mt19937 rng(11);
  constexpr std::uint32_t kRows = 3000;
  FlatRows rows;
  Model model = add_empty_rows(rows, kRows);
  for (int k = 0; k < 200000; ++k) {
    const std::uint32_t r = rng() % kRows;
    const std::uint32_t v = rng() % kRows;
    rows.push(r, v);
    model[r].push_back(v);
    if (k == 100000) {
      const FlatRows copy = rows;
      ASSERT_EQ(copy, model);
    }
  }
  ASSERT_EQ(rows, model);
  ASSERT_LE(rows.waste(), std::max<std::size_t>(rows.entry_count(), 64));

  // Every row but one in 16 goes; the others renumber densely.
  std::vector<std::uint32_t> to(kRows, FlatRows::kGone);
  std::uint32_t next = 0;
  for (std::uint32_t r = 0; r < kRows; r += 16) to[r] = next++;
  Model kept;
  for (std::uint32_t r = 0; r < kRows; ++r) {
    if (to[r] == FlatRows::kGone) continue;
    std::vector<std::uint32_t>& row = kept.emplace_back();
    for (const std::uint32_t v : model[r])
      if (to[v] != FlatRows::kGone) row.push_back(to[v]);
  }
  rows.renumber(to);
  ASSERT_EQ(rows, kept);
  rows.release_slack();
  ASSERT_EQ(rows, kept);
  EXPECT_EQ(rows.waste(), 0u);
  EXPECT_LE(rows.heap_bytes(), 16 * rows.size() + 4 * std::max<std::size_t>(rows.entry_count(), 64) * 4);
  rows.push(0, 1);
  kept[0].push_back(1);
  EXPECT_EQ(rows, kept);
}

// Hundreds of rows out of index order after rows that outgrew their room moved to the
// end: a close-up lays the others out in the order they lay, the row that grew last.
TEST(FlatRowsRandom, CloseUpKeepsTheOrderRowsLayIn) {
  std::mt19937 rng(5);
  constexpr std::uint32_t kRows = 700;
  FlatRows rows;
  Model model = add_empty_rows(rows, kRows);
  for (std::uint32_t r = 0; r < kRows; ++r) {
    rows.push(r, r);
    model[r].push_back(r);
  }
  // The rows but `skip` by where their entries lie.
  auto lay_order = [&rows](std::uint32_t skip) {
    std::vector<std::pair<const std::uint32_t*, std::uint32_t>> at;
    for (std::uint32_t r = 0; r < kRows; ++r)
      if (r != skip) at.emplace_back(rows[r].data(), r);
    std::sort(at.begin(), at.end());
    std::vector<std::uint32_t> order;
    for (const auto& [p, r] : at) order.push_back(r);
    return order;
  };
  int closed = 0;
  for (int k = 0; k < 6000; ++k) {
    const std::uint32_t r = rng() % kRows;
    const std::vector<std::uint32_t> before = lay_order(r);
    const std::size_t waste_before = rows.waste();
    rows.push(r, k);
    model[r].push_back(k);
    if (waste_before == 0 || rows.waste() != 0) continue;
    ++closed;
    ASSERT_EQ(lay_order(r), before) << "push " << k;
    for (std::uint32_t q = 0; q < kRows; ++q) ASSERT_LE(rows[q].data(), rows[r].data());
    ASSERT_EQ(rows, model);
  }
  EXPECT_GE(closed, 2);
  ASSERT_EQ(rows, model);
}

}  // namespace
}  // namespace vko_classes::testing
