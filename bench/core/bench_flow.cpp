// Micro-benchmarks of the maximum-flow kernels on seeded networks with an
// integer capacity 1-100 on every edge, from the first node to the last: a
// random graph (a random tree on m/5 nodes plus random edges) and a square
// lattice, undirected and directed, 10^4 to 10^6 edges. Each runs the
// capacity read, the network build and the solve: by blocking flows (what
// one call of maximum_flow_value or minimum_cut_value does without the lock
// on an integer network) and by shortest augmenting paths (maximum_flow);
// the reads alone beside them.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "algorithms/flow/flow.hpp"

namespace {

using vko_classes::Graph;
using vko_classes::IndexEdgeAttrs;
using vko_classes::digraph::DiGraph;
using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;
using vko_runtime::RoveVazir;

// Nodes and edges meet by position: an edge's two numbers index into names, so names must end up
// with one entry for each node used.
struct Network {
  std::vector<std::string> names;
  std::vector<IndexEdgeAttrs> edges;
};

// The seed is m itself, so one size gives the same network on every run and to both store types.
// The first n - 1 edges form a tree, which keeps the undirected graph connected. The fill loop
// then needs m distinct pairs to exist or it would not end: m = 10,000 gives n = 2,000 and
// 1,999,000 possible pairs.
Network random_network(std::size_t m) {
  const std::size_t n = std::max<std::size_t>(m / 5, 4);
  std::mt19937_64 rng(m);
  std::uniform_int_distribution<int> capacity(1, 100);
  std::unordered_set<std::uint64_t> seen;
  Network out;
  auto add = [&](std::size_t u, std::size_t v) {
    // The key puts the smaller index in the high 32 bits, so (3, 7) and (7, 3) collide and count
    // as one pair. Indices must stay below 2^32.
    if (u == v || !seen.insert(std::min(u, v) << 32 | std::max(u, v)).second) return;
    // The flip comes after the duplicate test, so it only picks the direction a directed store
    // will see. A directed path from first to last node is therefore not guaranteed here.
    if (rng() & 1) std::swap(u, v);
    out.edges.push_back({u, v, AttrMap{{"capacity", RoveVazir(std::int64_t{capacity(rng)})}}});
  };
  // Node i hangs from a random earlier node, so every node is reached by the time the extra edges
  // are drawn.
  for (std::size_t i = 1; i < n; ++i) add(std::uniform_int_distribution<std::size_t>(0, i - 1)(rng), i);
  std::uniform_int_distribution<std::size_t> pick(0, n - 1);
  while (out.edges.size() < m) add(pick(rng), pick(rng));
  for (std::size_t i = 0; i < n; ++i) out.names.push_back(std::to_string(i));
  return out;
}

Network grid_network(std::size_t m) {
  // Finds the largest side whose 2 * side * side fits in m. For m = 10,000 that is 70 (9,800 fits,
  // 71 would need 10,082), and the lattice then has 2 * 70 * 69 = 9,660 edges, somewhat under m.
  std::size_t side = 2;
  while ((side + 1) * (side + 1) * 2 <= m) ++side;
  std::mt19937_64 rng(m);
  std::uniform_int_distribution<int> capacity(1, 100);
  Network out;
  const std::size_t n = side * side;
  for (std::size_t i = 0; i < n; ++i) {
    // The last column has no right neighbour: with side 70, i = 69 gives 70 % 70 = 0 and is
    // skipped. The next line skips the last row likewise. All edges point right or down, so the
    // last node is reachable from the first in a directed store too.
    if ((i + 1) % side) out.edges.push_back({i, i + 1, AttrMap{{"capacity", RoveVazir(std::int64_t{capacity(rng)})}}});
    if (i + side < n) out.edges.push_back({i, i + side, AttrMap{{"capacity", RoveVazir(std::int64_t{capacity(rng)})}}});
  }
  for (std::size_t i = 0; i < n; ++i) out.names.push_back(std::to_string(i));
  return out;
}

// Keeps one built store per type, shape and size, shared by the benchmarks that ask for it.
// std::map never moves its elements on insertion, so a reference returned earlier stays valid as
// more sizes are built.
template <class Store>
const Store& store(bool grid, std::size_t m) {
  static std::map<std::pair<bool, std::size_t>, Store> built;
  auto it = built.find({grid, m});
  if (it == built.end()) {
    Network net = grid ? grid_network(m) : random_network(m);
    Store g(CompatibilityMode::strict);
    g.extend_fresh_index_edges_with_attrs_unrecorded(std::move(net.names), std::move(net.edges));
    it = built.emplace(std::pair{grid, m}, std::move(g)).first;
  }
  return it->second;
}

// Needs at least one node, since the subtraction would wrap on an empty store; the networks above
// have four or more.
std::string last_name(const Graph& g) { return std::string(g.node_name(g.node_count() - 1)); }
std::string last_name(const DiGraph& g) { return std::string(g.node_key(g.node_count() - 1)); }

template <class Store>
void BM_AugmentingPathFlowValue(benchmark::State& state) {
  const Store& g = store<Store>(state.range(0) != 0, static_cast<std::size_t>(state.range(1)));
  const std::string t = last_name(g);
  for (auto _ : state) {
    auto r = vko_algorithms::compute_max_flow_value(g, "0", t, "capacity");
    benchmark::DoNotOptimize(r);
  }
}

template <class Store>
void BM_BlockingFlowValue(benchmark::State& state) {
  const Store& g = store<Store>(state.range(0) != 0, static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    // Rows and network are made anew in each iteration, so the time covers reading and building as
    // well as solving, and no run starts from a network already solved.
    const auto rows = vko_algorithms::capacity_rows(g, "capacity");
    vko_algorithms::FlowNetwork net(vko_algorithms::store_names(g), vko_algorithms::capacity_view(rows));
    vko_algorithms::FlowCounters counters;
    // Node 0 and the last node are the same endpoints that the augmenting-path case passes by
    // name.
    benchmark::DoNotOptimize(net.run_fastest(0, g.node_count() - 1, counters));
  }
}

template <class Store>
void BM_CapacityRows(benchmark::State& state) {
  const Store& g = store<Store>(state.range(0) != 0, static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    auto rows = vko_algorithms::capacity_rows(g, "capacity");
    benchmark::DoNotOptimize(rows);
  }
}

// Crosses two shapes with three sizes, six runs per benchmark. The order in Args must match the
// reads in the cases: range(0) is the shape, range(1) the edge target.
void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"grid", "edges"});
  for (int grid : {0, 1})
    for (int m : {10'000, 100'000, 1'000'000}) b->Args({grid, m});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BlockingFlowValue<Graph>)->Apply(sizes);
BENCHMARK(BM_BlockingFlowValue<DiGraph>)->Apply(sizes);
BENCHMARK(BM_AugmentingPathFlowValue<Graph>)->Apply(sizes);
BENCHMARK(BM_AugmentingPathFlowValue<DiGraph>)->Apply(sizes);
BENCHMARK(BM_CapacityRows<Graph>)->Apply(sizes);
BENCHMARK(BM_CapacityRows<DiGraph>)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
