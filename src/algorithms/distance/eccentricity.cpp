// The shared breadth-first sweep, the route chooser, the eccentricity kernel
// and the barycenter.
#include <algorithm>
#include <span>
#include <stdexcept>

#include "algorithms/distance/distance.hpp"
#include "algorithms/distance/distance_detail.hpp"

namespace vko_algorithms {

// Stamps start at 0 and are never cleared; run() marks reached nodes with a new value of current_
// instead.
HopSweep::HopSweep(const AllPairsBfsCsr& rows)
    : rows_(rows), stamp_(rows.node_count(), 0), dist_(rows.node_count(), 0) {
  // Rows are checked once here, so the searches index without tests.
  const std::size_t n = rows.node_count();
  if (rows.offsets.back() != rows.targets.size()) throw std::out_of_range("HopSweep: bad rows");
  for (std::size_t i = 0; i < n; ++i) {
    // Offsets that never fall and end at targets.size() keep each row inside targets, so expand
    // can walk rows without bounds tests.
    if (rows.offsets[i] > rows.offsets[i + 1]) throw std::out_of_range("HopSweep: bad rows");
  }
  for (const std::uint32_t v : rows.targets) {
    if (v >= n) throw std::out_of_range("HopSweep: row entry outside the rows");
  }
  // A node enters order_ at most once per run, so n slots are enough and the pushes in expand
  // never reallocate.
  order_.reserve(n);
}

// order_ is both the queue and the list of reached nodes: head walks it while new nodes are
// appended. The template flag removes the skip test from the inner loop when no node is left out.
template <bool kSkip>
void HopSweep::expand(std::size_t skip) {
  const std::uint64_t s = current_;
  for (std::size_t head = 0; head < order_.size(); ++head) {
    const std::uint32_t u = order_[head];
    const std::uint64_t next = dist_[u] + 1;
    const auto row = rows_.row(u);
    edges_ += row.size();
    for (const std::uint32_t v : row) {
      if constexpr (kSkip) {
        if (v == skip) {
          // row.size() already counted this entry, so it is taken back and edges_ leaves out
          // entries that lead to the skipped node.
          --edges_;
          continue;
        }
      }
      // Only a stamp equal to this run's number means reached; an older stamp counts as unreached,
      // whatever dist_ still holds.
      if (stamp_[v] == s) continue;
      stamp_[v] = s;
      dist_[v] = next;
      order_.push_back(v);
    }
    // Nodes still waiting once u is done: with 5 discovered and head at 1, 5 - 1 - 1 = 3.
    peak_ = std::max<std::uint64_t>(peak_, order_.size() - head - 1);
  }
}

// Returns how many nodes were reached, the source included. Distances and order_ belong to the
// latest run, so callers read them before the next one.
std::size_t HopSweep::run(std::size_t source, std::size_t skip) {
  if (source >= rows_.node_count()) throw std::out_of_range("HopSweep: source outside the rows");
  // Raising the number makes the old stamps stale at once, so a run costs what it reaches and not
  // a reset of n slots.
  ++current_;
  edges_ = 0;
  peak_ = 0;
  order_.clear();
  stamp_[source] = current_;
  dist_[source] = 0;
  order_.push_back(static_cast<std::uint32_t>(source));
  if (skip == kNone) {
    expand<false>(skip);
  } else {
    expand<true>(skip);
  }
  return order_.size();
}

BitParRouteChoice choose_bitpar_route(std::size_t n, BitParArm arm, bool fits,
                                      std::size_t threads) noexcept {
  if (n == 0) return {};
  if (arm == BitParArm::PerSource || !fits) return {BitParRoute::PerSource, 0};
  // The width is n / 64 rounded up: 130 nodes give 193 / 64 = 3, and 499 give 8, so the cap of 8
  // still leaves a bit for every source.
  if (n < 500) return {BitParRoute::OneBatch, static_cast<unsigned>(std::min<std::size_t>((n + 63) / 64, 8))};
  if (arm == BitParArm::Chunked) return {BitParRoute::PoolBatches, bitpar_lane_width(n, threads)};
  // Reached only from 500 nodes on and when the arm forces neither route; an empty width falls
  // through to one search per source.
  if (auto w = bitpar_chunked_lane_width_if_profitable_rows(n, threads)) {
    return {BitParRoute::PoolBatches, *w};
  }
  return {BitParRoute::PerSource, 0};
}

std::string_view bitpar_route_name(BitParRoute route) noexcept {
  switch (route) {
    case BitParRoute::PerSource: return "persource";
    case BitParRoute::OneBatch: return "one_batch";
    case BitParRoute::PoolBatches: return "pool_batches";
    default: return "none";
  }
}

namespace distance_detail {

BitParRouted choose_for(const Graph& graph, BitParArm arm) {
  BitParRouted out;
  const std::size_t n = graph.node_count();
  // Building the rows is itself the test of fit, so it is skipped when the arm rules the batch
  // routes out.
  if (n != 0 && arm != BitParArm::PerSource) out.rows = bitpar_rows(graph);
  out.choice = choose_bitpar_route(n, arm, out.rows.has_value(), bitpar_pool_thread_count());
  return out;
}

}  // namespace distance_detail

namespace {

constexpr const char* kMeasuresName = "bfs_distance_measures";
constexpr const char* kMeasuresClaim = "O(|V| * (|V| + |E|))";

std::vector<std::string> sorted_keys_with(
    const std::vector<std::pair<std::string, std::uint64_t>>& rows, std::uint64_t value) {
  std::vector<std::string> out;
  for (const auto& [key, ecc] : rows) {
    if (ecc == value) out.push_back(key);
  }
  std::sort(out.begin(), out.end());  // byte order; a prefix sorts first
  return out;
}

}  // namespace

// Eccentricities 2, 1, 2 give diameter 2, radius 1, the middle node as center and the other two as
// periphery. Empty rows leave these fields at their defaults.
DistanceMeasuresResult distance_measures_finalize(
    std::vector<std::pair<std::string, std::uint64_t>> rows, std::uint64_t nodes_touched,
    std::uint64_t edges_scanned, std::uint64_t queue_peak) {
  DistanceMeasuresResult out;
  if (!rows.empty()) {
    out.diameter = rows.front().second;
    out.radius = rows.front().second;
    for (const auto& row : rows) {
      out.diameter = std::max(out.diameter, row.second);
      out.radius = std::min(out.radius, row.second);
    }
    out.center = sorted_keys_with(rows, out.radius);
    out.periphery = sorted_keys_with(rows, out.diameter);
  }
  // The move empties rows, so center and periphery have to be collected before it.
  out.eccentricity = std::move(rows);
  out.witness = {kMeasuresName, kMeasuresClaim, nodes_touched, edges_scanned, queue_peak};
  return out;
}

DistanceMeasuresResult distance_measures_arm(const Graph& graph, BitParArm arm) {
  const std::size_t n = graph.node_count();
  auto routed = distance_detail::choose_for(graph, arm);
  std::vector<std::pair<std::string, std::uint64_t>> rows;
  rows.reserve(n);
  std::uint64_t touched = 0, scanned = 0, peak = 0;
  if (routed.choice.route == BitParRoute::PerSource) {
    const AllPairsBfsCsr csr = AllPairsBfsCsr::of(graph);
    HopSweep sweep(csr);
    for (std::size_t s = 0; s < n; ++s) {
      touched += sweep.run(s);
      scanned += sweep.edges_scanned();
      peak = std::max(peak, sweep.queue_peak());
      // Breadth-first order never falls in distance, so the last node reached is a farthest one.
      // In a disconnected graph this is the eccentricity within the source's component.
      rows.emplace_back(std::string(graph.node_name(s)), sweep.dist(sweep.order().back()));
    }
  } else if (routed.choice.route != BitParRoute::None) {
    // One batch (width ceil(n / 64) covers every source) runs on this thread.
    std::vector<std::uint64_t> reach(n, 0), ecc(n, 0);
    // A batch route is chosen only when the rows exist, so routed.rows can be dereferenced here.
    const auto counts = bitpar_reverse_bfs_run_parallel_width<EccentricitySink>(
        routed.choice.width, routed.rows->offsets, routed.rows->targets, n, reach, ecc);
    for (std::size_t i = 0; i < n; ++i) {
      touched += reach[i];
      rows.emplace_back(std::string(graph.node_name(i)), ecc[i]);
    }
    scanned = counts.edges_scanned;
    peak = counts.peak_frontier;
  }
  auto out = distance_measures_finalize(std::move(rows), touched, scanned, peak);
  out.route = routed.choice.route;
  return out;
}

// On a path a-b-c the distance sums are 3, 2 and 3, so only b is returned. Ties are all kept, in
// node order.
std::vector<vko_classes::NodeIndex> barycenter(const Graph& graph) {
  const std::size_t n = graph.node_count();
  std::vector<vko_classes::NodeIndex> out;
  if (n == 0) return out;
  const AllPairsBfsCsr csr = AllPairsBfsCsr::of(graph);
  HopSweep sweep(csr);
  std::uint64_t least = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::pair<vko_classes::NodeIndex, std::uint64_t>> kept;
  for (std::size_t s = 0; s < n; ++s) {
    // A source that misses a node has no full sum. In a disconnected graph this holds for every
    // source, and the result is empty.
    if (sweep.run(s) != n) continue;
    std::uint64_t sum = 0;
    for (const std::uint32_t v : sweep.order()) sum += sweep.dist(v);
    kept.emplace_back(static_cast<vko_classes::NodeIndex>(s), sum);
    least = std::min(least, sum);
  }
  for (const auto& [s, sum] : kept) {
    if (sum == least) out.push_back(s);
  }
  return out;
}

}  // namespace vko_algorithms
