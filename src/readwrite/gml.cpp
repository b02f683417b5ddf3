// GML: tokens, entities, values and nested lists; the directedness pre-scan,
// one reader body for both simple stores, and the three writers.
#include "readwrite/gml.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "readwrite/engine.hpp"
#include "readwrite/store_fill.hpp"
#include "readwrite/text.hpp"
#include "readwrite/text_out.hpp"
#include "readwrite/token_table.hpp"
#include "readwrite/utf8.hpp"
#include "runtime/number_text.hpp"

namespace vko_readwrite {

using vko_runtime::AttrMap;
using vko_runtime::RoveVazir;

// ---------------------------------------------------------------------------
// Tokens

namespace {

// Index of the first byte at or after `i` that is '"' or '\\' (or size).
std::size_t quote_or_backslash(std::string_view s, std::size_t i) noexcept {
  const char* p = s.data();
  const std::size_t n = s.size();
  while (i < n && p[i] != '"' && p[i] != '\\') ++i;
  return i;
}

// What a byte may be at the start of a token or inside a word. A word goes
// on over kWord and kHash bytes and ends at kEnds; a kLead byte starts a
// multi-byte character that may be white space (U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000); every other
// byte of a multi-byte character is part of a word.
enum ByteKind : std::uint8_t { kWord, kEnds, kHash, kLead };

constexpr std::array<std::uint8_t, 256> kByteKind = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r', '"', '[', ']'}) t[c] = kEnds;
  t['#'] = kHash;
  for (unsigned c : {0xC2u, 0xE1u, 0xE2u, 0xE3u}) t[c] = kLead;
  return t;
}();

inline std::uint8_t byte_kind(const char* p) noexcept { return kByteKind[static_cast<unsigned char>(*p)]; }

// The first byte at or after `p` that is not ASCII white space (or `end`).
inline const char* skip_blanks(const char* p, const char* end) noexcept {
  while (p < end && byte_kind(p) == kEnds && *p != '"' && *p != '[' && *p != ']') ++p;
  return p;
}

#if defined(__SSE2__)
// Sixty-four bytes as three bit masks, bit i for byte i: ASCII white space,
// brackets, and the bytes the plain token rules do not cover (a quote, "#",
// a kLead byte).
struct ByteMasks {
  std::uint64_t blank = 0;
  std::uint64_t bracket = 0;
  std::uint64_t special = 0;
};

// Bytes within [lo, lo + count) (count < 128), as lanes of all ones.
inline __m128i in_range(__m128i x, int lo, int count) noexcept {
  const __m128i shifted = _mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - lo)));
  return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + count)));
}

inline std::uint64_t lane_bits(__m128i m, int shift) noexcept {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m))) << shift;
}

inline ByteMasks byte_masks(const char* p) noexcept {
  ByteMasks out;
  for (int i = 0; i < 64; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), in_range(x, '\t', 5));
    const __m128i bracket =
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('[')), _mm_cmpeq_epi8(x, _mm_set1_epi8(']')));
    __m128i special = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('#')));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xC2))));
    special = _mm_or_si128(special, in_range(x, 0xE1, 3));
    out.blank |= lane_bits(blank, i);
    out.bracket |= lane_bits(bracket, i);
    out.special |= lane_bits(special, i);
  }
  return out;
}
#endif

// The tokens of a text one at a time (the pre-scan stops early; the readers
// collect them all).
class GmlLexer {
 public:
  explicit GmlLexer(std::string_view text) noexcept
      : begin_(text.data()), end_(text.data() + text.size()), at_(begin_) {}

  // The next token into `out` (false at the end); an escaped quoted
  // string's copy goes to `copies`.
  bool next(GmlTok& out, std::deque<std::string>& copies) {
    const char* const end = end_;
    const char* p = skip_blanks(at_, end);
    while (p < end) {
      switch (byte_kind(p)) {
        case kWord:
          break;
        case kHash: {
          const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
          p = skip_blanks(nl ? static_cast<const char*>(nl) + 1 : end, end);
          continue;
        }
        case kLead:
          if (const std::size_t ws = text::white_space_at(p, end)) {
            p = skip_blanks(p + ws, end);
            continue;
          }
          break;
        default:  // kEnds past the blanks: a quote or a bracket
          if (*p == '"') {
            out = quoted(p + 1, copies);
          } else {
            out = GmlTok(std::string_view(p, 1), false);
            at_ = p + 1;
          }
          return true;
      }
      // A word: up to white space, a quote or a bracket.
      const char* stop = p + 1;
      while (stop < end) {
        const std::uint8_t k = byte_kind(stop);
        if (k == kWord || k == kHash || (k == kLead && text::white_space_at(stop, end) == 0)) {
          ++stop;
        } else {
          break;
        }
      }
      out = GmlTok(std::string_view(p, static_cast<std::size_t>(stop - p)), false);
      at_ = stop;
      return true;
    }
    at_ = end;
    return false;
  }

  // The tokens of the next 64 bytes that plain rules decide (words of
  // ASCII and other bytes that are no kLead, brackets, white space), up to
  // the first byte they do not (a quote, "#", a kLead byte) or a word that
  // may go on past them: read by bit masks, no branch per byte. The tokens
  // go to `out` on (room for 64), which is left after them. False when it
  // read nothing (next() then takes one token).
  bool window(GmlTok*& out) {
#if defined(__SSE2__)
    const char* const p = at_;
    if (end_ - p < 64) return false;
    const ByteMasks m = byte_masks(p);
    // Tokens must end before `limit`: a word that reaches it, or the end of
    // the window, may go on.
    const unsigned limit = m.special != 0 ? static_cast<unsigned>(__builtin_ctzll(m.special)) : 64;
    const std::uint64_t word = ~(m.blank | m.bracket | m.special);
    // at_ is never inside a word, so a word byte at bit 0 starts one.
    std::uint64_t starts = (word & ~(word << 1)) | m.bracket;
    const std::uint64_t ends = word & ~(word >> 1);  // a word's last byte
    unsigned stop = limit;
    while (starts != 0) {
      const auto s = static_cast<unsigned>(__builtin_ctzll(starts));
      if (s >= limit) break;
      starts &= starts - 1;
      if ((m.bracket >> s) & 1u) {
        *out++ = GmlTok::bracket(p + s);
        continue;
      }
      const auto e = static_cast<unsigned>(__builtin_ctzll(ends >> s)) + s;
      if (e + 1 >= limit) {
        stop = s;
        break;
      }
      *out++ = GmlTok::word(p + s, e + 1 - s);
    }
    at_ = p + stop;
    return stop != 0;
#else
    (void)out;
    return false;
#endif
  }

 private:
  // The string whose first character is at `from`; leaves at_ after its
  // closing quote (or at the end).
  GmlTok quoted(const char* from_ptr, std::deque<std::string>& copies) {
    const std::string_view text(begin_, static_cast<std::size_t>(end_ - begin_));
    const auto from = static_cast<std::size_t>(from_ptr - begin_);
    std::size_t i = quote_or_backslash(text, from);
    if (i >= text.size() || text[i] == '"') {
      at_ = begin_ + (i < text.size() ? i + 1 : i);
      return GmlTok(text.substr(from, i - from), true);
    }
    std::string& copy = copies.emplace_back();
    std::size_t run = from;
    while (i < text.size() && text[i] == '\\') {
      copy.append(text, run, i - run);
      if (i + 1 < text.size()) copy.push_back(text[i + 1]);
      run = i + 2;
      i = run < text.size() ? quote_or_backslash(text, run) : text.size();
    }
    if (run < text.size()) copy.append(text, run, (i < text.size() ? i : text.size()) - run);
    at_ = begin_ + (i < text.size() ? i + 1 : text.size());
    return GmlTok(copy, true);
  }

