// Micro-benchmarks of the DAG kernels on seeded random DAGs of m edges over
// m / 5 nodes, every edge oriented from the lower to the higher node index
// (the `dag` kind of the side-by-side runner), plus path existence on a
// 1000 x 1000 grid.
//
// Each case runs three trials and reports mean, median and spread. A plain
// first-in first-out Kahn count over the compressed rows (indices only, no
// keys) is the peer of the topological sorts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/dag/dag.hpp"
#include "algorithms/traversal/traversal.hpp"

namespace {

using vko_classes::IndexEdgeAttrs;
using vko_runtime::CompatibilityMode;
namespace va = vko_algorithms;
using vko_classes::digraph::DiGraph;
using vko_classes::digraph::MultiDiGraph;

// A 64-bit LCG, seeded per input.
struct Lcg {
  std::uint64_t x;
  std::size_t below(std::size_t n) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((x >> 33) % n);
  }
};

std::vector<std::string> names(std::size_t n) {
  std::vector<std::string> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back("node-" + std::to_string(i));
  return out;
}

// m random pairs oriented lower -> higher index (equal ends drawn again).
std::vector<IndexEdgeAttrs> dag_edges(std::size_t n, std::size_t m) {
  Lcg rng{0x243F6A8885A308D3ULL ^ m};
  std::vector<IndexEdgeAttrs> out;
  out.reserve(m);
  while (out.size() < m) {
    std::size_t a = rng.below(n);
    std::size_t b = rng.below(n);
    if (a == b) continue;
    if (a > b) std::swap(a, b);
    out.push_back({a, b, {}});
  }
  return out;
}

const DiGraph& dag(std::size_t m) {
  static std::vector<std::pair<std::size_t, std::unique_ptr<DiGraph>>> built;
  for (const auto& [size, g] : built) {
    if (size == m) return *g;
  }
  auto g = std::make_unique<DiGraph>(CompatibilityMode::strict);
  g->extend_fresh_index_edges_with_attrs_unrecorded(names(m / 5), dag_edges(m / 5, m));
  built.emplace_back(m, std::move(g));
  return *built.back().second;
}

const MultiDiGraph& multidag(std::size_t m) {
  static std::vector<std::pair<std::size_t, std::unique_ptr<MultiDiGraph>>> built;
  for (const auto& [size, g] : built) {
    if (size == m) return *g;
  }
  const auto keys = names(m / 5);
  std::vector<vko_classes::digraph::FreshIndexEdgeItem> edges;
  for (const auto& e : dag_edges(m / 5, m)) edges.push_back({e.left, e.right, 0, {}});
  auto g = std::make_unique<MultiDiGraph>(CompatibilityMode::strict);
  g->extend_fresh_index_keyed_edges_with_attrs_unrecorded(keys, std::move(edges));
  built.emplace_back(m, std::move(g));
  return *built.back().second;
}

const vko_classes::Graph& grid() {
  static const vko_classes::Graph g = [] {
    constexpr std::size_t kSide = 1000;
    std::vector<IndexEdgeAttrs> edges;
    edges.reserve(2 * kSide * kSide);
    for (std::size_t r = 0; r < kSide; ++r) {
      for (std::size_t c = 0; c < kSide; ++c) {
        const std::size_t i = r * kSide + c;
        if (c + 1 < kSide) edges.push_back({i, i + 1, {}});
        if (r + 1 < kSide) edges.push_back({i, i + kSide, {}});
      }
    }
    vko_classes::Graph out(CompatibilityMode::strict);
    out.extend_fresh_index_edges_with_attrs_unrecorded(names(kSide * kSide), std::move(edges));
    return out;
  }();
  return g;
}

// Peer: first-in first-out Kahn count over compressed rows.
std::size_t kahn_peer(const vko_classes::digraph::DiCsr& csr) {
  const std::size_t n = csr.node_count();
  std::vector<std::uint32_t> indegree(n);
  for (std::size_t i = 0; i < n; ++i) indegree[i] = static_cast<std::uint32_t>(csr.predecessors(i).size());
  std::vector<std::uint32_t> queue;
  queue.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (indegree[i] == 0) queue.push_back(static_cast<std::uint32_t>(i));
  }
  for (std::size_t head = 0; head < queue.size(); ++head) {
    for (const std::uint32_t s : csr.successors(queue[head])) {
      if (--indegree[s] == 0) queue.push_back(s);
    }
  }
  return queue.size();
}

void Trials(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
}

#define VKO_DAG_CASE(name, m, call)                                             \
  BENCHMARK_CAPTURE(BM_Dag, name##_##m, std::size_t{m}, [](std::size_t size) { \
    benchmark::DoNotOptimize(call);                                           \
  })->Apply(Trials)

// One case: a kernel call on a prebuilt input of `m` edges.
template <class Kernel>
void BM_Dag(benchmark::State& state, std::size_t m, Kernel kernel) {
  kernel(m);  // builds the input outside the timing
  for (auto _ : state) kernel(m);
  state.counters["per_edge"] = benchmark::Counter(
      static_cast<double>(m), benchmark::Counter::kIsIterationInvariantRate |
                                  benchmark::Counter::kInvert);
}

VKO_DAG_CASE(kahn_peer, 100000, kahn_peer(*dag(size).csr()));
VKO_DAG_CASE(kahn_peer, 1000000, kahn_peer(*dag(size).csr()));
VKO_DAG_CASE(topological_sort, 100000, va::topological_sort(dag(size)));
VKO_DAG_CASE(topological_sort, 1000000, va::topological_sort(dag(size)));
VKO_DAG_CASE(multidigraph_topological_sort, 1000000,
             va::multidigraph_topological_sort(multidag(size), *multidag(size).csr()));
VKO_DAG_CASE(is_directed_acyclic_graph, 1000000, va::is_directed_acyclic_graph(dag(size)));
VKO_DAG_CASE(lexicographic_topological_sort, 1000000,
             va::lexicographic_topological_sort(dag(size)));
VKO_DAG_CASE(descendants_tree, 1000000, va::bfs_edges_directed(dag(size), "node-0"));
VKO_DAG_CASE(transitive_closure, 10000, va::transitive_closure(dag(size), false));
VKO_DAG_CASE(transitive_reduction, 10000, va::transitive_reduction(dag(size)));
VKO_DAG_CASE(transitive_reduction, 100000, va::transitive_reduction(dag(size)));

// 1000 random pairs on the grid: the bidirectional search touches the ball
// around each end, not the grid.
std::size_t grid_pairs() {
  Lcg rng{0x13198A2E03707344ULL};
  std::size_t found = 0;
  const std::size_t n = grid().node_count();
  for (int k = 0; k < 1000; ++k) {
    const auto s = grid().node_name(rng.below(n));
    const auto t = grid().node_name(rng.below(n));
    found += va::has_path(grid(), s, t).reachable;
  }
  return found;
}
VKO_DAG_CASE(has_path_grid_1000_pairs, 2000000, grid_pairs());

}  // namespace

BENCHMARK_MAIN();
