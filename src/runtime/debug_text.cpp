// Texts quoted as string literals for error messages.
#include "runtime/debug_text.hpp"

namespace vko_runtime {

namespace {

// Characters the quoted form writes as \u{hex}: controls, format and
// separator characters (other than the plain space), private use and
// noncharacters, and the common combining marks.
bool escaped_as_code_point(char32_t c) noexcept {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c == 0xA0 || c == 0xAD || c == 0x61C || c == 0x1680 || c == 0x180E || c == 0x3000 ||
      c == 0xFEFF) {
    return true;
  }
  if ((c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
      (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x2000 && c <= 0x200F) ||
      (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) ||
      (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
      (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0xFFF0 && c <= 0xFFFB)) {
    return true;
  }
  if ((c >= 0xD800 && c <= 0xF8FF) || c >= 0xF0000) return true;  // surrogates, private use
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return true;
  if (c >= 0xE0000 && c <= 0xE0FFF) return true;  // tags, variation selectors
  return false;
}

// Decodes one UTF-8 sequence at text[i]; a malformed one yields U+FFFD and
// advances by one byte.
char32_t decode_utf8(std::string_view text, std::size_t& i) noexcept {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  std::size_t len = 0;
  char32_t c = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    c = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + len > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[len] || c > 0x10FFFF) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return c;
}

}  // namespace

std::string debug_quoted(std::string_view text) { return debug_quoted(text, NulEscape::backslash_zero); }

std::string debug_quoted(std::string_view text, NulEscape nul) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = decode_utf8(text, i);
    switch (c) {
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\0':
        if (nul == NulEscape::code_point) break;
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c == 0xFFFD && i - at != 3) {
      out += "\xEF\xBF\xBD";  // a malformed byte shows as the replacement character
      continue;
    }
    if (!escaped_as_code_point(c)) {
      out.append(text.substr(at, i - at));
      continue;
    }
    out += "\\u{";
    bool leading = true;
    for (int shift = 20; shift >= 0; shift -= 4) {
      const unsigned digit = (c >> shift) & 0xF;
      if (leading && digit == 0 && shift > 0) continue;
      leading = false;
      out += kHex[digit];
    }
    out += '}';
  }
  out += '"';
  return out;
}

}  // namespace vko_runtime