  const char* begin_;
  const char* end_;
  const char* at_;
};

}  // namespace

void GmlScan::open(const GmlTok* previous, std::size_t index) noexcept {
  if (counting_ && previous && previous->size() == 4) {
    if (previous->is("node")) ++node_blocks_;
    else if (previous->is("edge")) ++edge_blocks_;
  }
  switch (phase_) {
    case Phase::before_graph:
      if (previous && previous->is("graph")) {
        phase_ = Phase::in_graph;
        counting_ = true;
        depth_ = 1;
      }
      break;
    case Phase::in_graph:
      ++depth_;
      break;
    case Phase::directed_key:  // "[" is the value (not 0 or 1)
      directed_value_ = index;
      phase_ = Phase::decided;
      break;
    case Phase::decided:
      break;
  }
}

GmlTokens::GmlTokens() = default;
GmlTokens::GmlTokens(GmlTokens&&) noexcept = default;
GmlTokens& GmlTokens::operator=(GmlTokens&&) noexcept = default;
GmlTokens::~GmlTokens() = default;

// A stream's lexer and its window's size: small enough to stay in the
// nearer caches while the reader goes over it.
struct GmlTokens::Stream {
  static constexpr std::size_t kWindow = 2048;
  // What one step of the lexer may add at most (a window of 64 bytes).
  static constexpr std::size_t kStep = 64;
  explicit Stream(std::string_view text) noexcept : lexer(text) {}
  GmlLexer lexer;
  bool done = false;
};

const GmlScan& GmlTokens::scan() const {
  if (stream_) throw std::logic_error("GML token stream: no pre-scan walk (the tokens come as they are read)");
  return scan_;
}

bool GmlTokens::more(std::size_t i) const {
  // Behind the window nothing is kept, and a later window never holds it.
  if (i < base_) throw std::logic_error("GML token stream: a position behind the window was asked for");
  Stream& s = *stream_;
  while (!s.done && i - base_ >= count_) {
    // The two tokens before `i` stay (the readers look back no further);
    // the rest of the window goes.
    const std::size_t keep = std::min(base_ + count_, std::max(base_, i >= 2 ? i - 2 : 0));
    GmlTok* const first = toks.data();
    count_ -= keep - base_;
    std::memmove(static_cast<void*>(first), first + (keep - base_), count_ * sizeof(GmlTok));
    base_ = keep;
    GmlTok* out = first + count_;
    GmlTok* const last = first + (Stream::kWindow - Stream::kStep);
    while (out <= last) {
      if (s.lexer.window(out)) continue;
      if (!s.lexer.next(*out, copies)) {
        s.done = true;
        break;
      }
      ++out;
    }
    count_ = static_cast<std::size_t>(out - first);
  }
  return i - base_ < count_;
}

GmlTokens gml_token_stream(std::string_view text, std::size_t blocks) {
  // A block a read keeps takes 10 bytes at least ("node[id 1]"; an edge
  // that joins two nodes takes more), whatever counted its brackets: "["
  // bytes in comments and quoted strings count too.
  constexpr std::size_t kSmallestBlock = 10;
  GmlTokens out;
  out.stream_blocks_ = std::min(blocks, text.size() / kSmallestBlock);
  out.toks.assign(GmlTokens::Stream::kWindow, GmlTok(std::string_view(), false));
  out.stream_ = std::make_unique<GmlTokens::Stream>(text);
  return out;
}

// One pass: a backslash, or "directed" (found by its two "d" seven bytes
// apart, then compared whole), ends it; the brackets are counted till then.
GmlTextScan gml_text_scan(std::string_view text) noexcept {
  constexpr std::string_view kKey = "directed";
  const char* const p = text.data();
  const std::size_t n = text.size();
  GmlTextScan out;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i d = _mm_set1_epi8('d');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i open = _mm_set1_epi8('[');
  // Sixteen bytes a step; brackets counted per byte lane, the lanes summed
  // every 128 steps (a lane holds up to 255).
  std::size_t steps = n >= 16 + kKey.size() - 1 ? (n - (kKey.size() - 1)) / 16 : 0;
  while (steps > 0) {
    const std::size_t run = std::min<std::size_t>(steps, 128);
    steps -= run;
    __m128i lanes = _mm_setzero_si128();
    for (const std::size_t stop = i + 16 * run; i < stop; i += 16) {
      const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + kKey.size() - 1));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(head, open));
      const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(head, backslash),
                                       _mm_and_si128(_mm_cmpeq_epi8(head, d), _mm_cmpeq_epi8(tail, d)));
      for (auto m = static_cast<unsigned>(_mm_movemask_epi8(hit)); m != 0; m &= m - 1) {
        const char* at = p + i + static_cast<unsigned>(__builtin_ctz(m));
        if (*at == '\\' || std::memcmp(at, kKey.data(), kKey.size()) == 0) {
          out.may_declare_direction = true;
          return out;
        }
      }
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    out.brackets += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                    static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == '\\' || (n - i >= kKey.size() && std::memcmp(p + i, kKey.data(), kKey.size()) == 0)) {
      out.may_declare_direction = true;
      return out;
    }
    out.brackets += p[i] == '[' ? 1 : 0;
  }
  return out;
}

GmlTokens gml_tokenize(std::string_view text) {
  GmlTokens out;
  // Most GML tokens are a word and a blank or two: a guess that avoids most
  // regrowth without holding much more than the final list.
  out.toks.reserve(text.size() / 6 + 4);
  GmlLexer lexer(text);
  GmlTok batch[GmlTokens::Stream::kStep];
  // The scan follows a few hundred tokens behind, while they are in cache.
  std::size_t scanned = 0;
  auto scan_to = [&](std::size_t end) {
    for (; scanned < end; ++scanned) out.scan_.step(out.toks[scanned], scanned ? &out.toks[scanned - 1] : nullptr, scanned);
  };
  for (;;) {
    GmlTok* end = batch;
    if (lexer.window(end)) {
      out.toks.insert(out.toks.end(), batch, end);
    } else {
      if (!lexer.next(batch[0], out.copies)) break;
      out.toks.push_back(batch[0]);
    }
    if (out.toks.size() - scanned >= 256) scan_to(out.toks.size());
  }
  scan_to(out.toks.size());
  out.count_ = out.toks.size();
  return out;
}

// ---------------------------------------------------------------------------
// Entities and values

