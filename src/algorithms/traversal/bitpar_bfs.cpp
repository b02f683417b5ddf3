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
#include "runtime/debug_text.hpp"

namespace vko_algorithms {

// Supplies what surrounds the bit-parallel level loop: zeroed, aligned word storage, the forward
// batch, 32-bit rows and the choice of lane width. The batch hands a CountFlush to the loop and
// builds its totals from what that object gathered. Width W stands for 64 * W sources per batch,
// one bit each, so the width rule weighs wide batches against having enough of them for the
// threads. The constructor checks that the byte count cannot overflow before it allocates.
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
  // Memory from the aligned form of operator new must be released with the same alignment.
  if (data_ != nullptr) ::operator delete(data_, std::align_val_t{kAlign});
}

void AlignedWords::clear() noexcept {
  if (data_ != nullptr) std::memset(data_, 0, words_ * sizeof(std::uint64_t));
}

namespace {

// Each set mask bit is one source reaching the node at the current depth, so whole words are
// counted at once: 5 bits at depth 3 add 5 pairs and 15 to the distance sum. level() must set the
// depth before the nodes of that level arrive.
template <unsigned W>
struct CountFlush {
  std::uint64_t depth = 0;
  std::uint64_t distance_sum = 0;
  std::uint64_t reached_pairs = 0;

  void level(std::uint64_t d) noexcept { depth = d; }
  void node(std::uint32_t /*u*/, const std::uint64_t* mask) noexcept {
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
  // `count` adds each source's pair with itself; at distance 0 it leaves the sum unchanged.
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
  // Both totals are checked before anything is narrowed, as the last offset equals the entry count
  // and must fit 32 bits too.
  if (rows.size() > kMax || entries > kMax) return std::nullopt;
  BitParRows out;
  out.offsets.reserve(rows.size() + 1);
  out.targets.reserve(entries);
  out.offsets.push_back(0);
  for (const auto& row : rows) {
    out.targets.insert(out.targets.end(), row.begin(), row.end());
    // Row i spans offsets[i] to offsets[i + 1], so rows of 2, 0 and 3 entries give 0, 2, 2, 5.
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
  // The result is at least 1, even if the arena reports no positive number.
  return threads > 0 ? static_cast<std::size_t>(threads) : 1;
}

// Picks the widest lane that still leaves a batch for each thread. For n = 10,000 and 32 threads,
// width 8 gives 20 batches, 6 gives 27 and 5 gives 32, so 5 is chosen. If none from 8 to 2
// suffices, the result is 1.
unsigned bitpar_lane_width(std::size_t n, std::size_t threads) noexcept {
  for (unsigned w = 8; w >= 2; --w) {
    if (bitpar_ceil_div(n, 64 * std::size_t{w}) >= threads) return w;
  }
  return 1;
}

std::optional<unsigned> bitpar_chunked_lane_width_if_profitable_rows(std::size_t n,
                                                                     std::size_t threads) noexcept {
  // Rounding up keeps the comparison exact for whole numbers. For n = 1,000 and 64 threads the
  // width is 1 with 16 batches, which meets 64 / 4 = 16; with 65 threads 17 are needed and there
  // is no width.
  const unsigned w = bitpar_lane_width(n, threads);
  // 4 * B >= threads, written without the product.
  if (bitpar_ceil_div(n, 64 * std::size_t{w}) >= bitpar_ceil_div(threads, 4)) return w;
  return std::nullopt;
}

// The match is exact and case-sensitive; other text, including an empty string, gives no arm.
std::optional<BitParArm> parse_bitpar_arm(std::string_view text) noexcept {
  if (text == "auto") return BitParArm::Auto;
  if (text == "persource") return BitParArm::PerSource;
  if (text == "chunked") return BitParArm::Chunked;
  return std::nullopt;
}

std::string debug_quoted(std::string_view text) { return vko_runtime::debug_quoted(text); }

std::string bitpar_arm_error_message(std::string_view text) {
  return "unknown arm " + vko_runtime::debug_quoted(text) + "; expected auto|persource|chunked";
}

}  // namespace vko_algorithms
