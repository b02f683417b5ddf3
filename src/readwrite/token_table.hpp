// TokenTable: the token texts of a read, numbered by first appearance, for
// the readers that cut a text into names (the fast edge-list and
// adjacency-list readers, and the engine's edge-list reader).
#pragma once

#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/store_common.hpp"
#include "runtime/number_text.hpp"
#include "runtime/table_allocator.hpp"

namespace vko_readwrite {

using vko_runtime::TableAllocator;

// What TokenTable::intern answers once the id space is spent.
inline constexpr std::uint32_t kNoTokenId = std::numeric_limits<std::uint32_t>::max();

// Token text -> id, the ids being positions in the caller's token list.
// Open addressing, half full at most, over 16-byte slots that hold the
// token's first eight bytes, its length (up to 255) and a tag of its hash:
// a token of up to eight bytes is found without reading the text again, a
// longer one is compared with the text only when all of these agree. The
// hash is seeded per table, so a text cannot pile its tokens into one run of
// slots.
class TokenTable {
 public:
  explicit TokenTable(std::size_t expected) : TokenTable(expected, vko_classes::draw_map_seed()) {}
  // Tables that share a seed hash alike: a hash taken with one is good for all.
  // The slots start small and take their planned size at their first growth,
  // so a read whose tokens all go to the flat array (number_decimals_below)
  // never fills a large table.
  TokenTable(std::size_t expected, std::uint64_t seed) : seed_(seed), planned_slots_(slots_for(expected, 256)) {
    slots_.assign(256, Slot{});
  }

  // A power of two of at least `least` slots that keeps `expected` entries at
  // most half full.
  static std::size_t slots_for(std::size_t expected, std::size_t least) {
    std::size_t cap = least;
    while (cap < 2 * expected && cap < (std::size_t{1} << 40)) cap <<= 1;
    return cap;
  }

  // The id of `token`, appended to `tokens` at first sight; kNoTokenId when the id
  // space is spent.
  std::uint32_t intern(std::string_view token, std::vector<std::string_view>& tokens) {
    return intern(token, hash(token), tokens);
  }
  // The same with the token's hash() at hand.
  std::uint32_t intern(std::string_view token, std::uint64_t h, std::vector<std::string_view>& tokens) {
    return intern(token, h, head_of(token), tokens);
  }
  // The same with its head_of() at hand too: a token of up to eight bytes is
  // then found without reading its text.
  std::uint32_t intern(std::string_view token, std::uint64_t h, std::uint64_t head,
                       std::vector<std::string_view>& tokens) {
    const std::uint32_t meta = meta_of(h, token.size());
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(h) & mask;
    for (;;) {
      const Slot& s = slots_[i];
      if (s.id1 == 0) break;
      if (s.meta == meta && s.head == head && (token.size() <= 8 || tokens[s.id1 - 1] == token)) return s.id1 - 1;
      i = (i + 1) & mask;
    }
    if (tokens.size() >= kNoTokenId - 1) return kNoTokenId;
    const auto id = static_cast<std::uint32_t>(tokens.size());
    keys_.push_back(h);
    try {
      tokens.push_back(token);
    } catch (...) {
      keys_.pop_back();
      throw;
    }
    slots_[i] = Slot{head, id + 1, meta};
    if (2 * ++slotted_ > slots_.size()) grow();
    return id;
  }

  // From here on, tokens that are canonical non-negative decimals ("0", "7",
  // "120": digits only, no leading zero) below `limit` are numbered through
  // a flat array by value, grown to the largest value met (4 bytes a value):
  // no hash, no probe. Every other token ("01", "+1", " 1", a larger number,
  // a name) goes to the slots. A canonical decimal text and its value name
  // each other, so the two roads keep apart exactly the tokens the slots
  // alone would, and the ids still follow first appearance. The limit bounds
  // the array: callers size it from their text. Set before the first token.
  void number_decimals_below(std::uint64_t limit) noexcept { decimal_limit_ = std::min<std::uint64_t>(limit, kNoTokenId); }
  // The flat array's limit for a text of `text_size` bytes: its largest
  // array takes about the text's size.
  static std::uint64_t decimal_limit_for(std::size_t text_size) noexcept { return text_size / 4 + (std::uint64_t{1} << 16); }

