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

// Puts the first `most` tokens of the line at `p` into `tokens`.
inline LineTokens line_tokens(const char* p, const char* end, std::string_view* tokens, std::size_t most) noexcept {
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

}  // namespace vko_readwrite::text
