// GML: the lexical layer (tokens, entities, values, nested lists) shared by
// the directedness pre-scan and the two readers, and the writers' escaping.
//
// A token is a 16-byte view: the text of a word or bracket lies in the
// input, and so does a quoted string's unless it held a backslash escape, in
// which case the unescaped copy lives in the token list. Entities are decoded
// only where a value is made, so a text becomes one token array plus the
// copies of its escaped quoted strings (or, read as a stream, a window of
// tokens that moves along the text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/attr_value.hpp"
#include "runtime/table_allocator.hpp"

namespace vko_readwrite {

// One token: its text (quotes and backslash escapes of a quoted string
// removed, entities not decoded) and whether it was quoted. A bracket is any
// token whose text is exactly "[" or "]", quoted or not; that is settled
// when the token is made, so the readers' tests of brackets and keys read
// the token alone.
class GmlTok {
 public:
  GmlTok() noexcept = default;  // a place for a token, filled by assignment
  GmlTok(std::string_view text, bool quoted) noexcept
      : data_(text.data()),
        bits_((static_cast<std::uint64_t>(text.size()) << kShift) | (quoted ? kQuoted : 0u) | bracket_bits(text)) {}
  // An unquoted word of `n` bytes at `p` (a word is never a bracket), and
  // the bracket at `p`: for the lexer, which knows which it has.
  static GmlTok word(const char* p, std::size_t n) noexcept { return GmlTok(static_cast<std::uint64_t>(n) << kShift, p); }
  static GmlTok bracket(const char* p) noexcept {
    return GmlTok((std::uint64_t{1} << kShift) | (*p == '[' ? kOpen : kClose), p);
  }
  std::string_view text() const noexcept { return {data_, size()}; }
  std::size_t size() const noexcept { return static_cast<std::size_t>(bits_ >> kShift); }
  bool quoted() const noexcept { return (bits_ & kQuoted) != 0; }
  bool is_open() const noexcept { return (bits_ & kOpen) != 0; }
  bool is_close() const noexcept { return (bits_ & kClose) != 0; }
  // Whether the text is `word` (a literal: its length is known here).
  template <std::size_t N>
  bool is(const char (&word)[N]) const noexcept {
    return size() == N - 1 && std::memcmp(data_, word, N - 1) == 0;
  }

 private:
  GmlTok(std::uint64_t bits, const char* data) noexcept : data_(data), bits_(bits) {}
  static constexpr std::uint64_t kQuoted = 1;
  static constexpr std::uint64_t kOpen = 2;
  static constexpr std::uint64_t kClose = 4;
  static constexpr unsigned kShift = 3;
  static std::uint64_t bracket_bits(std::string_view text) noexcept {
    if (text.size() != 1) return 0;
    return text[0] == '[' ? kOpen : text[0] == ']' ? kClose : 0;
  }

  const char* data_;
  std::uint64_t bits_;  // length << kShift | close | open | quoted
};
static_assert(sizeof(GmlTok) == 16);

// One walk of a token list, fed one token at a time: the directedness
// pre-scan (the first "graph" followed by "[", then the first "directed" at
// depth 1 inside it, whose value is the next token) and the count of node
// and edge blocks ("node" or "edge" followed by "[") after that "[".
class GmlScan {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // The token at `index`, `previous` the one before it (null at the start).
  void step(const GmlTok& tok, const GmlTok* previous, std::size_t index) noexcept {
    if (tok.is_open()) {
      open(previous, index);
    } else if (phase_ == Phase::in_graph) {
      if (tok.is_close()) {
        if (--depth_ == 0) phase_ = Phase::decided;
      } else if (depth_ == 1 && tok.is("directed")) {
        phase_ = Phase::directed_key;
      }
    } else if (phase_ == Phase::directed_key) {
      directed_value_ = index;
      phase_ = Phase::decided;
    }
  }
  // Whether the pre-scan has its answer (later tokens only count blocks).
  bool decided() const noexcept { return phase_ == Phase::decided; }
  // The position of the first "directed" value, or kNone.
  std::size_t directed_value() const noexcept { return directed_value_; }
  std::size_t node_blocks() const noexcept { return node_blocks_; }
  std::size_t edge_blocks() const noexcept { return edge_blocks_; }

 private:
  enum class Phase : std::uint8_t { before_graph, in_graph, directed_key, decided };
  void open(const GmlTok* previous, std::size_t index) noexcept;

  Phase phase_ = Phase::before_graph;
  bool counting_ = false;  // after the graph block's "["
  std::size_t depth_ = 0;
  std::size_t directed_value_ = kNone;
  std::size_t node_blocks_ = 0;
  std::size_t edge_blocks_ = 0;
};

// The tokens of one text, valid while that text lives: the whole list
// (gml_tokenize), or a stream (gml_token_stream) that splits the text as it
// is read and holds a window of a few thousand tokens, so that a large text
// never has its tokens in memory at once. Readers go through has() and
// operator[] and take a token by value: a stream's window moves on when a
// later position is asked for, keeping the two tokens before it.
class GmlTokens {
 public:
  GmlTokens();
  GmlTokens(GmlTokens&&) noexcept;
  GmlTokens& operator=(GmlTokens&&) noexcept;
  ~GmlTokens();