namespace {

int digit_value(char c, unsigned base) noexcept {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (base == 16 && c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (base == 16 && c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v;
}

// An optional "+" and at least one digit of `base`, the value within 32 bits.
std::optional<std::uint32_t> entity_number(std::string_view s, unsigned base) noexcept {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    const int d = digit_value(c, base);
    if (d < 0) return std::nullopt;
    v = v * base + static_cast<unsigned>(d);
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::optional<std::uint32_t> entity_value(std::string_view body) noexcept {
  std::optional<std::uint32_t> cp;
  if (body.size() >= 2 && body[0] == '#' && (body[1] == 'x' || body[1] == 'X')) cp = entity_number(body.substr(2), 16);
  if (!cp && !body.empty() && body[0] == '#') cp = entity_number(body.substr(1), 10);
  if (cp) {
    if (*cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return std::nullopt;
    return cp;
  }
  if (body == "lt") return '<';
  if (body == "gt") return '>';
  if (body == "amp") return '&';
  if (body == "quot") return '"';
  if (body == "apos") return '\'';
  return std::nullopt;
}

}  // namespace

// Each "&" looks for its ";" once and decoding goes on after that ";", so
// the whole text is read a bounded number of times.
void append_gml_unescaped(std::string& out, std::string_view s) {
  std::size_t from = 0;
  std::size_t amp = s.find('&');
  while (amp != std::string_view::npos) {
    const std::size_t semi = s.find(';', amp + 1);
    if (semi == std::string_view::npos) break;
    if (const auto cp = entity_value(s.substr(amp + 1, semi - amp - 1))) {
      out.append(s, from, amp - from);
      append_utf8(out, *cp);
      from = semi + 1;
    }
    amp = s.find('&', semi + 1);
  }
  out.append(s, from, s.size() - from);
}

std::string gml_unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_gml_unescaped(out, text);
  return out;
}

RoveVazir gml_scalar_value(const GmlTok& tok) {
  const std::string_view t = tok.text();
  if (!tok.quoted() && !t.empty()) {
    const char c = t.front();
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (const auto i = vko_runtime::parse_int64(t)) return RoveVazir(*i);
      if (const auto f = vko_runtime::parse_decimal(t); f && std::isfinite(*f)) return RoveVazir(*f);
    }
  }
  return RoveVazir(gml_unescape(t));
}

// ---------------------------------------------------------------------------
// Nested lists

GmlNested parse_gml_nested_attr(const GmlTokens& toks, std::size_t start) {
  if (!toks.has(start) || !toks[start].is_open()) return {AttrMap{}, start, GmlListEnd::unclosed};
  // One frame per open level that is being built; levels past the limit are
  // only counted, their content passed over.
  struct Frame {
    AttrMap map;
    std::string_view key;  // under which the map goes into the level below
  };
  std::vector<Frame> frames(1);
  std::size_t skipped_levels = 0;
  bool too_deep = false;
  std::size_t pos = start + 1;
  while (toks.has(pos)) {
    const GmlTok key = toks[pos];
    if (key.is_close()) {
      ++pos;
      if (skipped_levels > 0) {
        --skipped_levels;
        continue;
      }
      if (frames.size() == 1) {
        return {std::move(frames[0].map), pos, too_deep ? GmlListEnd::too_deep : GmlListEnd::closed};
      }
      Frame done = std::move(frames.back());
      frames.pop_back();
      frames.back().map.insert_or_assign(done.key, RoveVazir(std::move(done.map)));
      continue;
    }
    if (!toks.has(pos + 1)) break;
    const GmlTok value = toks[pos + 1];
    if (value.is_close()) {
      ++pos;
      continue;
    }
    pos += 2;
    if (value.is_open()) {
      // The new map would stand at level frames.size() + 1.
      if (skipped_levels > 0 || frames.size() >= vko_runtime::kMaxAttrNestingDepth) {
        ++skipped_levels;
        too_deep = true;
      } else {
        frames.push_back(Frame{AttrMap{}, key.text()});
      }
      continue;
    }
    if (skipped_levels == 0) frames.back().map.insert_or_assign(key.text(), gml_scalar_value(value));
  }
  return {std::move(frames[0].map), toks.size(), GmlListEnd::unclosed};
}

// ---------------------------------------------------------------------------
// Writing

namespace {

bool gml_plain_ascii(unsigned char c) noexcept { return c >= 32 && c <= 126 && c != '"' && c != '&' && c != '\\'; }

// The code point of the UTF-8 sequence at s[i], and its length (a stray byte
// stands for itself).
std::pair<std::uint32_t, std::size_t> decode_utf8(std::string_view s, std::size_t i) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  const std::size_t left = s.size() - i;
  auto cont = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (b0 >= 0xF0 && left >= 4) return {((b0 & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3), 4};
  if (b0 >= 0xE0 && left >= 3) return {((b0 & 0x0Fu) << 12) | (cont(1) << 6) | cont(2), 3};
  if (b0 >= 0xC0 && left >= 2) return {((b0 & 0x1Fu) << 6) | cont(1), 2};
  return {b0, 1};
}

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  append_gml_escaped(out, text);
  out.push_back('"');
}

void append_indent(std::string& out, std::size_t indent) { out.append(indent, ' '); }

}  // namespace

void append_gml_escaped(std::string& out, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t run = i;
    while (run < s.size() && gml_plain_ascii(static_cast<unsigned char>(s[run]))) ++run;
    out.append(s, i, run - i);
    if (run >= s.size()) break;
    const auto [cp, len] = decode_utf8(s, run);
    out += "&#";
    vko_runtime::append_decimal(out, static_cast<std::uint64_t>(cp));
    out.push_back(';');
    i = run + len;
  }
}

std::string gml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_gml_escaped(out, text);
  return out;
}

void push_gml_attr(std::string& out, std::size_t indent, std::string_view key, const RoveVazir& value) {
  append_indent(out, indent);
  out.append(key);
  if (const AttrMap* m = value.if_map()) {
    out += " [\n";
    for (const auto& [k, v] : *m) push_gml_attr(out, indent + 2, k, v);
    append_indent(out, indent);
    out += "]\n";
    return;
  }
  out.push_back(' ');
  if (const bool* b = value.if_bool()) {
    out.push_back(*b ? '1' : '0');
  } else if (const std::int64_t* i = value.if_int()) {
    vko_runtime::append_decimal(out, *i);
  } else if (const double* f = value.if_float()) {
    vko_runtime::append_gml_float(out, *f);
  } else if (const std::string* s = value.if_string()) {
    append_quoted(out, *s);
  }
  out.push_back('\n');
}

std::optional<std::int64_t> gml_integer_label(std::string_view name) noexcept { return vko_runtime::parse_int64(name); }

// ---------------------------------------------------------------------------
// The engine's readers

namespace {

constexpr std::string_view kReadOp = "read_gml";
constexpr std::string_view kWriteOp = "write_gml";

std::string quoted_message(std::string_view head, std::string_view what, std::string_view tail) {
  std::string m(head);
  m += '\'';
  m.append(what);
  m += '\'';
  m.append(tail);
  return m;
}

std::string id_message(std::string_view head, std::int64_t id, std::string_view tail = {}) {
  std::string m(head);
  vko_runtime::append_decimal(m, id);
  m.append(tail);
  return m;
}

std::string id_text(std::int64_t id) {
  std::string s;
  vko_runtime::append_decimal(s, id);
  return s;
}

std::string too_deep_message(std::string_view key) {
  std::string m = quoted_message("gml attribute ", key, " nested deeper than ");
  vko_runtime::append_decimal(m, static_cast<std::uint64_t>(vko_runtime::kMaxAttrNestingDepth));
  m += " levels";
  return m;
}

void append_some(std::string& out, const std::optional<std::int64_t>& id) {
  if (!id) {
    out += "None";
    return;
  }
  out += "Some(";
  vko_runtime::append_decimal(out, *id);
  out += ')';
}

// One read: the store, the reader state, and the rule for problems (strict:
// the first ends the read; hardened: a warning and a full_validate record).
template <class Store>
class GmlReader {
 public:
  // With `rows` (an undirected read), the nodes and edges wait in rows
  // while the store would take them as they come (see staged_); the first
  // that it would not sends them into the store, and the read goes on there.
  GmlReader(EdgeListEngine& engine, const GmlTokens& toks, EdgeRows* rows = nullptr)
      : engine_(engine),
        toks_(toks),
        g_(engine.mode()),
        strict_(engine.mode() == CompatibilityMode::strict),
        rows_(rows),
        staged_(rows != nullptr) {}

