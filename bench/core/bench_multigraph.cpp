// Micro-benchmarks of the MultiGraph store: bulk keyed insertion, recorded
// single insertion, lookups, reference-order iteration, integer adjacency and
// removal. Memory is measured as the heap growth (mallinfo2) of building the
// store, reported per keyed edge.
#include <malloc.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "classes/multigraph.hpp"

namespace {

using vko_classes::EdgeKey;
using vko_classes::KeyedEdgeAttrs;
using vko_classes::MultiGraph;
using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;
using vko_runtime::RoveVazir;

// Exact length of input().edges, and the item count per pass of the bulk insertion rates, so the
// two must stay equal. The loops over 200'000 edges index that list without a check and need it to
// be at least that long.
constexpr std::size_t kEdges = 1'000'000;
constexpr std::size_t kNodes = 100'000;

struct Input {
  // A node's number is its position here. The batches hold string views into these strings, so the
  // list must not change once it is built.
  std::vector<std::string> names;
  // (left, right, key) by node number; about one pair in five has a second key.
  std::vector<std::tuple<std::uint32_t, std::uint32_t, EdgeKey>> edges;
};

// Built on the first call and kept until exit. The fixed seed gives each run the same edges, so
// timings can be compared between runs.
const Input& input() {
  static const Input in = [] {
    Input r;
    r.names.reserve(kNodes);
    for (std::size_t i = 0; i < kNodes; ++i) r.names.push_back("n" + std::to_string(i));
    std::mt19937_64 rng(42);
    r.edges.reserve(kEdges);
    // Nothing filters the draws, so u == v and repeated pairs can both occur.
    while (r.edges.size() < kEdges) {
      const auto u = static_cast<std::uint32_t>(rng() % kNodes);
      const auto v = static_cast<std::uint32_t>(rng() % kNodes);
      r.edges.emplace_back(u, v, 0);
      // The second key is stored with the endpoints swapped, so one pair appears in both
      // directions. The size test keeps the total exact: with 999,999 edges held, the first
      // emplace reaches 1,000,000 and a second would overshoot.
      if (rng() % 5 == 0 && r.edges.size() < kEdges) r.edges.emplace_back(v, u, 1);
    }
    return r;
  }();
  return in;
}

// Makes a new batch on each call, because an insertion consumes the one it is given. The endpoints
// are views into input().names, which outlives every batch.
std::vector<KeyedEdgeAttrs<std::string_view>> batch(bool with_weight) {
  const Input& in = input();
  std::vector<KeyedEdgeAttrs<std::string_view>> out;
  out.reserve(in.edges.size());
  std::int64_t w = 0;
  for (const auto& [u, v, k] : in.edges) {
    AttrMap attrs;
    // The increment comes before the remainder, so weights run 1, 2, ... 99, 0, 1: the 100th edge
    // gets 0.
    if (with_weight) attrs.emplace("weight", RoveVazir(++w % 100));
    out.push_back({in.names[u], in.names[v], k, std::move(attrs)});
  }
  return out;
}

// Sums ordinary heap blocks and blocks mapped on their own. Large vectors usually come from mmap,
// so uordblks alone would miss them.
std::size_t heap_in_use() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

// One unweighted graph shared by the read benchmarks, which fetch it before their timed loops so
// that its construction is not measured. It is const: a benchmark that changes edges must work on
// a clone.
const MultiGraph& built_graph() {
  static const MultiGraph g = [] {
    MultiGraph m(CompatibilityMode::strict);
    m.extend_keyed_edges_with_attrs_unrecorded(batch(false));
    return m;
  }();
  return g;
}

void BM_BulkInsertKeyedEdges(benchmark::State& state) {
  const bool weighted = state.range(0) != 0;
  // Overwritten on each pass, so the counter reports the last one. If batch() is the first to call
  // input(), that allocation falls between the two heap readings of the first pass only; keep at
  // least two passes.
  double bytes_per_edge = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Heap growth from before the batch exists to after it is consumed and
    // freed: what the store owns (names, slots, rows, buckets, attributes).
    const std::size_t before = heap_in_use();
    auto edges = batch(weighted);
    state.ResumeTiming();
    MultiGraph g(CompatibilityMode::strict);
    g.extend_keyed_edges_with_attrs_unrecorded(std::move(edges));
    state.PauseTiming();
    // Read while g is still alive and the clock is stopped. The subtraction is unsigned, so it
    // relies on the heap having grown since the first reading.
    bytes_per_edge = static_cast<double>(heap_in_use() - before) / static_cast<double>(g.edge_count());
    benchmark::DoNotOptimize(g);
    { MultiGraph drop = std::move(g); }  // teardown is not insertion
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEdges));
  // Rate plus invert gives seconds per edge: 2,000,000 edges in 0.5 s is 4,000,000 per second,
  // inverted to 2.5e-7, which the console prints as 250n.
  state.counters["ns_per_edge"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kEdges), benchmark::Counter::kIsRate |
                                                            benchmark::Counter::kInvert);
  state.counters["store_bytes_per_edge"] = bytes_per_edge;
}
BENCHMARK(BM_BulkInsertKeyedEdges)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

