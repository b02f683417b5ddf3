// Bit-parallel reverse BFS with sinks, and its parallel runner over the
// worker pool.
#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "algorithms/common/pool_ranges.hpp"
#include "algorithms/traversal/bitpar_level_loop.hpp"
#include "algorithms/traversal/traversal.hpp"

namespace vko_algorithms {

namespace {

// Adapts a sink to the level loop: `level` fixes one term per depth and `node` applies it to each
// lane that reached the node. Both arrays are borrowed and indexed by lane, so they need a slot
// for every bit that can be set in a mask.
template <unsigned W, class Sink>
struct SinkFlush {
  std::uint64_t* reach;
  typename Sink::Value* values;
  typename Sink::Term term{};

  // Also runs for the final level, which finds no nodes, so the sink is asked for one depth past
  // the deepest one reached.
  void level(std::uint64_t d) noexcept { term = Sink::term(d); }
  void node(std::uint32_t /*u*/, const std::uint64_t* mask) noexcept {
    #pragma GCC unroll 8
    for (unsigned w = 0; w < W; ++w) {
      // Clearing the lowest set bit makes the loop run once per lane present: with mask[1] = 0b101
      // it visits lanes 64 and 66.
      for (std::uint64_t bits = mask[w]; bits != 0; bits &= bits - 1) {
        const std::size_t lane = 64 * std::size_t{w} + std::countr_zero(bits);
        reach[lane] += 1;
        Sink::on_reached(values[lane], term);
      }
    }
  }
};

// Edges add up while the peak stays that of the widest single batch. Grouping does not change the
// result, which the parallel reduction relies on.
BitParRunCounts combine(BitParRunCounts a, const BitParRunCounts& b) noexcept {
  a.edges_scanned += b.edges_scanned;
  a.peak_frontier = std::max(a.peak_frontier, b.peak_frontier);
  return a;
}

}  // namespace

template <unsigned W, class Sink>
BitParRunCounts bitpar_reverse_bfs_batch(BitParBfsScratch<W>& scratch,
                                         std::span<const std::uint32_t> offsets,
                                         std::span<const std::uint32_t> targets,
                                         std::uint64_t start, std::span<std::uint64_t> reach,
                                         std::span<typename Sink::Value> values) {
  // The length of `reach` sets the lane count; lane i searches from node start + i.
  const std::size_t lanes = reach.size();
  if (values.size() < lanes) {
    throw std::out_of_range("bit-parallel BFS: value slice shorter than the batch");
  }
  const std::size_t n = scratch.node_count();
  // Checked before the slices are written. Testing start >= n first keeps n - start from wrapping.
  if (lanes > 64 * W || (lanes > 0 && (start >= n || lanes > n - start))) {
    throw std::out_of_range("bit-parallel BFS: batch outside the node range or lane width");
  }
  // The loop marks the sources as seen, so they never come through the flush; each lane's own
  // source is counted here instead.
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
  // The smaller count keeps every batch offset below both sizes, so the subtractions in `piece`
  // cannot wrap. With W = 2 and 300 entries in each span there are 3 batches, the last with 44
  // lanes from node 256.
  const std::size_t batches =
      std::min(bitpar_ceil_div(reach.size(), kBatch), bitpar_ceil_div(values.size(), kBatch));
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
  if (batches == 1 || !pool_allowed(true)) return piece(0, batches);
  // Batches write disjoint slices of `reach` and `values`, so only the counts need joining.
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
  // The lane width is a template argument, so the run-time value has to pick an instance; anything
  // outside 1 to 7, zero included, runs with 8 words.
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

VKO_BITPAR_REVERSE_INSTANCES()

}  // namespace vko_algorithms
