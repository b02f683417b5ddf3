// SipHash against the published vectors (key 00 01 .. 0f, messages 00 01 ..).
#include "python/cgse/siphash.hpp"

#include <gtest/gtest.h>

namespace {

// The key's first eight bytes, 00 to 07, read little-endian: byte 00 is the lowest.
constexpr std::uint64_t kK0 = 0x0706050403020100ull;
constexpr std::uint64_t kK1 = 0x0f0e0d0c0b0a0908ull;

// The first byte lands lowest, so {0x31, 0x0e} gives 0x0e31. Takes at most eight bytes, as a ninth
// would shift by 64.
std::uint64_t le(std::initializer_list<unsigned> bytes) {
  std::uint64_t v = 0;
  int shift = 0;
  for (unsigned b : bytes) {
    v |= static_cast<std::uint64_t>(b) << shift;
    shift += 8;
  }
  return v;
}

TEST(SipHash, TwoFourReferenceVectors) {
  unsigned char msg[16];
  for (int i = 0; i < 16; ++i) msg[i] = static_cast<unsigned char>(i);
  EXPECT_EQ((_vko::cgse::sip_hash<2, 4>(kK0, kK1, msg, 0)),
            le({0x31, 0x0e, 0x0e, 0xdd, 0x47, 0xdb, 0x6f, 0x72}));
  // Fifteen bytes cover one full eight-byte word and a seven-byte tail.
  EXPECT_EQ((_vko::cgse::sip_hash<2, 4>(kK0, kK1, msg, 15)), 0xa129ca6149be45e5ull);
}

TEST(SipHash, OneThreeReferenceVector) {
  unsigned char msg[1] = {0};
  EXPECT_EQ(_vko::cgse::siphash13(kK0, kK1, msg, 0),
            le({0xdc, 0xc4, 0x0f, 0x05, 0x58, 0x01, 0xac, 0xab}));
}

}  // namespace
