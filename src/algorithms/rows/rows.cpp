/*
 * Flattens a Graph's per-node adjacency into one offsets array and one targets array, computing
 * running totals first and copying the rows afterwards.
 */
#include "algorithms/rows/rows.hpp"

namespace vko_algorithms {

CompressedRows compress_rows(const vko_classes::Graph& g) {
  CompressedRows out;
  const auto& adj = g.adjacency();
  const std::size_t n = g.node_count();
  out.offsets.resize(n + 1, 0);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    out.offsets[i] = total;
    // Nodes past the stored rows count as empty: row sizes 2, 0, 1 give offsets 0, 2, 2, 3.
    total += i < adj.size() ? adj[i].size() : 0;
  }
  out.offsets[n] = total;
  out.targets.reserve(total);
  for (std::size_t i = 0; i < n && i < adj.size(); ++i) out.targets.insert(out.targets.end(), adj[i].begin(), adj[i].end());
  return out;
}

}  // namespace vko_algorithms
