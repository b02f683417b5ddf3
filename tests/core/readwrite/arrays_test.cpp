// The array exports' native writers: the range guard, the integer-or-float
// data buffer, mirrored rows summed per column, and the directed pair merger.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "readwrite/arrays.hpp"

namespace {

namespace ra = vko_readwrite::arrays;

std::vector<std::int64_t> int_entries(const std::vector<unsigned char>& b, std::size_t n) {
  std::vector<std::int64_t> out(n);
  std::memcpy(out.data(), b.data(), 8 * n);
  return out;
}

std::vector<double> float_entries(const std::vector<unsigned char>& b, std::size_t n) {
  std::vector<double> out(n);
  std::memcpy(out.data(), b.data(), 8 * n);
  return out;
}

TEST(CsrArrays, RangeGuardRefusesTheTopBit) {
  std::vector<unsigned char> room(16);
  ra::IntpWriter w(room.data());
  EXPECT_TRUE(ra::append_csr_intp_bytes(w, (std::uint64_t{1} << 63) - 1));
  EXPECT_FALSE(ra::append_csr_intp_bytes(w, std::uint64_t{1} << 63));
  EXPECT_EQ(w.count(), 1u);
  EXPECT_EQ(int_entries(room, 1)[0], INT64_MAX);
}

TEST(CsrArrays, DataTurnsToFloatsOnceForGood) {
  struct Case {
    std::vector<double> pushed;
    bool ints;
  };
  const Case cases[] = {
      {{}, false},  // empty: not int64
      {{1.0, -9223372036854775808.0, 0.0}, true},
      {{1.0, 9223372036854775808.0, 2.0}, false},  // 2^63 does not fit
      {{3.0, 0.5, 4.0}, false},
      {{1.0, std::nan("")}, false},
      {{-INFINITY}, false},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> room(8 * c.pushed.size());
    ra::CsrDataBytes data(room.data());
    for (double v : c.pushed) data.push(v);
    ASSERT_EQ(data.is_int64(), c.ints);
    ASSERT_EQ(data.count(), c.pushed.size());
    if (c.ints) {
      const auto got = int_entries(room, c.pushed.size());
      for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(static_cast<double>(got[k]), c.pushed[k]);
    } else {
      const auto got = float_entries(room, c.pushed.size());
      for (std::size_t k = 0; k < got.size(); ++k)
        EXPECT_TRUE(got[k] == c.pushed[k] || (std::isnan(got[k]) && std::isnan(c.pushed[k])));
    }
  }
}

TEST(CsrArrays, MirroredRowsSumEqualColumnsInTheOrderAdded) {
  // Node 0 has 24 entries: 21 other columns around column 1 and three
  // parallel edges to 1 whose key-order sum is 0.0 (1.0 in another order).
  ra::MirroredRows rows(23);
  for (std::uint64_t k = 2; k < 23; ++k) rows.add(0, k, 1.0);
  rows.add(0, 1, 1e16);
  rows.add(1, 0, 1.0);
  rows.add(0, 1, -1e16);
  rows.add(0, 0, 2.0);  // a self-loop: one entry
  std::vector<unsigned char> ptr(8 * 24), idx(8 * rows.entry_bound()), val(8 * rows.entry_bound());
  ra::IntpWriter p(ptr.data()), i(idx.data());
  ra::CsrDataBytes d(val.data());
  ASSERT_TRUE(rows.write(p, i, d));
  const auto offsets = int_entries(ptr, 24);
  EXPECT_EQ(offsets[1], 23);  // columns 0, 1, 2..22
  EXPECT_EQ(offsets[2], 24);
  const auto cols = int_entries(idx, i.count());
  EXPECT_EQ(cols[0], 0);
  EXPECT_EQ(cols[1], 1);
  EXPECT_TRUE(d.is_int64());  // every sum integral
  const auto sums = int_entries(val, d.count());
  EXPECT_EQ(sums[0], 2);
  EXPECT_EQ(sums[1], 0);
  EXPECT_EQ(sums[23], 0);  // row 1's single entry, the same sum
}

// Both writers of mirrored rows on one set of entries: the same bytes.
void expect_written_in_place_as_the_writers(const ra::MirroredRows& rows, std::size_t n) {
  const std::size_t bound = rows.entry_bound();
  std::vector<unsigned char> ptr(8 * (n + 1)), idx(8 * bound + 8), val(8 * bound + 8);
  ra::IntpWriter p(ptr.data()), i(idx.data());
  ra::CsrDataBytes d(val.data());
  ASSERT_TRUE(rows.write(p, i, d));
  std::vector<unsigned char> ptr2(8 * (n + 1)), idx2(8 * bound + 8), val2(8 * bound + 8);
  const auto written = rows.write_into(ptr2.data(), idx2.data(), val2.data());
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->entries, i.count());
  EXPECT_EQ(written->int64, d.is_int64());
  EXPECT_EQ(ptr2, ptr);
  EXPECT_TRUE(std::equal(idx.begin(), idx.begin() + 8 * i.count(), idx2.begin()));
  EXPECT_TRUE(std::equal(val.begin(), val.begin() + 8 * d.count(), val2.begin()));
}