  // The value of `token` when it is a canonical non-negative decimal below
  // `limit` (at most 2^32), else nullopt.
  static std::optional<std::uint64_t> decimal_value(std::string_view token, std::uint64_t limit) noexcept {
    const std::size_t n = token.size();
    if (n == 0 || n > 10 || (token[0] == '0' && n > 1)) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : token) {
      const auto d = static_cast<unsigned>(static_cast<unsigned char>(c) - '0');
      if (d > 9) return std::nullopt;
      v = v * 10 + d;
    }
    if (v >= limit) return std::nullopt;
    return v;
  }

  // What a token is looked up by: its value when the flat array takes it
  // (number_decimals_below), else its hash.
  struct Key {
    std::uint64_t bits = 0;
    bool decimal = false;
  };
  Key key(std::string_view token) const noexcept {
    if (decimal_limit_ != 0)
      if (const auto v = decimal_value(token, decimal_limit_)) return Key{*v, true};
    return Key{hash(token), false};
  }
  // key() of a token that lies within a text ending at `text_end`: a token
  // of up to eight bytes with eight bytes of text from its start is judged
  // from one load of them (the same key).
  Key key(std::string_view token, const char* text_end) const noexcept {
    if constexpr (std::endian::native == std::endian::little) {
      const std::size_t n = token.size();
      if (decimal_limit_ != 0 && n - 1 < 8 && text_end - token.data() >= 8) {
        std::uint64_t x;
        std::memcpy(&x, token.data(), 8);
        // The token's bytes moved up over leading "0" digits: eight digits
        // of the same value when the token is all digits.
        if (n < 8) x = (x << (8 * (8 - n))) | (0x3030303030303030ULL >> (8 * n));
        std::uint64_t v;
        if (vko_runtime::eight_digits_value(x, v) && (n == 1 || token[0] != '0') && v < decimal_limit_) return Key{v, true};
        return Key{hash(token), false};
      }
    }
    return key(token);
  }
  [[gnu::always_inline]] void prefetch(Key k) const noexcept {
    if (!k.decimal)
      prefetch(k.bits);
    else if (k.bits < by_value_.size())
      __builtin_prefetch(&by_value_[static_cast<std::size_t>(k.bits)]);
  }
  // intern() of a token by its key().
  std::uint32_t intern(std::string_view token, Key k, std::vector<std::string_view>& tokens) {
    if (!k.decimal) return intern(token, k.bits, tokens);
    const auto v = static_cast<std::size_t>(k.bits);
    if (v >= by_value_.size()) grow_by_value(v);
    if (by_value_[v] != 0) return by_value_[v] - 1;
    if (tokens.size() >= kNoTokenId - 1) return kNoTokenId;
    const auto id = static_cast<std::uint32_t>(tokens.size());
    keys_.push_back(k.bits);  // by id, as for a token in the slots
    try {
      tokens.push_back(token);
    } catch (...) {
      keys_.pop_back();
      throw;
    }
    by_value_[v] = id + 1;
    return id;
  }

