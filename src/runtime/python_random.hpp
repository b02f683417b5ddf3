// vko_runtime::PythonRandom: a Mersenne Twister that draws exactly what
// CPython's `random.Random(seed)` draws for a non-negative integer seed below
// 2^64. It is the one random source of the seeded generators and of every
// kernel whose result must follow a Python-side seeded sequence draw for draw.
//
// Seeding: MT19937's init_by_array over the seed's 32-bit words, least
// significant first, with no leading zero words (seed 0 gives the one word 0;
// a seed of 2^32 or more two words). The first draw regenerates the block.
//
// Draws, each consuming whole 32-bit outputs (no cached bits, no spare):
//   next_u32()       one output (genrand_uint32)
//   random()         two outputs: (a >> 5, b >> 6) -> (a * 2^26 + b) / 2^53
//                    (random_is_below: the draw compared with a bound)
//   getrandbits(k)   1 <= k <= 64: ceil(k / 32) outputs, the first the least
//                    significant word, the last one's top bits (CPython's
//                    getrandbits for k > 32 too)
//   randbelow(n)     n >= 1: getrandbits(bit length of n) until below n
//                    (randbelow_fill: many at once)
//   random_below(p, count, hit)
//                    count random() draws, hit(i) for each draw i below p
//                    (the draws' bits compared as integers, a block at a time)
//   choice(seq)      seq[randbelow(size)]
//   shuffle(list)    i = size-1 .. 1: swap(x[i], x[randbelow(i + 1)])
//   Run(rng)         next_u32, random (and random_integer: its 53-bit
//                    integer) and randbelow for a hot loop, the read
//                    position held by the loop while the run is open
// A value type: each call builds its own from its seed; draws allocate
// nothing.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace vko_runtime {

// A draw d * 2^-53 (d a 53-bit integer) is below p exactly when d is below
// this bound (p * 2^53 is exact): none below NaN or p <= 0, every one below
// p >= 1.
std::uint64_t draws_below(double p) noexcept;

// Whether this processor runs the AVX-512 (F and DQ) kernels some draws
// take (the results are the same either way).
bool wide_lanes_available() noexcept;

// The reload kernels (a state block of 624 words to the next, with its
// tempered outputs) by vector width in words: 4 always, 8 where the
// processor has AVX2, 16 where wide_lanes_available(); nullptr for a width
// it lacks. Every one gives the same words; the draws pick their own.
using ReloadKernel = void (*)(std::uint32_t* mt, std::uint32_t* out);
ReloadKernel reload_kernel(int lanes) noexcept;

class PythonRandom {
 public:
  explicit PythonRandom(std::uint64_t seed) noexcept;

  std::uint32_t next_u32() noexcept {
    if (mti_ >= kN) reload();
    return out_[mti_++];
  }
  double random() noexcept { return random_of(*this); }
  // Whether the next random() draw is below p, given below =
  // draws_below(p): the same two outputs, their 53-bit integer compared.
  bool random_is_below(std::uint64_t below) noexcept {
    std::uint64_t a, b;
    if (mti_ + 2 <= kN) [[likely]] {
      a = out_[mti_];
      b = out_[mti_ + 1];
      mti_ += 2;
    } else {
      a = next_u32();
      b = next_u32();
    }
    return ((a >> 5) << 26 | b >> 6) < below;
  }
  // 1 <= k <= 64.
  std::uint64_t getrandbits(int k) noexcept { return getrandbits_of(*this, k); }
  // n >= 1.
  std::uint64_t randbelow(std::uint64_t n) noexcept { return randbelow_of(*this, n); }

  // A hot loop's reader of the stream: it keeps the read position itself
  // (in a register, where the stream's own would go through memory at each
  // draw, since the loop's stores may reach it) and hands it back when it
  // ends. Its draws are the stream's own in the same order; the stream is
  // not drawn from otherwise while a run is open.
  class Run {
   public:
    explicit Run(PythonRandom& rng) noexcept : rng_(rng), at_(rng.mti_) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run() { rng_.mti_ = at_; }

    [[gnu::always_inline]] std::uint32_t next_u32() noexcept {
      if (at_ >= kN) [[unlikely]] {
        rng_.reload();
        at_ = 0;
      }
      return rng_.out_[at_++];
    }
    [[gnu::always_inline]] double random() noexcept { return random_of(*this); }
    // The next random() draw as the integer d < 2^53 it is d * 2^-53 of
    // (compared with draws_below(p) it is below p exactly when random() is).
    [[gnu::always_inline]] std::uint64_t random_integer() noexcept {
      const std::uint64_t a = next_u32() >> 5;
      return a << 26 | next_u32() >> 6;
    }
    // The tries for a bound below 2^32 are taken four at a time where the
    // block holds four more outputs: the first one below n is kept and the
    // run moves past it (no branch per rejected try, whose outcome is a coin
    // toss); the same outputs drawn and kept as one try at a time.
    [[gnu::always_inline]] std::uint64_t randbelow(std::uint64_t n) noexcept {
      if (n - 1 < 0xffffffffU && at_ <= kN - 4) {
        const int shift = 32 - std::bit_width(n);
        const std::uint32_t* w = rng_.out_.data() + at_;
        // Bit i set when try i is below n (its difference from n wraps).
        const auto try_below = [&](int i) { return (std::uint64_t{w[i] >> shift} - n) >> 63 << i; };
        const std::uint64_t below = try_below(0) | try_below(1) | try_below(2) | try_below(3);
        if (below != 0) [[likely]] {
          const int i = std::countr_zero(below);
          at_ += i + 1;
          return w[i] >> shift;
        }
      }
      return randbelow_of(*this, n);
    }

