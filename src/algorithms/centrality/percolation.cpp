// Weighted percolation centrality for Graph and DiGraph stores, on the
// source-parallel runner and the weighted Brandes search: source s weighs
// its dependency on w by states[s] / (T - states[w]).
#include "algorithms/centrality/betweenness.hpp"
#include "algorithms/centrality/brandes_pass.hpp"
#include "algorithms/centrality/source_parallel.hpp"

namespace vko_algorithms {

namespace {

using vko_classes::Graph;
using vko_classes::digraph::DiGraph;
using namespace brandes;

// The source and unreached nodes get nothing; IEEE arithmetic decides what a
// zero denominator gives.
PassCounters weighted_percolation_source(WeightedScratch& sc, const WeightedCsrView& rows,
                                         std::span<const double> states, double total, std::uint32_t s,
                                         std::span<double> out) {
  weighted_search(sc, rows, s);
  const double own = states[s];
  weighted_dependencies(sc, kEveryNodeCounts, [&](std::uint32_t w, double dw) {
    if (w != s) out[w] += (own / (total - states[w])) * dw;
  });
  return {};
}

template <class Store>
std::optional<BetweennessCentralityResult> percolation(const Store& g, std::optional<std::string_view> weight,
                                                       std::span<const double> states) {
  const std::size_t n = g.node_count();
  if (states.size() < n) return std::nullopt;
  BetweennessCentralityResult out;
  out.witness.algorithm = "percolation_centrality_weighted";
  out.witness.complexity_claim = "O(|V| * (|E| + |V| log |V|))";
  if (n == 0) return out;
  const WeightedRows rows = weighted_rows(g, weight);
  const WeightedCsrView view = rows.view();
  // Every given state counts, also those past the node count.
  double total = 0.0;
  for (const double x : states) total = total + x;
  const auto totals = run_weighted_all(n, [&](WeightedScratch& sc, std::uint32_t s, std::span<double> row) {
    return weighted_percolation_source(sc, view, states, total, s, row);
  });
  // n - 2 signed: one node gives -1.0 (a score of -0.0), two +inf (NaN).
  const double scale = 1.0 / static_cast<double>(static_cast<std::int64_t>(n) - 2);
  emit(g, totals.scores, scale, out);
  return out;
}

}  // namespace

std::optional<BetweennessCentralityResult> percolation_centrality_weighted(const Graph& g,
                                                                           std::optional<std::string_view> weight,
                                                                           std::span<const double> states) {
  return percolation(g, weight, states);
}
std::optional<BetweennessCentralityResult> percolation_centrality_weighted_directed(
    const DiGraph& g, std::optional<std::string_view> weight, std::span<const double> states) {
  return percolation(g, weight, states);
}

}  // namespace vko_algorithms
