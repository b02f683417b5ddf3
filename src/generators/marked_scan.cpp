#include "generators/marked_scan.hpp"

#include <bit>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VKO_MARKED_SCAN_WIDE 1
#endif

namespace vko_generators {

void NodeMarks::clear(std::span<const std::uint16_t> marked) {
  for (const std::uint16_t x : marked) bytes_[x] = 0;
  if (filtered_ != 0) {
    low_.fill(0);
    high_.fill(0);
    filtered_ = 0;
  }
}

void NodeMarks::update_filters(std::span<const std::uint16_t> marked) {
  std::size_t i = filtered_;
  for (; i < marked.size(); ++i) {
    const unsigned x = marked[i];
    low_[x / 64 % 4] |= std::uint64_t{1} << (x % 64);
    high_[x / 8192 % 4] |= std::uint64_t{1} << (x / 128 % 64);
  }
  filtered_ = i;
}

namespace {

#ifdef VKO_MARKED_SCAN_WIDE
// A 256-bit filter (32 bytes, bit b of byte j standing for index 8j + b)
// held in registers: its two 16-byte halves, each in both lanes.
struct WideFilter {
  __m256i low, high;
};

__attribute__((target("avx2"))) inline WideFilter wide_filter(const std::uint8_t* filter) {
  return {_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(filter))),
          _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(filter + 16)))};
}

// The filter's bits at the 32 byte-wide indices `at`: for each, its byte of
// the filter left with only the index's bit (`bit_of` holds 1 << b at b and
// b + 8). The byte is picked in either half by the index's bits 3-6; the
// fifth, moved up to the top, picks the half.
__attribute__((target("avx2"))) inline __m256i filter_bits(const WideFilter& filter, __m256i bit_of, __m256i at) {
  const __m256i place = _mm256_and_si256(_mm256_srli_epi16(at, 3), _mm256_set1_epi8(0x1F));
  const __m256i byte = _mm256_blendv_epi8(_mm256_shuffle_epi8(filter.low, place),
                                          _mm256_shuffle_epi8(filter.high, place), _mm256_slli_epi16(place, 3));
  return _mm256_and_si256(byte, _mm256_shuffle_epi8(bit_of, _mm256_and_si256(at, _mm256_set1_epi8(0x07))));
}

// 32 entries' bytes (the 16-bit entries narrowed, in entry order).
__attribute__((target("avx2"))) inline __m256i narrowed(__m256i a, __m256i b) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

__attribute__((target("avx2"))) std::size_t wide_runs(const std::uint16_t* entries, std::size_t n,
                                                      const NodeMarks& marks, std::uint32_t* out, std::size_t outs) {
  const std::uint8_t* marked = marks.bytes();
  // In registers for the whole scan (the positions written might otherwise
  // be taken to change the filters).
  const WideFilter low_filter = wide_filter(marks.low_filter());
  const WideFilter high_filter = wide_filter(marks.high_filter());
  const __m256i bit_of = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                                          32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i low8 = _mm256_set1_epi16(0xFF);
  const __m256i zero = _mm256_setzero_si256();
  for (std::size_t i = 0; i < n; i += 32) {
    const auto* e = reinterpret_cast<const __m256i*>(entries + i);
    const __m256i a = _mm256_loadu_si256(e);
    const __m256i b = _mm256_loadu_si256(e + 1);
    const __m256i low = narrowed(_mm256_and_si256(a, low8), _mm256_and_si256(b, low8));
    const __m256i high = narrowed(_mm256_and_si256(_mm256_srli_epi16(a, 7), low8),
                                  _mm256_and_si256(_mm256_srli_epi16(b, 7), low8));
    const __m256i missed = _mm256_or_si256(_mm256_cmpeq_epi8(filter_bits(low_filter, bit_of, low), zero),
                                           _mm256_cmpeq_epi8(filter_bits(high_filter, bit_of, high), zero));
    // The entries both filters pass, each written and kept when marked.
    for (auto maybe = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(missed)); maybe != 0; maybe &= maybe - 1) {
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(maybe));
      out[outs] = static_cast<std::uint32_t>(at);
      outs += marked[entries[at]];
    }
  }
  return outs;
}
#endif

}  // namespace

bool wide_marked_scan_available() noexcept {
#ifdef VKO_MARKED_SCAN_WIDE
  // Asked once per process: every later caller reads the answer.
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return available;
#else
  return false;
#endif
}

std::size_t marked_positions_wide(const std::uint16_t* entries, std::size_t n, const NodeMarks& marks,
                                  std::uint32_t* out, std::size_t outs) {
#ifdef VKO_MARKED_SCAN_WIDE
  if (wide_marked_scan_available()) return wide_runs(entries, n, marks, out, outs);
#endif
  return marked_positions(entries, n, marks, out, outs, false);
}

}  // namespace vko_generators