   private:
    PythonRandom& rng_;
    int at_;
  };

  // out.size() randbelow(n) draws in order, for 1 <= n < 2^32 (one output
  // per try): the outputs are tested a block at a time without
  // a branch per rejected try, and the stream ends right after the last
  // accepted output, as the calls one by one would leave it.
  void randbelow_fill(std::uint64_t n, std::span<std::uint32_t> out) noexcept {
    if (n == 0 || n >> 32) {
      // Outside the block form's range: one call each (an empty range draws
      // nothing; a wider one does not fit the outputs and is not asked for).
      for (std::uint32_t& r : out) r = static_cast<std::uint32_t>(randbelow(n));
      return;
    }
    const int shift = 32 - std::bit_width(n);
    std::size_t filled = 0;
    while (filled < out.size()) {
      if (mti_ >= kN) reload();
      int i = mti_;
      // Each try writes its value and keeps it when below n; the block ends
      // at the state's end or once enough were kept.
      for (; i < kN && filled < out.size(); ++i) {
        const std::uint32_t r = out_[i] >> shift;
        out[filled] = r;
        filled += r < n;
      }
      mti_ = i;
    }
  }

  // `count` random() draws in order, hit(i) called in order for each draw i
  // (0-based) below p. random() is (a * 2^26 + b) / 2^53 with a and b the
  // words' top bits, so it is below p exactly when that 53-bit integer is
  // below ceil(p * 2^53): the pairs of words are compared as integers, a
  // block of the state at a time.
  template <class Hit>
  void random_below(double p, std::uint64_t count, Hit&& hit) noexcept(noexcept(hit(std::uint64_t{}))) {
    const std::uint64_t below = draws_below(p);
    std::uint32_t hits[kHitBlock];
    for (std::uint64_t done = 0; done < count;) {
      const std::size_t take = count - done < kHitBlock ? static_cast<std::size_t>(count - done) : kHitBlock;
      const std::size_t found = random_hits(below, take, hits);
      for (std::size_t h = 0; h < found; ++h) hit(done + hits[h]);
      done += take;
    }
  }

  template <class T>
  const T& choice(std::span<const T> seq) noexcept {
    return seq[static_cast<std::size_t>(randbelow(seq.size()))];
  }
  // The draws do not depend on the list: each swap's far end is drawn some
  // swaps ahead and asked for meanwhile (the same draws, the same swaps).
  template <class T>
  void shuffle(std::span<T> x) noexcept {
    constexpr std::size_t kAhead = 16;
    std::size_t far[kAhead];
    std::size_t next = x.size();  // the next i to draw for
    const auto draw = [&] {
      const std::size_t j = static_cast<std::size_t>(randbelow(next));
      far[next % kAhead] = j;
      __builtin_prefetch(&x[j], 1);
      --next;
    };
    for (std::size_t t = 0; t < kAhead && next > 1; ++t) draw();
    for (std::size_t i = x.size(); i > 1; --i) {
      const std::size_t j = far[i % kAhead];
      if (next > 1) draw();
      std::swap(x[i - 1], x[j]);
    }
  }

 private:
  // The draws over any source of the outputs in order (the stream or a run).
  template <class Words>
  [[gnu::always_inline]] static double random_of(Words& words) noexcept {
    const std::uint32_t a = words.next_u32() >> 5;
    const std::uint32_t b = words.next_u32() >> 6;
    return (static_cast<double>(a) * 67108864.0 + static_cast<double>(b)) * (1.0 / 9007199254740992.0);
  }
  template <class Words>
  [[gnu::always_inline]] static std::uint64_t getrandbits_of(Words& words, int k) noexcept {
    if (k <= 0) return 0;  // as CPython: no bits asked, no word drawn
    if (k <= 32) return words.next_u32() >> (32 - k);
    const std::uint64_t low = words.next_u32();
    return low | (static_cast<std::uint64_t>(words.next_u32() >> (64 - k)) << 32);
  }
  template <class Words>
  [[gnu::always_inline]] static std::uint64_t randbelow_of(Words& words, std::uint64_t n) noexcept {
    if (n == 0) return 0;  // an empty range has nothing to draw (callers check emptiness first)
    const int k = std::bit_width(n);
    if (k <= 32) {
      // One output per try, its top k bits kept.
      const int shift = 32 - k;
      std::uint32_t r;
      do {
        r = words.next_u32() >> shift;
      } while (r >= n);
      return r;
    }
    std::uint64_t r = getrandbits_of(words, k);
    while (r >= n) r = getrandbits_of(words, k);
    return r;
  }

  static constexpr std::size_t kHitBlock = 1024;
  // The next `count` (<= kHitBlock) random() draws: the indices of those
  // whose 53-bit integer is below `below`, in order, into `hits`; returns
  // how many.
  std::size_t random_hits(std::uint64_t below, std::size_t count, std::uint32_t* hits) noexcept;
  void init_genrand(std::uint32_t s) noexcept;
  // The next block of the state and its tempered outputs (eight words at a
  // time where the processor has AVX2).
  void reload() noexcept;
  // reload for random_hits, whose callers draw in runs (a row of pairs at a
  // time): in AVX-512 registers where the processor has them. Those slow the
  // clock down for a while after their use, which costs more than they save
  // where a few draws come between other work (the one-at-a-time draws keep
  // the plain reload); runs of thousands of draws gain.
  void reload_in_long_run() noexcept;

  static constexpr int kN = 624;
  std::array<std::uint32_t, kN> mt_{};
  std::array<std::uint32_t, kN> out_{};  // temper(mt_[i]) for the current block
  int mti_ = kN + 1;
};

}  // namespace vko_runtime
