// Adjacency coordinate entries of a Graph store with 2e5 nodes and 1e6
// weighted edges: items are emitted entries (two per edge), so the rate
// column reads as entries per second. Row order, the reference edge order
// with and without weights, and storage order with typed weights.
#include <benchmark/benchmark.h>

#include "algorithms/rows/coo.hpp"
#include "random_edges.hpp"

namespace {

using vko_algorithms::CooOrder;
using vko_algorithms::CooWeights;

const vko_classes::Graph& weighted_graph() {
  static const vko_classes::Graph g = [] {
    vko_classes::Graph g(vko_runtime::CompatibilityMode::strict);
    double w = 0.5;
    for (const auto& [u, v] : vko_bench::random_tree_plus_edges(200000, 1000000)) {
      (void)g.add_edge_with_attrs(u, v, vko_runtime::AttrMap{{"weight", vko_runtime::RoveVazir(w)}});
      w = w * 1.25 > 4.0 ? 0.5 : w * 1.25;
    }
    return g;
  }();
  return g;
}

void run(benchmark::State& state, CooOrder order, CooWeights weights) {
  const auto& g = weighted_graph();
  const vko_algorithms::CooRequest req{.order = order, .weights = weights, .name = "weight", .default_weight = 1.0, .positions = {}};
  std::size_t entries = 0;
  for (auto _ : state) {
    auto out = vko_algorithms::coo_entries(g, req);
    entries = out->rows.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries));
}

void BM_coo_rows(benchmark::State& s) { run(s, CooOrder::rows, CooWeights::none); }
void BM_coo_reference(benchmark::State& s) { run(s, CooOrder::reference, CooWeights::none); }
void BM_coo_reference_weighted(benchmark::State& s) { run(s, CooOrder::reference, CooWeights::numeric); }
void BM_coo_storage_typed(benchmark::State& s) { run(s, CooOrder::storage, CooWeights::typed); }
BENCHMARK(BM_coo_rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_coo_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_coo_reference_weighted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_coo_storage_typed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
