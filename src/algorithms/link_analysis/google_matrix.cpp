// The dense Google matrix of a store, in node order.
#include <cstddef>
#include <new>

#include "algorithms/common/table_size.hpp"
#include "algorithms/link_analysis/link_analysis.hpp"

namespace vko_algorithms {
namespace {

using vko_runtime::RoveVazir;

// The raw reading of an attribute value: the edge weight rule, non-finite
// values kept.
double raw_weight(const RoveVazir* value) { return general_weight(value, true); }

// Turns the adjacency sums `a` (n x n) into the Google matrix in place: each
// row divided by its sum when above 0 (else 1/n), then p * alpha + t.
void finish(std::vector<double>& a, std::size_t n, double alpha) {
  const double uniform = 1.0 / static_cast<double>(n);
  const double t = (1.0 - alpha) * uniform;
  for (std::size_t i = 0; i < n; ++i) {
    double* row = a.data() + i * n;
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) sum += row[k];
    for (std::size_t k = 0; k < n; ++k) {
      const double p = sum > 0.0 ? row[k] / sum : uniform;
      const double scaled = p * alpha;
      row[k] = scaled + t;
    }
  }
}

// n x n zeros; std::bad_alloc when this machine cannot hold them.
std::vector<double> zeros(std::size_t n) {
  return std::vector<double>(checked_table_entries(n, n, sizeof(double)), 0.0);
}

}  // namespace

std::vector<double> google_matrix(const vko_classes::Graph& g, std::string_view weight, double alpha) {
  const std::size_t n = g.node_count();
  std::vector<double> a = zeros(n);
  if (n == 0) return a;
  const auto& adj = g.adjacency();
  RoveVazir scratch;
  for (std::size_t u = 0; u < n; ++u) {
    for (const std::uint32_t v : adj[u]) {
      if (v < u || v >= n) continue;  // each edge once, from its smaller end
      const double w = raw_weight(undirected_edge_value(g, u, v, weight, scratch));
      a[u * n + v] += w;
      a[v * n + u] += w;
    }
  }
  finish(a, n, alpha);
  return a;
}

std::vector<double> google_matrix_directed(const vko_classes::digraph::DiGraph& g, std::string_view weight,
                                           double alpha) {
  const std::size_t n = g.node_count();
  std::vector<double> a = zeros(n);
  if (n == 0) return a;
  const auto csr = digraph_rows(g);
  for (std::size_t u = 0; u < n; ++u) {
    for (std::uint64_t e = csr->succ_offsets[u]; e < csr->succ_offsets[u + 1]; ++e) {
      const std::uint32_t v = csr->succ_targets[e];
      a[u * n + v] += raw_weight(directed_edge_value(g, u, v, weight));
    }
  }
  finish(a, n, alpha);
  return a;
}

}  // namespace vko_algorithms