  // Reads the whole token list; false when a strict problem ended it.
  bool run() {
    if (!toks_.has(0)) return true;
    std::size_t open = 0;
    bool found = false;
    for (std::size_t pos = 0; toks_.has(pos); ++pos) {
      if (toks_[pos].is("graph") && toks_.has(pos + 1) && toks_[pos + 1].is_open()) {
        open = pos + 1;
        found = true;
        break;
      }
      if (toks_[pos].is_close() && !problem("expected EOF, found ']' in GML prologue")) return false;
    }
    if (!found || !toks_.has(open + 1)) return problem("expected ']', found EOF in GML stream");
    reserve_blocks();
    std::size_t pos = open + 1;
    bool ended = false;
    while (toks_.has(pos)) {
      const GmlTok key = toks_[pos];
      const bool has_value = toks_.has(pos + 1);
      const GmlTok value_tok = has_value ? toks_[pos + 1] : key;
      const GmlTok* value = has_value ? &value_tok : nullptr;
      if (has_value && value->is_open() && (key.is("node") || key.is("edge"))) {
        const bool ok = key.is("node") ? read_node(pos) : read_edge(pos);
        if (!ok) return false;
        continue;
      }
      if (has_value && key.is("directed")) {
        const std::string_view t = text::trim(value->text());
        if (t == "0" || t == "1") {
          directed_value_ = t == "1";
          directed_seen_ = true;
        } else {
          if (!problem(quoted_message("gml directed value ", value->text(), " must be 0 or 1"))) return false;
          directed_seen_ = false;
          directed_value_ = false;
        }
        pos += 2;
        continue;
      }
      if (has_value && value->is_open()) {
        GmlNested nested = parse_gml_nested_attr(toks_, pos + 1);
        if (nested.end == GmlListEnd::closed) {
          graph_attrs_.insert_or_assign(key.text(), RoveVazir(std::move(nested.map)));
        } else if (!problem(list_problem(nested.end, "gml graph attribute ", key.text()))) {
          return false;
        }
        pos = nested.next;
        continue;
      }
      if (key.is_close()) {
        ended = true;
        ++pos;
        break;
      }
      if (!has_value || value->is_close()) {
        ++pos;
        continue;
      }
      graph_attrs_.insert_or_assign(key.text(), gml_scalar_value(*value));
      pos += 2;
    }
    if (!ended) return problem("expected ']', found EOF in GML stream");
    for (; toks_.has(pos); ++pos) {
      if (toks_[pos].is_close() && !problem("expected EOF, found ']' after GML graph block")) return false;
    }
    return true;
  }

  // The end of a read that ran to its end: the direction test, the
  // completion record, the store with the engine's policy.
  template <class Report>
  RwResult<Report> finish(bool directed_store) {
    if (directed_seen_ && directed_value_ != directed_store) {
      const bool ok = problem(directed_store ? "GML declares directed=0 but read into directed DiGraph"
                                             : "GML declares directed=1 but read into undirected Graph");
      if (!ok) return std::move(*failure_);
    }
    engine_.record("read_gml", DecisionAction::allow,
                   directed_store ? "digraph gml parse completed" : "gml parse completed", 0.04);
    if (staged_) staged_into_rows();
    return engine_.finish_read(std::move(g_), std::move(warnings_), std::move(graph_attrs_));
  }

  ReadWriteError take_failure() { return std::move(*failure_); }

 private:
  // An attribute of an edge block kept apart from its map.
  struct OneAttr {
    std::string_view name;
    RoveVazir value;
  };

  // A node that a block named, or that an edge introduced in hardened mode.
  struct Known {
    std::string name;
    std::optional<std::size_t> index;  // in the store, once the node is there
  };

  // Room in the store for the node and edge blocks after the graph block's
  // "[" (a hint: blocks that fail to register leave some unused).
  void reserve_blocks() {
    const bool listed = !toks_.streamed();
    const std::size_t nodes = listed ? toks_.scan().node_blocks() : 0;
    const std::size_t edges = listed ? toks_.scan().edge_blocks() : 0;
    taken_ = TokenTable(nodes);
    if (staged_) {
      // A stream knows a bound on all its blocks at most: that much room
      // for each of the staged lists (pages never written are never
      // touched); the name table grows as it must.
      const std::size_t bound = toks_.stream_blocks();
      staged_node_attrs_.reserve(std::max(nodes, bound));
      staged_pairs_.reserve(std::max(edges, bound));
      staged_edge_attrs_.reserve(std::max(edges, bound), true);
    } else {
      g_.reserve_capacity(nodes, edges);
    }
  }

  std::size_t node_count() const noexcept { return staged_ ? staged_node_attrs_.size() : g_.node_count(); }

  // The staged nodes and edges into the store, in the order they came (nodes
  // go in before edges: an edge joins nodes already there by index, so the
  // store ends as the interleaved insertions leave it); from here on the
  // read fills the store.
  void unstage() {
    if (!staged_) return;
    staged_ = false;
    g_.reserve_capacity(staged_node_attrs_.size(), staged_pairs_.size());
    for (std::size_t i = 0; i < staged_node_attrs_.size(); ++i)
      add_read_node(g_, known_[i].name, std::move(staged_node_attrs_[i]));
    for (std::size_t e = 0; e < staged_pairs_.size(); ++e) {
      const auto [l, r] = staged_pairs_[e];
      // Admitted when staged: the store's rule depends on the map and the
      // loop alone.
      AttrMap attrs(*staged_edge_attrs_.at(e));
      if (l == r)
        (void)add_read_edge(g_, known_[l].name, l, known_[l].name, std::nullopt, std::move(attrs));
      else
        (void)add_read_edge(g_, {}, l, {}, r, std::move(attrs));
    }
    std::vector<AttrMap>().swap(staged_node_attrs_);
    std::vector<vko_classes::IndexPair>().swap(staged_pairs_);
    staged_edge_attrs_ = vko_classes::EdgeAttrColumn();
  }

  // What the store would list, as rows: node i is known_[i] (every node the
  // staged read met got its index when it was registered); the distinct
  // edges with their maps merged in order, as the store's column merges them.
  void staged_into_rows() {
    EdgeRows& rows = *rows_;
    const std::size_t n = staged_node_attrs_.size();
    rows.names.reserve(n);
    for (std::size_t i = 0; i < n; ++i) rows.names.push_back(rows.owned.emplace_back(std::move(known_[i].name)));
    if (std::any_of(staged_node_attrs_.begin(), staged_node_attrs_.end(), [](const AttrMap& m) { return !m.empty(); }))
      rows.node_attrs = std::move(staged_node_attrs_);
    std::vector<vko_classes::IndexPair> stored;
    std::vector<std::uint32_t> position_of;
    distinct_edges(staged_pairs_.size(), [&](std::size_t e) { return staged_pairs_[e]; }, stored, position_of);
    merge_staged_maps(staged_edge_attrs_, staged_pairs_.size(), stored.size(), position_of, rows.attrs);
    reference_walk(n, stored, rows.pairs, rows.positions);
    rows.filled = true;
  }

  // An id's entry (null: unknown) and, once its node is in the store, the
  // node's index; a dense id answers both from its slot.
  struct Found {
    Known* known;
    std::optional<std::size_t> index;
  };

