// Closeness and harmonic centrality: bit-parallel batches over 32-bit rows,
// one stamped search per source, and harmonic sums in a caller's source order.
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>

#include "algorithms/centrality/closeness.hpp"
#include "algorithms/common/all_pairs_bfs.hpp"
#include "algorithms/common/pool_ranges.hpp"
#include "algorithms/distance/distance.hpp"
#include "algorithms/traversal/bitpar_level_loop.hpp"

namespace vko_algorithms {

namespace {

constexpr std::size_t kParallelNodes = 500;
constexpr const char* kClaim = "O(|V| * (|V| + |E|))";
constexpr const char* kClosenessName = "closeness_centrality";
constexpr const char* kHarmonicName = "harmonic_centrality";

enum class Measure { Closeness, Harmonic };

// One search's counters: nodes reached (the start included), row entries
// scanned, longest queue (the start alone counts 1).
struct SearchCounts {
  std::uint64_t reached = 0;
  std::uint64_t edges = 0;
  std::uint64_t peak = 0;
};

SearchCounts counts_of(const HopSweep& sweep, std::size_t reached) noexcept {
  return {reached, sweep.edges_scanned(), std::max<std::uint64_t>(1, sweep.queue_peak())};
}

ComplexityWitness fold_witness(const char* name, std::span<const SearchCounts> counts) {
  ComplexityWitness w{name, kClaim, 0, 0, 0};
  for (const SearchCounts& c : counts) {
    w.nodes_touched += c.reached;
    w.edges_scanned += c.edges;
    w.queue_peak = std::max(w.queue_peak, c.peak);
  }
  return w;
}

// Runs body(sweep, i) for i = 0 .. n - 1: on this thread below 500 nodes,
// else on the pool with one sweep per piece of work. Each i writes only its
// own slots, so the results do not depend on the split.
template <class Body>
void for_each_search(const AllPairsBfsCsr& csr, Body&& body) {
  const std::size_t n = csr.node_count();
  for_pool_ranges(n, n >= kParallelNodes, [&](std::size_t lo, std::size_t hi) {
    HopSweep sweep(csr);
    for (std::size_t i = lo; i < hi; ++i) body(sweep, i);
  });
}

// One search per source over `csr`; the score of source s from its own search.
template <Measure M>
NodeScores per_source(const AllPairsBfsCsr& csr) {
  const std::size_t n = csr.node_count();
  NodeScores out;
  out.scores.assign(n, 0.0);
  std::vector<SearchCounts> counts(n);
  for_each_search(csr, [&](HopSweep& sweep, std::size_t s) {
    const std::size_t reached = sweep.run(s);
    const auto& order = sweep.order();
    if constexpr (M == Measure::Closeness) {
      std::uint64_t total = 0;
      for (const std::uint32_t v : order) total += sweep.dist(v);
      out.scores[s] = closeness_from_counts(reached, total, n);
    } else {
      // Discovery order is non-decreasing in depth: the terms come level by
      // level, as the bit-parallel batches add them.
      double total = 0.0;
      for (std::size_t i = 1; i < order.size(); ++i) {
        total += 1.0 / static_cast<double>(sweep.dist(order[i]));
      }
      out.scores[s] = total;
    }
    counts[s] = counts_of(sweep, reached);
  });
  out.witness = fold_witness(M == Measure::Closeness ? kClosenessName : kHarmonicName, counts);
  return out;
}

// Every source in bit-parallel batches of `width` words (one batch on this
// thread when it covers every source).
template <Measure M>
NodeScores bit_parallel(const BitParRows& rows, unsigned width) {
  const std::size_t n = rows.node_count();
  NodeScores out;
  out.scores.assign(n, 0.0);
  std::vector<std::uint64_t> reach(n, 0);
  BitParRunCounts run;
  if constexpr (M == Measure::Closeness) {
    std::vector<std::uint64_t> sums(n, 0);
    run = bitpar_reverse_bfs_run_parallel_width<ClosenessSink>(width, rows.offsets, rows.targets,
                                                                n, reach, sums);
    for (std::size_t v = 0; v < n; ++v) out.scores[v] = closeness_from_counts(reach[v], sums[v], n);
  } else {
    run = bitpar_reverse_bfs_run_parallel_width<HarmonicSink>(width, rows.offsets, rows.targets, n,
                                                               reach, out.scores);
  }
  std::uint64_t touched = 0;
  for (const std::uint64_t r : reach) touched += r;
  out.witness = {M == Measure::Closeness ? kClosenessName : kHarmonicName, kClaim, touched,
                 run.edges_scanned, run.peak_frontier};
  return out;
}

// The route of `arm` over rows that may not fit 32 bits, then the measure.
template <Measure M, class Csr>
NodeScores routed(std::size_t n, BitParArm arm, std::optional<BitParRows> rows, Csr&& per_source_rows) {
  const auto choice = choose_bitpar_route(n, arm, rows.has_value(), bitpar_pool_thread_count());
  if (choice.route == BitParRoute::OneBatch || choice.route == BitParRoute::PoolBatches) {
    return bit_parallel<M>(*rows, choice.width);
  }
  rows.reset();
  return per_source<M>(per_source_rows());
}

NodeScores empty_scores(const char* name) { return {{}, {name, kClaim, 0, 0, 0}}; }

// Node indices of the named sources, in order, each node once.
template <class Store>
std::vector<std::uint32_t> resolve_sources(const Store& graph, std::span<const std::string> sources) {
  std::vector<std::uint8_t> taken(graph.node_count(), 0);
  std::vector<std::uint32_t> out;
  for (const std::string& name : sources) {
    const auto i = graph.node_index(name);
    if (!i || taken[*i]) continue;
    taken[*i] = 1;
    out.push_back(static_cast<std::uint32_t>(*i));
  }
  return out;
}

// Sum over the sources in order of 1.0 / d(s, v), one search per source.
NodeScores harmonic_by_sources(const AllPairsBfsCsr& forward, std::span<const std::uint32_t> sources) {
  const std::size_t n = forward.node_count();
  NodeScores out;
  out.scores.assign(n, 0.0);
  std::vector<SearchCounts> counts;
  counts.reserve(sources.size());
  HopSweep sweep(forward);
  for (const std::uint32_t s : sources) {
    const std::size_t reached = sweep.run(s);
    const auto& order = sweep.order();
    for (std::size_t i = 1; i < order.size(); ++i) {
      out.scores[order[i]] += 1.0 / static_cast<double>(sweep.dist(order[i]));
    }
    counts.push_back(counts_of(sweep, reached));
  }
  out.witness = fold_witness(kHarmonicName, counts);
  return out;
}

// The same sums with every node a source: one search per node v towards it
// on the pool, then v's terms added in source order.
NodeScores harmonic_towards(const AllPairsBfsCsr& towards, std::span<const std::uint32_t> sources) {
  const std::size_t n = towards.node_count();
  NodeScores out;
  out.scores.assign(n, 0.0);
  std::vector<SearchCounts> counts(n);
  for_each_search(towards, [&](HopSweep& sweep, std::size_t v) {
    const std::size_t reached = sweep.run(v);
    double total = 0.0;
    for (const std::uint32_t s : sources) {
      if (s != v && sweep.reached(s)) total += 1.0 / static_cast<double>(sweep.dist(s));
    }
    out.scores[v] = total;
    counts[v] = counts_of(sweep, reached);
  });
  out.witness = fold_witness(kHarmonicName, counts);
  return out;
}

// Batches towards many targets at once keep one byte per (node, target):
// depths up to 254 (0 marks the target itself and nodes that do not reach
// it), and at most this many bytes per worker.
constexpr std::uint64_t kByteDepthLimit = 254;
constexpr std::size_t kTowardsBytesPerWorker = std::size_t{64} << 20;

// Records the depth of every node a lane reaches, in that node's row of
// lane bytes; a level past kByteDepthLimit only raises `too_deep`.
template <unsigned W>
struct DepthBytesFlush {
  static constexpr std::size_t kLanes = 64 * W;
  std::uint8_t* depths;
  std::uint64_t reached = 0;
  std::uint8_t depth = 0;
  bool too_deep = false;