  // The id of `token` (hash `h`) when it was interned into `tokens`, else
  // kNoTokenId; nothing is added.
  std::uint32_t find(std::string_view token, std::uint64_t h, const std::vector<std::string_view>& tokens) const noexcept {
    if (decimal_limit_ != 0)
      if (const auto v = decimal_value(token, decimal_limit_)) {
        const auto at = static_cast<std::size_t>(*v);
        return at < by_value_.size() && by_value_[at] != 0 ? by_value_[at] - 1 : kNoTokenId;
      }
    const std::uint32_t meta = meta_of(h, token.size());
    const std::uint64_t head = head_of(token);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.id1 == 0) return kNoTokenId;
      if (s.meta == meta && s.head == head && (token.size() <= 8 || tokens[s.id1 - 1] == token)) return s.id1 - 1;
    }
  }

  std::uint64_t hash(std::string_view s) const noexcept { return XXH3_64bits_withSeed(s.data(), s.size(), seed_); }
  // The first eight bytes of a token, zero-padded. (An empty view may have
  // no data pointer at all, which memcpy must not be given.)
  static std::uint64_t head_of(std::string_view s) noexcept {
    std::uint64_t head = 0;
    if (!s.empty()) std::memcpy(&head, s.data(), std::min<std::size_t>(s.size(), 8));
    return head;
  }
  // The key of each interned token, by id: the value of a token numbered
  // through the flat array, the hash of any other. Taken from the table: it
  // interns nothing more after. (A token of id k is in the flat array exactly
  // when by_value()[key] == k + 1 for a key below its size: no other token
  // holds that place.)
  std::vector<std::uint64_t> take_keys() noexcept { return std::move(keys_); }
  // The flat array: id + 1 of the decimal token of each value, 0 for none.
  const std::vector<std::uint32_t>& by_value() const noexcept { return by_value_; }
  // How many tokens went to the slots (every token the flat array did not take).
  std::size_t slotted() const noexcept { return slotted_; }
  // Asks for the slot a token of this hash starts at: a walk that knows its
  // tokens some steps ahead overlaps their table reads.
  [[gnu::always_inline]] void prefetch(std::uint64_t h) const noexcept { __builtin_prefetch(&slots_[static_cast<std::size_t>(h) & (slots_.size() - 1)]); }

 private:
  struct Slot {
    std::uint64_t head = 0;  // first eight bytes, zero-padded
    std::uint32_t id1 = 0;   // id + 1; 0 for a free slot
    std::uint32_t meta = 0;  // hash tag (high 24 bits), length up to 255 (low 8)
  };

  static std::uint32_t meta_of(std::uint64_t h, std::size_t len) noexcept {
    return (static_cast<std::uint32_t>(h >> 32) & 0xFFFFFF00u) | static_cast<std::uint32_t>(std::min<std::size_t>(len, 255));
  }

  // The slots move to a table twice the size (or the planned size, when
  // larger). A token of up to eight bytes is hashed again from the head the
  // slot holds (a few steps, where the hash kept by id is a read at random);
  // a longer one is placed by that kept hash. No token text is read.
  void grow() {
    Slots next(std::max(slots_.size() * 2, planned_slots_));
    const std::size_t mask = next.size() - 1;
    for (const Slot& s : slots_) {
      if (s.id1 == 0) continue;
      const std::size_t len = s.meta & 0xFF;
      const std::uint64_t h =
          len <= 8 ? hash(std::string_view(reinterpret_cast<const char*>(&s.head), len)) : keys_[s.id1 - 1];
      std::size_t i = static_cast<std::size_t>(h) & mask;
      while (next[i].id1 != 0) i = (i + 1) & mask;
      next[i] = s;
    }
    slots_.swap(next);
  }

  // The flat array to hold `v`: twice its size at least, at most the limit.
  void grow_by_value(std::size_t v) {
    const std::size_t limit = static_cast<std::size_t>(decimal_limit_);
    by_value_.resize(std::min(limit, std::max({v + 1, 2 * by_value_.size(), std::size_t{1024}})), 0);
  }

  // Read at random: a large table asks for huge pages.
  using Slots = std::vector<Slot, TableAllocator<Slot>>;
  Slots slots_;
  std::vector<std::uint64_t> keys_;  // by id: the hash, or the value of a flat-array token
  std::uint64_t seed_;
  std::size_t planned_slots_;  // the size the slots take at their first growth
  std::size_t slotted_ = 0;    // tokens in the slots
  std::uint64_t decimal_limit_ = 0;      // 0: no flat array
  std::vector<std::uint32_t> by_value_;  // id + 1 of the decimal token of each value; 0 for none
};

}  // namespace vko_readwrite