TEST(CsrArrays, MirroredRowsWrittenInPlaceAsTheWriters) {
  // Rows in many blocks, parallel entries, self-loops; integer sums (-0.0
  // among them) before the first float, or none.
  for (const std::size_t floats_from : {std::size_t{0}, std::size_t{3000}, std::size_t{1} << 20}) {
    ra::MirroredRows rows(2000);
    std::uint64_t state = 12345;
    const auto next = [&] { return (state = state * 6364136223846793005ull + 1442695040888963407ull) >> 33; };
    for (std::size_t e = 0; e < 6000; ++e) {
      const std::uint64_t p = next() % 2000, q = next() % 2000;
      const double w = e >= floats_from ? static_cast<double>(next() % 1000) / 7.0 : (e % 5 == 0 ? -0.0 : 1.0 + e % 3);
      rows.add(p, q, w);
      if (e % 4 == 0) rows.add(q, p, w);
    }
    expect_written_in_place_as_the_writers(rows, 2000);
  }
}

TEST(CsrArrays, MirroredRowsWrittenInPlaceAtBlockEdgesAndOddSums) {
  // Sizes at the block boundaries (an empty last block, one row a block),
  // shapes that put most entries in one block, and sums that leave the
  // integers: past 2^63, infinite, NaN.
  enum class Shape { Random, Star, LastRowOnly };
  const double big = 4611686018427387904.0;  // 2^62: two of them reach 2^63
  const std::vector<std::vector<double>> weights = {
      {1.0, 2.0, -0.0}, {big, big, 1.0}, {1e308, 1e308, 3.0}, {2.0, std::nan(""), -0.0}, {-big, -big, -big}};
  for (const std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{512}, std::size_t{513}, std::size_t{1024},
                              std::size_t{1025}, std::size_t{4096}})
    for (const Shape shape : {Shape::Random, Shape::Star, Shape::LastRowOnly})
      for (const auto& ws : weights) {
        SCOPED_TRACE(testing::Message() << "n " << n << " shape " << static_cast<int>(shape) << " w " << ws[0]);
        ra::MirroredRows rows(n);
        std::uint64_t state = n * 31 + static_cast<std::uint64_t>(shape);
        const auto next = [&] { return (state = state * 6364136223846793005ull + 1442695040888963407ull) >> 33; };
        for (std::size_t e = 0; e < 3 * n + 4; ++e) {
          std::uint64_t p = next() % n, q = next() % n;
          if (shape == Shape::Star) p = 0;
          if (shape == Shape::LastRowOnly) p = n - 1;
          const double w = ws[e % ws.size()];
          rows.add(p, q, w);
        }
        expect_written_in_place_as_the_writers(rows, n);
      }
}

