// Bit-parallel multi-source BFS: the level loop shared by the forward batch
// and the reverse batch with sinks, the parallel runner, the lane-width rule
// and the arm setting.
#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>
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

#include "algorithms/traversal/traversal.hpp"

namespace vko_algorithms {

// The search of one batch over a scratch; `Flush` turns the bits that reach
// a node for the first time at a level into results.
//   flush.level(d)     once per level, before its nodes
//   flush.node(mask)   once per node first reached by some lane at depth d,
//                      in order of its first new bit; mask holds those lanes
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

template <unsigned W, class Flush>
struct BitParLevelLoop {
  static BitParRunCounts run(BitParBfsScratch<W>& s, std::span<const std::uint32_t> offsets,
                             std::span<const std::uint32_t> targets, std::size_t start,
                             std::size_t count, Flush& flush) {
    const std::size_t n = s.n_;
    if (offsets.size() != n + 1) {
      throw std::out_of_range("bit-parallel BFS: offsets do not hold n + 1 entries");
    }
    if (count > 64 * W || (count > 0 && (start >= n || count > n - start))) {
      throw std::out_of_range("bit-parallel BFS: batch outside the node range or lane width");
    }
    std::uint64_t* const seen = s.seen_.data();
    // The frontier mask of the k-th node of `frontier_nodes` is kept at
    // frontier[k * W]: expansion reads the masks in list order and each level
    // writes them in list order, so they are never looked up by node.
    std::uint64_t* const frontier = s.frontier_.data();
    std::uint64_t* const next = s.next_.data();
    // A batch left by an exception may have left bits in `next`.
    if (s.dirty_) s.next_.clear();
    s.dirty_ = true;
    s.seen_.clear();
    s.frontier_nodes_.clear();
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t v = start + j;
      const std::uint64_t bit = std::uint64_t{1} << (j % 64);
      seen[v * W + j / 64] |= bit;
      std::fill_n(frontier + j * W, W, 0);
      frontier[j * W + j / 64] = bit;
      s.frontier_nodes_.push_back(static_cast<std::uint32_t>(v));
    }
    BitParRunCounts counts;
    counts.peak_frontier = count;
    const std::uint32_t* const off = offsets.data();
    const std::uint32_t* const tg = targets.data();
    const std::size_t target_len = targets.size();
    for (std::uint64_t depth = 1; !s.frontier_nodes_.empty(); ++depth) {
      s.next_nodes_.clear();
      const std::size_t frontier_len = s.frontier_nodes_.size();
      for (std::size_t pos = 0; pos < frontier_len; ++pos) {
        const std::uint32_t v = s.frontier_nodes_[pos];
        const std::uint64_t* const fv = frontier + pos * W;
        std::uint64_t m[W];
        std::uint64_t any = 0;
        #pragma GCC unroll 8
        for (unsigned w = 0; w < W; ++w) {
          m[w] = fv[w];
          any |= m[w];
        }
        if (any == 0) continue;
        const std::uint32_t b = off[v];
        const std::uint32_t e = off[v + 1];
        if (b > e || e > target_len) {
          throw std::out_of_range("bit-parallel BFS: row outside the targets");
        }
        for (std::uint32_t k = b; k < e; ++k) {
          const std::uint32_t u = tg[k];
          if (u >= n) throw std::out_of_range("bit-parallel BFS: row entry outside the nodes");
          std::uint64_t* const su = seen + std::size_t{u} * W;
          std::uint64_t fresh[W];
          std::uint64_t any_fresh = 0;
          #pragma GCC unroll 8
          for (unsigned w = 0; w < W; ++w) {
            fresh[w] = m[w] & ~su[w];
            any_fresh |= fresh[w];
          }
          if (any_fresh == 0) continue;
          std::uint64_t* const xu = next + std::size_t{u} * W;
          std::uint64_t any_next = 0;
          #pragma GCC unroll 8
          for (unsigned w = 0; w < W; ++w) any_next |= xu[w];
          if (any_next == 0) s.next_nodes_.push_back(u);
          #pragma GCC unroll 8
          for (unsigned w = 0; w < W; ++w) {
            xu[w] |= fresh[w];
            su[w] |= fresh[w];
          }
        }
        counts.edges_scanned += e - b;
      }
      flush.level(depth);
      const std::size_t next_len = s.next_nodes_.size();
      for (std::size_t pos = 0; pos < next_len; ++pos) {
        const std::uint32_t u = s.next_nodes_[pos];
        std::uint64_t* const xu = next + std::size_t{u} * W;
        std::uint64_t* const fu = frontier + pos * W;
        flush.node(xu);
        #pragma GCC unroll 8
        for (unsigned w = 0; w < W; ++w) {
          fu[w] = xu[w];
          xu[w] = 0;
        }
      }
      s.frontier_nodes_.swap(s.next_nodes_);
      counts.peak_frontier =
          std::max<std::uint64_t>(counts.peak_frontier, s.frontier_nodes_.size());
    }
    s.dirty_ = false;
    return counts;
  }
};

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

template <unsigned W, class Sink>
struct SinkFlush {
  std::uint64_t* reach;
  typename Sink::Value* values;
  typename Sink::Term term{};

