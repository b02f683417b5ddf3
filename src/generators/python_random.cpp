/*
 * Expands a 64-bit seed into the Mersenne Twister state the way CPython's init_by_array does, then
 * regenerates that state a block at a time. Seeding leaves mti_ at kN, the block's end; reload()
 * rewrites all kN words in place and rewinds it to 0.
 */
#include "generators/python_random.hpp"

namespace vko_generators {

namespace {
constexpr int kM = 397;
constexpr std::uint32_t kMatrixA = 0x9908b0dfU;
constexpr std::uint32_t kUpper = 0x80000000U;
constexpr std::uint32_t kLower = 0x7fffffffU;
}  // namespace

void PythonRandom::init_genrand(std::uint32_t s) noexcept {
  mt_[0] = s;
  for (int i = 1; i < kN; ++i) mt_[i] = 1812433253U * (mt_[i - 1] ^ (mt_[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
  mti_ = kN;
}

PythonRandom::PythonRandom(std::uint64_t seed) noexcept {
  std::uint32_t key[2] = {static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)};
  // The length changes the mixing: 4294967295 is one word, 4294967296 is the two words 0, 1.
  const int key_length = seed >> 32 ? 2 : 1;
  // init_by_array
  init_genrand(19650218U);
  int i = 1, j = 0;
  for (int k = kN > key_length ? kN : key_length; k; --k) {
    mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1664525U)) + key[j] + static_cast<std::uint32_t>(j);
    ++i;
    ++j;
    if (i >= kN) {
      // Carries the last word round, so mt_[i - 1] at i = 1 is the one just mixed.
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
  // Keeps the state from being all zero, which reload() could never leave.
  mt_[0] = 0x80000000U;
}

void PythonRandom::reload() noexcept {
  int kk = 0;
  for (; kk < kN - kM; ++kk) {
    const std::uint32_t y = (mt_[kk] & kUpper) | (mt_[kk + 1] & kLower);
    // The mask is all ones for odd y and zero for even, avoiding a branch.
    mt_[kk] = mt_[kk + kM] ^ (y >> 1) ^ ((0U - (y & 1U)) & kMatrixA);
  }
  for (; kk < kN - 1; ++kk) {
    const std::uint32_t y = (mt_[kk] & kUpper) | (mt_[kk + 1] & kLower);
    // The negative offset reads words already renewed in this pass, from mt_[0] on, so ascending
    // order matters.
    mt_[kk] = mt_[kk + (kM - kN)] ^ (y >> 1) ^ ((0U - (y & 1U)) & kMatrixA);
  }
  const std::uint32_t y = (mt_[kN - 1] & kUpper) | (mt_[0] & kLower);
  mt_[kN - 1] = mt_[kM - 1] ^ (y >> 1) ^ ((0U - (y & 1U)) & kMatrixA);
  mti_ = 0;
}

}  // namespace vko_generators
