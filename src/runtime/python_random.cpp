#include "runtime/python_random.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#define VKO_MT_WIDE 1
#endif

namespace vko_runtime {

namespace {
constexpr int kStateWords = 624;
constexpr int kM = 397;
constexpr std::uint32_t kMatrixA = 0x9908b0dfU;
constexpr std::uint32_t kUpper = 0x80000000U;
constexpr std::uint32_t kLower = 0x7fffffffU;

// Vectors of 4, 8 and 16 words (the compiler's generic vectors: SSE2,
// AVX2 and AVX-512 registers on x86-64, as the caller's target allows).
typedef std::uint32_t Words4 __attribute__((vector_size(16)));
typedef std::uint32_t Words8 __attribute__((vector_size(32)));
typedef std::uint32_t Words16 __attribute__((vector_size(64)));

// One word or vector of W: twist of the words at `upper`, `lower` and
// `far` into `upper`; temper of the words at `from` into `to`. Inlined
// always, so that each takes the instructions of the kernel it is inlined
// into (no vector crosses a call).
template <class W>
__attribute__((always_inline)) inline void twist_at(std::uint32_t* upper, const std::uint32_t* lower,
                                                    const std::uint32_t* far) {
  W u, l, f;
  std::memcpy(&u, upper, sizeof u);
  std::memcpy(&l, lower, sizeof l);
  std::memcpy(&f, far, sizeof f);
  const W y = (u & kUpper) | (l & kLower);
  u = f ^ (y >> 1) ^ ((W{} - (y & 1U)) & kMatrixA);
  std::memcpy(upper, &u, sizeof u);
}

template <class W>
__attribute__((always_inline)) inline void temper_at(std::uint32_t* to, const std::uint32_t* from) {
  W y;
  std::memcpy(&y, from, sizeof y);
  y ^= (y >> 11);
  y ^= (y << 7) & 0x9d2c5680U;
  y ^= (y << 15) & 0xefc60000U;
  y ^= (y >> 18);
  std::memcpy(to, &y, sizeof y);
}

// The pairs of outputs w[2j], w[2j + 1], j < pairs, whose 53-bit draw
// (w[2j] >> 5) * 2^26 + (w[2j + 1] >> 6) is below `below`: first + j into
// `hits`; returns how many.
std::size_t pair_hits(const std::uint32_t* w, std::size_t pairs, std::uint64_t below, std::uint32_t first,
                      std::uint32_t* hits) {
  std::size_t found = 0;
  // A draw can only be below when its first word's top 27 bits are at most
  // below's: where few are, that word alone rules out most pairs (a branch
  // rarely taken); elsewhere every pair is tested without a branch.
  const std::uint64_t first_bound = ((below >> 26) + 1) << 5;
  if (first_bound <= (std::uint64_t{1} << 28)) {
    for (std::size_t j = 0; j < pairs; ++j) {
      if (w[2 * j] >= first_bound) continue;
      const std::uint64_t draw = (std::uint64_t{w[2 * j] >> 5} << 26) | (w[2 * j + 1] >> 6);
      if (draw < below) hits[found++] = first + static_cast<std::uint32_t>(j);
    }
  } else {
    for (std::size_t j = 0; j < pairs; ++j) {
      const std::uint64_t draw = (std::uint64_t{w[2 * j] >> 5} << 26) | (w[2 * j + 1] >> 6);
      hits[found] = first + static_cast<std::uint32_t>(j);
      found += draw < below;
    }
  }
  return found;
}

// The next block of the state in `mt` and its tempered outputs in `out`,
// a vector of W at a time. Word kk takes the old words kk and kk + 1 and word
// kk + 397 (old below 227, already new from there on): neighbours a vector
// apart never read a word another of them writes.
template <class W>
__attribute__((always_inline)) inline void reload_lanes(std::uint32_t* mt, std::uint32_t* out) {
  constexpr int kN = kStateWords;
  constexpr int kLanes = sizeof(W) / sizeof(std::uint32_t);
  int kk = 0;
  for (; kk + kLanes <= kN - kM; kk += kLanes)
    twist_at<W>(mt + kk, mt + kk + 1, mt + kk + kM);
  for (; kk < kN - kM; ++kk) twist_at<std::uint32_t>(mt + kk, mt + kk + 1, mt + kk + kM);
  for (; kk + kLanes <= kN - 1; kk += kLanes)
    twist_at<W>(mt + kk, mt + kk + 1, mt + kk + (kM - kN));
  for (; kk < kN - 1; ++kk) twist_at<std::uint32_t>(mt + kk, mt + kk + 1, mt + kk + (kM - kN));
  twist_at<std::uint32_t>(mt + kN - 1, mt, mt + kM - 1);
  static_assert(kN % kLanes == 0);
  for (int i = 0; i < kN; i += kLanes) temper_at<W>(out + i, mt + i);
}

void reload_words(std::uint32_t* mt, std::uint32_t* out) { reload_lanes<Words4>(mt, out); }

#ifdef VKO_MT_WIDE
// Eight words at a time (AVX2: no slower clock after it).
__attribute__((target("avx2"))) void reload_words_avx2(std::uint32_t* mt, std::uint32_t* out) {
  reload_lanes<Words8>(mt, out);
}

// Sixteen words at a time.
__attribute__((target("avx512f"))) void reload_words_wide(std::uint32_t* mt, std::uint32_t* out) {
  reload_lanes<Words16>(mt, out);
}
#endif

}  // namespace

bool wide_lanes_available() noexcept {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
#else
  return false;
#endif
}

ReloadKernel reload_kernel(int lanes) noexcept {
  if (lanes == 4) return reload_words;
#ifdef VKO_MT_WIDE
  __builtin_cpu_init();
  if (lanes == 8 && __builtin_cpu_supports("avx2")) return reload_words_avx2;
  if (lanes == 16 && wide_lanes_available()) return reload_words_wide;
#endif
  return nullptr;
}

std::uint64_t draws_below(double p) noexcept {
  if (!(p > 0.0)) return 0;
  if (p >= 1.0) return std::uint64_t{1} << 53;
  return static_cast<std::uint64_t>(std::ceil(p * 9007199254740992.0));
}

void PythonRandom::init_genrand(std::uint32_t s) noexcept {
  mt_[0] = s;
  for (int i = 1; i < kN; ++i) mt_[i] = 1812433253U * (mt_[i - 1] ^ (mt_[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
  mti_ = kN;
}

PythonRandom::PythonRandom(std::uint64_t seed) noexcept {
  std::uint32_t key[2] = {static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)};
  const int key_length = seed >> 32 ? 2 : 1;
  // init_by_array
  init_genrand(19650218U);
  int i = 1, j = 0;
  for (int k = kN > key_length ? kN : key_length; k; --k) {
    mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1664525U)) + key[j] + static_cast<std::uint32_t>(j);
    ++i;
    ++j;
    if (i >= kN) {
      mt_[0] = mt_[kN - 1];
      i = 1;
    }
    if (j >= key_length) j = 0;
  }
  for (int k = kN - 1; k; --k) {
    mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1566083941U)) - static_cast<std::uint32_t>(i);
    ++i;
    if (i >= kN) {
      mt_[0] = mt_[kN - 1];
      i = 1;
    }
  }
  mt_[0] = 0x80000000U;
}

