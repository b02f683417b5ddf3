// A Mersenne Twister that draws exactly what CPython's `random.Random(seed)`
// draws for a non-negative integer seed: the MT19937 reference generator,
// seeded by array with the seed's 32-bit words (least significant first; one
// word below 2^32, seed 0 giving the single word 0), and CPython's `random()`
// and `_randbelow` on top of it. Shared by every kernel whose result must
// follow a Python-side seeded sequence draw for draw.
#pragma once

#include <array>
#include <cstdint>

namespace vko_algorithms {

class CPythonRandom {
 public:
  explicit CPythonRandom(std::uint64_t seed) noexcept;

  // The next raw 32-bit output.
  std::uint32_t next_u32() noexcept;
  // `random()`: 53 bits from two outputs, in [0, 1).
  double random() noexcept;
  // `_randbelow(m)` for 1 <= m < 2^32: k = bit length of m, outputs shifted
  // right by 32 - k until one is below m.
  std::uint32_t randbelow(std::uint32_t m) noexcept;

 private:
  void init_genrand(std::uint32_t s) noexcept;
  void reload() noexcept;

  static constexpr int kN = 624;
  std::array<std::uint32_t, kN> mt_{};
  int mti_ = kN + 1;
};

}  // namespace vko_algorithms
