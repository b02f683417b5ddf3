// Degree summaries: neighbour degrees, degree connectivity, the rich-club
// sweep, the degree histogram and the degree-regularity walks.
#include <algorithm>

#include "algorithms/clustering/degree_structure.hpp"

namespace vko_algorithms {

using vko_classes::FlatRows;
using Row = vko_classes::RowView;

namespace {
// The row table can hold fewer rows than there are nodes; an index past its end reads as an empty
// row, so loops over all nodes need no bounds test.
Row row_or_empty(const FlatRows& rows, std::size_t i) { return i < rows.size() ? rows[i] : Row{}; }
}  // namespace

std::vector<std::uint64_t> node_degrees(const vko_classes::Graph& g, DegreeRule rule) {
  const std::size_t n = g.node_map().size();
  const FlatRows& rows = g.adjacency();
  const std::vector<std::uint8_t>& loops = g.self_loop_flags();
  std::vector<std::uint64_t> deg(n);
  for (std::size_t i = 0; i < n; ++i) deg[i] = node_degree(rows, loops, i, rule);
  return deg;
}

// On the path 0-1-2 the degrees are 1, 2, 1: node 0 gets 2 / 1 = 2.0 and node 1 gets (1 + 1) / 2 =
// 1.0. With a self-loop the divisor exceeds the number of entries summed, since the loop adds 2 to
// the degree but is one row entry.
std::vector<double> average_neighbor_degree(const vko_classes::Graph& g) {
  const std::vector<std::uint64_t> deg = node_degrees(g, DegreeRule::kLoopTwice);
  const FlatRows& rows = g.adjacency();
  std::vector<double> out(deg.size(), 0.0);
  for (std::size_t i = 0; i < deg.size(); ++i) {
    // Leaves the initial 0.0 in place and avoids 0 / 0, which would give NaN.
    if (deg[i] == 0) continue;
    std::uint64_t sum = 0;
    for (const std::uint32_t j : row_or_empty(rows, i)) sum += deg[j];
    out[i] = static_cast<double>(sum) / static_cast<double>(deg[i]);
  }
  return out;
}

// Pools the nodes by degree before dividing. On the path 0-1-2, degree 1 collects 2 + 2 over a
// norm of 2 and gives 2.0; degree 2 collects 1 + 1 over 2 and gives 1.0.
std::vector<std::pair<std::uint64_t, double>> average_degree_connectivity(const vko_classes::Graph& g) {
  std::vector<std::pair<std::uint64_t, double>> out;
  const std::vector<std::uint64_t> deg = node_degrees(g, DegreeRule::kLoopTwice);
  if (deg.empty()) return out;
  const FlatRows& rows = g.adjacency();
  const std::uint64_t top = *std::max_element(deg.begin(), deg.end());
  std::vector<double> sum(top + 1, 0.0);
  std::vector<std::uint64_t> norm(top + 1, 0);
  // Needed beside norm, because nodes of degree 0 add nothing to norm and would look like a degree
  // that no node has.
  std::vector<std::uint8_t> present(top + 1, 0);
  for (std::size_t i = 0; i < deg.size(); ++i) {
    const std::uint64_t k = deg[i];
    present[k] = 1;
    norm[k] += k;
    // Adding to -0.0 returns the other operand unchanged, sign included. An empty row leaves s at
    // -0.0, which the +0.0 already in sum[k] turns into +0.0.
    double s = -0.0;
    for (const std::uint32_t j : row_or_empty(rows, i)) s += static_cast<double>(deg[j]);
    sum[k] = s + sum[k];
  }
  for (std::uint64_t k = 0; k <= top; ++k) {
    if (!present[k]) continue;
    out.emplace_back(k, norm[k] != 0 ? sum[k] / static_cast<double>(norm[k]) : sum[k]);
  }
  return out;
}

// Take a triangle 0, 1, 2 with node 3 hanging on node 0: degrees 3, 2, 2, 1 and m = 4. Threshold 0
// gives 8 / 12; threshold 1 drops one node and one edge and gives 6 / 6 = 1.0; threshold 2 leaves
// one node and ends the sweep.
std::vector<std::pair<std::uint64_t, double>> rich_club_coefficient(const vko_classes::Graph& g) {
  std::vector<std::pair<std::uint64_t, double>> out;
  const std::vector<std::uint64_t> deg = node_degrees(g, DegreeRule::kLoopTwice);
  const std::size_t n = deg.size();
  if (n == 0) return out;
  const FlatRows& rows = g.adjacency();
  const std::uint64_t top = *std::max_element(deg.begin(), deg.end());
  std::vector<std::uint64_t> hist(top + 1, 0);
  for (const std::uint64_t d : deg) ++hist[d];
  // Edges between distinct nodes by the smaller endpoint degree: the sweep
  // below drops, at threshold d, those whose smaller degree is d.
  std::vector<std::uint64_t> by_min(top + 1, 0);
  std::uint64_t m = 0;
  // Keeping only j > k counts an edge once and passes over self-loops, though these still raise
  // the degrees used as thresholds.
  for (std::size_t k = 0; k < n; ++k)
    for (const std::uint32_t j : row_or_empty(rows, k))
      if (j > k) {
        ++by_min[std::min(deg[k], deg[j])];
        ++m;
      }
  if (m == 0) return out;
  std::uint64_t covered = 0;
  for (std::uint64_t d = 0;; ++d) {
    covered += hist[d];
    const std::uint64_t nk = n - covered;
    // Must come before the division: with fewer than two nodes left, nk * (nk - 1) is 0.
    if (nk < 2) break;
    m -= by_min[d];  // now the edges whose endpoints both have degree above d
    const double md = static_cast<double>(m);
    out.emplace_back(d, (md + md) / static_cast<double>(nk * (nk - 1)));
    if (d == top) break;
  }
  return out;
}

std::vector<std::uint64_t> degree_histogram(const vko_classes::Graph& g) {
  std::vector<std::uint64_t> out;
  for (const std::uint64_t d : node_degrees(g, DegreeRule::kLoopTwice)) {
    // Growing to d + 1 fills skipped degrees with 0 and keeps earlier counts; a graph without
    // nodes yields an empty list.
    if (out.size() < d + 1) out.resize(d + 1, 0);
    ++out[d];
  }
  return out;
}

bool is_k_regular(const vko_classes::Graph& g, std::uint64_t k) {
  const std::size_t n = g.node_map().size();
  const FlatRows& rows = g.adjacency();
  const std::vector<std::uint8_t>& loops = g.self_loop_flags();
  for (std::size_t i = 0; i < n; ++i)
    if (node_degree(rows, loops, i, DegreeRule::kLoopTwice) != k) return false;
  return true;
}

bool is_regular(const vko_classes::Graph& g) {
  if (g.node_map().size() == 0) return true;
  return is_k_regular(g, node_degree(g.adjacency(), g.self_loop_flags(), 0, DegreeRule::kLoopTwice));
}

bool is_regular(const vko_classes::digraph::DiGraph& g) {
  const std::size_t n = g.node_map().size();
  if (n < 2) return true;
  const FlatRows& succ = g.succ_rows();
  const FlatRows& pred = g.pred_rows();
  const auto out_deg = [&](std::size_t i) { return row_or_empty(succ, i).size(); };
  const auto in_deg = [&](std::size_t i) { return row_or_empty(pred, i).size(); };
  // Both directions must match separately: nodes with (out, in) of (1, 2) and (2, 1) have equal
  // totals but are not regular.
  for (std::size_t i = 1; i < n; ++i)
    if (out_deg(i) != out_deg(0) || in_deg(i) != in_deg(0)) return false;
  return true;
}

}  // namespace vko_algorithms
