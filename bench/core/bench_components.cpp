// Micro-benchmarks of the component kernels on one seeded random graph of
// 10^6 edges over 250 000 nodes (mean degree 8: a giant component, a giant
// strong component, and many cut nodes among the low-degree rest).
//
// The same edge list fills a Graph, a DiGraph and a MultiGraph once; each
// case runs three trials and reports mean, median and spread. A plain
// union-find over the edge list is the peer of the component searches.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/components/components.hpp"

namespace {

using vko_classes::IndexEdgeAttrs;
using vko_runtime::CompatibilityMode;
namespace va = vko_algorithms;

constexpr std::size_t kNodes = 250'000;
constexpr std::size_t kEdges = 1'000'000;

struct Input {
  std::vector<std::string> names;
  std::vector<std::pair<std::size_t, std::size_t>> edges;
};

// Deterministic edge list: a 64-bit LCG picks both ends among kNodes names.
const Input& input() {
  static const Input in = [] {
    Input r;
    r.names.reserve(kNodes);
    for (std::size_t i = 0; i < kNodes; ++i) r.names.push_back("node-" + std::to_string(i));
    std::uint64_t x = 0x243F6A8885A308D3ULL;
    auto next = [&x] {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<std::size_t>((x >> 33) % kNodes);
    };
    r.edges.reserve(kEdges);
    for (std::size_t e = 0; e < kEdges; ++e) {
      const std::size_t s = next();
      r.edges.emplace_back(s, next());
    }
    return r;
  }();
  return in;
}

std::vector<IndexEdgeAttrs> index_edges() {
  std::vector<IndexEdgeAttrs> out;
  out.reserve(kEdges);
  for (const auto& [s, t] : input().edges) out.push_back({s, t, {}});
  return out;
}

const vko_classes::Graph& graph() {
  static const vko_classes::Graph g = [] {
    vko_classes::Graph out(CompatibilityMode::strict);
    out.extend_fresh_index_edges_with_attrs_unrecorded(input().names, index_edges());
    return out;
  }();
  return g;
}

const vko_classes::digraph::DiGraph& digraph() {
  static const vko_classes::digraph::DiGraph g = [] {
    vko_classes::digraph::DiGraph out(CompatibilityMode::strict);
    out.extend_fresh_index_edges_with_attrs_unrecorded(input().names, index_edges());
    return out;
  }();
  return g;
}

const vko_classes::MultiGraph& multigraph() {
  static const vko_classes::MultiGraph g = [] {
    vko_classes::MultiGraph out(CompatibilityMode::strict);
    std::vector<vko_classes::KeyedEdgeAttrs<std::string_view>> batch;
    batch.reserve(kEdges);
    for (const auto& [s, t] : input().edges) {
      batch.push_back({input().names[s], input().names[t], 0, {}});
    }
    out.extend_keyed_edges_with_attrs_unrecorded(std::move(batch));
    return out;
  }();
  return g;
}

void Trials(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
}

void set_edge_counters(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEdges));
  state.counters["per_edge"] = benchmark::Counter(
      static_cast<double>(kEdges),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Peer: union-find with path halving over the raw edge list.
void BM_UnionFindPeer(benchmark::State& state) {
  const Input& in = input();
  for (auto _ : state) {
    std::vector<std::uint32_t> parent(kNodes);
    std::iota(parent.begin(), parent.end(), 0u);
    auto find = [&](std::uint32_t x) {
      while (parent[x] != x) x = parent[x] = parent[parent[x]];
      return x;
    };
    std::size_t components = kNodes;
    for (const auto& [s, t] : in.edges) {
      const std::uint32_t a = find(static_cast<std::uint32_t>(s));
      const std::uint32_t b = find(static_cast<std::uint32_t>(t));
      if (a != b) {
        parent[a] = b;
        --components;
      }
    }
    benchmark::DoNotOptimize(components);
  }
  set_edge_counters(state);
}
BENCHMARK(BM_UnionFindPeer)->Apply(Trials);

void BM_ConnectedComponentsBorrowed(benchmark::State& state) {
  const auto& g = graph();
  for (auto _ : state) benchmark::DoNotOptimize(va::connected_components_borrowed_with_queue(g));
  set_edge_counters(state);
}
BENCHMARK(BM_ConnectedComponentsBorrowed)->Apply(Trials);

// Owned names; `arg` 1 = VecHeadQueue, 0 = ring-buffer arm.
void BM_ConnectedComponentsArm(benchmark::State& state) {
  const auto& g = graph();
  const bool vec = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(va::connected_components_arm(g, vec));
  set_edge_counters(state);
}
BENCHMARK(BM_ConnectedComponentsArm)->Arg(1)->Arg(0)->Apply(Trials);

void BM_IsConnected(benchmark::State& state) {
  const auto& g = graph();
  for (auto _ : state) benchmark::DoNotOptimize(va::is_connected(g));
  set_edge_counters(state);
}
BENCHMARK(BM_IsConnected)->Apply(Trials);

// MultiGraph: the integer rows come from the store's cache (built once).
void BM_MultiGraphComponents(benchmark::State& state) {
  const auto& g = multigraph();
  const auto names = g.nodes_ordered();
  for (auto _ : state) {
    const auto rows = g.int_adjacency();
    benchmark::DoNotOptimize(va::multigraph_connected_components_borrowed(names, *rows));
  }
  set_edge_counters(state);
}
BENCHMARK(BM_MultiGraphComponents)->Apply(Trials);

void BM_StronglyConnectedSorted(benchmark::State& state) {
  const auto& g = digraph();
  for (auto _ : state) benchmark::DoNotOptimize(va::strongly_connected_components(g));
  set_edge_counters(state);
}
BENCHMARK(BM_StronglyConnectedSorted)->Apply(Trials);

void BM_NumberStronglyConnected(benchmark::State& state) {
  const auto& g = digraph();
  for (auto _ : state) benchmark::DoNotOptimize(va::number_strongly_connected_components(g));
  set_edge_counters(state);
}
BENCHMARK(BM_NumberStronglyConnected)->Apply(Trials);

void BM_KosarajuStronglyConnected(benchmark::State& state) {
  const auto& g = digraph();
  for (auto _ : state) benchmark::DoNotOptimize(va::kosaraju_strongly_connected_components(g));
  set_edge_counters(state);
}
BENCHMARK(BM_KosarajuStronglyConnected)->Apply(Trials);

void BM_StronglyConnectedPzOrdered(benchmark::State& state) {
  const auto& g = digraph();
  for (auto _ : state) benchmark::DoNotOptimize(va::strongly_connected_components_pz_ordered(g));
  set_edge_counters(state);
}
BENCHMARK(BM_StronglyConnectedPzOrdered)->Apply(Trials);

void BM_ArticulationPoints(benchmark::State& state) {
  const auto& g = graph();
  for (auto _ : state) benchmark::DoNotOptimize(va::articulation_points(g));
  set_edge_counters(state);
}
BENCHMARK(BM_ArticulationPoints)->Apply(Trials);

void BM_Bridges(benchmark::State& state) {
  const auto& g = graph();
  for (auto _ : state) benchmark::DoNotOptimize(va::bridges(g));
  set_edge_counters(state);
}
BENCHMARK(BM_Bridges)->Apply(Trials);

void BM_BiconnectedComponentEdges(benchmark::State& state) {
  const auto& g = graph();
  for (auto _ : state) benchmark::DoNotOptimize(va::biconnected_component_edges_dfs(g.adjacency()));
  set_edge_counters(state);
}
BENCHMARK(BM_BiconnectedComponentEdges)->Apply(Trials);

}  // namespace

BENCHMARK_MAIN();
