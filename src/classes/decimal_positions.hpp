// Positions of the nodes whose names are plain decimal numbers (the names
// int nodes get), read from a dense table instead of a hash lookup: a name
// such as "17" is parsed and the table says where the node named exactly
// "17" stands. Names of any other form are left to the caller's lookup.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace vko_classes {

class DecimalPositions {
 public:
  // `count` names, `name_at(i)` giving the one at position i. Values past a
  // bound proportional to the count are not tabled, so the table stays small.
  template <class NameAt>
  DecimalPositions(std::size_t count, NameAt name_at) {
    const std::uint64_t limit = 2 * static_cast<std::uint64_t>(count) + 64;
    for (std::size_t at = 0; at < count && at < kNone; ++at) {
      const std::optional<std::uint64_t> v = value_of(std::string_view(name_at(at)));
      if (!v || *v >= limit) continue;
      if (table_.size() <= *v) table_.resize(*v + 1, kNone);
      table_[*v] = static_cast<std::uint32_t>(at);
    }
  }

  // The position of the node named `name`, when the name is a tabled
  // decimal; none otherwise (the node may still exist: look it up).
  std::optional<std::size_t> find(std::string_view name) const {
    const std::optional<std::uint64_t> v = value_of(name);
    if (!v || *v >= table_.size() || table_[*v] == kNone) return std::nullopt;
    return table_[*v];
  }

 private:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  // The value of a canonical decimal: digits only, no sign, no leading zero
  // (but "0" itself), at most 9 digits; none for any other text.
  static std::optional<std::uint64_t> value_of(std::string_view s) {
    if (s.empty() || s.size() > 9 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
  }

  std::vector<std::uint32_t> table_;
};

}  // namespace vko_classes