void PythonRandom::reload() noexcept {
  static_assert(kN == kStateWords);
#ifdef VKO_MT_WIDE
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  if (avx2) {
    reload_words_avx2(mt_.data(), out_.data());
    mti_ = 0;
    return;
  }
#endif
  reload_words(mt_.data(), out_.data());
  mti_ = 0;
}

void PythonRandom::reload_in_long_run() noexcept {
#ifdef VKO_MT_WIDE
  static const bool wide = wide_lanes_available();
  if (wide) {
    reload_words_wide(mt_.data(), out_.data());
    mti_ = 0;
    return;
  }
#endif
  reload();
}

std::size_t PythonRandom::random_hits(std::uint64_t below, std::size_t count, std::uint32_t* hits) noexcept {
  std::size_t done = 0, found = 0;
  while (done < count) {
    if (mti_ >= kN) reload_in_long_run();
    if (mti_ == kN - 1) {
      // A draw whose second word opens the next block.
      const std::uint64_t a = out_[kN - 1] >> 5;
      reload_in_long_run();
      const std::uint64_t draw = (a << 26) | (out_[0] >> 6);
      mti_ = 1;
      hits[found] = static_cast<std::uint32_t>(done);
      found += draw < below;
      ++done;
      continue;
    }
    const std::size_t take = std::min<std::size_t>(count - done, static_cast<std::size_t>(kN - mti_) / 2);
    found += pair_hits(out_.data() + mti_, take, below, static_cast<std::uint32_t>(done), hits + found);
    mti_ += static_cast<int>(2 * take);
    done += take;
  }
  return found;
}

}  // namespace vko_runtime
