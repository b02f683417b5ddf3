// Node names of integer-tuple nodes: the canonical key of a Python tuple of
// non-negative ints, its repr ("(1, 0, 3)", "(3,)", "()").
#pragma once

#include <charconv>
#include <cstdint>
#include <span>
#include <string>

namespace vko_classes {

// Appends the decimal text of `v` to `out`.
inline void append_decimal(std::string& out, std::uint64_t v) {
  char text[24];
  out.append(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// The room the key of a tuple of `count` items may take: each item's
// decimal (up to 20 digits) and separator, the parentheses and a 1-tuple's
// comma.
constexpr std::size_t tuple_key_room(std::size_t count) noexcept { return count * 22 + 3; }

// Writes the key of the tuple of `items` at `out`, which has
// tuple_key_room(items.size()) bytes; returns the end of what it wrote.
inline char* write_tuple_key_at(char* out, std::span<const std::uint64_t> items) {
  *out++ = '(';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      *out++ = ',';
      *out++ = ' ';
    }
    out = std::to_chars(out, out + 20, items[i]).ptr;
  }
  if (items.size() == 1) *out++ = ',';
  *out++ = ')';
  return out;
}

// Appends the key of the tuple of `items` to `out`, growing it only by what
// it writes.
inline void append_tuple_key(std::string& out, std::span<const std::uint64_t> items) {
  out.push_back('(');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.append(", ");
    append_decimal(out, items[i]);
  }
  if (items.size() == 1) out.push_back(',');
  out.push_back(')');
}

// Replaces `out` with the key of the tuple of `items`.
inline void write_tuple_key(std::string& out, std::span<const std::uint64_t> items) {
  out.clear();
  append_tuple_key(out, items);
}

// The key of the pair (a, b).
inline void write_pair_key(std::string& out, std::uint64_t a, std::uint64_t b) {
  const std::uint64_t items[2] = {a, b};
  write_tuple_key(out, items);
}

}  // namespace vko_classes
