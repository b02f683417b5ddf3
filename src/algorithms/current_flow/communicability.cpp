// Communicability betweenness: how much of the walks between every other
// pair of nodes runs through a node, from the exponential of the adjacency
// matrix with and without the node's row and column.
#include <algorithm>
#include <cstdint>

#include "algorithms/rows/rows.hpp"
#include "algorithms/common/table_size.hpp"
#include "algorithms/current_flow/current_flow.hpp"

namespace vko_algorithms::current_flow {

double communicability_node_value(const DenseMatrix& a, std::size_t n, const DenseMatrix& expa, bool normalized,
                                  std::size_t v, DenseMatrix& cut) {
  cut = a;
  for (std::size_t k = 0; k < n; ++k) {
    cut[v * n + k] = 0.0;
    cut[k * n + v] = 0.0;
  }
  const DenseMatrix cut_exp = matrix_exp_symmetric(cut.data(), n);
  double sum = 0.0;
  for (std::size_t s = 0; s < n; ++s) {
    if (s == v) continue;
    for (std::size_t t = s + 1; t < n; ++t) {
      if (t == v) continue;
      const double g = expa[s * n + t];
      if (g > 1e-15) sum += (g - cut_exp[s * n + t]) / g;  // a NaN g is passed over too
    }
  }
  if (normalized) sum = sum / (static_cast<double>(static_cast<std::uint64_t>(n - 1) * (n - 2)) * 0.5);
  return sum;
}

NodeScores communicability_betweenness(const vko_classes::Graph& g, bool normalized) {
  const std::size_t n = g.node_count();
  NodeScores out{std::vector<double>(n, 0.0), std::nullopt};
  if (n <= 2) return out;
  // A and exp(A), then on each worker the cut copy and the exponential's own
  // matrices: refuse (MemoryError) what this machine cannot hold up front.
  const std::size_t workers = n < scoped_workers::kScopedWorkersMinIndices || !vko_runtime::allocations_are_not_refused()
                                  ? 1
                                  : std::min(n, scoped_workers::available_processors());
  checked_table_entries(n, n, (2 + workers * (1 + kMatrixExpLiveMatrices)) * sizeof(double));
  const CompressedRows rows = compress_rows(g);
  DenseMatrix a(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (const std::uint32_t j : rows.view().row(i)) a[i * n + j] = 1.0;
  const DenseMatrix expa = matrix_exp_symmetric(a.data(), n);
  out.failure = scoped_workers::run_indexed<double, DenseMatrix>(
      n, out.scores,
      [&](std::size_t v, DenseMatrix& cut) { return communicability_node_value(a, n, expa, normalized, v, cut); });
  if (out.failure) out.scores.assign(n, 0.0);
  return out;
}

}  // namespace vko_algorithms::current_flow
