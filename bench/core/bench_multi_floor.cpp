// The core stores' share of building a multigraph at the size of the Python
// side-by-side cases: 100 000 distinct node pairs over 20 000 decimal-named
// nodes, a quarter of them again as parallel edges, in shuffled order. Each
// case times the store calls alone (names and rows made beforehand), both
// for one bulk call and for one recorded add_edge per edge.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "classes/digraph/multidigraph.hpp"
#include "classes/multigraph.hpp"

namespace {

using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;

constexpr std::size_t kNodes = 20'000;
constexpr std::size_t kPairs = 100'000;

struct Input {
  // Nodes that end up in no pair get no name, so this can be shorter than kNodes.
  std::vector<std::string> names;  // by node number, numbered in order of first appearance
  std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;
  std::vector<std::uint64_t> keys;  // each row's key under the counting rule
};

// Draws distinct pairs, shuffles them, appends the first quarter again and then renumbers the
// nodes. The result is 125,000 rows, with the parallel edges at positions 100,000 and up.
const Input& input() {
  static const Input in = [] {
    std::mt19937_64 rng(100'000);
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    while (pairs.size() < kPairs) {
      const auto u = static_cast<std::uint32_t>(rng() % kNodes);
      const auto v = static_cast<std::uint32_t>(rng() % kNodes);
      // Only the lookup key is sorted; the pair keeps the direction it was drawn in. A pair and
      // its reverse therefore never both occur.
      if (u != v && seen.insert({std::min(u, v), std::max(u, v)}).second) pairs.emplace_back(u, v);
    }
    std::shuffle(pairs.begin(), pairs.end(), rng);
    Input r;
    r.rows = pairs;
    // The repeats are copied from the shuffled list with the same direction, so they are parallel
    // edges in the directed store as well.
    r.rows.insert(r.rows.end(), pairs.begin(), pairs.begin() + kPairs / 4);
    // Maps a drawn node number to its position in names, with UINT32_MAX meaning not seen yet. If
    // the first row is (512, 7), it becomes (0, 1) and names starts with "512", "7".
    std::vector<std::uint32_t> number(kNodes, UINT32_MAX);
    for (auto& [u, v] : r.rows) {
      // Pointers let both ends be rewritten in place, u before v, so numbering follows reading
      // order. The name must be taken from the old value before it is overwritten.
      for (std::uint32_t* x : {&u, &v}) {
        if (number[*x] == UINT32_MAX) {
          number[*x] = static_cast<std::uint32_t>(r.names.size());
          r.names.push_back(std::to_string(*x));
        }
        *x = number[*x];
      }
    }
    r.keys.assign(r.rows.size(), 0);
    // A pair is repeated at most once, so key 0 for the first edge and 1 for its repeat is enough.
    for (std::size_t i = kPairs; i < r.rows.size(); ++i) r.keys[i] = 1;
    return r;
  }();
  return in;
}

// The bulk call consumes names and items, so both are rebuilt while the clock is stopped. Creating
// the empty store is timed together with the insertion.
void BM_MultiDiGraphBulk(benchmark::State& state) {
  const Input& in = input();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<vko_classes::digraph::FreshIndexEdgeItem> items;
    items.reserve(in.rows.size());
    for (std::size_t i = 0; i < in.rows.size(); ++i) items.push_back({in.rows[i].first, in.rows[i].second, in.keys[i], {}});
    std::vector<std::string> names = in.names;
    state.ResumeTiming();
    vko_classes::digraph::MultiDiGraph g(CompatibilityMode::strict);
    benchmark::DoNotOptimize(g.extend_fresh_index_keyed_edges_with_attrs_unrecorded(std::move(names), std::move(items)));
    // The filled store is moved into a temporary scope and destroyed before timing resumes, which
    // leaves only an emptied object to clean up on the clock.
    state.PauseTiming();
    { auto drop = std::move(g); }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MultiDiGraphBulk)->Unit(benchmark::kMillisecond)->Iterations(5);

// Names and rows are only read here, so there is no setup to hide from the clock. Passing nullopt
// leaves the key to the store, and nodes come into being as edges name them.
void BM_MultiDiGraphAddEdgeRecorded(benchmark::State& state) {
  const Input& in = input();
  for (auto _ : state) {
    vko_classes::digraph::MultiDiGraph g(CompatibilityMode::strict);
    for (const auto& [u, v] : in.rows) {
      benchmark::DoNotOptimize(g.add_edge_impl(in.names[u], in.names[v], std::nullopt, AttrMap()));
    }
    state.PauseTiming();
    { auto drop = std::move(g); }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MultiDiGraphAddEdgeRecorded)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MultiGraphBulkAutoKey(benchmark::State& state) {
  const Input& in = input();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<vko_classes::IndexAutoKeyEdgeAttrs> items;
    items.reserve(in.rows.size());
    // The rows carry no key; u and v are positions in the names list passed with them.
    for (const auto& [u, v] : in.rows) items.push_back({u, v, AttrMap()});
    std::vector<std::pair<std::string, AttrMap>> nodes;
    for (const std::string& name : in.names) nodes.emplace_back(name, AttrMap());
    // Views into the shared input, not into nodes, whose strings are moved away before the edge
    // call uses these views.
    const std::vector<std::string_view> names(in.names.begin(), in.names.end());
    state.ResumeTiming();
    vko_classes::MultiGraph g(CompatibilityMode::strict);
    // Nodes go in first and in the same order as names, and this step counts towards the time.
    g.extend_nodes_with_attrs_unrecorded(std::move(nodes));
    benchmark::DoNotOptimize(g.extend_index_auto_key_edges_with_attrs_unrecorded(names, std::move(items)));
    state.PauseTiming();
    { auto drop = std::move(g); }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MultiGraphBulkAutoKey)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
