// Node names of integer-tuple nodes: the canonical key of a Python tuple of
// non-negative ints, its repr ("(1, 0, 3)", "(3,)", "()").
#pragma once

#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classes/decimal_order.hpp"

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

// Whether the key of the pair (a, b) comes before or equals that of (c, d)
// byte-wise: the items' texts compare as decimal texts do, as what follows
// an item (", " or ")") sorts before any digit. `item_ordered(x, y)` tells
// whether the text of item x comes before or equals that of y (a caller
// that knows its items' digit counts reads them from a table).
template <class ItemOrdered>
[[gnu::always_inline]] inline bool pair_key_ordered(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                                    ItemOrdered&& item_ordered) noexcept {
  return a == c ? item_ordered(b, d) : item_ordered(a, c);
}

// The keys of the tuples met in turn, each rewritten from the first item
// that differs from the tuple before it (a lattice's keys mostly change in
// their last item alone).
class RunningTupleKey {
 public:
  // The key of the tuple of `items`, valid until the next call.
  std::string_view text(std::span<const std::uint64_t> items) {
    const std::size_t k = items.size();
    if (k != last_.size() || text_.empty()) {
      text_.assign(tuple_key_room(k), '(');
      starts_.assign(k, 0);
      last_.assign(items.begin(), items.end());
      return write_from(0);
    }
    std::size_t d = 0;
    while (d < k && items[d] == last_[d]) ++d;
    for (std::size_t i = d; i < k; ++i) last_[i] = items[i];
    return write_from(d);
  }

 private:
  // Rewrites items d.. (the text before item d kept) and the close.
  std::string_view write_from(std::size_t d) {
    const std::size_t k = last_.size();
    char* const base = text_.data();
    char* p = d == 0 ? base + 1 : d < k ? base + starts_[d] : base + end_;
    for (std::size_t i = d; i < k; ++i) {
      if (i > d) {
        *p++ = ',';
        *p++ = ' ';
      }
      starts_[i] = static_cast<std::size_t>(p - base);
      p = std::to_chars(p, p + 20, last_[i]).ptr;
    }
    end_ = static_cast<std::size_t>(p - base);
    if (k == 1) *p++ = ',';
    *p++ = ')';
    return {base, static_cast<std::size_t>(p - base)};
  }

  std::vector<char> text_;
  std::vector<std::size_t> starts_;  // where item i's digits start
  std::vector<std::uint64_t> last_;  // the items of the key in text_
  std::size_t end_ = 1;              // where the last item's digits end
};

// The keys "(i, j)" of the nodes (0, 0), (0, 1), ... of a grid of n columns,
// row by row, each counted up from the one before (no division per node):
// the opening "(i, " is written once per row, then each key's own digits.
// text() is the present key (at most 44 bytes), valid until advance().
class GridKeys {
 public:
  explicit GridKeys(std::uint64_t n) : n_(n) {}

  std::string_view text() {
    if (opening_ == 0) {
      char* p = text_;
      *p++ = '(';
      for (const char c : i_.text()) *p++ = c;
      *p++ = ',';
      *p++ = ' ';
      opening_ = static_cast<std::size_t>(p - text_);
    }
    // Keys of a few digits: a byte loop beats a copy call.
    char* p = text_ + opening_;
    for (const char c : j_.text()) *p++ = c;
    *p++ = ')';
    return {text_, static_cast<std::size_t>(p - text_)};
  }
  void advance() noexcept {
    if (++column_ < n_) {
      j_.advance();
      return;
    }
    column_ = 0;
    j_ = DecimalCounter();
    i_.advance();
    opening_ = 0;
  }

 private:
  std::uint64_t n_, column_ = 0;
  DecimalCounter i_, j_;
  std::size_t opening_ = 0;  // the length of "(i, " in text_, 0 until written
  char text_[52];
};

}  // namespace vko_classes
