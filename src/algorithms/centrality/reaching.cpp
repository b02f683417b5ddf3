// Local and global reaching centrality: the share of the other nodes a node
// reaches, and the mean shortfall from the best node.
#include <cmath>
#include <limits>

#include "algorithms/centrality/closeness.hpp"
#include "algorithms/common/all_pairs_bfs.hpp"
#include "algorithms/distance/distance.hpp"

namespace vko_algorithms {

namespace {

// The count from run(v) takes in v itself, hence the minus one: 4 of 5 nodes reached gives 3 / 4 =
// 0.75. n must be at least 2, or the divisor is zero.
double reached_share(HopSweep& sweep, std::size_t v, std::size_t n) {
  return static_cast<double>(sweep.run(v) - 1) / static_cast<double>(n - 1);
}

template <class Store>
double local_impl(const Store& graph, std::string_view v) {
  const std::size_t n = graph.node_count();
  const auto i = graph.node_index(v);
  // An unknown node answers 0.0 like a graph too small to have other nodes, and i is dereferenced
  // only past this test.
  if (n < 2 || !i) return 0.0;
  const AllPairsBfsCsr csr = AllPairsBfsCsr::of(graph);
  HopSweep sweep(csr);
  return reached_share(sweep, *i, n);
}

template <class Store>
double global_impl(const Store& graph) {
  const std::size_t n = graph.node_count();
  if (n <= 1) return 0.0;
  const AllPairsBfsCsr csr = AllPairsBfsCsr::of(graph);
  HopSweep sweep(csr);
  std::vector<double> local(n);
  double best = -std::numeric_limits<double>::infinity();
  for (std::size_t v = 0; v < n; ++v) {
    local[v] = reached_share(sweep, v, n);
    if (!std::isnan(local[v]) && local[v] > best) best = local[v];
  }
  double total = 0.0;
  // best is known only after every share is in, so the shortfalls need a second loop. On a
  // directed chain of three nodes the shares are 1, 0.5 and 0, the shortfalls sum to 1.5 and the
  // result is 0.75.
  for (std::size_t v = 0; v < n; ++v) total = v == 0 ? best - local[v] : total + (best - local[v]);
  return total / static_cast<double>(n - 1);
}

}  // namespace

double local_reaching_centrality(const Graph& graph, std::string_view v) { return local_impl(graph, v); }
double local_reaching_centrality_directed(const DiGraph& graph, std::string_view v) {
  return local_impl(graph, v);
}
double global_reaching_centrality(const Graph& graph) { return global_impl(graph); }
double global_reaching_centrality_directed(const DiGraph& graph) { return global_impl(graph); }

}  // namespace vko_algorithms
