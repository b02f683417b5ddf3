// Bit-parallel multi-source BFS: the forward batch, the scratch's storage,
// 32-bit rows of the stores, the lane-width rule and the arm setting.
#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "algorithms/traversal/bitpar_level_loop.hpp"
#include "algorithms/traversal/traversal.hpp"

namespace vko_algorithms {

AlignedWords::AlignedWords(std::size_t words) : words_(words) {
  if (words == 0) return;
  if (words > std::numeric_limits<std::size_t>::max() / sizeof(std::uint64_t)) {
    throw std::bad_alloc();
  }
  data_ = static_cast<std::uint64_t*>(
      ::operator new(words * sizeof(std::uint64_t), std::align_val_t{kAlign}));
  clear();
}

AlignedWords::~AlignedWords() {
  if (data_ != nullptr) ::operator delete(data_, std::align_val_t{kAlign});
}

void AlignedWords::clear() noexcept {
  if (data_ != nullptr) std::memset(data_, 0, words_ * sizeof(std::uint64_t));
}

namespace {

template <unsigned W>
struct CountFlush {
  std::uint64_t depth = 0;
  std::uint64_t distance_sum = 0;
  std::uint64_t reached_pairs = 0;

  void level(std::uint64_t d) noexcept { depth = d; }
  void node(const std::uint64_t* mask) noexcept {
    std::uint64_t c = 0;
    #pragma GCC unroll 8
    for (unsigned w = 0; w < W; ++w) c += static_cast<std::uint64_t>(std::popcount(mask[w]));
    reached_pairs += c;
    distance_sum += depth * c;
  }
};

}  // namespace

template <unsigned W>
BitParBfsBatchResult bitpar_bfs_batch(BitParBfsScratch<W>& scratch,
                                      std::span<const std::uint32_t> offsets,
                                      std::span<const std::uint32_t> targets, std::size_t start,
                                      std::size_t count) {
  CountFlush<W> flush;
  const BitParRunCounts c =
      BitParLevelLoop<W, CountFlush<W>>::run(scratch, offsets, targets, start, count, flush);
  if (count == 0) return {};
  return {flush.distance_sum, count + flush.reached_pairs, c.edges_scanned, c.peak_frontier};
}

VKO_BITPAR_FORWARD_INSTANCES()

// ---------------------------------------------------------------------------
// Rows

namespace {

template <class RowList>
std::optional<BitParRows> rows_of(const RowList& rows) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t entries = 0;
  for (const auto& row : rows) entries += row.size();
  if (rows.size() > kMax || entries > kMax) return std::nullopt;
  BitParRows out;
  out.offsets.reserve(rows.size() + 1);
  out.targets.reserve(entries);
  out.offsets.push_back(0);
  for (const auto& row : rows) {
    out.targets.insert(out.targets.end(), row.begin(), row.end());
    out.offsets.push_back(static_cast<std::uint32_t>(out.targets.size()));
  }
  return out;
}

}  // namespace

std::optional<BitParRows> bitpar_rows(const Graph& graph) { return rows_of(graph.adjacency()); }

std::optional<BitParRows> bitpar_rows(const DiGraph& graph, bool predecessors) {
  return rows_of(predecessors ? graph.pred_rows() : graph.succ_rows());
}

// ---------------------------------------------------------------------------
// Lane width and arm

std::size_t bitpar_pool_thread_count() {
  const int threads = tbb::this_task_arena::max_concurrency();
  return threads > 0 ? static_cast<std::size_t>(threads) : 1;
}

unsigned bitpar_lane_width(std::size_t n, std::size_t threads) noexcept {
  for (unsigned w = 8; w >= 2; --w) {
    if (bitpar_ceil_div(n, 64 * std::size_t{w}) >= threads) return w;
  }
  return 1;
}

std::optional<unsigned> bitpar_chunked_lane_width_if_profitable_rows(std::size_t n,
                                                                     std::size_t threads) noexcept {
  const unsigned w = bitpar_lane_width(n, threads);
  // 4 * B >= threads, written without the product.
  if (bitpar_ceil_div(n, 64 * std::size_t{w}) >= bitpar_ceil_div(threads, 4)) return w;
  return std::nullopt;
}

std::optional<BitParArm> parse_bitpar_arm(std::string_view text) noexcept {
  if (text == "auto") return BitParArm::Auto;
  if (text == "persource") return BitParArm::PerSource;
  if (text == "chunked") return BitParArm::Chunked;
  return std::nullopt;
}

namespace {

// Characters the quoted form writes as \u{hex}: controls, format and
// separator characters (other than the plain space), private use and
// noncharacters, and the common combining marks.
bool escaped_as_code_point(char32_t c) noexcept {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c == 0xA0 || c == 0xAD || c == 0x61C || c == 0x1680 || c == 0x180E || c == 0x3000 ||
      c == 0xFEFF) {
    return true;
  }
  if ((c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
      (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x2000 && c <= 0x200F) ||
      (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) ||
      (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
      (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0xFFF0 && c <= 0xFFFB)) {
    return true;
  }
  if ((c >= 0xD800 && c <= 0xF8FF) || c >= 0xF0000) return true;  // surrogates, private use
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return true;
  if (c >= 0xE0000 && c <= 0xE0FFF) return true;  // tags, variation selectors
  return false;
}

// Decodes one UTF-8 sequence at text[i]; a malformed one yields U+FFFD and
// advances by one byte.
char32_t decode_utf8(std::string_view text, std::size_t& i) noexcept {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  std::size_t len = 0;
  char32_t c = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    c = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + len > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[len] || c > 0x10FFFF) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return c;
}

std::string quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = decode_utf8(text, i);
    switch (c) {
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c == 0xFFFD && i - at != 3) {
      out += "\xEF\xBF\xBD";  // a malformed byte shows as the replacement character
      continue;
    }
    if (!escaped_as_code_point(c)) {
      out.append(text.substr(at, i - at));
      continue;
    }
    out += "\\u{";
    bool leading = true;
    for (int shift = 20; shift >= 0; shift -= 4) {
      const unsigned digit = (c >> shift) & 0xF;
      if (leading && digit == 0 && shift > 0) continue;
      leading = false;
      out += kHex[digit];
    }
    out += '}';
  }
  out += '"';
  return out;
}

}  // namespace

std::string debug_quoted(std::string_view text) { return quoted(text); }

std::string bitpar_arm_error_message(std::string_view text) {
  return "unknown arm " + quoted(text) + "; expected auto|persource|chunked";
}

}  // namespace vko_algorithms
