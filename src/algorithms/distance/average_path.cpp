// Average shortest path length: integer hop sums over every ordered pair on
// the route the chooser picks, and the weighted distance totals.
#include <algorithm>
#include <limits>

#include "algorithms/common/pool_ranges.hpp"
#include "algorithms/distance/distance.hpp"
#include "algorithms/distance/distance_detail.hpp"
#include "algorithms/shortest_paths/shortest_paths.hpp"

namespace vko_algorithms {

namespace {

constexpr const char* kAsplClaim = "O(|V| * (|V| + |E|))";
constexpr const char* kAsplName = "bfs_average_shortest_path_length";
constexpr const char* kAsplDirectedName = "bfs_average_shortest_path_length_directed";
// Serves two decisions: from this many nodes the per-source searches go to the pool, and below it
// the directed average tries a single bit-parallel batch.
constexpr std::size_t kParallelSources = 500;

// One source's search: distance sum (0 unless every node is reached),
// reached count, row entries, queue peak.
struct SourceRow {
  std::uint64_t distance_sum = 0;
  std::uint64_t reached = 0;
  std::uint64_t edges = 0;
  std::uint64_t peak = 0;
};

// The counters are copied out at once because the next run() on the same sweep replaces them.
SourceRow source_row(HopSweep& sweep, std::size_t n, std::size_t s) {
  SourceRow row;
  row.reached = sweep.run(s);
  row.edges = sweep.edges_scanned();
  row.peak = sweep.queue_peak();
  // A source that misses a node makes the whole average infinite, so its partial sum would go
  // unused. When all are reached, order() lists every node and each dist() belongs to this search.
  if (row.reached == n) {
    for (const std::uint32_t v : sweep.order()) row.distance_sum += sweep.dist(v);
  }
  return row;
}

// Every source, on this thread below 500 nodes, else on the pool with one
// sweep per piece of work; rows in source order.
std::vector<SourceRow> run_sources(const AllPairsBfsCsr& csr) {
  const std::size_t n = csr.node_count();
  std::vector<SourceRow> rows(n);
  for_pool_ranges(n, n >= kParallelSources, [&](std::size_t lo, std::size_t hi) {
    // Each range builds its own sweep because a search changes the sweep's stamps, distances and
    // queue. The ranges write to different elements of `rows`, so no locking is needed.
    HopSweep sweep(csr);
    for (std::size_t s = lo; s < hi; ++s) rows[s] = source_row(sweep, n, s);
  });
  return rows;
}

// Needs n of at least 2, which the callers ensure, or the divisor would be zero. For the path
// a-b-c the ordered distances add up to 8 over 3 * 2 = 6 pairs, about 1.333.
double mean_over_pairs(std::uint64_t total, std::size_t n) {
  return static_cast<double>(total) /
         static_cast<double>(static_cast<std::uint64_t>(n) * (n - 1));
}

AverageShortestPathLengthResult finalize_sources(const std::vector<SourceRow>& rows, std::size_t n,
                                                 const char* name) {
  std::uint64_t total = 0, reached = 0, edges = 0, peak = 0;
  bool short_row = false;
  for (const SourceRow& row : rows) {
    total += row.distance_sum;
    reached += row.reached;
    edges += row.edges;
    // The peak is the largest single queue, not a sum, while the other counters add up over the
    // sources.
    peak = std::max(peak, row.peak);
    short_row = short_row || row.reached < n;
  }
  AverageShortestPathLengthResult out;
  out.value = short_row ? std::numeric_limits<double>::infinity() : mean_over_pairs(total, n);
  out.witness = {name, kAsplClaim, reached, edges, peak};
  out.route = BitParRoute::PerSource;
  return out;
}

// Bit-parallel batches of `width` (one batch on this thread when it covers
// every source): per-source sums and reach counts, added in source order.
AverageShortestPathLengthResult run_bitpar(const BitParRows& rows, unsigned width, std::size_t n,
                                           const char* name, BitParRoute route) {
  std::vector<std::uint64_t> reach(n, 0), sums(n, 0);
  const auto counts = bitpar_reverse_bfs_run_parallel_width<ClosenessSink>(
      width, rows.offsets, rows.targets, n, reach, sums);
  std::uint64_t total = 0, reached = 0;
  for (std::size_t i = 0; i < n; ++i) {
    total += sums[i];
    reached += reach[i];
  }
  const std::uint64_t un = n;
  // The square of a 32-bit count always fits 64 bits, so this test comes first and keeps un * un
  // from wrapping in the comparison below.
  const bool square_fits = un <= std::numeric_limits<std::uint32_t>::max();
  AverageShortestPathLengthResult out;
  // Every source counts itself as reached, so full connectivity means n * n and not n * (n - 1):
  // for 3 nodes, 9.
  out.value = (!square_fits || reached != un * un) ? std::numeric_limits<double>::infinity()
                                                    : mean_over_pairs(total, n);
  out.witness = {name, kAsplClaim, reached, counts.edges_scanned, counts.peak_frontier};
  out.route = route;
  return out;
}

// The value keeps its default of 0.0 and the route stays None. Leaving early for fewer than two
// nodes also keeps mean_over_pairs from dividing by zero.
AverageShortestPathLengthResult trivial(std::size_t n, const char* name) {
  AverageShortestPathLengthResult out;
  out.witness = {name, kAsplClaim, n, 0, 0};
  return out;
}

}  // namespace

AverageShortestPathLengthResult average_shortest_path_length_arm(const Graph& graph,
                                                                 BitParArm arm) {
  const std::size_t n = graph.node_count();
  if (n < 2) return trivial(n, kAsplName);
  auto routed = distance_detail::choose_for(graph, arm);
  if (routed.choice.route == BitParRoute::PerSource) {
    return finalize_sources(run_sources(AllPairsBfsCsr::of(graph)), n, kAsplName);
  }
  // The rows are dereferenced only on the bit-parallel routes, so the chooser has to supply them
  // whenever it picks something other than PerSource.
  return run_bitpar(*routed.rows, routed.choice.width, n, kAsplName, routed.choice.route);
}

AverageShortestPathLengthResult average_shortest_path_length_directed(const DiGraph& graph) {
  const std::size_t n = graph.node_count();
  if (n < 2) return trivial(n, kAsplDirectedName);
  if (n < kParallelSources) {
    if (auto rows = bitpar_rows(graph, false)) {
      // Rounds up to whole 64-bit words with one bit per source: 64 nodes need 1 word, 65 need 2,
      // and 499 need 8. If no rows are available, the per-source searches below take over.
      return run_bitpar(*rows, static_cast<unsigned>((n + 63) / 64), n, kAsplDirectedName,
                        BitParRoute::OneBatch);
    }
  }
  return finalize_sources(run_sources(AllPairsBfsCsr::of(graph)), n, kAsplDirectedName);
}

namespace {

// Per source in node order: the kernel's rows (none: negative cycle), summed
// in row order from -0.0.
std::string_view key_of(const Graph& g, std::size_t i) { return g.node_name(i); }
std::string_view key_of(const DiGraph& g, std::size_t i) { return g.node_key(i); }

template <class Store, class Rows>
WeightedAsplTotal weighted_total(const Store& graph, Rows&& rows_of) {
  WeightedAsplTotal out;
  const std::size_t n = graph.node_count();
  for (std::size_t s = 0; s < n; ++s) {
    const auto rows = rows_of(key_of(graph, s));
    // An early return leaves `total` holding the sum of the sources before this one, so callers
    // must look at `failure` before using it.
    if (!rows) {
      out.failure = AsplFailure::NegativeCycle;
      return out;
    }
    // A complete result has one row per node, the source included, so fewer rows mean that some
    // node is unreachable.
    if (rows->size() < n) {
      out.failure = AsplFailure::Disconnected;
      return out;
    }
    // Adding to -0.0 returns every value unchanged, even -0.0 itself, whereas a start of 0.0 would
    // turn a sum of negative zeros positive.
    double source_sum = -0.0;
    for (const auto& row : *rows) source_sum += row.second;
    // Each source is summed separately first. Adding the rows straight to the total would change
    // the order of rounding and possibly the last bits.
    out.total += source_sum;
  }
  return out;
}

}  // namespace

WeightedAsplTotal average_shortest_path_length_weighted_total(const Graph& graph,
                                                              std::string_view weight,
                                                              bool bellman_ford) {
  // The spelled-out return type gives both branches one type, in which weighted_total reads an
  // empty optional as a negative cycle.
  return weighted_total(graph, [&](std::string_view s) -> std::optional<std::vector<DistanceRow>> {
    if (bellman_ford) return single_source_bellman_ford_path_length(graph, s, weight);
    return single_source_dijkstra_path_length(graph, s, weight);
  });
}

WeightedAsplTotal average_shortest_path_length_weighted_total(const DiGraph& graph,
                                                              std::string_view weight,
                                                              bool bellman_ford) {
  // The directed kernels can give different distances for the two directions of a pair, and both
  // count, since every node serves as a source.
  return weighted_total(graph, [&](std::string_view s) -> std::optional<std::vector<DistanceRow>> {
    if (bellman_ford) return single_source_bellman_ford_path_length_directed(graph, s, weight);
    return single_source_dijkstra_directed(graph, s, weight);
  });
}

}  // namespace vko_algorithms