  [[gnu::always_inline]] Found find_known(std::int64_t id) {
    if (id >= 0 && static_cast<std::uint64_t>(id) < dense_.size()) {
      const Slot& slot = dense_[static_cast<std::size_t>(id)];
      if (slot.known != 0) {
        return {&known_[slot.known - 1], slot.index != 0 ? std::optional<std::size_t>(slot.index - 1) : std::nullopt};
      }
    }
    if (sparse_.empty()) return {nullptr, std::nullopt};
    const auto it = sparse_.find(id);
    if (it == sparse_.end()) return {nullptr, std::nullopt};
    return {it->second, it->second->index};
  }

  // Asks for the slot find_known(id) reads, which lies anywhere in a large
  // read: the rest of the edge block is read meanwhile.
  [[gnu::always_inline]] void prefetch_known(std::int64_t id) const noexcept {
    if (id >= 0 && static_cast<std::uint64_t>(id) < dense_.size()) __builtin_prefetch(&dense_[static_cast<std::size_t>(id)]);
  }

  // `id` must not be known yet.
  Known& add_known(std::int64_t id, Known known) {
    Known& k = known_.emplace_back(std::move(known));
    const std::uint64_t room = 4 * static_cast<std::uint64_t>(known_.size()) + 4096;
    // A slot numbers entries and nodes in 32 bits (a node index is no wider).
    if (id >= 0 && static_cast<std::uint64_t>(id) < room && known_.size() < UINT32_MAX) {
      const auto at = static_cast<std::size_t>(id);
      if (at >= dense_.size()) dense_.resize(std::max<std::size_t>(at + 1, 2 * dense_.size()));
      dense_[at] = Slot{static_cast<std::uint32_t>(known_.size()), k.index ? static_cast<std::uint32_t>(*k.index + 1) : 0};
    } else {
      sparse_.emplace(id, &k);
    }
    return k;
  }

  void set_index(std::int64_t id, Known& known, std::size_t index) {
    known.index = index;
    // The table may have grown over an id that went to sparse_: its slot is
    // empty then.
    if (id < 0 || static_cast<std::uint64_t>(id) >= dense_.size()) return;
    Slot& slot = dense_[static_cast<std::size_t>(id)];
    if (slot.known != 0 && &known_[slot.known - 1] == &known) slot.index = static_cast<std::uint32_t>(index + 1);
  }

  // Takes `name` (its view until the caller sets it to the name's place in
  // known_); false when it is taken already.
  bool take_name(std::string_view name) {
    const std::size_t before = taken_names_.size();
    const std::uint32_t id = taken_.intern(name, taken_names_);
    // More names than any store holds.
    if (id == kNoTokenId) throw std::length_error("read_gml: too many node names");
    return taken_names_.size() > before;
  }

  // Handles one problem; false when it ends the read.
  bool problem(std::string m, double probability = 0.7) {
    if (failure_) return false;
    if (strict_) {
      engine_.record("read_gml", DecisionAction::fail_closed, m, 1.0);
      failure_ = ReadWriteError::fail_closed(kReadOp, std::move(m));
      return false;
    }
    engine_.record("read_gml", DecisionAction::full_validate, m, probability);
    warnings_.push_back(std::move(m));
    return true;
  }

  static std::string list_problem(GmlListEnd end, std::string_view head, std::string_view key) {
    return end == GmlListEnd::too_deep ? too_deep_message(key) : quoted_message(head, key, " missing closing bracket");
  }

  // The keys of a block other than its own (label/id, source/target): as in
  // a nested list. Moves `pos` on; false when a strict problem ended the
  // read; sets `skip` when the block is to be left out (an unclosed list,
  // after which the tokens are used up).
  bool block_attr(std::size_t& pos, AttrMap& attrs, std::string_view head, bool& skip) {
    const GmlTok key = toks_[pos];
    if (!toks_.has(pos + 1)) {
      ++pos;
      return true;
    }
    const GmlTok value = toks_[pos + 1];
    if (value.is_close()) {
      ++pos;
      return true;
    }
    if (value.is_open()) {
      GmlNested nested = parse_gml_nested_attr(toks_, pos + 1);
      pos = nested.next;
      if (nested.end == GmlListEnd::closed) {
        attrs.insert_or_assign(key.text(), RoveVazir(std::move(nested.map)));
        return true;
      }
      if (nested.end == GmlListEnd::unclosed) skip = true;
      return problem(list_problem(nested.end, head, key.text()));
    }
    attrs.insert_or_assign(key.text(), gml_scalar_value(value));
    pos += 2;
    return true;
  }

  // parse_gml_node and the registration of its node; `pos` at the "node"
  // key, left after the block.
  bool read_node(std::size_t& pos) {
    pos += 2;
    std::optional<std::string> label;
    std::optional<std::int64_t> id;
    AttrMap attrs;
    bool skip = false;
    while (toks_.has(pos)) {
      const GmlTok key = toks_[pos];
      if (key.is_close()) {
        ++pos;
        if (skip) return true;
        if (!id) return problem("gml node missing id");
        return register_node(*id, std::move(label), std::move(attrs));
      }
      if (key.is("label") && toks_.has(pos + 1)) {
        label = gml_unescape(toks_[pos + 1].text());
        pos += 2;
        continue;
      }
      if (key.is("id") && toks_.has(pos + 1)) {
        if (const auto v = vko_runtime::parse_int64(toks_[pos + 1].text())) {
          id = v;
        } else {
          if (!problem(quoted_message("invalid node id ", toks_[pos + 1].text(), ""))) return false;
          skip = true;
        }
        pos += 2;
        continue;
      }
      bool unclosed = false;
      if (!block_attr(pos, attrs, "gml node attribute ", unclosed)) return false;
      if (unclosed) return true;
    }
    return problem("gml node missing closing bracket");
  }

  bool register_node(std::int64_t id, std::optional<std::string> label, AttrMap attrs) {
    if (find_known(id).known) return problem(id_message("node id ", id, " is duplicated"));
    if (!label) {
      if (!problem(id_message("gml node ", id, " missing label"), 0.6)) return false;
      label = id_text(id);
    }
    if (!take_name(*label)) return problem(quoted_message("gml node duplicate label ", *label, ""));
    // A name not taken is not in the store: the node goes in last.
    Known& known = add_known(id, Known{std::move(*label), node_count()});
    taken_names_.back() = known.name;
    if (staged_)
      staged_node_attrs_.push_back(std::move(attrs));
    else
      add_read_node(g_, known.name, std::move(attrs));
    return true;
  }

  bool read_edge(std::size_t& pos) {
    pos += 2;
    // The ids and whether each was read, kept apart: an optional per end
    // would be written in two halves and read back whole.
    std::int64_t ends[2] = {0, 0};
    bool has_end[2] = {false, false};
    AttrMap attrs;
    // The block's only other key while it has a scalar value (a weighted
    // edge): no map is made for it when the staged column can keep it.
    std::optional<OneAttr> one;
    bool skip = false;
    while (toks_.has(pos)) {
      const GmlTok key = toks_[pos];
      if (key.is_close()) {
        ++pos;
        if (skip) return true;
        if (!has_end[0] || !has_end[1]) {
          std::string m = "gml edge missing source/target: source=";
          append_some(m, has_end[0] ? std::optional<std::int64_t>(ends[0]) : std::nullopt);
          m += " target=";
          append_some(m, has_end[1] ? std::optional<std::int64_t>(ends[1]) : std::nullopt);
          return problem(std::move(m));
        }
        return register_edge(ends[0], ends[1], std::move(attrs), one);
      }
      const int which = key.is("source") ? 0 : key.is("target") ? 1 : -1;
      if (which >= 0 && toks_.has(pos + 1)) {
        if (const vko_runtime::Int64Read v = vko_runtime::read_int64(toks_[pos + 1].text()); v.ok != 0) {
          ends[which] = v.value;
          has_end[which] = true;
          prefetch_known(v.value);
        } else {
          const std::string_view head = which == 0 ? "invalid edge source id " : "invalid edge target id ";
          if (!problem(quoted_message(head, toks_[pos + 1].text(), ""))) return false;
          skip = true;
        }
        pos += 2;
        continue;
      }
      if (attrs.empty() && !one && toks_.has(pos + 1) && !toks_[pos + 1].is_open() && !toks_[pos + 1].is_close()) {
        one = OneAttr{key.text(), gml_scalar_value(toks_[pos + 1])};
        pos += 2;
        continue;
      }
      if (one) {
        attrs.insert_or_assign(one->name, std::move(one->value));
        one.reset();
      }
      bool unclosed = false;
      if (!block_attr(pos, attrs, "gml edge attribute ", unclosed)) return false;
      if (unclosed) return true;
    }
    return problem("gml edge missing closing bracket");
  }

