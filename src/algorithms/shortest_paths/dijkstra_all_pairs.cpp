// All-pairs Dijkstra: the key-based serial drivers and the typed drivers that
// run one compressed-row search per source, in parallel from 128 nodes.
#include "algorithms/common/pool_ranges.hpp"
#include "algorithms/shortest_paths/sp_internal.hpp"

namespace vko_algorithms {

using namespace sp_detail;

// The key-based drivers run the single-source engines once per source, on
// weighted rows built once for the call.
std::vector<AllPairsDijkstraEntry> all_pairs_dijkstra(const Graph& g, std::string_view weight) {
  WeightedRows rows = WeightedRows::undirected(g, weight, WeightRule::dijkstra);
  std::vector<AllPairsDijkstraEntry> out;
  out.reserve(g.node_count());
  for (std::string_view key : node_keys(g)) {
    out.emplace_back(std::string(key), single_source_full_on(g, rows, key));
  }
  return out;
}

std::vector<AllPairsDijkstraEntry> all_pairs_dijkstra_directed(const DiGraph& g,
                                                               std::string_view weight) {
  WeightedRows rows = WeightedRows::directed(g, weight, WeightRule::dijkstra);
  std::vector<AllPairsDijkstraEntry> out;
  out.reserve(g.node_count());
  for (std::string_view key : node_keys(g)) {
    out.emplace_back(std::string(key), directed_single_source_on(g, rows, key, true));
  }
  return out;
}

std::vector<AllPairsPathsEntry> all_pairs_dijkstra_path(const Graph& g, std::string_view weight) {
  WeightedRows rows = WeightedRows::undirected(g, weight, WeightRule::dijkstra);
  std::vector<AllPairsPathsEntry> out;
  out.reserve(g.node_count());
  for (std::string_view key : node_keys(g)) {
    out.emplace_back(std::string(key), single_source_full_on(g, rows, key).paths);
  }
  return out;
}

std::vector<std::vector<TypedIndexRow>> all_pairs_typed_rows(const WeightedCsrView& rows) {
  const std::size_t n = rows.node_count();
  std::vector<std::vector<TypedIndexRow>> out(n);
  // Each source writes only its own slot; a worker's exception (out of
  // memory) is carried back to this thread by the pool.
  for_pool_ranges(n, n >= kAllPairsDijkstraParallelNodes, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t s = lo; s != hi; ++s) {
      out[s] = single_source_dijkstra_typed_csr_indexed(s, n, rows, std::nullopt);
    }
  });
  return out;
}

std::vector<std::vector<TypedIndexRow>> all_pairs_dijkstra_path_length_indexed_with_pred(
    const Graph& g, std::string_view weight) {
  WeightedRows rows = WeightedRows::undirected(g, weight, WeightRule::dijkstra);
  return all_pairs_typed_rows(rows.view());
}

std::vector<std::vector<TypedIndexRow>> all_pairs_dijkstra_path_length_indexed_with_pred_directed(
    const DiGraph& g, std::string_view weight) {
  WeightedRows rows = WeightedRows::directed(g, weight, WeightRule::dijkstra);
  return all_pairs_typed_rows(rows.view());
}

}  // namespace vko_algorithms
