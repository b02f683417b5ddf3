// Degree centralities of the simple stores, by node index.
#include "algorithms/centrality/closeness.hpp"

namespace vko_algorithms {

namespace {

// degree(i) * 1.0 / (n - 1) for every node; 1.0 for a single node.
template <class Degree>
std::vector<double> scaled_degrees(std::size_t n, Degree&& degree) {
  // Taken first because n - 1 would be 0 here and the scale below infinite.
  if (n == 1) return {1.0};
  std::vector<double> out(n);
  // Without this return, the unsigned n - 1 below would wrap around.
  if (n == 0) return out;
  const double s = 1.0 / static_cast<double>(n - 1);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(degree(i)) * s;
  return out;
}

}  // namespace

std::vector<double> degree_centrality(const Graph& graph) {
  const auto& rows = graph.adjacency();
  const auto& loops = graph.self_loop_flags();
  // A self-loop has one entry in its node's row, so the flag adds its second end.
  return scaled_degrees(graph.node_count(),
                        [&](std::size_t i) { return rows.row_size(i) + (loops[i] != 0 ? 1 : 0); });
}

std::vector<double> degree_centrality_directed(const DiGraph& graph) {
  const auto& succ = graph.succ_rows();
  const auto& pred = graph.pred_rows();
  // A self-loop is in both the successor and predecessor row, so it counts 2 without a correction.
  return scaled_degrees(graph.node_count(),
                        [&](std::size_t i) { return succ.row_size(i) + pred.row_size(i); });
}

std::vector<double> in_degree_centrality(const DiGraph& graph) {
  const std::size_t n = graph.node_count();
  if (n == 1) return {1.0};
  std::vector<double> out(n);
  const auto& pred = graph.pred_rows();
  for (std::size_t i = 0; i < n; ++i) {
    // Divides directly instead of scaling by a reciprocal, so last bits can differ from
    // scaled_degrees: 49 of 49 gives exactly 1.0 here, but 49 * (1.0 / 49) falls just below.
    out[i] = static_cast<double>(pred.row_size(i)) / static_cast<double>(n - 1);
  }
  return out;
}

}  // namespace vko_algorithms
