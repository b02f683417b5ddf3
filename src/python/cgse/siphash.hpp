// SipHash-c-d over a byte string with a 128-bit key given as two 64-bit
// halves. `siphash13` (one compression round, three finalisation rounds) is
// the hash of tie-break policies.
#pragma once

#include <cstddef>
#include <cstdint>

namespace _vko::cgse {

// Xors the key into four words of state, folds the input in eight bytes at a time, then adds a
// closing block of leftover bytes and length. `round` and `compress` change that state by
// reference, so their order decides the result. The hash is the xor of the four words after the
// final rounds.
template <int CompressionRounds, int FinalRounds>
std::uint64_t sip_hash(std::uint64_t k0, std::uint64_t k1, const unsigned char* data,
                       std::size_t len) noexcept {
  auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
  std::uint64_t v0 = k0 ^ 0x736f6d6570736575ull;
  std::uint64_t v1 = k1 ^ 0x646f72616e646f6dull;
  std::uint64_t v2 = k0 ^ 0x6c7967656e657261ull;
  std::uint64_t v3 = k1 ^ 0x7465646279746573ull;
  auto round = [&] {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  };
  auto compress = [&](std::uint64_t m) {
    v3 ^= m;
    for (int r = 0; r < CompressionRounds; ++r) round();
    v0 ^= m;
  };
  std::size_t full = len - (len % 8);
  for (std::size_t i = 0; i < full; i += 8) {
    std::uint64_t m = 0;
    // Starts at the highest byte so that data[i] ends up lowest, whatever the host's byte order.
    for (int b = 7; b >= 0; --b) m = (m << 8) | data[i + static_cast<std::size_t>(b)];
    compress(m);
  }
  // For len 11 the top byte is 11 and the three tail bytes fill bits 0 to 23; at most 7 are left
  // over, so they never reach it.
  std::uint64_t last = static_cast<std::uint64_t>(len & 0xff) << 56;
  for (std::size_t i = 0; i < len % 8; ++i) {
    last |= static_cast<std::uint64_t>(data[full + i]) << (8 * i);
  }
  compress(last);
  v2 ^= 0xff;
  for (int r = 0; r < FinalRounds; ++r) round();
  return v0 ^ v1 ^ v2 ^ v3;
}

inline std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, const unsigned char* data,
                               std::size_t len) noexcept {
  return sip_hash<1, 3>(k0, k1, data, len);
}

}  // namespace _vko::cgse