  void level(std::uint64_t d) noexcept {
    if (d > kByteDepthLimit) too_deep = true;
    depth = static_cast<std::uint8_t>(d);
  }
  void node(std::uint32_t u, const std::uint64_t* mask) noexcept {
    std::uint8_t* const row = depths + std::size_t{u} * kLanes;
    #pragma GCC unroll 8
    for (unsigned w = 0; w < W; ++w) {
      // Counted bit by bit: without a popcount instruction in the target set,
      // std::popcount is a library call.
      for (std::uint64_t bits = mask[w]; bits != 0; bits &= bits - 1) {
        row[64 * std::size_t{w} + std::countr_zero(bits)] = depth;
        ++reached;
      }
    }
  }
};

// 1.0 / d for every byte depth, 0.0 for the byte 0: adding 0.0 to a sum of
// positive terms leaves its bits as they are, so a lane that is the source
// itself or is not reached adds nothing.
std::array<double, 256> inverse_depths() noexcept {
  std::array<double, 256> inv{};
  for (std::size_t d = 1; d < inv.size(); ++d) inv[d] = 1.0 / static_cast<double>(d);
  return inv;
}

// harmonic_towards in bit-parallel batches of 64 W targets over `rows`
// (rows towards the node), batches on the pool. Each batch records the depth
// of every node towards each of its targets, then adds every target's terms
// in source order; it writes only its own targets' scores. None when some
// depth exceeds kByteDepthLimit.
template <unsigned W>
std::optional<NodeScores> harmonic_towards_batches(const BitParRows& rows,
                                                   std::span<const std::uint32_t> sources) {
  constexpr std::size_t kLanes = 64 * W;
  const std::size_t n = rows.node_count();
  const std::size_t batches = bitpar_ceil_div(n, kLanes);
  const std::array<double, 256> inv = inverse_depths();
  NodeScores out;
  out.scores.assign(n, 0.0);
  std::vector<BitParRunCounts> runs(batches);
  std::vector<std::uint64_t> touched(batches, 0);
  std::atomic<bool> too_deep{false};
  // One scratch and one buffer of depth bytes per worker thread, kept for
  // every batch it runs: fresh pages for each piece of work cost page faults
  // that the threads take one at a time.
  struct Worker {
    BitParBfsScratch<W> scratch;
    std::vector<std::uint8_t> depths;
  };
  const auto make_worker = [&] {
    return Worker{BitParBfsScratch<W>(n), std::vector<std::uint8_t>(n * kLanes)};
  };
  const auto run_batches = [&](Worker& worker, std::size_t lo, std::size_t hi) {
    BitParBfsScratch<W>& scratch = worker.scratch;
    std::vector<std::uint8_t>& depths = worker.depths;
    for (std::size_t k = lo; k < hi; ++k) {
      if (too_deep.load(std::memory_order_relaxed)) return;
      const std::size_t start = k * kLanes;
      const std::size_t count = std::min(kLanes, n - start);
      std::fill(depths.begin(), depths.end(), std::uint8_t{0});
      DepthBytesFlush<W> flush{depths.data()};
      runs[k] = BitParLevelLoop<W, DepthBytesFlush<W>>::run(scratch, rows.offsets, rows.targets,
                                                           start, count, flush);
      if (flush.too_deep) {
        too_deep.store(true, std::memory_order_relaxed);
        return;
      }
      touched[k] = count + flush.reached;
      std::array<double, kLanes> totals{};
      for (const std::uint32_t s : sources) {
        const std::uint8_t* const row = depths.data() + std::size_t{s} * kLanes;
        for (std::size_t j = 0; j < count; ++j) totals[j] += inv[row[j]];
      }
      std::copy_n(totals.begin(), count, out.scores.begin() + static_cast<std::ptrdiff_t>(start));
    }
  };
  if (pool_allowed(true)) {
    tbb::enumerable_thread_specific<Worker> workers(make_worker);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, batches, 1),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        run_batches(workers.local(), range.begin(), range.end());
                      });
  } else {
    Worker worker = make_worker();
    run_batches(worker, 0, batches);
  }
  if (too_deep.load()) return std::nullopt;
  out.witness = {kHarmonicName, kClaim, 0, 0, 0};
  for (std::size_t k = 0; k < batches; ++k) {
    out.witness.nodes_touched += touched[k];
    out.witness.edges_scanned += runs[k].edges_scanned;
    out.witness.queue_peak = std::max(out.witness.queue_peak, runs[k].peak_frontier);
  }
  return out;
}

