#include "runtime/json.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <system_error>

#include "runtime/number_text.hpp"

namespace vko_runtime {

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
    if (v > (max - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

double JsonValue::as_f64() const {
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

namespace {

class Parser {
 public:
  Parser(std::string_view src, std::size_t max_depth) : s_(src), max_depth_(max_depth) {}

  bool run(JsonValue& out, JsonError& error) {
    skip_ws();
    if (!parse_value(out, 0)) {
      error = std::move(error_);
      return false;
    }
    skip_ws();
    if (i_ < s_.size()) {
      fail_peek("trailing characters");
      error = std::move(error_);
      return false;
    }
    return true;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t max_depth_;
  JsonError error_;
  // By depth: the members being read, each list on its own (a deeper level
  // added leaves the lists of the levels above in place). Nothing is
  // allocated before the first object.
  std::vector<std::unique_ptr<std::vector<JsonMember>>> scratch_;

  // Error located at the byte about to be read (or the end of the input).
  bool fail_peek(const char* message) {
    const std::size_t at = i_ < s_.size() ? i_ + 1 : s_.size();
    error_ = json_error_at(s_, at, message);
    return false;
  }
  // Error located at the last consumed byte.
  bool fail_here(const char* message) {
    error_ = json_error_at(s_, i_, message);
    return false;
  }

  void skip_ws() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++i_;
      } else {
        break;
      }
    }
  }

  bool literal(std::string_view word) {
    for (char c : word) {
      if (i_ >= s_.size()) return fail_here("EOF while parsing a value");
      if (s_[i_] != c) return fail_peek("expected ident");
      ++i_;
    }
    return true;
  }

  bool parse_value(JsonValue& v, std::size_t depth) {
    if (i_ >= s_.size()) return fail_here("EOF while parsing a value");
    v.begin = i_;
    const char c = s_[i_];
    bool ok = true;
    switch (c) {
      case 'n':
        v.type = JsonValue::Type::Null;
        ok = literal("null");
        break;
      case 't':
        v.type = JsonValue::Type::Bool;
        v.boolean = true;
        ok = literal("true");
        break;
      case 'f':
        v.type = JsonValue::Type::Bool;
        v.boolean = false;
        ok = literal("false");
        break;
      case '"':
        v.type = JsonValue::Type::String;
        ok = parse_string(v.text);
        break;
      case '[':
        if (depth + 1 > max_depth_) return fail_peek("recursion limit exceeded");
        v.type = JsonValue::Type::Array;
        ok = parse_array(v, depth + 1);
        break;
      case '{':
        if (depth + 1 > max_depth_) return fail_peek("recursion limit exceeded");
        v.type = JsonValue::Type::Object;
        ok = parse_object(v, depth + 1);
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          v.type = JsonValue::Type::Number;
          ok = parse_number(v.text);
        } else {
          return fail_peek("expected value");
        }
    }
    v.end = i_;
    return ok;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool parse_number(std::string& out) {
    const std::size_t start = i_;
    if (s_[i_] == '-') ++i_;
    if (i_ >= s_.size()) return fail_here("EOF while parsing a value");
    if (s_[i_] == '0') {
      ++i_;
      if (i_ < s_.size() && digit(s_[i_])) return fail_peek("invalid number");
    } else if (digit(s_[i_])) {
      while (i_ < s_.size() && digit(s_[i_])) ++i_;
    } else {
      return fail_peek("invalid number");
    }
    const std::size_t int_digits = i_ - start - (s_[start] == '-' ? 1 : 0);
    bool exponent = false;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (i_ >= s_.size()) return fail_here("EOF while parsing a value");
      if (!digit(s_[i_])) return fail_peek("invalid number");
      while (i_ < s_.size() && digit(s_[i_])) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      exponent = true;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size()) return fail_here("EOF while parsing a value");
      if (!digit(s_[i_])) return fail_peek("invalid number");
      while (i_ < s_.size() && digit(s_[i_])) ++i_;
    }
    out.assign(s_.substr(start, i_ - start));
    // Without an exponent, a literal of at most 300 integer digits is below
    // the largest double: only longer ones or exponents need the range check.
    if (!exponent && int_digits <= 300) return true;
    const std::optional<double> d = parse_decimal(out);
    if (!d || std::isinf(*d)) return fail_here("number out of range");
    return true;
  }

  bool hex4(unsigned& cp) {
    cp = 0;
    for (int k = 0; k < 4; ++k) {
      if (i_ >= s_.size()) return fail_here("EOF while parsing a string");
      const char c = s_[i_];
      unsigned d;
      if (c >= '0' && c <= '9') {
        d = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<unsigned>(c - 'A' + 10);
      } else {
        return fail_peek("invalid escape");
      }
      cp = cp * 16 + d;
      ++i_;
    }
    return true;
  }

  static void put_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Length of the valid UTF-8 sequence starting at i_, or 0.
  std::size_t utf8_length() const {
    const auto b0 = static_cast<unsigned char>(s_[i_]);
    std::size_t len;
    unsigned cp;
    if (b0 < 0xC2) return 0;
    if (b0 < 0xE0) {
      len = 2;
      cp = b0 & 0x1F;
    } else if (b0 < 0xF0) {
      len = 3;
      cp = b0 & 0x0F;
    } else if (b0 < 0xF5) {
      len = 4;
      cp = b0 & 0x07;
    } else {
      return 0;
    }
    if (i_ + len > s_.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s_[i_ + k]);
      if ((b & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (b & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return 0;
    }
    return len;
  }

  bool parse_string(std::string& out) {
    ++i_;  // opening quote
    out.clear();
    while (true) {
      // A run of plain bytes goes in at once.
      const char* const first = s_.data() + i_;
      const char* const last = s_.data() + s_.size();
      const char* p = first;
      while (p != last && json_plain_byte(*p)) ++p;
      if (p != first) out.append(first, static_cast<std::size_t>(p - first));
      i_ += static_cast<std::size_t>(p - first);
      if (i_ >= s_.size()) return fail_here("EOF while parsing a string");
      const char c = s_[i_];
      if (c == '"') {
        ++i_;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        return fail_peek("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c == '\\') {
        ++i_;
        if (i_ >= s_.size()) return fail_here("EOF while parsing a string");
        const char e = s_[i_++];
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            unsigned cp;
            if (!hex4(cp)) return false;
            if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
                return fail_here("unexpected end of hex escape");
              }
              i_ += 2;
              unsigned lo;
              if (!hex4(lo)) return false;
              if (lo < 0xDC00 || lo > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            }
            put_utf8(out, cp);
            break;
          }
          default:
            return fail_here("invalid escape");
        }
        continue;
      }
      if (static_cast<unsigned char>(c) < 0x80) {
        out += c;
        ++i_;
        continue;
      }
      const std::size_t len = utf8_length();
      if (len == 0) return fail_peek("invalid unicode code point");
      out.append(s_.substr(i_, len));
      i_ += len;
    }
  }

  bool parse_array(JsonValue& v, std::size_t depth) {
    ++i_;  // '['
    skip_ws();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return true;
    }
    while (true) {
      skip_ws();
      if (i_ >= s_.size()) return fail_here("EOF while parsing a list");
      v.items.emplace_back();
      if (!parse_value(v.items.back(), depth)) return false;
      skip_ws();
      if (i_ >= s_.size()) return fail_here("EOF while parsing a list");
      if (s_[i_] == ',') {
        ++i_;
        skip_ws();
        if (i_ < s_.size() && s_[i_] == ']') return fail_peek("trailing comma");
        continue;
      }
      if (s_[i_] == ']') {
        ++i_;
        return true;
      }
      return fail_peek("expected `,` or `]`");
    }
  }

