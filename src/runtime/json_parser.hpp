// The strict JSON parser behind parse_json, for readers that walk a text
// themselves (a typed reader reads its records straight from the text and
// asks the parser for the values it keeps whole or skips). Include only in
// such readers; everyone else uses parse_json.
#pragma once

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/json.hpp"
#include "runtime/number_text.hpp"

namespace vko_runtime::json_detail {

class Parser {
 public:
  Parser(std::string_view src, std::size_t max_depth) : s_(src), max_depth_(max_depth) {}
  const JsonError& error() const { return error_; }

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

 protected:
  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t max_depth_;
  JsonError error_;
  // Skimming: values are checked as they are read but arrays and objects
  // keep no elements or members (a caller that wants only what stands at
  // the top reads a text of any size in constant space).
  bool skim_ = false;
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

  // Steps over the opening bracket; true when the container closes at once
  // (`close` consumed).
  bool opens_empty(char close) {
    ++i_;
    skip_ws();
    if (i_ < s_.size() && s_[i_] == close) {
      ++i_;
      return true;
    }
    return false;
  }

  // The elements of a non-empty array, each read by `fn()` from the cursor,
  // through the closing bracket.
  template <class Fn>
  bool walk_elements(Fn&& fn) {
    while (true) {
      skip_ws();
      if (i_ >= s_.size()) return fail_here("EOF while parsing a list");
      if (!fn()) return false;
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

  // The members of a non-empty object through the closing brace: each key is
  // read into `key_slot()`, then `fn(key_end)` reads its value from the cursor.
  template <class KeySlot, class Fn>
  bool walk_members(KeySlot&& key_slot, Fn&& fn) {
    while (true) {
      skip_ws();
      if (i_ >= s_.size()) return fail_here("EOF while parsing an object");
      if (s_[i_] != '"') return fail_peek("key must be a string");
      if (!parse_string(key_slot())) return false;
      const std::size_t key_end = i_;
      skip_ws();
      if (i_ >= s_.size()) return fail_here("EOF while parsing an object");
      if (s_[i_] != ':') return fail_peek("expected `:`");
      ++i_;
      skip_ws();
      if (!fn(key_end)) return false;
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

  bool parse_array(JsonValue& v, std::size_t depth) {
    if (opens_empty(']')) return true;
    return walk_elements([&] {
      if (skim_) {
        JsonValue item;
        return parse_value(item, depth);
      }
      v.items.emplace_back();
      return parse_value(v.items.back(), depth);
    });
  }

  // An object's members are gathered in the scratch list of its depth and
  // moved into the value at their final count (no regrowth per member).
  bool parse_object(JsonValue& v, std::size_t depth) {
    if (opens_empty('}')) return true;
    if (skim_) return skim_members(depth);
    while (scratch_.size() <= depth) scratch_.push_back(std::make_unique<std::vector<JsonMember>>());
    std::vector<JsonMember>& members = *scratch_[depth];
    members.clear();
    const bool ok = parse_members(members, depth);
    v.members.reserve(members.size());
    for (JsonMember& m : members) v.members.push_back(std::move(m));
    members.clear();
    return ok;
  }

  bool skim_members(std::size_t depth) {
    std::vector<JsonMember> one;
    return parse_members(one, depth, true);
  }

  // `reuse`: each member is read into the one slot of `members`.
  bool parse_members(std::vector<JsonMember>& members, std::size_t depth, bool reuse = false) {
    return walk_members(
        [&]() -> std::string& {
          if (!reuse || members.empty()) members.emplace_back();
          if (reuse) members.back().value = JsonValue{};
          return members.back().key;
        },
        [&](std::size_t key_end) {
          members.back().key_end = key_end;
          return parse_value(members.back().value, depth);
        });
  }
};


}  // namespace vko_runtime::json_detail