TEST(CsrArrays, MirroredRowsWrittenInPlaceWhenBlocksAreLarge) {
  // Blocks of hundreds of entries (rows of hundreds, or many rows of tens)
  // are sorted by column before their rows are filled: the same bytes, and
  // parallel entries still summed in the order added (1e16, 1, -1e16 sums
  // to 0, not 1, in a row of some 300 entries). Columns sorted in one, two
  // and three passes (past 2^22 nodes; there the edges leave from the first
  // rows only, so that the first block is large).
  struct Size {
    std::size_t n;
    std::size_t edges;
    std::size_t from_rows;  // the rows the edges leave from
  };
  for (const Size size : {Size{400, 60000, 400}, Size{20000, 200000, 20000}, Size{70000, 350000, 70000},
                          Size{(std::size_t{1} << 23) + 5, 80000, std::size_t{1} << 14}}) {
    SCOPED_TRACE(size.n);
    ra::MirroredRows rows(size.n);
    std::uint64_t state = size.n;
    const auto next = [&] { return (state = state * 6364136223846793005ull + 1442695040888963407ull) >> 33; };
    for (const double w : {1e16, 1.0, -1e16}) rows.add(5, 3, w);
    for (std::size_t e = 0; e < size.edges; ++e) {
      const std::uint64_t p = next() % size.from_rows;
      const std::uint64_t q = e % 50 == 0 ? p : next() % size.n;
      if (std::min(p, q) == 3 && std::max(p, q) == 5) continue;
      rows.add(p, q, e % 7 == 0 ? 1e16 : e % 7 == 1 ? -1e16 : static_cast<double>(next() % 9) / 4.0);
    }
    expect_written_in_place_as_the_writers(rows, size.n);
    if (size.n != 400) continue;
    std::vector<unsigned char> ptr(8 * (size.n + 1)), idx(8 * rows.entry_bound()), val(8 * rows.entry_bound());
    ASSERT_TRUE(rows.write_into(ptr.data(), idx.data(), val.data()).has_value());
    const auto offsets = int_entries(ptr, size.n + 1);
    const auto cols = int_entries(idx, static_cast<std::size_t>(offsets[size.n]));
    const auto sums = float_entries(val, static_cast<std::size_t>(offsets[size.n]));
    ASSERT_GT(offsets[6] - offsets[5], 200);
    const auto at = std::find(cols.begin() + offsets[5], cols.begin() + offsets[6], 3) - cols.begin();
    EXPECT_EQ(sums[static_cast<std::size_t>(at)], 0.0);
  }
}

TEST(CsrArrays, RowBlocksRefuseRowStartsTheEntriesDoNotFill) {
  // Distinct pairs each put once, mirrored, over many blocks; row starts
  // right, or wrong in ways that keep or change the total. Wrong starts are
  // refused and nothing is written past the room they give.
  constexpr std::size_t n = 1500;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  ra::MirroredRows rows(n);
  std::vector<std::uint64_t> sizes(n, 0);
  std::uint64_t state = 99;
  const auto next = [&] { return (state = state * 6364136223846793005ull + 1442695040888963407ull) >> 33; };
  for (std::uint64_t p = 0; p < n; ++p)
    for (std::uint64_t q = p; q < n; ++q)
      if (next() % 400 == 0 || (p == 7 && q == 7)) {
        pairs.emplace_back(p, q);
        rows.add(p, q, static_cast<double>(p + q) / 4.0);
        ++sizes[p];
        if (p != q) ++sizes[q];
      }
  enum class Wrong { none, moved, one_more, one_fewer, shifted };
  for (const Wrong wrong : {Wrong::none, Wrong::moved, Wrong::one_more, Wrong::one_fewer, Wrong::shifted}) {
    SCOPED_TRACE(static_cast<int>(wrong));
    std::vector<std::uint64_t> given = sizes;
    if (wrong == Wrong::moved) --given[7], ++given[n - 1];
    if (wrong == Wrong::one_more) ++given[n / 2];
    if (wrong == Wrong::one_fewer) --given[7];
    if (wrong == Wrong::shifted) std::rotate(given.begin(), given.begin() + 1, given.end());
    std::vector<std::uint64_t> start(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) start[i + 1] = start[i] + given[i];
    const std::size_t room = start[n];
    constexpr unsigned char kCanary = 0xA5;
    std::vector<unsigned char> ptr(8 * (n + 1)), idx(8 * room + 8, kCanary), val(8 * room + 8, kCanary);
    ra::RowBlocks blocks(start, idx.data(), val.data());
    for (const auto& [p, q] : pairs) {
      const double w = static_cast<double>(p + q) / 4.0;
      blocks.put(p, q, w);
      if (p != q) blocks.put(q, p, w);
    }
    const auto written = blocks.finish(ptr.data());
    for (std::size_t b = 8 * room; b < idx.size(); ++b) {
      EXPECT_EQ(idx[b], kCanary);
      EXPECT_EQ(val[b], kCanary);
    }
    if (wrong != Wrong::none) {
      EXPECT_FALSE(written.has_value());
      continue;
    }
    ASSERT_TRUE(written.has_value());
    std::vector<unsigned char> ptr2(8 * (n + 1)), idx2(8 * room), val2(8 * room);
    ra::IntpWriter p2(ptr2.data()), i2(idx2.data());
    ra::CsrDataBytes d2(val2.data());
    ASSERT_TRUE(rows.write(p2, i2, d2));
    EXPECT_EQ(written->entries, i2.count());
    EXPECT_EQ(written->int64, d2.is_int64());
    EXPECT_EQ(ptr, ptr2);
    EXPECT_TRUE(std::equal(idx2.begin(), idx2.end(), idx.begin()));
    EXPECT_TRUE(std::equal(val2.begin(), val2.end(), val.begin()));
  }
}

