// PythonRandom against values CPython's random.Random gives for the same
// seeds and the same calls in the same order (random() twice,
// getrandbits(32), _randbelow over a row of bounds, shuffle of range(10),
// random()).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "runtime/python_random.hpp"

namespace {

using vko_runtime::PythonRandom;

struct Stream {
  std::uint64_t seed;
  double first, second;
  std::uint64_t bits32;
  std::vector<std::uint64_t> below;
  std::vector<int> shuffled;
  double after;
};

const std::vector<std::uint64_t> kBounds = {1,          2,          3, 7, 100, std::uint64_t{1} << 31,
                                            std::uint64_t{1} << 32, (std::uint64_t{1} << 40) + 3,
                                            UINT64_MAX};

const std::vector<Stream> kStreams = {
    {0, 0.8444218515250481, 0.7579544029403025, 1806341205,
     {0, 1, 2, 3, 51, 1302718217, 4156669319, 619073466650, 13942126818862981423u},
     {3, 8, 9, 6, 5, 0, 7, 2, 4, 1}, 0.35379132951924075},
    {42, 0.6394267984578837, 0.025010755222666936, 1181241943,
     {0, 0, 0, 5, 13, 373399426, 2536146025, 64561015027, 4033158781666617690u},
     {2, 5, 7, 9, 6, 1, 4, 0, 8, 3}, 0.5892656838759087},
    // The largest one-word key and the smallest two-word key.
    {4294967295u, 0.6353574441341173, 0.20319993954407756, 2608619700,
     {0, 1, 1, 5, 88, 1201118819, 2135565362, 477017422523, 17674003629387941933u},
     {3, 0, 5, 1, 8, 4, 6, 7, 2, 9}, 0.33105033663955463},
    {4294967296u, 0.11299430095636409, 0.41782886486292836, 71624475,
     {0, 1, 2, 3, 1, 593069562, 1349299654, 840684227638, 17107323825469063507u},
     {3, 0, 4, 6, 9, 8, 5, 1, 2, 7}, 0.589081626482269},
    {UINT64_MAX, 0.021825695401270107, 0.3380953268613758, 910393425,
     {0, 0, 1, 6, 93, 233445913, 3165929296, 1062273470235, 5127315792833730302u},
     {8, 1, 3, 7, 4, 6, 2, 5, 0, 9}, 0.3732566518760403},
};

TEST(PythonRandom, FollowsCPythonDrawForDraw) {
  for (const Stream& s : kStreams) {
    SCOPED_TRACE(s.seed);
    PythonRandom rng(s.seed);
    EXPECT_EQ(rng.random(), s.first);
    EXPECT_EQ(rng.random(), s.second);
    EXPECT_EQ(rng.getrandbits(32), s.bits32);
    std::vector<std::uint64_t> below;
    for (std::uint64_t n : kBounds) below.push_back(rng.randbelow(n));
    EXPECT_EQ(below, s.below);
    std::vector<int> x(10);
    std::iota(x.begin(), x.end(), 0);
    rng.shuffle(std::span<int>(x));
    EXPECT_EQ(x, s.shuffled);
    EXPECT_EQ(rng.random(), s.after);
  }
}

TEST(PythonRandom, RandomTakesTwoWordsAndShortShufflesTakeNone) {
  PythonRandom a(7), b(7);
  for (int i = 0; i < 3; ++i) a.random();
  for (int i = 0; i < 6; ++i) b.next_u32();
  EXPECT_EQ(a.next_u32(), b.next_u32());

  std::vector<int> one = {5};
  a.shuffle(std::span<int>(one));
  std::vector<int> none;
  a.shuffle(std::span<int>(none));
  EXPECT_EQ(a.next_u32(), b.next_u32());
}

TEST(PythonRandom, ChoiceDrawsAsRandbelowOfTheLength) {
  PythonRandom a(3), b(3);
  const std::vector<int> seq = {10, 20, 30, 40, 50};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(a.choice(std::span<const int>(seq)), seq[b.randbelow(seq.size())]);
}

// Bounds of one bit up to 32 (the rejection rate near one half at 2^k + 1),
// runs shorter than one state block and runs across several reloads: the
// same values as one call at a time, and the stream left at the same place.
TEST(PythonRandom, RandbelowFillDrawsAsOneAtATime) {
  // An empty range (0) draws nothing, as randbelow, and the call ends.
  const std::vector<std::uint64_t> bounds = {0, 1, 2, 3, 5, 17, 20000, 32769, (std::uint64_t{1} << 31) + 1,
                                             (std::uint64_t{1} << 32) - 1};
  for (std::uint64_t n : bounds) {
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{700}, std::size_t{2000}}) {
      PythonRandom a(11), b(11);
      a.next_u32();  // the fill starts mid-block
      b.next_u32();
      std::vector<std::uint32_t> filled(length);
      a.randbelow_fill(n, filled);
      for (std::size_t i = 0; i < length; ++i) ASSERT_EQ(filled[i], b.randbelow(n)) << n << " at " << i;
      EXPECT_EQ(a.next_u32(), b.next_u32()) << n << ", " << length;
    }
  }
}