  // The name of an edge endpoint's id; null when the edge is to be dropped
  // (hardened: the id's text was taken by another node). `ok` false when a
  // strict problem ended the read.
  // Inline where called: the answer stays in registers (a returned Found
  // would be written and read back in pieces of other widths).
  [[gnu::always_inline]] Found endpoint(std::int64_t id, std::string_view role, bool& ok) {
    if (const Found found = find_known(id); found.known) return found;
    return missing_endpoint(id, role, ok);
  }
  [[gnu::noinline]] Found missing_endpoint(std::int64_t id, std::string_view role, bool& ok) {
    std::string m = "gml edge references missing ";
    m.append(role);
    m += ' ';
    vko_runtime::append_decimal(m, id);
    if (!problem(std::move(m))) {
      ok = false;
      return {nullptr, std::nullopt};
    }
    std::string name = id_text(id);
    if (!take_name(name)) return {nullptr, std::nullopt};
    // A node without an index: the store takes it with the edge.
    unstage();
    Known& known = add_known(id, Known{std::move(name), std::nullopt});
    taken_names_.back() = known.name;
    return {&known, std::nullopt};
  }

  bool register_edge(std::int64_t source, std::int64_t target, AttrMap attrs, std::optional<OneAttr>& one) {
    bool ok = true;
    const Found s = endpoint(source, "source", ok);
    if (!ok) return false;
    const Found t = endpoint(target, "target", ok);
    if (!ok) return false;
    if (!s.known || !t.known) return true;
    // The store only grows during the read, so a known index stays the
    // node's. Between two nodes of known index the names are not needed
    // (nor read: the entries stay out of the cache); a self-loop names its
    // node once, as the store's own path does.
    const bool loop = s.known == t.known;
    if constexpr (std::is_same_v<Store, vko_classes::Graph>) {
      const std::size_t e = staged_pairs_.size();
      const vko_classes::IndexPair pair{static_cast<vko_classes::NodeIndex>(s.index.value_or(0)),
                                        static_cast<vko_classes::NodeIndex>(t.index.value_or(0))};
      if (staged_ && s.index && t.index && one && !one->name.starts_with(vko_classes::kIncompatiblePrefix) &&
          !g_.refuses_edge(loop, attrs) && staged_edge_attrs_.keeps_compact(one->name, one->value)) {
        staged_edge_attrs_.reserve_value(e + 1, one->name);
        staged_pairs_.push_back(pair);
        staged_edge_attrs_.assign_value(e, one->value);
        return true;
      }
      if (one) {
        attrs.insert_or_assign(one->name, std::move(one->value));
        one.reset();
      }
      if (staged_ && s.index && t.index && !g_.refuses_edge(loop, attrs)) {
        staged_pairs_.push_back(pair);
        staged_edge_attrs_.assign(e, std::move(attrs));
        return true;
      }
    }
    if (one) attrs.insert_or_assign(one->name, std::move(one->value));
    unstage();
    const bool by_index = !loop && s.index && t.index;
    auto added = add_read_edge(g_, by_index ? std::string_view{} : std::string_view(s.known->name), s.index,
                               by_index ? std::string_view{} : std::string_view(t.known->name),
                               loop ? std::nullopt : t.index, std::move(attrs));
    if (!added) {
      // The store's refusal ends the read in both modes, as in every engine reader.
      failure_ = ReadWriteError{std::move(added.error())};
      return false;
    }
    if (!s.index) set_index(source, *s.known, *g_.node_index(s.known->name));
    if (!t.index && !loop) set_index(target, *t.known, *g_.node_index(t.known->name));
    return true;
  }

  EdgeListEngine& engine_;
  const GmlTokens& toks_;
  Store g_;
  const bool strict_;
  std::vector<std::string> warnings_;
  AttrMap graph_attrs_;
  // Names by id: ids from 0 up to a few times the number of names so far
  // are found by position (the common numbering), the others by hash.
  // Known entries in blocks of 1,024 that never move (an entry keeps its
  // address: a block is reserved whole and never grows past it), found by
  // position with a shift and a mask. Only the entries in use are made.
  class KnownList {
   public:
    Known& emplace_back(Known known) {
      if (size_ % kBlock == 0) {
        blocks_.emplace_back();
        blocks_.back().reserve(kBlock);
      }
      Known& at = blocks_.back().emplace_back(std::move(known));
      ++size_;
      return at;
    }
    Known& operator[](std::size_t i) noexcept { return blocks_[i >> kBits][i & (kBlock - 1)]; }
    std::size_t size() const noexcept { return size_; }

   private:
    static constexpr unsigned kBits = 10;
    static constexpr std::size_t kBlock = std::size_t{1} << kBits;
    std::vector<std::vector<Known>> blocks_;
    std::size_t size_ = 0;
  };
  KnownList known_;
  // Eight bytes, so that the slots of a large read stay in cache.
  struct Slot {
    std::uint32_t known = 0;  // 1 + place in known_; 0: none
    std::uint32_t index = 0;  // 1 + node index; 0: not in the store yet
  };
  std::vector<Slot> dense_;
  std::unordered_map<std::int64_t, Known*> sparse_;
  // The names of known_, each taken once; an entry's view is set to its
  // name in known_ as soon as that is there.
  TokenTable taken_{0};
  std::vector<std::string_view> taken_names_;
  bool directed_value_ = false;
  bool directed_seen_ = false;
  std::optional<ReadWriteError> failure_;
  // While staged_, the store is empty and the nodes (names in known_, maps
  // here) and edges (by node index) it would have taken wait in order.
  EdgeRows* rows_;
  bool staged_;
  std::vector<AttrMap> staged_node_attrs_;
  std::vector<vko_classes::IndexPair> staged_pairs_;
  vko_classes::EdgeAttrColumn staged_edge_attrs_;  // by place in staged_pairs_
};

template <class Store, class Report>
RwResult<Report> read_gml_into(EdgeListEngine& engine, const GmlTokens& toks, bool directed_store,
                               EdgeRows* rows = nullptr) {
  GmlReader<Store> reader(engine, toks, rows);
  if (!reader.run()) return reader.take_failure();
  return reader.template finish<Report>(directed_store);
}

// The pre-scan's answer from the value of the first "directed" (null:
// none): 0 or 1, or a problem.
RwResult<bool> declared_direction(EdgeListEngine& engine, const GmlTok* value) {
  if (!value) return false;
  const std::string_view t = text::trim(value->text());
  if (t == "0" || t == "1") return t == "1";
  std::string m = quoted_message("gml directed value ", value->text(), " must be 0 or 1");
  if (engine.mode() == CompatibilityMode::strict) {
    engine.record("read_gml", DecisionAction::fail_closed, m, 1.0);
    return ReadWriteError::fail_closed(kReadOp, std::move(m));
  }
  engine.record("read_gml", DecisionAction::full_validate, m, 0.7);
  return false;
}

}  // namespace