TEST(CsrArrays, RowBlocksPutPairsAsPutInTurn) {
  // Enough pairs to be placed by several threads: the same bytes as put in
  // turn, a repeated pair's weights (1e16, 1, -1e16) still summed in pair
  // order, and row starts the pairs do not fill, or a pair beyond the rows,
  // refused alike.
  constexpr std::size_t n = 3000;
  std::vector<std::uint64_t> ends;
  std::vector<double> sums;
  std::vector<std::uint64_t> sizes(n, 0);
  std::uint64_t state = 7;
  const auto next = [&] { return (state = state * 6364136223846793005ull + 1442695040888963407ull) >> 33; };
  const auto add = [&](std::uint64_t p, std::uint64_t q, double w) {
    ends.push_back(p << 32 | q);
    sums.push_back(w);
    ++sizes[p];
    if (p != q) ++sizes[q];
  };
  for (std::uint64_t p = 0; p < n; ++p)
    for (std::uint64_t q = p; q < n; ++q)
      if (next() % 40 == 0 && !(p == 5 && q == 9)) add(p, q, static_cast<double>(next() % 1000) / 8.0);
  for (const double w : {1e16, 1.0, -1e16}) add(5, 9, w);
  ASSERT_GT(ends.size(), std::size_t{1} << 16);
  enum class Wrong { none, one_more, one_fewer, outside };
  for (const Wrong wrong : {Wrong::none, Wrong::one_more, Wrong::one_fewer, Wrong::outside}) {
    SCOPED_TRACE(static_cast<int>(wrong));
    std::vector<std::uint64_t> given = sizes;
    if (wrong == Wrong::one_more) ++given[n / 2];
    if (wrong == Wrong::one_fewer) --given[n - 1];
    std::vector<std::uint64_t> pair_ends = ends;
    if (wrong == Wrong::outside) pair_ends[ends.size() / 2] = std::uint64_t{2} << 32 | n;
    std::vector<std::uint64_t> start(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) start[i + 1] = start[i] + given[i];
    const std::size_t room = start[n];
    std::vector<unsigned char> ptr(8 * (n + 1)), idx(8 * room + 8, 0xA5), val(8 * room + 8, 0xA5);
    std::vector<unsigned char> ptr2 = ptr, idx2 = idx, val2 = val;
    ra::RowBlocks in_turn(start, idx.data(), val.data());
    for (std::size_t i = 0; i < pair_ends.size(); ++i) {
      const std::uint64_t p = pair_ends[i] >> 32, q = pair_ends[i] & 0xffffffffu;
      in_turn.put(p, q, sums[i]);
      if (p != q) in_turn.put(q, p, sums[i]);
    }
    ra::RowBlocks placed(start, idx2.data(), val2.data());
    placed.put_pairs(pair_ends.data(), sums.data(), pair_ends.size());
    const auto written = in_turn.finish(ptr.data());
    const auto written2 = placed.finish(ptr2.data());
    for (std::size_t b = 8 * room; b < idx2.size(); ++b) {
      EXPECT_EQ(idx2[b], 0xA5);
      EXPECT_EQ(val2[b], 0xA5);
    }
    ASSERT_EQ(written.has_value(), wrong == Wrong::none);
    ASSERT_EQ(written2.has_value(), wrong == Wrong::none);
    if (!written) continue;
    EXPECT_EQ(written->entries, written2->entries);
    EXPECT_EQ(written->int64, written2->int64);
    EXPECT_EQ(ptr, ptr2);
    EXPECT_EQ(idx, idx2);
    EXPECT_EQ(val, val2);
    const auto offsets = int_entries(ptr2, n + 1);
    const auto cols = int_entries(idx2, static_cast<std::size_t>(offsets[n]));
    const auto at = std::find(cols.begin() + offsets[5], cols.begin() + offsets[6], 9) - cols.begin();
    EXPECT_EQ(float_entries(val2, static_cast<std::size_t>(offsets[n]))[static_cast<std::size_t>(at)], 0.0);
  }
}

