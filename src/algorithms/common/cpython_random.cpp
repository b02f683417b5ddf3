/*
 * Turns a seed into a block of kN state words and hands them out one at a time, scrambled on the
 * way. The constructor mixes the seed into mt_ and leaves mti_ at kN, so the first draw calls
 * reload, as does each draw that finds the block used up. Both random and randbelow consume
 * next_u32, so the order and number of calls decide every later value.
 */
#include "algorithms/common/cpython_random.hpp"

#include <bit>

namespace vko_algorithms {

namespace {
constexpr int kM = 397;
constexpr std::uint32_t kMatrixA = 0x9908b0dfU;
constexpr std::uint32_t kUpper = 0x80000000U;
constexpr std::uint32_t kLower = 0x7fffffffU;
}  // namespace

void CPythonRandom::init_genrand(std::uint32_t s) noexcept {
  mt_[0] = s;
  for (int i = 1; i < kN; ++i) mt_[i] = 1812433253U * (mt_[i - 1] ^ (mt_[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
  mti_ = kN;
}

CPythonRandom::CPythonRandom(std::uint64_t seed) noexcept {
  std::uint32_t key[2] = {static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)};
  const int key_length = seed >> 32 ? 2 : 1;
  // init_by_array
  init_genrand(19650218U);
  int i = 1, j = 0;
  for (int k = kN > key_length ? kN : key_length; k; --k) {
    mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1664525U)) + key[j] + static_cast<std::uint32_t>(j);
    ++i;
    ++j;
    // Word 0 takes the last word's value so that mt_[i - 1] continues the chain after the wrap.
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

void CPythonRandom::reload() noexcept {
  int kk = 0;
  for (; kk < kN - kM; ++kk) {
    const std::uint32_t y = (mt_[kk] & kUpper) | (mt_[kk + 1] & kLower);
    mt_[kk] = mt_[kk + kM] ^ (y >> 1) ^ ((y & 1U) ? kMatrixA : 0U);
  }
  // The source index would now pass the end, so it wraps to kk - 227, reading words this same pass
  // has already refreshed.
  for (; kk < kN - 1; ++kk) {
    const std::uint32_t y = (mt_[kk] & kUpper) | (mt_[kk + 1] & kLower);
    mt_[kk] = mt_[kk + (kM - kN)] ^ (y >> 1) ^ ((y & 1U) ? kMatrixA : 0U);
  }
  const std::uint32_t y = (mt_[kN - 1] & kUpper) | (mt_[0] & kLower);
  mt_[kN - 1] = mt_[kM - 1] ^ (y >> 1) ^ ((y & 1U) ? kMatrixA : 0U);
  mti_ = 0;
}

std::uint32_t CPythonRandom::next_u32() noexcept {
  if (mti_ >= kN) reload();
  std::uint32_t y = mt_[mti_++];
  y ^= (y >> 11);
  y ^= (y << 7) & 0x9d2c5680U;
  y ^= (y << 15) & 0xefc60000U;
  y ^= (y >> 18);
  return y;
}

double CPythonRandom::random() noexcept {
  const std::uint32_t a = next_u32() >> 5;
  const std::uint32_t b = next_u32() >> 6;
  // Joins 27 high bits and 26 low bits as (a * 2^26 + b) / 2^53.
  return (static_cast<double>(a) * 67108864.0 + static_cast<double>(b)) * (1.0 / 9007199254740992.0);
}

std::uint32_t CPythonRandom::randbelow(std::uint32_t m) noexcept {
  const int k = std::bit_width(m);
  // For m = 6, k is 3 and draws of 6 or 7 are rejected; m = 0 would make the shift 32, which is
  // undefined.
  std::uint32_t r = next_u32() >> (32 - k);
  while (r >= m) r = next_u32() >> (32 - k);
  return r;
}

}  // namespace vko_algorithms
