// GML's lexical layer: tokens (a list or a stream), the directedness
// pre-scan, entities and scalar values, and nested lists.
#include "readwrite/gml.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "readwrite/gml_detail.hpp"
#include "readwrite/text.hpp"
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
// The pre-scan over the lexer

namespace gml_detail {

std::optional<GmlTok> lexed_directed_value(std::string_view text, std::deque<std::string>& copies) {
  GmlLexer lexer(text);
  GmlScan scan;
  GmlTok tok("", false);
  GmlTok previous("", false);
  for (std::size_t i = 0; lexer.next(tok, copies); ++i) {
    scan.step(tok, i ? &previous : nullptr, i);
    if (scan.decided()) {
      if (scan.directed_value() == i) return tok;
      return std::nullopt;
    }
    previous = tok;
  }
  return std::nullopt;
}

}  // namespace gml_detail

}  // namespace vko_readwrite
