// The 64-bit finaliser of MurmurHash3: neighbouring node indices (and pairs of
// them packed into one word) land far apart in a power-of-two table.
#pragma once

#include <cstdint>

namespace vko_classes {

inline std::uint64_t mix_index_bits(std::uint64_t x) noexcept {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  return x ^ (x >> 33);
}

}  // namespace vko_classes
