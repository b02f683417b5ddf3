// Pair, local and global efficiency over hop distances.
#include <algorithm>

#include "algorithms/distance/distance.hpp"
#include "algorithms/unweighted/unweighted.hpp"

namespace vko_algorithms {

// A path of 4 nodes has 3 hops and gives 1/3. Equal keys give no value, while a pair without a
// path gives 0.
std::optional<double> efficiency(const Graph& graph, std::string_view u, std::string_view v) {
  if (u == v) return std::nullopt;
  const auto result = shortest_path_unweighted(graph, u, v);
  if (!result.path || result.path->size() < 2) return 0.0;
  return 1.0 / static_cast<double>(result.path->size() - 1);
}

// Averages, over all nodes, the mean reciprocal distance between a node's neighbours, using only
// paths inside that neighbourhood. Neighbours joined as a path a-b-c give 2 * (1 + 1 + 1/2) / 6 =
// 5/6.
EfficiencyResult local_efficiency(const Graph& graph) {
  EfficiencyResult out;
  out.witness = {"local_efficiency", "O(|V| * d_max * (d_max + |E_sub|))", 0, 0, 0};
  const std::size_t n = graph.node_count();
  if (n == 0) return out;
  // Rows sorted by the neighbours' key text (keys are distinct).
  const AllPairsBfsCsr csr = AllPairsBfsCsr::of(graph);
  std::vector<std::vector<std::uint32_t>> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto row = csr.row(i);
    rows[i].assign(row.begin(), row.end());
    // The sorted order decides which neighbour is searched first, and so the order of the
    // floating-point additions.
    std::sort(rows[i].begin(), rows[i].end(), [&](std::uint32_t a, std::uint32_t b) {
      return graph.node_name(a) < graph.node_name(b);
    });
  }
  std::vector<std::uint8_t> member(n, 0);
  std::vector<std::uint64_t> stamp(n, 0), dist(n, 0);
  std::vector<std::uint32_t> visited;  // discovery order; doubles as the queue
  visited.reserve(n);
  std::uint64_t current = 0, scanned = 0, peak = 0;
  double total = 0.0;
  for (std::size_t c = 0; c < n; ++c) {
    const auto& hood = rows[c];
    const std::uint64_t h = hood.size();
    // Fewer than two neighbours form no pair and would make h * (h - 1) zero. Such a node adds 0
    // but still counts in the final division by n.
    if (h < 2) continue;
    for (const std::uint32_t m : hood) member[m] = 1;
    double sum = 0.0;
    for (const std::uint32_t s : hood) {
      // current is raised before use, so it never equals the initial 0 and older stamps read as
      // unvisited.
      stamp[s] = ++current;
      dist[s] = 0;
      visited.assign(1, s);
      for (std::size_t head = 0; head < visited.size(); ++head) {
        const std::uint32_t x = visited[head];
        scanned += rows[x].size();
        for (const std::uint32_t y : rows[x]) {
          // The member flag keeps the search inside the neighbourhood; entries leading outside
          // were still counted as scanned.
          if (!member[y] || stamp[y] == current) continue;
          stamp[y] = current;
          dist[y] = dist[x] + 1;
          visited.push_back(y);
          peak = std::max<std::uint64_t>(peak, visited.size() - head - 1);
        }
      }
      // Index 0 is the source at distance 0, which would divide by zero. Neighbours that were not
      // reached add nothing.
      for (std::size_t i = 1; i < visited.size(); ++i) {
        sum += 1.0 / static_cast<double>(dist[visited[i]]);
      }
    }
    // Clearing only the flags that were set costs h steps, and the next node starts from an
    // all-zero array.
    for (const std::uint32_t m : hood) member[m] = 0;
    total += sum / static_cast<double>(h * (h - 1));
  }
  out.value = total / static_cast<double>(n);
  out.witness.nodes_touched = n;
  out.witness.edges_scanned = scanned;
  out.witness.queue_peak = peak;
  return out;
}

// Sums 1/d over ordered pairs, so the divisor is n * (n - 1). A path of 3 nodes gives 1.5 + 2 +
// 1.5 = 5, then 5/6.
EfficiencyResult global_efficiency(const Graph& graph) {
  EfficiencyResult out;
  out.witness = {"global_efficiency", "O(|V| * (|V| + |E|))", graph.node_count(), 0, 0};
  const std::size_t n = graph.node_count();
  if (n < 2) return out;
  const AllPairsBfsCsr csr = AllPairsBfsCsr::of(graph);
  const auto histograms = all_sources_bfs_histograms(csr, n);
  double c = 0.0;
  for (const BfsHistogramRow& row : histograms) {
    out.witness.edges_scanned += row.edges_scanned;
    out.witness.queue_peak = std::max<std::uint64_t>(out.witness.queue_peak, row.peak_frontier);
    // Slot 0 holds distance 0 and is passed over to avoid 1/0.
    for (std::size_t d = 1; d < row.histogram.size(); ++d) {
      const double term = 1.0 / static_cast<double>(d);
      // Adding the term once per node can round differently from one multiplication by the count,
      // so the loop keeps the result of a node-by-node sum.
      for (std::size_t k = 0; k < row.histogram[d]; ++k) c += term;
    }
  }
  out.value = c / static_cast<double>(static_cast<std::uint64_t>(n) * (n - 1));
  return out;
}

}  // namespace vko_algorithms