// The batch with endpoints given by position in the name list: `element`
// makes one batch element of (u, v, key), `insert` runs the batch.
template <class Element, class Make, class Insert>
void bulk_index_insert(benchmark::State& state, Make&& element, Insert&& insert) {
  const Input& in = input();
  // Keeps the order of in.names, since the u and v of each element are positions in this list.
  // Built once, outside the timing.
  const std::vector<std::string_view> names(in.names.begin(), in.names.end());
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Element> edges;
    edges.reserve(in.edges.size());
    for (const auto& [u, v, k] : in.edges) edges.push_back(element(u, v, k));
    state.ResumeTiming();
    MultiGraph g(CompatibilityMode::strict);
    insert(g, names, std::move(edges));
    benchmark::DoNotOptimize(g);
    state.PauseTiming();
    { MultiGraph drop = std::move(g); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEdges));
  state.counters["ns_per_edge"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kEdges), benchmark::Counter::kIsRate |
                                                            benchmark::Counter::kInvert);
}

void BM_BulkInsertIndexKeyedEdges(benchmark::State& state) {
  using vko_classes::IndexKeyedEdgeAttrs;
  bulk_index_insert<IndexKeyedEdgeAttrs>(
      state, [](std::uint32_t u, std::uint32_t v, EdgeKey k) { return IndexKeyedEdgeAttrs{u, v, k, AttrMap()}; },
      [](MultiGraph& g, const std::vector<std::string_view>& names, std::vector<IndexKeyedEdgeAttrs> edges) {
        g.extend_index_keyed_edges_with_attrs_unrecorded(names, std::move(edges));
      });
}
BENCHMARK(BM_BulkInsertIndexKeyedEdges)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same endpoints with keys chosen by the store.
void BM_BulkInsertAutoKeyEdges(benchmark::State& state) {
  using vko_classes::IndexAutoKeyEdgeAttrs;
  // The generated key is dropped here, so both index benchmarks insert the same endpoints in the
  // same order.
  bulk_index_insert<IndexAutoKeyEdgeAttrs>(
      state, [](std::uint32_t u, std::uint32_t v, EdgeKey) { return IndexAutoKeyEdgeAttrs{u, v, AttrMap()}; },
      [](MultiGraph& g, const std::vector<std::string_view>& names, std::vector<IndexAutoKeyEdgeAttrs> edges) {
        benchmark::DoNotOptimize(g.extend_index_auto_key_edges_with_attrs_unrecorded(names, std::move(edges)));
      });
}
BENCHMARK(BM_BulkInsertAutoKeyEdges)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AddEdgeRecorded(benchmark::State& state) {
  const Input& in = input();
  constexpr std::size_t kCount = 200'000;
  for (auto _ : state) {
    // There is no pause in this loop, so creating and destroying the graph count towards the time
    // per edge, unlike in the bulk benchmarks.
    MultiGraph g(CompatibilityMode::strict);
    for (std::size_t i = 0; i < kCount; ++i) {
      const auto& [u, v, k] = in.edges[i];
      // The key argument is nullopt, so the k from the input goes unused.
      benchmark::DoNotOptimize(g.add_edge_impl(in.names[u], in.names[v], std::nullopt, {}));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
  state.counters["ns_per_edge"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kCount),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddEdgeRecorded)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Lookups(benchmark::State& state) {
  const MultiGraph& g = built_graph();
  const Input& in = input();
  std::size_t i = 0;
  std::size_t hits = 0;
  for (auto _ : state) {
    const auto& [u, v, k] = in.edges[i];
    // The stride scatters the lookups instead of walking neighbours. 7919 shares no factor with
    // 1,000,000, so every edge is visited before one repeats. After 997,794 the sum is 1,005,713,
    // which wraps to 5,713; the comparison avoids a division on the other steps.
    i = i + 7919 < in.edges.size() ? i + 7919 : (i + 7919) % in.edges.size();
    // Asks with the endpoints swapped from the input order, while the next call uses the input
    // order and the key.
    hits += g.has_edge(in.names[v], in.names[u]);
    hits += g.edge_attrs(in.names[u], in.names[v], k) != nullptr;
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetLabel("has_edge + edge_attrs per item");
}
BENCHMARK(BM_Lookups);

void BM_EdgeKeys(benchmark::State& state) {
  const MultiGraph& g = built_graph();
  const Input& in = input();
  std::size_t i = 0;
  std::size_t n = 0;
  for (auto _ : state) {
    const auto& [u, v, k] = in.edges[i];
    i = (i + 7919) % in.edges.size();
    if (auto keys = g.storage().edge_keys_iter(in.names[u], in.names[v])) {
      // Summing the keys makes the loop read each one, and n is kept alive after the timing.
      for (EdgeKey key : *keys) n += key;
    }
  }
  benchmark::DoNotOptimize(n);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_EdgeKeys);

void BM_EdgesOrderedBorrowed(benchmark::State& state) {
  const MultiGraph& g = built_graph();
  for (auto _ : state) {
    auto edges = g.edges_ordered_borrowed();
    benchmark::DoNotOptimize(edges.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * g.edge_count()));
  state.counters["ns_per_edge"] = benchmark::Counter(
      static_cast<double>(state.iterations() * g.edge_count()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EdgesOrderedBorrowed)->Unit(benchmark::kMillisecond);

// The pairs in reference order, as the array exports walk them.
void BM_PairsInReferenceOrder(benchmark::State& state) {
  const MultiGraph& g = built_graph();
  for (auto _ : state) {
    auto pairs = g.pairs_in_reference_order();
    benchmark::DoNotOptimize(pairs.data());
  }
  // The rate is per edge of the graph, although the list built holds pairs.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * g.edge_count()));
}
BENCHMARK(BM_PairsInReferenceOrder)->Unit(benchmark::kMillisecond);

void BM_BuildIntAdjacency(benchmark::State& state) {
  const MultiGraph& g = built_graph();
  for (auto _ : state) {
    auto rows = g.build_int_adjacency();
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * g.edge_count()));
}
BENCHMARK(BM_BuildIntAdjacency)->Unit(benchmark::kMillisecond);

void BM_CachedIntAdjacency(benchmark::State& state) {
  const MultiGraph& g = built_graph();
  // Called once before the timing, so work done only on a first call stays out of the loop.
  g.int_adjacency();
  for (auto _ : state) benchmark::DoNotOptimize(g.int_adjacency());
}
BENCHMARK(BM_CachedIntAdjacency);

void BM_RemoveKeyedEdges(benchmark::State& state) {
  const Input& in = input();
  constexpr std::size_t kCount = 200'000;
  for (auto _ : state) {
    state.PauseTiming();
    // Removal uses up the graph, so each pass starts from its own copy, made with the clock
    // stopped.
    MultiGraph g = built_graph().clone_with_fresh_policy();
    state.ResumeTiming();
    for (std::size_t i = 0; i < kCount; ++i) {
      const auto& [u, v, k] = in.edges[i];
      // A triple repeated in the input asks again for an edge already removed; the rate counts
      // calls, not successful removals.
      benchmark::DoNotOptimize(g.remove_edge(in.names[u], in.names[v], k));
    }
    state.PauseTiming();
    { MultiGraph drop = std::move(g); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
  state.counters["ns_per_edge"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kCount),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RemoveKeyedEdges)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CloneWithFreshPolicy(benchmark::State& state) {
  const MultiGraph& g = built_graph();
  for (auto _ : state) {
    // The copy dies at the end of each pass with the clock running, so the time covers cloning and
    // teardown.
    MultiGraph c = g.clone_with_fresh_policy();
    benchmark::DoNotOptimize(c);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * g.edge_count()));
}
BENCHMARK(BM_CloneWithFreshPolicy)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Expands to main(), so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