// The lexer stops at the answer.
RwResult<bool> EdgeListEngine::gml_declares_directed(std::string_view text) {
  if (!gml_text_scan(text).may_declare_direction) return false;
  std::deque<std::string> copies;
  GmlLexer lexer(text);
  GmlScan scan;
  GmlTok tok("", false);
  GmlTok previous("", false);
  for (std::size_t i = 0; lexer.next(tok, copies); ++i) {
    scan.step(tok, i ? &previous : nullptr, i);
    if (scan.decided()) return declared_direction(*this, scan.directed_value() == i ? &tok : nullptr);
    previous = tok;
  }
  return false;
}

RwResult<bool> EdgeListEngine::gml_declares_directed(const GmlTokens& toks) {
  const std::size_t at = toks.scan().directed_value();
  return declared_direction(*this, at == GmlScan::kNone ? nullptr : &toks[at]);
}

RwResult<ReadWriteReport> EdgeListEngine::read_gml(std::string_view text) { return read_gml(gml_tokenize(text)); }

RwResult<ReadWriteReport> EdgeListEngine::read_gml(const GmlTokens& toks) { return read_gml_rows(toks, nullptr); }

RwResult<ReadWriteReport> EdgeListEngine::read_gml_rows(const GmlTokens& toks, EdgeRows* rows) {
  return read_gml_into<vko_classes::Graph, ReadWriteReport>(*this, toks, false, rows);
}

RwResult<ReadWriteReport> EdgeListEngine::read_gml_rows(std::string_view text, std::size_t blocks, EdgeRows* rows) {
  return read_gml_rows(gml_token_stream(text, blocks), rows);
}

RwResult<DiReadWriteReport> EdgeListEngine::read_digraph_gml(std::string_view text) {
  return read_digraph_gml(gml_tokenize(text));
}

GmlRead EdgeListEngine::read_declared_gml(std::string_view text, EdgeRows* rows) {
  auto as_read = [](auto result) -> GmlRead {
    if (auto* error = std::get_if<ReadWriteError>(&result)) return std::move(*error);
    return std::move(std::get<0>(result));
  };
  // Below the size, repeated reads measured faster with the list: freed, it
  // leaves the allocator holding pages that the next read's text and graph
  // take, where the stream's smaller pieces let them go back to the system.
  constexpr std::size_t kStreamFrom = std::size_t{16} << 20;
  if (text.size() >= kStreamFrom) {
    if (const GmlTextScan bytes = gml_text_scan(text); !bytes.may_declare_direction)
      return as_read(read_gml_rows(text, bytes.brackets, rows));
  }
  const GmlTokens toks = gml_tokenize(text);
  auto directed = gml_declares_directed(toks);
  if (auto* error = std::get_if<ReadWriteError>(&directed)) return std::move(*error);
  if (std::get<bool>(directed)) return as_read(read_digraph_gml(toks));
  return as_read(read_gml_rows(toks, rows));
}

RwResult<DiReadWriteReport> EdgeListEngine::read_digraph_gml(const GmlTokens& toks) {
  return read_gml_into<vko_classes::digraph::DiGraph, DiReadWriteReport>(*this, toks, true);
}

// ---------------------------------------------------------------------------
// The engine's writers

namespace {

// Fixed text, decimals and float texts go together into a buffer on the
// stack and reach the output in one append.
class LineBuffer {
 public:
  LineBuffer& text(std::string_view t) noexcept {
    std::memcpy(p_, t.data(), t.size());
    p_ += t.size();
    return *this;
  }
  LineBuffer& decimal(std::int64_t v) noexcept {
    p_ = std::to_chars(p_, buf_ + sizeof buf_, v).ptr;
    return *this;
  }
  LineBuffer& gml_float(double v) noexcept {
    p_ = vko_runtime::write_gml_float(p_, v);
    return *this;
  }
  std::size_t room() const noexcept { return static_cast<std::size_t>(buf_ + sizeof buf_ - p_); }
  // Appends what was put here and empties the buffer.
  void into(std::string& out) {
    out.append(buf_, static_cast<std::size_t>(p_ - buf_));
    p_ = buf_;
  }

 private:
  char buf_[1024];  // a block head (at most 44 bytes of text and two decimals) and some lines
  char* p_ = buf_;
};

// A block's attribute lines after its head in `line`: numbers and bools
// join the buffer while it has room; strings (escaped) and maps (nested)
// take push_gml_attr after what the buffer holds.
void put_block_attrs(std::string& out, LineBuffer& line, const AttrMap& attrs) {
  for (const auto& [key, value] : attrs) {
    const bool* b = value.if_bool();
    const std::int64_t* i = value.if_int();
    const double* f = value.if_float();
    if ((b || i || f) && line.room() >= key.size() + vko_runtime::kGmlFloatRoom + 16) {
      line.text("    ").text(key).text(" ");
      if (b) {
        line.text(*b ? "1" : "0");
      } else if (i) {
        line.decimal(*i);
      } else {
        line.gml_float(*f);
      }
      line.text("\n");
    } else {
      line.into(out);
      push_gml_attr(out, 4, key, value);
    }
  }
}

void append_node_head(std::string& out, std::int64_t id, std::string_view name) {
  LineBuffer().text("  node [\n    id ").decimal(id).text("\n    label ").into(out);
  append_quoted(out, name);
  out.push_back('\n');
}

LineBuffer& put_edge_head(LineBuffer& line, std::int64_t source, std::int64_t target) {
  return line.text("  edge [\n    source ").decimal(source).text("\n    target ").decimal(target).text("\n");
}

constexpr std::string_view kBlockEnd = "  ]\n";

ReadWriteError write_failure(std::string message) { return ReadWriteError::fail_closed(kWriteOp, std::move(message)); }

std::string mapping_message(std::string_view head, std::string_view name) {
  return quoted_message(head, name, " missing from node mapping");
}

bool reference_key(std::string_view key) noexcept {
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (key.empty() || !alpha(key.front())) return false;
  for (char c : key.substr(1)) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

// The first refusal of the two integer fast paths, in the order one pass
// over the nodes and then the edges meets them; `edges` holds the storage
// positions when edge maps are read.
std::optional<ReadWriteError> int_positions_refusal(const vko_classes::Graph& g, bool edge_attrs,
                                                    const std::vector<vko_classes::IndexPair>& pairs,
                                                    const std::vector<vko_classes::BorrowedAttrEdge>& edges) {
  const std::size_t n = g.node_count();
  const auto& entries = g.node_map().values_container();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view name = entries[i].first;
    if (!gml_integer_label(name)) return write_failure(quoted_message("node ", name, " is not an integer label"));
    if (edge_attrs && !entries[i].second.empty())
      return write_failure("node attributes are not supported by int edge-attr fast path");
  }
  if (g.any_edge_attrs() && !edge_attrs) return write_failure("edge attributes are not supported by int/noattr fast path");
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    if (pairs[k].first >= n || pairs[k].second >= n) {
      return write_failure(mapping_message(pairs[k].first >= n ? "edge source node " : "edge target node ", ""));
    }
    const auto attrs = k < edges.size() ? g.edge_attrs_at(edges[k].position) : vko_runtime::AttrMapRef();
    if (!attrs) continue;
    for (const auto& [key, value] : *attrs) {
      if (!reference_key(key)) return write_failure(quoted_message("", key, " is not a valid key"));
      if (key == "label") return write_failure("label edge attributes are not supported by int edge-attr fast path");
      if (key == "source" || key == "target") continue;
      if (!value.if_bool() && !value.if_int() && !value.if_string())
        return write_failure("edge attribute value is not supported by int edge-attr fast path");
    }
  }
  return std::nullopt;
}

