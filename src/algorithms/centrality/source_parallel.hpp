// The source-parallel runner of the Brandes family: every score is a sum over
// source nodes of one pass's contribution, and this runner carries out that
// sum the same way for every driver (node, edge, load, percolation).
//
//   * Serial (the driver decides by its own threshold, and every run whose
//     pool has one thread or may not be used: pool_allowed): one scratch for
//     the whole run, and each pass adds its credits straight into the scores.
//   * Parallel: the sources are cut into consecutive batches whose partial
//     rows fit kPartialRowsByteCap (at least one source per batch); a batch
//     runs on the shared pool with one scratch per worker thread, every pass
//     writing into its own zeroed row slot; then the rows are folded into the
//     scores in source order, on the calling thread or (Fold::chunked) in
//     chunks of kReduceChunkNodes entries, each chunk owned by one task.
//
// Every score entry is ((0.0 + c_1) + c_2) + ... + c_S in source-list order
// on both paths, so the bits do not depend on the path or the pool size.
//
// A pass is `PassCounters pass(Scratch&, std::uint32_t source, std::span<double> out)`
// and must add at most one term to each entry of `out` (out[j] += c): on the
// serial path `out` is the scores themselves, on the parallel path a row of
// zeros, so either way the score receives exactly c in source order.
//
// Out of memory is std::bad_alloc, also when it is raised in a pool task
// (the pool hands it to the caller); nothing else can fail.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "algorithms/common/pool_ranges.hpp"

namespace vko_algorithms::brandes {

// Unweighted node, edge and load drivers (and sampled node betweenness) stay
// serial below this node count; the weighted family below the next one.
inline constexpr std::size_t kParallelMinNodes = 500;
inline constexpr std::size_t kWeightedParallelMinNodes = 400;
// Bytes of partial rows one batch may hold.
inline constexpr std::size_t kPartialRowsByteCap = 67108864;
// The full unweighted node drivers fold in parallel chunks from this count.
inline constexpr std::size_t kReduceParallelMinNodes = 8192;
inline constexpr std::size_t kReduceChunkNodes = 2048;

// What one pass reports besides its credits.
struct PassCounters {
  std::uint64_t edges_scanned = 0;
  std::uint64_t reached = 0;
  std::uint64_t queue_peak = 0;
};

// The summed scores and counters of a run: reached and edges scanned summed,
// queue peak the largest (0 when no source ran).
struct SourceTotals {
  std::vector<double> scores;
  std::uint64_t nodes_touched = 0;
  std::uint64_t edges_scanned = 0;
  std::uint64_t queue_peak = 0;

  void add(const PassCounters& c) noexcept {
    nodes_touched += c.reached;
    edges_scanned += c.edges_scanned;
    queue_peak = std::max(queue_peak, c.queue_peak);
  }
};

// Sources per batch for rows of `row_len` entries (an empty row counts as one).
inline std::size_t batch_size(std::size_t row_len, std::size_t sources) noexcept {
  const std::size_t row_bytes = 8 * std::max<std::size_t>(row_len, 1);
  if (row_bytes > kPartialRowsByteCap) return 1;
  return std::max<std::size_t>(1, std::min(kPartialRowsByteCap / row_bytes, sources));
}

enum class Fold : std::uint8_t { serial, chunked };

struct RunPlan {
  std::size_t row_len = 0;
  bool parallel = false;
  Fold fold = Fold::serial;
};

template <class MakeScratch, class Pass>
SourceTotals run_sources(std::span<const std::uint32_t> sources, const RunPlan& plan, MakeScratch&& make_scratch,
                         Pass&& pass) {
  const std::size_t len = plan.row_len;
  SourceTotals totals;
  totals.scores.assign(len, 0.0);
  if (sources.empty()) return totals;
  // One thread gains nothing from row slots: they would only be zeroed,
  // written and folded again in the same order.
  if (!pool_allowed(plan.parallel) || tbb::this_task_arena::max_concurrency() <= 1) {
    auto scratch = make_scratch();
    for (const std::uint32_t s : sources) totals.add(pass(scratch, s, std::span<double>(totals.scores)));
    return totals;
  }

  const std::size_t batch = batch_size(len, sources.size());
  // One buffer of row slots and counters, reused by every batch.
  std::vector<double> rows(batch * len);
  std::vector<PassCounters> counters(batch);
  using Scratch = decltype(make_scratch());
  tbb::enumerable_thread_specific<Scratch> scratches([&] { return make_scratch(); });

  for (std::size_t first = 0; first < sources.size(); first += batch) {
    const std::size_t count = std::min(batch, sources.size() - first);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1), [&](const tbb::blocked_range<std::size_t>& r) {
      Scratch& scratch = scratches.local();
      for (std::size_t i = r.begin(); i < r.end(); ++i) {
        std::span<double> row(rows.data() + i * len, len);
        std::fill(row.begin(), row.end(), 0.0);
        counters[i] = pass(scratch, sources[first + i], row);
      }
    });
    if (plan.fold == Fold::chunked) {
      const std::size_t chunks = (len + kReduceChunkNodes - 1) / kReduceChunkNodes;
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chunks, 1), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t c = r.begin(); c < r.end(); ++c) {
          const std::size_t lo = c * kReduceChunkNodes, hi = std::min(len, lo + kReduceChunkNodes);
          for (std::size_t i = 0; i < count; ++i) {
            const double* row = rows.data() + i * len;
            for (std::size_t j = lo; j < hi; ++j) totals.scores[j] += row[j];
          }
        }
      });
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        const double* row = rows.data() + i * len;
        for (std::size_t j = 0; j < len; ++j) totals.scores[j] += row[j];
      }
    }
    for (std::size_t i = 0; i < count; ++i) totals.add(counters[i]);
  }
  return totals;
}

}  // namespace vko_algorithms::brandes
