// A small strict JSON reader and compact writer.
//
// The reader builds a `JsonValue` tree that keeps what format code needs to
// reproduce exact behaviour: object members in document order with repeated
// names kept, numbers as their literal text, and the byte offsets of every
// value so that semantic errors can name a line and column. Nesting is limited
// (default 128 levels) so hostile input cannot exhaust the stack.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vko_runtime {

struct JsonMember;

class JsonValue {
 public:
  enum class Type : std::uint8_t { Null, Bool, Number, String, Array, Object };

  Type type = Type::Null;
  bool boolean = false;
  // String: the decoded UTF-8 text. Number: the literal exactly as written.
  std::string text;
  std::vector<JsonValue> items;     // Array elements.
  std::vector<JsonMember> members;  // Object members, document order, repeats kept.
  // Byte offsets into the source: first byte, and one past the last byte.
  std::size_t begin = 0;
  std::size_t end = 0;

  bool is_null() const { return type == Type::Null; }
  bool is_bool() const { return type == Type::Bool; }
  bool is_number() const { return type == Type::Number; }
  bool is_string() const { return type == Type::String; }
  bool is_array() const { return type == Type::Array; }
  bool is_object() const { return type == Type::Object; }

  // Number helpers. An integer literal has no fraction and no exponent.
  bool is_integer_literal() const;
  std::optional<std::int64_t> as_i64() const;
  std::optional<std::uint64_t> as_u64() const;
  std::optional<unsigned __int128> as_u128() const;
  // Nearest binary64 of the literal (the reader guarantees it is finite).
  double as_f64() const;

  // Short description of the value's kind for error messages, e.g.
  // "null", "boolean `true`", "integer `5`", "floating point `1.5`",
  // "string \"x\"", "sequence", "map".
  std::string unexpected() const;
};

struct JsonMember {
  std::string key;
  std::size_t key_end = 0;  // one past the closing quote of the name
  JsonValue value;
};

struct JsonPosition {
  std::size_t line = 1;
  std::size_t column = 0;
};

// Line and column of the byte just before `offset` (1-based line; column is
// the number of bytes consumed on that line).
JsonPosition json_position(std::string_view source, std::size_t offset);

struct JsonError {
  std::string message;  // without position
  std::size_t line = 0;
  std::size_t column = 0;

  // "{message} at line {line} column {column}"
  std::string full() const;
};

// Builds an error whose position is that of `offset` in `source`.
JsonError json_error_at(std::string_view source, std::size_t offset, std::string message);

inline constexpr std::size_t kJsonDefaultMaxDepth = 128;

namespace json_detail {
inline constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> t{};
  for (int b = 0x20; b < 0x80; ++b) t[static_cast<std::size_t>(b)] = b != '"' && b != '\\';
  return t;
}();
}  // namespace json_detail

// Printable ASCII other than the quote and the backslash: the bytes a JSON
// string holds as they are, read and written alike.
inline bool json_plain_byte(char c) noexcept { return json_detail::kPlainBytes[static_cast<unsigned char>(c)]; }

// Parses one JSON text (surrounding whitespace allowed). On failure returns
// false and fills `error`. Strings must be valid UTF-8; numbers outside the
// binary64 range are rejected.
bool parse_json(std::string_view source, JsonValue& out, JsonError& error,
                std::size_t max_depth = kJsonDefaultMaxDepth);

// Compact writers.
// A JSON string: '"' and '\\' escaped, \b \t \n \f \r, other controls as
// \u00XX (lowercase hex); everything else, non-ASCII included, as raw bytes.
void append_json_string(std::string& out, std::string_view text);
// The tree written compact (numbers by their literal text).
void append_json(std::string& out, const JsonValue& value);
std::string to_json_text(const JsonValue& value);

}  // namespace vko_runtime