// The two integer fast paths: ids are node positions; `edge_attrs` chooses
// whether edge attributes are refused or written in the reference form. The
// whole input is checked before the first line.
std::optional<ReadWriteError> write_int_positions(const vko_classes::Graph& g, bool edge_attrs, TextOut& text) {
  const std::size_t n = g.node_count();
  // Node indices are the nodes' positions; storage positions (for the maps)
  // come from the same walk's borrowed form, needed only while some edge
  // has attributes.
  const auto pairs = g.edges_ordered_indices();
  std::vector<vko_classes::BorrowedAttrEdge> edges;
  if (g.any_edge_attrs() && edge_attrs) edges = g.edges_ordered_borrowed();
  if (auto refused = int_positions_refusal(g, edge_attrs, pairs, edges)) return refused;
  std::string& out = text.text();
  text.reserve(text_room(16, {{n, 48}, {pairs.size(), edge_attrs ? 72 : 48}}));
  out += "graph [\n";
  const auto& entries = g.node_map().values_container();
  for (std::size_t i = 0; i < n; ++i) {
    append_node_head(out, static_cast<std::int64_t>(i), entries[i].first);
    out.append(kBlockEnd);
    if (!text.spill()) return std::nullopt;
  }
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    LineBuffer head;
    put_edge_head(head, static_cast<std::int64_t>(pairs[k].first), static_cast<std::int64_t>(pairs[k].second)).into(out);
    const auto attrs = k < edges.size() ? g.edge_attrs_at(edges[k].position) : vko_runtime::AttrMapRef();
    if (attrs) {
      for (const auto& [key, value] : *attrs) {
        if (key == "source" || key == "target") continue;
        out += "    ";
        out += key;
        out.push_back(' ');
        if (const bool* b = value.if_bool()) {
          out.push_back(*b ? '1' : '0');
        } else if (const std::int64_t* i = value.if_int()) {
          const bool fits = *i >= std::numeric_limits<std::int32_t>::min() && *i <= std::numeric_limits<std::int32_t>::max();
          if (!fits) out.push_back('"');
          vko_runtime::append_decimal(out, *i);
          if (!fits) out.push_back('"');
        } else {
          append_quoted(out, *value.if_string());
        }
        out.push_back('\n');
      }
    }
    out.append(kBlockEnd);
    if (!text.spill()) return std::nullopt;
  }
  out += "]\n";
  text.finish();
  return std::nullopt;
}

}  // namespace

std::optional<ReadWriteError> EdgeListEngine::write_gml_to(const GraphLikeRead& g, const AttrMap& graph_attrs,
                                                           bool directed, TextOut& text) {
  const auto names = g.nodes_ordered();
  const auto edges = g.gml_edges();
  for (const auto& e : edges) {
    if (e.left >= names.size()) return write_failure(mapping_message("edge source node ", ""));
    if (e.right >= names.size()) return write_failure(mapping_message("edge target node ", ""));
  }
  std::string& out = text.text();
  // Room for an edge block with a float attribute or two: a whole text then
  // never moves (pages reserved past its end are never touched).
  text.reserve(text_room(16, {{names.size(), 48}, {edges.size(), 112}}));
  out += "graph [\n";
  if (directed) out += "  directed 1\n";
  for (const auto& [key, value] : graph_attrs) push_gml_attr(out, 2, key, value);

  // Integer names keep their integer; the others take the smallest free ids
  // in node order, one counter for the whole pass. Edges read their
  // endpoints' ids by node index.
  std::vector<std::int64_t> ids(names.size());
  std::vector<std::size_t> unlabelled;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto id = gml_integer_label(names[i]);
    if (id) {
      ids[i] = *id;
    } else {
      unlabelled.push_back(i);
    }
  }
  if (!unlabelled.empty()) {
    std::unordered_set<std::int64_t> taken;
    std::size_t u = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (u < unlabelled.size() && unlabelled[u] == i) {
        ++u;
      } else {
        taken.insert(ids[i]);
      }
    }
    std::int64_t next = 0;
    for (const std::size_t i : unlabelled) {
      while (taken.contains(next)) ++next;
      ids[i] = next++;
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    append_node_head(out, ids[i], names[i]);
    for (const auto& [key, value] : g.node_attrs_at(i)) push_gml_attr(out, 4, key, value);
    out.append(kBlockEnd);
    if (!text.spill()) return std::nullopt;
  }
  // Endpoints fall anywhere in the id table: their ids are fetched a few
  // edges ahead.
  constexpr std::size_t kAhead = 16;
  for (std::size_t k = 0; k < edges.size(); ++k) {
    if (k + kAhead < edges.size()) {
      const auto& next = edges[k + kAhead];
      __builtin_prefetch(&ids[next.left]);
      __builtin_prefetch(&ids[next.right]);
    }
    const auto& e = edges[k];
    LineBuffer line;
    put_edge_head(line, ids[e.left], ids[e.right]);
    if (const vko_runtime::AttrMapRef attrs = g.edge_attrs_at(e.position)) put_block_attrs(out, line, *attrs);
    line.text(kBlockEnd).into(out);
    if (!text.spill()) return std::nullopt;
  }
  out += "]\n";
  if (text.finish()) record("write_gml", DecisionAction::allow, "gml write completed", 0.04);
  return std::nullopt;
}

RwResult<std::string> EdgeListEngine::write_gml_impl(const GraphLikeRead& g, const AttrMap& graph_attrs,
                                                     bool directed) {
  return whole_text<RwResult<std::string>>([&](TextOut& text) { return write_gml_to(g, graph_attrs, directed, text); });
}

std::optional<ReadWriteError> EdgeListEngine::write_plexanth_int_noattr_gml_to(const vko_classes::Graph& g,
                                                                               TextOut& text) {
  auto refused = write_int_positions(g, false, text);
  if (!refused) record("write_gml", DecisionAction::allow, "plexanth-compatible int/noattr gml write completed", 0.04);
  return refused;
}

std::optional<ReadWriteError> EdgeListEngine::write_plexanth_int_edge_attrs_gml_to(const vko_classes::Graph& g,
                                                                                   TextOut& text) {
  auto refused = write_int_positions(g, true, text);
  if (!refused) record("write_gml", DecisionAction::allow, "plexanth-compatible int edge-attr gml write completed", 0.04);
  return refused;
}

RwResult<std::string> EdgeListEngine::write_plexanth_int_noattr_gml(const vko_classes::Graph& g) {
  return whole_text<RwResult<std::string>>([&](TextOut& text) { return write_plexanth_int_noattr_gml_to(g, text); });
}

RwResult<std::string> EdgeListEngine::write_plexanth_int_edge_attrs_gml(const vko_classes::Graph& g) {
  return whole_text<RwResult<std::string>>([&](TextOut& text) { return write_plexanth_int_edge_attrs_gml_to(g, text); });
}

}  // namespace vko_readwrite