// The lane width for the batches towards n targets: the pool's width rule,
// narrowed until a worker's depth bytes fit kTowardsBytesPerWorker; none when
// not even one word fits.
std::optional<unsigned> towards_lane_width(std::size_t n) {
  unsigned width = std::min(8U, bitpar_lane_width(n, bitpar_pool_thread_count()));
  while (width > 0 && n > kTowardsBytesPerWorker / (64 * std::size_t{width})) --width;
  if (width == 0) return std::nullopt;
  return width;
}

std::optional<NodeScores> harmonic_towards_batches_width(unsigned width, const BitParRows& rows,
                                                         std::span<const std::uint32_t> sources) {
  switch (width) {
    case 1: return harmonic_towards_batches<1>(rows, sources);
    case 2: return harmonic_towards_batches<2>(rows, sources);
    case 3: return harmonic_towards_batches<3>(rows, sources);
    case 4: return harmonic_towards_batches<4>(rows, sources);
    case 5: return harmonic_towards_batches<5>(rows, sources);
    case 6: return harmonic_towards_batches<6>(rows, sources);
    case 7: return harmonic_towards_batches<7>(rows, sources);
    default: return harmonic_towards_batches<8>(rows, sources);
  }
}

// With every node a source and 500 nodes or more: the batches when the rows
// fit 32 bits and the depth bytes fit, else (or when a depth is too large
// for a byte) one search per node towards it.
template <class Store, class TowardsRows, class Towards>
NodeScores harmonic_source_ordered_impl(const Store& graph, std::span<const std::string> sources,
                                        TowardsRows&& towards_bitpar_rows, Towards&& towards_rows) {
  const std::size_t n = graph.node_count();
  if (n == 0) return empty_scores(kHarmonicName);
  const auto order = resolve_sources(graph, sources);
  if (n >= kParallelNodes && order.size() == n) {
    if (const auto width = towards_lane_width(n)) {
      if (const std::optional<BitParRows> rows = towards_bitpar_rows()) {
        if (auto scores = harmonic_towards_batches_width(*width, *rows, order)) {
          return std::move(*scores);
        }
      }
    }
    return harmonic_towards(towards_rows(), order);
  }
  return harmonic_by_sources(AllPairsBfsCsr::of(graph), order);
}

}  // namespace

