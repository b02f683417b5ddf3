// One row of an edge batch whose rows may carry a key text: its two node
// numbers and the text, with the text's first bytes kept in a word so that
// rows compare keys without reading their texts again after the whole
// batch (the texts lie wherever their owners put them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace vko_classes {

struct KeyTextRow {
  // The pair's two node numbers (or a store's slots), in the order the
  // batch's reader files them.
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  const char* text = nullptr;  // the key's text; null for a row without a key
  std::size_t size = 0;
  // The text's first bytes in one word (zeros past its end).
  std::uint64_t head = 0;

  void set_text(const char* t, std::size_t n) noexcept {
    text = t;
    size = n;
    // A fixed-size copy where the text is long enough (no call); a short
    // one packed byte by byte in registers (bytes stored one by one and read
    // back as a word would stall the read). Heads are only compared, and
    // only between texts of one length, so either packing serves.
    if (n >= sizeof head) {
      std::memcpy(&head, t, sizeof head);
      return;
    }
    std::uint64_t packed = 0;
    for (std::size_t i = 0; i < n; ++i) packed |= std::uint64_t{static_cast<unsigned char>(t[i])} << (8 * i);
    head = packed;
  }

  // Whether both rows' texts are equal (both must have one); a text of at
  // most 8 bytes is not read.
  bool same_text(const KeyTextRow& r) const noexcept {
    constexpr std::size_t kHead = sizeof head;
    if (size != r.size || head != r.head) return false;
    return size <= kHead || std::memcmp(text + kHead, r.text + kHead, size - kHead) == 0;
  }
};

// The two node numbers of a batch row: a KeyTextRow's, or a plain pair's.
inline std::uint32_t left_of(const KeyTextRow& r) noexcept { return r.a; }
inline std::uint32_t right_of(const KeyTextRow& r) noexcept { return r.b; }
inline std::uint32_t left_of(const std::pair<std::uint32_t, std::uint32_t>& e) noexcept { return e.first; }
inline std::uint32_t right_of(const std::pair<std::uint32_t, std::uint32_t>& e) noexcept { return e.second; }

}  // namespace vko_classes
