// The line formats' tokens read in one pass over the text: where a line
// ends, where its comment starts and where its tokens lie are found
// together, by the rules of text.hpp (a line ends at LF, a "#" cuts the rest
// of it, tokens are the runs between White_Space characters), without
// cutting the line out first. A line's tokens are the ones text::Tokens
// gives on text::content_of of that line: a "\r" before the LF is white
// space either way.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "readwrite/text.hpp"

namespace vko_readwrite::text {

// Where the token that starts at `p` ends: at the first White_Space
// character, "#" or `end`.
inline const char* token_end(const char* p, const char* end) noexcept {
  for (;;) {
    // Up to the first byte that may end the token: one below 0x21, one of a
    // multi-byte character (both below 0x21 as signed bytes) or "#".
#if defined(__SSE2__)
    while (end - p >= 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const int mask = _mm_movemask_epi8(
          _mm_or_si128(_mm_cmplt_epi8(x, _mm_set1_epi8(0x21)), _mm_cmpeq_epi8(x, _mm_set1_epi8('#'))));
      if (mask != 0) {
        p += std::countr_zero(static_cast<unsigned>(mask));
        goto judge;
      }
      p += 16;
    }
#endif
    for (;;) {
      if (p >= end) return end;
      const auto c = static_cast<unsigned char>(*p);
      if (c < 0x21 || c >= 0x80 || c == '#') break;
      ++p;
    }
  judge:
    const auto c = static_cast<unsigned char>(*p);
    if (c == '#') return p;
    if (c < 0x80) {
      if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return p;
    } else if (white_space_at(p, end) != 0) {
      return p;
    }
    ++p;  // a control character or a multi-byte one that is no white space
  }
}

// The tokens of the line that starts at `p` (before `end`).
struct LineTokens {
  // How many tokens the line has, counted up to `most` + 1 (more than `most`).
  std::size_t count = 0;
  // Where the next line starts (`end` after the last).
  const char* next = nullptr;
};

// line_tokens one byte at a time (a line that holds a multi-byte character
// before its end or its "#", or that is not within 64 bytes).
inline LineTokens line_tokens_bytewise(const char* p, const char* end, std::string_view* tokens,
                                       std::size_t most) noexcept {
  LineTokens out;
  for (;;) {
    while (p < end) {
      const auto c = static_cast<unsigned char>(*p);
      if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
        ++p;
        continue;
      }
      if (c >= 0x80) {
        const std::size_t n = white_space_at(p, end);
        if (n != 0) {
          p += n;
          continue;
        }
      }
      break;
    }
    if (p >= end) {
      out.next = end;
      return out;
    }
    if (*p == '\n') {
      out.next = p + 1;
      return out;
    }
    if (*p == '#' || out.count == most) {
      if (*p != '#') ++out.count;
      const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
      out.next = nl ? static_cast<const char*>(nl) + 1 : end;
      return out;
    }
    const char* const start = p;
    p = token_end(p, end);
    tokens[out.count++] = {start, static_cast<std::size_t>(p - start)};
  }
}

#if defined(__SSE2__)
// Writes the view {data, size} at `at`. With libstdc++'s layout (the size,
// then the pointer) it is one 16-byte store: a caller that copies the view
// whole then reads it back from that one store (two 8-byte halves would
// make the wide copy wait).
[[gnu::always_inline]] inline void put_token(std::string_view* at, const char* data, std::size_t size) noexcept {
#if defined(__GLIBCXX__)
  static_assert(sizeof(std::string_view) == 16 && std::is_trivially_copyable_v<std::string_view>);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                   _mm_set_epi64x(reinterpret_cast<long long>(data), static_cast<long long>(size)));
#else
  *at = std::string_view(data, size);
#endif
}
#endif

// Puts the first `most` tokens of the line at `p` into `tokens`. A line
// that ends (at its LF or "#") within the next 64 bytes and holds only ASCII
// up to there is read from bit masks of those bytes, sixteen at a time: its
// tokens are the runs of bytes that are no white space, found without a
// branch per byte.
inline LineTokens line_tokens(const char* p, const char* end, std::string_view* tokens, std::size_t most) noexcept {
#if defined(__SSE2__)
  if (end - p >= 64) {
    std::uint64_t blank = 0, stop = 0;
    for (int i = 0; i < 64; i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      // ' ' and 0x09..0x0D (the LF among them); a stop is an LF, a "#" or a
      // byte of a multi-byte character.
      const __m128i ws = _mm_or_si128(
          _mm_cmpeq_epi8(x, _mm_set1_epi8(' ')),
          _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - 0x09))), _mm_set1_epi8(static_cast<char>(-128 + 5))));
      const __m128i cut = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(x, _mm_set1_epi8('#')));
      blank |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(ws))) << i;
      stop |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(cut, x)))) << i;
      if (stop != 0) break;
    }
    if (stop != 0) {
      const auto s = static_cast<unsigned>(std::countr_zero(stop));
      if (static_cast<unsigned char>(p[s]) < 0x80) {
        const std::uint64_t word = s == 0 ? 0 : ~blank & (~std::uint64_t{0} >> (64 - s));
        std::uint64_t starts = word & ~(word << 1);
        // The byte after each token's last: white space or the stop.
        const std::uint64_t after = ~word & (word << 1);
        LineTokens out;
        for (; starts != 0; starts &= starts - 1) {
          if (out.count == most) {
            ++out.count;
            break;
          }
          const auto a = static_cast<unsigned>(std::countr_zero(starts));
          const auto b = static_cast<unsigned>(std::countr_zero(after & (~std::uint64_t{0} << a)));
          put_token(tokens + out.count++, p + a, b - a);
        }
        if (p[s] == '\n') {
          out.next = p + s + 1;
        } else {
          const void* nl = std::memchr(p + s, '\n', static_cast<std::size_t>(end - p - s));
          out.next = nl ? static_cast<const char*>(nl) + 1 : end;
        }
        return out;
      }
    }
  }
#endif
  return line_tokens_bytewise(p, end, tokens, most);
}

}  // namespace vko_readwrite::text