  void level(std::uint64_t d) noexcept { term = Sink::term(d); }
  void node(const std::uint64_t* mask) noexcept {
    #pragma GCC unroll 8
    for (unsigned w = 0; w < W; ++w) {
      for (std::uint64_t bits = mask[w]; bits != 0; bits &= bits - 1) {
        const std::size_t lane = 64 * std::size_t{w} + std::countr_zero(bits);
        reach[lane] += 1;
        Sink::on_reached(values[lane], term);
      }
    }
  }
};

constexpr std::size_t ceil_div(std::size_t a, std::size_t b) noexcept {
  return a / b + (a % b != 0 ? 1 : 0);
}

BitParRunCounts combine(BitParRunCounts a, const BitParRunCounts& b) noexcept {
  a.edges_scanned += b.edges_scanned;
  a.peak_frontier = std::max(a.peak_frontier, b.peak_frontier);
  return a;
}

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

template <unsigned W, class Sink>
BitParRunCounts bitpar_reverse_bfs_batch(BitParBfsScratch<W>& scratch,
                                         std::span<const std::uint32_t> offsets,
                                         std::span<const std::uint32_t> targets,
                                         std::uint64_t start, std::span<std::uint64_t> reach,
                                         std::span<typename Sink::Value> values) {
  const std::size_t lanes = reach.size();
  if (values.size() < lanes) {
    throw std::out_of_range("bit-parallel BFS: value slice shorter than the batch");
  }
  const std::size_t n = scratch.node_count();
  if (lanes > 64 * W || (lanes > 0 && (start >= n || lanes > n - start))) {
    throw std::out_of_range("bit-parallel BFS: batch outside the node range or lane width");
  }
  for (std::size_t i = 0; i < lanes; ++i) {
    reach[i] = 1;
    values[i] = Sink::kStart;
  }
  SinkFlush<W, Sink> flush{reach.data(), values.data()};
  return BitParLevelLoop<W, SinkFlush<W, Sink>>::run(scratch, offsets, targets,
                                                     static_cast<std::size_t>(start), lanes, flush);
}

template <unsigned W, class Sink>
BitParRunCounts bitpar_reverse_bfs_run_parallel(std::span<const std::uint32_t> offsets,
                                                std::span<const std::uint32_t> targets,
                                                std::size_t n, std::span<std::uint64_t> reach,
                                                std::span<typename Sink::Value> values) {
  constexpr std::size_t kBatch = 64 * W;
  const std::size_t batches =
      std::min(ceil_div(reach.size(), kBatch), ceil_div(values.size(), kBatch));
  if (batches == 0) return {};
  // One piece of work: a scratch of its own, its batches in increasing order.
  const auto piece = [&](std::size_t first, std::size_t last) {
    BitParBfsScratch<W> scratch(n);
    BitParRunCounts acc;
    for (std::size_t k = first; k < last; ++k) {
      const std::size_t from = k * kBatch;
      const auto r = reach.subspan(from, std::min(kBatch, reach.size() - from));
      const auto v = values.subspan(from, std::min(kBatch, values.size() - from));
      acc = combine(acc, bitpar_reverse_bfs_batch<W, Sink>(scratch, offsets, targets, from, r, v));
    }
    return acc;
  };
  if (batches == 1) return piece(0, 1);
  return tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, batches, 1), BitParRunCounts{},
      [&](const tbb::blocked_range<std::size_t>& range, BitParRunCounts acc) {
        return combine(acc, piece(range.begin(), range.end()));
      },
      combine);
}

template <class Sink>
BitParRunCounts bitpar_reverse_bfs_run_parallel_width(unsigned width,
                                                      std::span<const std::uint32_t> offsets,
                                                      std::span<const std::uint32_t> targets,
                                                      std::size_t n,
                                                      std::span<std::uint64_t> reach,
                                                      std::span<typename Sink::Value> values) {
  switch (width) {
#define VKO_BITPAR_WIDTH_CASE(W) \
  case W:                        \
    return bitpar_reverse_bfs_run_parallel<W, Sink>(offsets, targets, n, reach, values);
    VKO_BITPAR_WIDTH_CASE(1)
    VKO_BITPAR_WIDTH_CASE(2)
    VKO_BITPAR_WIDTH_CASE(3)
    VKO_BITPAR_WIDTH_CASE(4)
    VKO_BITPAR_WIDTH_CASE(5)
    VKO_BITPAR_WIDTH_CASE(6)
    VKO_BITPAR_WIDTH_CASE(7)
#undef VKO_BITPAR_WIDTH_CASE
    default:
      return bitpar_reverse_bfs_run_parallel<8, Sink>(offsets, targets, n, reach, values);
  }
}

// ---------------------------------------------------------------------------
// Instances

VKO_BITPAR_INSTANCES()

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
    if (ceil_div(n, 64 * std::size_t{w}) >= threads) return w;
  }
  return 1;
}

std::optional<unsigned> bitpar_chunked_lane_width_if_profitable_rows(std::size_t n,
                                                                     std::size_t threads) noexcept {
  const unsigned w = bitpar_lane_width(n, threads);
  // 4 * B >= threads, written without the product.
  if (ceil_div(n, 64 * std::size_t{w}) >= ceil_div(threads, 4)) return w;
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

std::string bitpar_arm_error_message(std::string_view text) {
  return "unknown arm " + quoted(text) + "; expected auto|persource|chunked";
}

}  // namespace vko_algorithms