TEST(CsrArrays, RowBlocksRefuseAColumnOrRowNotBelowN) {
  // Three nodes, rows of one entry each, every row filled: one entry whose
  // column (or row) equals n is refused, and nothing is written past the
  // room; the same entries in range are written.
  for (const int bad : {0, 1, 2}) {
    SCOPED_TRACE(bad);
    const std::vector<std::uint64_t> start{0, 1, 2, 3};
    std::vector<unsigned char> ptr(8 * 4), idx(8 * 3 + 8, 0xA5), val(8 * 3 + 8, 0xA5);
    ra::RowBlocks blocks(start, idx.data(), val.data());
    blocks.put(0, 1, 1.0);
    blocks.put(1, bad == 0 ? 3 : 0, 1.0);
    if (bad == 1) blocks.put(3, 2, 1.0);
    blocks.put(2, 2, 1.0);
    const auto written = blocks.finish(ptr.data());
    EXPECT_EQ(written.has_value(), bad == 2);
    for (std::size_t b = 24; b < idx.size(); ++b) EXPECT_EQ(idx[b], 0xA5);
  }
}

TEST(CsrArrays, PairMergerPadsRowsAndMergesAdjacentPairs) {
  struct Sink {
    std::vector<std::uint64_t> offsets, cols;
    std::vector<double> w;
    bool offset(std::uint64_t v) {
      offsets.push_back(v);
      return true;
    }
    bool entry(std::uint64_t c, double x) {
      cols.push_back(c);
      w.push_back(x);
      return true;
    }
  } sink;
  ra::PairMerger<Sink> m(sink);
  for (auto [r, c, x] : {std::tuple{3u, 2u, 1.0}, {3u, 2u, 2.0}, {3u, 0u, 4.0}, {4u, 4u, 1.0}}) ASSERT_TRUE(m.feed(r, c, x));
  ASSERT_TRUE(m.finish(6));
  EXPECT_EQ(sink.offsets, (std::vector<std::uint64_t>{0, 0, 0, 0, 2, 3, 3}));
  EXPECT_EQ(sink.cols, (std::vector<std::uint64_t>{2, 0, 4}));
  EXPECT_EQ(sink.w, (std::vector<double>{3.0, 4.0, 1.0}));
  Sink empty;
  ra::PairMerger<Sink> none(empty);
  ASSERT_TRUE(none.finish(0));
  EXPECT_EQ(empty.offsets, (std::vector<std::uint64_t>{0}));
}

}  // namespace