  // An object's members are gathered in the scratch list of its depth and
  // moved into the value at their final count (no regrowth per member).
  bool parse_object(JsonValue& v, std::size_t depth) {
    ++i_;  // '{'
    skip_ws();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return true;
    }
    while (scratch_.size() <= depth) scratch_.push_back(std::make_unique<std::vector<JsonMember>>());
    std::vector<JsonMember>& members = *scratch_[depth];
    members.clear();
    const bool ok = parse_members(members, depth);
    v.members.reserve(members.size());
    for (JsonMember& m : members) v.members.push_back(std::move(m));
    members.clear();
    return ok;
  }

  bool parse_members(std::vector<JsonMember>& members, std::size_t depth) {
    while (true) {
      skip_ws();
      if (i_ >= s_.size()) return fail_here("EOF while parsing an object");
      if (s_[i_] != '"') return fail_peek("key must be a string");
      members.emplace_back();
      JsonMember& m = members.back();
      if (!parse_string(m.key)) return false;
      m.key_end = i_;
      skip_ws();
      if (i_ >= s_.size()) return fail_here("EOF while parsing an object");
      if (s_[i_] != ':') return fail_peek("expected `:`");
      ++i_;
      skip_ws();
      if (!parse_value(m.value, depth)) return false;
      skip_ws();
      if (i_ >= s_.size()) return fail_here("EOF while parsing an object");
      if (s_[i_] == ',') {
        ++i_;
        skip_ws();
        if (i_ < s_.size() && s_[i_] == '}') return fail_peek("trailing comma");
        continue;
      }
      if (s_[i_] == '}') {
        ++i_;
        return true;
      }
      return fail_peek("expected `,` or `}`");
    }
  }
};

}  // namespace

bool parse_json(std::string_view source, JsonValue& out, JsonError& error, std::size_t max_depth) {
  out = JsonValue{};
  Parser p(source, max_depth);
  return p.run(out, error);
}

namespace {

// Bytes written as they are inside a JSON string: all but the quote, the
// backslash and the controls below 0x20.
constexpr std::array<bool, 256> kVerbatim = [] {
  std::array<bool, 256> t{};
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
