// The per-source searches of the Brandes family and their scratch records,
// shared by the node, subset, sampled (and edge, load, percolation) drivers.
//
// Unweighted: `bfs_count` runs one breadth-first search that counts shortest
// paths; predecessors are not stored, the accumulations re-derive them from
// the reverse rows and the hop distances (v precedes w when
// dist[v] + 1 == dist[w]). For an undirected store the reverse rows are the
// forward rows.
//
// Weighted: `weighted_search` runs one Dijkstra search with a push counter,
// path counts and predecessor lists:
//   pop order     smallest distance, then smallest push counter (0 for the
//                 source, then 1, 2, ... in push order); stale entries are
//                 skipped when popped;
//   settle v      sigma[v] = sigma[p] + sigma[v] with p the entry's pusher
//                 (the source's own entry doubles sigma[s] to 2.0, which
//                 doubles every count and leaves every ratio alone);
//   relax x       t = weight + d; x unsettled and dist[x] > t: dist[x] = t,
//                 push, sigma[x] = 0.0, preds[x] = [v]; else dist[x] == t
//                 (settled or not): sigma[x] += sigma[v], append v.
//
// A scratch serves one source after another without reallocation: each
// search resets only what the previous search touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "algorithms/bridge/rows.hpp"
#include "algorithms/centrality/source_parallel.hpp"
#include "algorithms/shortest_paths/weight_rows.hpp"

namespace vko_algorithms::brandes {

// Refuses (std::length_error) a node count or row size that 32-bit positions
// cannot index.
void require_u32_positions(std::size_t nodes, std::size_t entries);

struct BrandesScratch {
  std::vector<double> sigma;       // shortest-path counts from the source
  std::vector<std::int64_t> dist;  // hop distances, -1 unreached
  std::vector<double> delta;       // dependencies of the source on each node
  // Nodes in the order they were reached (= dequeued); the accumulation walks
  // it backwards. Kept after a search so the next reset touches only these.
  std::vector<std::uint32_t> queue;

  explicit BrandesScratch(std::size_t n);
};

// Search from s over `fwd`; counters: arcs examined, nodes reached, the
// largest gap between a newly queued node and the node being expanded.
PassCounters bfs_count(BrandesScratch& sc, RowView fwd, std::uint32_t s);

// Full accumulation after bfs_count: out[s] += reached - 1 (endpoints);
// out[w] += delta[w] (+ 1.0 with endpoints) for every other reached w, with
// delta[v] = (sigma[v] / sigma[w]) * (delta[w] + 1.0) + delta[v].
void accumulate(BrandesScratch& sc, RowView rev, std::uint32_t s, bool endpoints, std::span<double> out);

// Subset accumulation after bfs_count: t = 1.0 for a target other than s;
// c = (t + delta[w]) / sigma[w]; delta[v] = sigma[v] * c + delta[v];
// totals[w] = delta[w] + totals[w] for w != s.
void accumulate_subset(BrandesScratch& sc, RowView rev, std::uint32_t s, std::span<const std::uint8_t> target,
                       std::span<double> totals);

// Phase times of a serial run (nanoseconds), kept only under PERF_SPANS.
struct PhaseTimes {
  unsigned __int128 reset = 0, search = 0, accumulate = 0;
};

// One whole unweighted pass: search then full accumulation into `out`.
PassCounters brandes_source_delta(BrandesScratch& sc, RowView fwd, RowView rev, std::uint32_t s, bool endpoints,
                                  std::span<double> out, PhaseTimes* times = nullptr);

struct WeightedBrandesHeapEntry {
  double distance = 0.0;
  std::uint64_t counter = 0;
  std::uint32_t pred = 0;
  std::uint32_t node = 0;
};

struct WeightedScratch {
  std::vector<double> sigma;
  std::vector<double> dist;  // +infinity unreached
  std::vector<std::uint8_t> settled;
  std::vector<std::vector<std::uint32_t>> preds;
  std::vector<std::uint32_t> stack;  // settle order
  std::vector<WeightedBrandesHeapEntry> heap;
  std::vector<double> delta;

  explicit WeightedScratch(std::size_t n);
};

void weighted_search(WeightedScratch& sc, const WeightedCsrView& rows, std::uint32_t s);

// Full accumulation after weighted_search: out[s] += settled - 1 (endpoints);
// coeff = (delta[w] + 1.0) / sigma[w]; delta[p] = sigma[p] * coeff + delta[p].
void weighted_accumulate(WeightedScratch& sc, std::uint32_t s, bool endpoints, std::span<double> out);
// Subset accumulation after weighted_search (the rule of accumulate_subset).
void weighted_accumulate_subset(WeightedScratch& sc, std::uint32_t s, std::span<const std::uint8_t> target,
                                std::span<double> totals);

// One whole weighted pass into `out`.
PassCounters weighted_brandes_source_delta(WeightedScratch& sc, const WeightedCsrView& rows, std::uint32_t s,
                                           bool endpoints, std::span<double> out);

}  // namespace vko_algorithms::brandes
