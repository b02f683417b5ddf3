// The engine's JSON graph document written from a Graph store with 2e5 nodes
// and 1e6 edges, each weighted by a random float (the weighted workload of
// the Python bench): the text alone, no Python. The rate column reads as
// bytes of text per second.
#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include "random_edges.hpp"
#include "readwrite/engine.hpp"

namespace {

const vko_classes::Graph& weighted_graph() {
  static const vko_classes::Graph g = [] {
    vko_classes::Graph g(vko_runtime::CompatibilityMode::strict);
    std::uint64_t x = 0x2545F4914F6CDD1DULL;
    for (const auto& [u, v] : vko_bench::random_tree_plus_edges(200000, 1000000)) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      const double w = static_cast<double>(x >> 11) * 0x1.0p-53;
      (void)g.add_edge_with_attrs(u, v, vko_runtime::AttrMap{{"weight", vko_runtime::RoveVazir(w)}});
    }
    return g;
  }();
  return g;
}

void BM_json_graph_write(benchmark::State& state) {
  const auto& g = weighted_graph();
  vko_readwrite::EdgeListEngine engine(vko_runtime::CompatibilityMode::hardened);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = engine.write_json_graph_with_graph_attrs(g, {});
    bytes = std::get<std::string>(out).size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_json_graph_write)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