  // Whether there is a token at `i` (a stream reads on to it). Positions
  // asked of a stream only go forward: one behind the two it keeps is a
  // fault of the reader (std::logic_error, never a wrong answer).
  [[gnu::always_inline]] bool has(std::size_t i) const { return i - base_ < count_ || (stream_ && more(i)); }
  // The token at `i`, which has(i) answered.
  const GmlTok& operator[](std::size_t i) const noexcept { return toks[i - base_]; }
  // The tokens made so far: all of them once has() answered false.
  std::size_t size() const noexcept { return base_ + count_; }
  bool streamed() const noexcept { return stream_ != nullptr; }
  // The whole list walked as it was made. A stream has none (its tokens
  // come after the read has begun): asking is a fault of the caller
  // (std::logic_error).
  const GmlScan& scan() const;
  // A stream: a bound on its node and edge blocks (0: none known).
  std::size_t stream_blocks() const noexcept { return stream_blocks_; }

  // The whole list's tokens (a stream's window: its first count_ places).
  // A large text's tokens take huge pages: far fewer first-touch faults.
  mutable std::vector<GmlTok, vko_runtime::TableAllocator<GmlTok>> toks;
  mutable std::deque<std::string> copies;  // unescaped quoted strings, addressed by toks

 private:
  struct Stream;
  friend GmlTokens gml_token_stream(std::string_view text, std::size_t blocks);
  bool more(std::size_t i) const;

  friend GmlTokens gml_tokenize(std::string_view text);
  mutable std::size_t base_ = 0;   // position of toks[0]
  mutable std::size_t count_ = 0;  // tokens held in toks
  GmlScan scan_;
  std::size_t stream_blocks_ = 0;
  std::unique_ptr<Stream> stream_;
};

// Splits a whole text into tokens: white space (Unicode White_Space) and
// "#" comments up to a line feed are skipped between tokens; a quoted string
// runs to its unescaped closing quote (or the end of the text), a backslash
// taking the next character literally; "[" and "]" stand alone; any other run
// up to white space, a quote or a bracket is a word.
GmlTokens gml_tokenize(std::string_view text);
// The same tokens, made as they are asked for; `blocks`, when not 0, bounds
// the text's node and edge blocks (a hint for the room a read reserves,
// lowered to what the text's size can hold).
GmlTokens gml_token_stream(std::string_view text, std::size_t blocks = 0);

// What one pass over a text's bytes tells. `may_declare_direction` is false
// when no token can be "directed" (no such word and no backslash escape that
// could make one): the pre-scan then answers undirected without a token
// list, and a reader may take a stream. `brackets` counts the "[" bytes, a
// bound on the blocks.
struct GmlTextScan {
  bool may_declare_direction = false;
  std::size_t brackets = 0;
};
GmlTextScan gml_text_scan(std::string_view text) noexcept;

// Decodes "&#N;", "&#xH;" (at most 32 bits, a Unicode scalar value) and
// &lt; &gt; &amp; &quot; &apos;; anything else after "&" stays as written.
std::string gml_unescape(std::string_view text);
void append_gml_unescaped(std::string& out, std::string_view text);

// The value of one value token: a quoted token is a String; a word that
// starts with a digit, "+", "-" or "." is an Int when it is one, else a
// finite Float when it is one; everything else a String (entities decoded).
vko_runtime::RoveVazir gml_scalar_value(const GmlTok& tok);

// How a bracketed list ended: at its "]"; at the end of the tokens; or at
// its "]" having held maps nested deeper than kMaxAttrNestingDepth (the
// value as a whole counts one level), whose content was passed over.
enum class GmlListEnd : std::uint8_t { closed, unclosed, too_deep };

struct GmlNested {
  vko_runtime::AttrMap map;  // what was read (the levels that were closed)
  std::size_t next;          // position after the last token consumed
  GmlListEnd end;
};

// Reads the list that opens at `start` ("[" expected there: otherwise an
// empty map, `start` and unclosed). Keys are taken verbatim; a key followed
// by "]" is dropped; a repeated key keeps its last value. Iterative: the
// depth of the input costs heap, never stack.
GmlNested parse_gml_nested_attr(const GmlTokens& toks, std::size_t start);

// The writers' escaping: every character that is a double quote, "&",
// "\", below U+0020 or above U+007E becomes "&#" decimal ";".
std::string gml_escape(std::string_view text);
void append_gml_escaped(std::string& out, std::string_view text);

// One attribute line (a Map as an indented block), `indent` blanks first.
void push_gml_attr(std::string& out, std::size_t indent, std::string_view key, const vko_runtime::RoveVazir& value);

// Whether a node name is the decimal text of a signed 64-bit integer.
std::optional<std::int64_t> gml_integer_label(std::string_view name) noexcept;

}  // namespace vko_readwrite
