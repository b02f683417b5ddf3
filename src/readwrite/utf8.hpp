// Strict UTF-8 checking shared by the readers and the Python input layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vko_readwrite {

// Where strict UTF-8 decoding of `bytes` from `from` first fails: the start
// of the invalid sequence and its length (the bytes read before the fault
// showed), 0 for a sequence cut off by the end.
struct Utf8Fault {
  std::size_t start;
  std::size_t length;
};

std::optional<Utf8Fault> first_utf8_fault(std::string_view bytes, std::size_t from = 0) noexcept;

// Whether `bytes` are valid UTF-8.
inline bool valid_utf8(std::string_view bytes) noexcept { return !first_utf8_fault(bytes); }

// Appends the UTF-8 form of the code point `cp` (at most 0x10FFFF).
void append_utf8(std::string& out, std::uint32_t cp);

}  // namespace vko_readwrite