double closeness_from_counts(std::uint64_t r, std::uint64_t distance_sum, std::size_t n) noexcept {
  if (r < 2 || distance_sum == 0) return 0.0;
  const double a = static_cast<double>(r - 1);
  const double q = a / static_cast<double>(distance_sum);
  return q * (a / static_cast<double>(n - 1));
}

NodeScores closeness_centrality_generic_arm(const Graph& graph, BitParArm arm) {
  const std::size_t n = graph.node_count();
  if (n == 0) return empty_scores(kClosenessName);
  auto rows = arm == BitParArm::PerSource ? std::nullopt : bitpar_rows(graph);
  return routed<Measure::Closeness>(n, arm, std::move(rows), [&] { return AllPairsBfsCsr::of(graph); });
}

NodeScores harmonic_centrality_generic_arm(const Graph& graph, BitParArm arm) {
  const std::size_t n = graph.node_count();
  if (n == 0) return empty_scores(kHarmonicName);
  if (n < kParallelNodes && arm != BitParArm::PerSource && graph.edge_count() == 0) {
    return {std::vector<double>(n, 0.0), {kHarmonicName, kClaim, n, 0, n}};
  }
  auto rows = arm == BitParArm::PerSource ? std::nullopt : bitpar_rows(graph);
  return routed<Measure::Harmonic>(n, arm, std::move(rows), [&] { return AllPairsBfsCsr::of(graph); });
}

NodeScores closeness_centrality_directed(const DiGraph& graph) {
  const std::size_t n = graph.node_count();
  if (n == 0) return empty_scores(kClosenessName);
  return routed<Measure::Closeness>(n, BitParArm::Auto, bitpar_rows(graph, true),
                                    [&] { return AllPairsBfsCsr::of_predecessors(graph); });
}

NodeScores harmonic_centrality_source_ordered(const Graph& graph, std::span<const std::string> sources) {
  return harmonic_source_ordered_impl(graph, sources, [&] { return bitpar_rows(graph); },
                                      [&] { return AllPairsBfsCsr::of(graph); });
}

NodeScores harmonic_centrality_directed_source_ordered(const DiGraph& graph,
                                                       std::span<const std::string> sources) {
  return harmonic_source_ordered_impl(graph, sources, [&] { return bitpar_rows(graph, true); },
                                      [&] { return AllPairsBfsCsr::of_predecessors(graph); });
}

}  // namespace vko_algorithms