// The hits of random_below are the draws random() puts below p, for p where
// the first word alone rules most draws out and where it does not, the
// edges of the range, and starts at even and odd words (a draw across a
// reload); the stream is left where the draws one at a time leave it. The
// one-draw test against a threshold agrees draw for draw.
TEST(PythonRandom, RandomBelowHitsAsRandomOneAtATime) {
  const std::vector<double> ps = {-1.0, 0.0, 5e-324, 1e-9, 2.0e-4, 0.01, 0.0625, 0.1, 0.5, 0.75,
                                  0.9999999999999999, 1.0, 2.0};
  for (double p : ps) {
    for (int words_before : {0, 1, 2, 623}) {
      for (std::uint64_t count : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{311}, std::uint64_t{313},
                                  std::uint64_t{1025}, std::uint64_t{5000}}) {
        PythonRandom a(5), b(5);
        for (int i = 0; i < words_before; ++i) {
          a.next_u32();
          b.next_u32();
        }
        PythonRandom c(5);
        for (int i = 0; i < words_before; ++i) c.next_u32();
        std::vector<std::uint64_t> hits, expected, one_by_one;
        a.random_below(p, count, [&](std::uint64_t i) { hits.push_back(i); });
        const std::uint64_t below = vko_runtime::draws_below(p);
        for (std::uint64_t i = 0; i < count; ++i) {
          if (b.random() < p) expected.push_back(i);
          if (c.random_is_below(below)) one_by_one.push_back(i);
        }
        ASSERT_EQ(hits, expected) << p << ", " << words_before << ", " << count;
        ASSERT_EQ(one_by_one, expected) << p << ", " << words_before << ", " << count;
        const std::uint32_t next = b.next_u32();
        ASSERT_EQ(a.next_u32(), next) << p << ", " << words_before << ", " << count;
        ASSERT_EQ(c.next_u32(), next) << p << ", " << words_before << ", " << count;
      }
    }
  }
  // Thresholds next to a draw's own value: a p just above and at a drawn value.
  PythonRandom probe(9);
  const double drawn = probe.random();
  for (double p : {drawn, std::nextafter(drawn, 1.0), std::nextafter(drawn, 0.0)}) {
    PythonRandom rng(9);
    std::vector<std::uint64_t> hits;
    rng.random_below(p, 1, [&](std::uint64_t i) { hits.push_back(i); });
    EXPECT_EQ(hits.size(), drawn < p ? 1u : 0u) << p;
  }
}

// A run draws what the stream draws, call for call: random() and its 53-bit
// integer, next_u32, and randbelow for bounds of every rejection rate (up to
// one half at 2^k + 1, where four tries in a row miss now and then), of one
// try per draw and of two words, started at every place near a block's end
// (the four tries ahead cross it); the stream goes on from where the run
// stopped.
TEST(PythonRandom, RunDrawsAsTheStream) {
  const std::vector<std::uint64_t> bounds = {0, 1, 2, 3, 5, 17, 20000, 32769, (std::uint64_t{1} << 31) + 1,
                                             (std::uint64_t{1} << 32) - 1, std::uint64_t{1} << 32,
                                             (std::uint64_t{1} << 40) + 3, UINT64_MAX};
  for (int words_before : {0, 1, 619, 620, 621, 622, 623}) {
    PythonRandom a(9), b(9);
    for (int i = 0; i < words_before; ++i) {
      a.next_u32();
      b.next_u32();
    }
    {
      PythonRandom::Run run(a);
      for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(testing::Message() << words_before << " words before, round " << round);
        for (std::uint64_t n : bounds) ASSERT_EQ(run.randbelow(n), b.randbelow(n)) << n;
        ASSERT_EQ(run.random(), b.random());
        const double drawn = b.random();
        ASSERT_EQ(static_cast<double>(run.random_integer()) / 9007199254740992.0, drawn);
        ASSERT_EQ(run.next_u32(), b.next_u32());
      }
    }
    EXPECT_EQ(a.next_u32(), b.next_u32()) << words_before;
  }
}

// Every reload kernel this processor runs gives the words of MT19937's
// reload written out one word at a time, block after block, from states
// seeded several ways (the plain kernel too, though the draws here take a
// wider one).
TEST(PythonRandom, ReloadKernelsGiveTheSameWords) {
  constexpr int kN = 624, kM = 397;
  const auto reference = [](std::vector<std::uint32_t>& mt, std::vector<std::uint32_t>& out) {
    for (int k = 0; k < kN; ++k) {
      const std::uint32_t y = (mt[k] & 0x80000000U) | (mt[(k + 1) % kN] & 0x7fffffffU);
      mt[k] = mt[(k + kM) % kN] ^ (y >> 1) ^ ((y & 1U) ? 0x9908b0dfU : 0U);
    }
    for (int k = 0; k < kN; ++k) {
      std::uint32_t y = mt[k];
      y ^= y >> 11;
      y ^= (y << 7) & 0x9d2c5680U;
      y ^= (y << 15) & 0xefc60000U;
      out[k] = y ^ (y >> 18);
    }
  };
  int ran = 0;
  for (int lanes : {4, 8, 16}) {
    const vko_runtime::ReloadKernel kernel = vko_runtime::reload_kernel(lanes);
    if (kernel == nullptr) continue;
    ++ran;
    for (std::uint32_t seed : {0U, 1U, 5489U, 0xffffffffU}) {
      std::vector<std::uint32_t> mt(kN), want_mt(kN), out(kN), want_out(kN);
      mt[0] = seed;
      for (int i = 1; i < kN; ++i) mt[i] = 1812433253U * (mt[i - 1] ^ (mt[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
      want_mt = mt;
      for (int block = 0; block < 3; ++block) {
        kernel(mt.data(), out.data());
        reference(want_mt, want_out);
        ASSERT_EQ(mt, want_mt) << lanes << " lanes, seed " << seed << ", block " << block;
        ASSERT_EQ(out, want_out) << lanes << " lanes, seed " << seed << ", block " << block;
      }
    }
  }
  EXPECT_GE(ran, 1);
}

}  // namespace
