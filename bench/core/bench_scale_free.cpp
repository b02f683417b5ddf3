// The scale-free directed multigraph at its largest size (20 000 nodes, about
// 43 700 steps, seed 1) and what its store pins: the whole core call (the
// model and the fresh fill), the fill alone on the same arcs (the node map,
// the arc counts and the pair grouping with its table: what the result
// pins; the call less the fill is the model), the fill with the rows and the
// pair map filed (what the first full read adds), and the least those maps
// ask of the allocator: two blocks (entries and slots) per non-empty
// successor row, per non-empty predecessor row and per pair key map, each
// written once. No filing of that layout takes less time per step than the
// allocation case. Results are dropped outside the timing. Counter per_step:
// time per step (arc).
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>

#include "classes/digraph/multidigraph.hpp"
#include "generators/random_models.hpp"

namespace {

using vko_classes::digraph::MultiDiGraph;
using vko_runtime::CompatibilityMode;

constexpr std::uint64_t kNodes = 20'000;
constexpr std::uint64_t kSeed = 1;

MultiDiGraph generated() {
  vko_generators::GraphGenerator gen(CompatibilityMode::strict);
  auto result = vko_generators::scale_free_graph(gen, kNodes, vko_generators::ScaleFreeParams{}, kSeed, std::nullopt);
  return std::move(std::get<vko_generators::MultiDiGraphReport>(result).graph);
}

struct Input {
  std::size_t nodes = 0;
  // The call's arcs by pair in pair order, a pair's parallel arcs together:
  // the fill makes the same pairs, rows and key counts as from step order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> arcs;
  std::size_t pairs = 0;
  std::size_t succ_rows = 0;  // non-empty
  std::size_t pred_rows = 0;
};

const Input& input() {
  static const Input in = [] {
    const MultiDiGraph g = generated();
    Input r;
    r.nodes = g.node_count();
    for (const auto& [pair, keys] : g.edges()) {
      const auto s = static_cast<std::uint32_t>(std::stoul(pair.source));
      const auto t = static_cast<std::uint32_t>(std::stoul(pair.target));
      r.arcs.insert(r.arcs.end(), keys.size(), {s, t});
    }
    r.pairs = g.pair_count();
    for (const auto& row : g.succ()) r.succ_rows += !row.second.empty();
    for (const auto& row : g.pred()) r.pred_rows += !row.second.empty();
    return r;
  }();
  return in;
}

void per_step(benchmark::State& state) {
  state.counters["per_step"] =
      benchmark::Counter(static_cast<double>(input().arcs.size()),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ScaleFreeCall(benchmark::State& state) {
  for (auto _ : state) {
    MultiDiGraph g = generated();
    benchmark::DoNotOptimize(g.edge_count());
    state.PauseTiming();
    { auto drop = std::move(g); }
    state.ResumeTiming();
  }
  per_step(state);
}
BENCHMARK(BM_ScaleFreeCall)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_ScaleFreeFill(benchmark::State& state) {
  const Input& in = input();
  for (auto _ : state) {
    MultiDiGraph g(CompatibilityMode::strict);
    benchmark::DoNotOptimize(g.fill_fresh_int_arcs(in.nodes, in.arcs));
    state.PauseTiming();
    { auto drop = std::move(g); }
    state.ResumeTiming();
  }
  per_step(state);
}
BENCHMARK(BM_ScaleFreeFill)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_ScaleFreeFillFiled(benchmark::State& state) {
  const Input& in = input();
  for (auto _ : state) {
    MultiDiGraph g(CompatibilityMode::strict);
    benchmark::DoNotOptimize(g.fill_fresh_int_arcs(in.nodes, in.arcs));
    benchmark::DoNotOptimize(g.succ().size() + g.pair_structure().size());
    state.PauseTiming();
    { auto drop = std::move(g); }
    state.ResumeTiming();
  }
  per_step(state);
}
BENCHMARK(BM_ScaleFreeFillFiled)->Unit(benchmark::kMillisecond)->Iterations(9);

// A row's and a single-key pair map's blocks: one entry each (a name and
// key set, or a key and attribute map) and a small slot array.
void BM_ScaleFreeLayoutAllocations(benchmark::State& state) {
  const Input& in = input();
  constexpr std::size_t kRowEntry = sizeof(MultiDiGraph::NeighbourRow::value_type);
  constexpr std::size_t kPairEntry = sizeof(MultiDiGraph::PairKeyMap::value_type);
  constexpr std::size_t kSlots = 16;
  std::vector<void*> blocks;
  blocks.reserve(2 * (in.succ_rows + in.pred_rows + in.pairs));
  auto take = [&](std::size_t size) {
    auto* block = static_cast<char*>(std::malloc(size));
    if (block == nullptr) std::abort();
    block[0] = 1;
    blocks.push_back(block);
  };
  for (auto _ : state) {
    for (std::size_t k = 0; k < in.succ_rows + in.pred_rows; ++k) {
      take(kRowEntry);
      take(kSlots);
    }
    for (std::size_t k = 0; k < in.pairs; ++k) {
      take(kPairEntry);
      take(kSlots);
    }
    benchmark::ClobberMemory();
    state.PauseTiming();
    for (void* block : blocks) std::free(block);
    blocks.clear();
    state.ResumeTiming();
  }
  per_step(state);
}
BENCHMARK(BM_ScaleFreeLayoutAllocations)->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

BENCHMARK_MAIN();
