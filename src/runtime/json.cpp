/*
 * Turns JSON text into a JsonValue tree, converts its numbers on request and writes trees back as
 * compact text. Parsing is handed to json_detail::Parser. A number stays the literal it was read
 * as until an as_ method converts it, so writing gives back the same digits. Keys and string
 * values go through the same escaping.
 */
#include "runtime/json.hpp"

#include "runtime/json_parser.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <system_error>

#include "runtime/number_text.hpp"

namespace vko_runtime {

// Judged by spelling, not by value: `1e3` and `1.0` are not integers here.
bool JsonValue::is_integer_literal() const {
  if (type != Type::Number) return false;
  return text.find_first_of(".eE") == std::string::npos;
}

std::optional<std::int64_t> JsonValue::as_i64() const {
  if (!is_integer_literal()) return std::nullopt;
  return parse_int64(text);
}

std::optional<std::uint64_t> JsonValue::as_u64() const {
  if (!is_integer_literal() || text.empty() || text[0] == '-') return std::nullopt;
  std::uint64_t v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars reports overflow through `ec`; the pointer check refuses a literal that was read
  // only in part.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<unsigned __int128> JsonValue::as_u128() const {
  if (!is_integer_literal() || text.empty() || text[0] == '-') return std::nullopt;
  using u128 = unsigned __int128;
  const u128 max = ~static_cast<u128>(0);
  u128 v = 0;
  for (char c : text) {
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Tests before multiplying, as the product could wrap. With a maximum of 255 and v = 25, digit
    // 5 passes (250 / 10 = 25) and digit 6 is refused (249 / 10 = 24).
    if (v > (max - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

double JsonValue::as_f64() const {
  // 0.0 also stands for "not a number", so callers check the type first.
  if (type != Type::Number) return 0.0;
  return parse_decimal(text).value_or(0.0);
}

std::string JsonValue::unexpected() const {
  switch (type) {
    case Type::Null:
      return "null";
    case Type::Bool:
      return boolean ? "boolean `true`" : "boolean `false`";
    case Type::Number: {
      if (is_integer_literal()) {
        // as_u64 covers integers above the signed range; those beyond 64 bits, such as
        // 18446744073709551616, are described as floating point.
        if (as_i64() || as_u64()) return "integer `" + text + "`";
      }
      std::string s = "floating point `";
      append_plain_decimal(s, as_f64());
      s += '`';
      return s;
    }
    case Type::String:
      return "string \"" + text + "\"";
    case Type::Array:
      return "sequence";
    case Type::Object:
      return "map";
  }
  return "value";
}

JsonPosition json_position(std::string_view source, std::size_t offset) {
  JsonPosition pos;
  if (offset > source.size()) offset = source.size();
  for (std::size_t i = 0; i < offset; ++i) {
    if (source[i] == '\n') {
      ++pos.line;
      pos.column = 0;
    } else {
      ++pos.column;
    }
  }
  return pos;
}

std::string JsonError::full() const {
  std::string s = message;
  s += " at line ";
  append_decimal(s, static_cast<std::uint64_t>(line));
  s += " column ";
  append_decimal(s, static_cast<std::uint64_t>(column));
  return s;
}

JsonError json_error_at(std::string_view source, std::size_t offset, std::string message) {
  const JsonPosition pos = json_position(source, offset);
  return JsonError{std::move(message), pos.line, pos.column};
}

bool parse_json(std::string_view source, JsonValue& out, JsonError& error, std::size_t max_depth) {
  // The parser appends array elements without clearing, so a reused `out` must start empty. After
  // a failure it may hold part of a tree.
  out = JsonValue{};
  json_detail::Parser p(source, max_depth);
  return p.run(out, error);
}

namespace {

// Bytes written as they are inside a JSON string: all but the quote, the
// backslash and the controls below 0x20.
constexpr std::array<bool, 256> kVerbatim = [] {
  std::array<bool, 256> t{};
  // Bytes from 0x80 up count as verbatim here, unlike in kPlainBytes, where the reader must still
  // check them as UTF-8.
  for (int b = 0x20; b < 256; ++b) t[static_cast<std::size_t>(b)] = b != '"' && b != '\\';
  return t;
}();

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  const char* p = text.data();
  const char* const last = p + text.size();
  while (true) {
    // The longest run that needs no escape goes in at once.
    const char* run = p;
    while (p != last && kVerbatim[static_cast<unsigned char>(*p)]) ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    // Tested after the run is written, so the tail is kept and empty text gives just the two
    // quotes.
    if (p == last) break;
    const auto c = static_cast<unsigned char>(*p++);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out += '"';
}

namespace {

// Iterative over an explicit stack so that writing any tree is safe.
void append_json_impl(std::string& out, const JsonValue& root) {
  // An open container and the index of its next child; it points into the caller's tree.
  struct Frame {
    const JsonValue* v;
    std::size_t next;
  };
  std::vector<Frame> stack;
  auto open = [&](const JsonValue& v) {
    switch (v.type) {
      case JsonValue::Type::Null: out += "null"; return;
      case JsonValue::Type::Bool: out += v.boolean ? "true" : "false"; return;
      case JsonValue::Type::Number: out += v.text; return;
      case JsonValue::Type::String: append_json_string(out, v.text); return;
      case JsonValue::Type::Array: out += '['; stack.push_back({&v, 0}); return;
      case JsonValue::Type::Object: out += '{'; stack.push_back({&v, 0}); return;
    }
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const JsonValue& v = *f.v;
    if (v.type == JsonValue::Type::Array) {
      if (f.next == v.items.size()) {
        out += ']';
        stack.pop_back();
        continue;
      }
      if (f.next > 0) out += ',';
      // The index moves on before `open`, which may grow the stack and leave `f` dangling. `v` and
      // `child` refer to the tree and stay valid.
      const JsonValue& child = v.items[f.next++];
      open(child);
    } else {
      if (f.next == v.members.size()) {
        out += '}';
        stack.pop_back();
        continue;
      }
      if (f.next > 0) out += ',';
      const JsonMember& m = v.members[f.next++];
      append_json_string(out, m.key);
      out += ':';
      // A container value only gets its opening bracket here; later turns of the loop finish it
      // before this object's next member.
      open(m.value);
    }
  }
}

}  // namespace

void append_json(std::string& out, const JsonValue& value) { append_json_impl(out, value); }

std::string to_json_text(const JsonValue& value) {
  std::string s;
  append_json(s, value);
  return s;
}

}  // namespace vko_runtime
