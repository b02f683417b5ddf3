// Micro-benchmarks of what copy() does with the store of each graph class:
// the plain clone (the floor of any copy of the stored layout) beside the
// clone that copy() takes (rows in copy-walk order).
//
// Input: the shape of the side-by-side runner's 1e5 case, 2*10^4 nodes named
// by decimal texts (as int nodes are), a random tree plus random edges up to
// 10^5 pairs; the multigraph stores add the first quarter of the pairs again
// as parallel edges. Teardown of the copy is not timed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "classes/digraph/digraph.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/graph.hpp"
#include "classes/multigraph.hpp"

namespace {

using vko_runtime::CompatibilityMode;

constexpr std::size_t kNodes = 20000;
constexpr std::size_t kPairs = 100000;

struct Lcg {
  std::uint64_t s = 0x2545f4914f6cdd1dULL;
  std::uint64_t next(std::uint64_t below) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return (s >> 33) % below;
  }
};

struct Input {
  std::vector<std::string> names;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // unordered, no self-loops
};

const Input& input() {
  static const Input in = [] {
    Input out;
    for (std::size_t i = 0; i < kNodes; ++i) out.names.push_back(std::to_string(i));
    Lcg rng;
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    auto add = [&](std::uint32_t a, std::uint32_t b) {
      if (a == b || !seen.insert({a < b ? a : b, a < b ? b : a}).second) return;
      out.pairs.emplace_back(a, b);
    };
    for (std::uint32_t i = 1; i < kNodes; ++i) add(i, static_cast<std::uint32_t>(rng.next(i)));
    while (out.pairs.size() < kPairs)
      add(static_cast<std::uint32_t>(rng.next(kNodes)), static_cast<std::uint32_t>(rng.next(kNodes)));
    return out;
  }();
  return in;
}

const vko_classes::Graph& graph_store() {
  static const vko_classes::Graph g = [] {
    vko_classes::Graph out(CompatibilityMode::strict);
    for (const auto& [a, b] : input().pairs) (void)out.add_edge_with_attrs(input().names[a], input().names[b], {});
    return out;
  }();
  return g;
}

const vko_classes::digraph::DiGraph& digraph_store() {
  static const vko_classes::digraph::DiGraph g = [] {
    vko_classes::digraph::DiGraph out(CompatibilityMode::strict);
    for (const auto& [a, b] : input().pairs) (void)out.add_edge_with_attrs(input().names[a], input().names[b], {});
    return out;
  }();
  return g;
}

// The pairs, then their first quarter again (parallel edges, key 1).
template <class Item, class Make>
std::vector<Item> multi_items(Make make) {
  const Input& in = input();
  std::vector<Item> items;
  for (const auto& [a, b] : in.pairs) items.push_back(make(in.names[a], in.names[b], 0));
  for (std::size_t i = 0; i < in.pairs.size() / 4; ++i)
    items.push_back(make(in.names[in.pairs[i].first], in.names[in.pairs[i].second], 1));
  return items;
}

const vko_classes::MultiGraph& multigraph_store() {
  static const vko_classes::MultiGraph g = [] {
    using Item = vko_classes::KeyedEdgeAttrs<std::string>;
    vko_classes::MultiGraph out(CompatibilityMode::strict);
    out.extend_keyed_edges_with_attrs_unrecorded(multi_items<Item>(
        [](const std::string& u, const std::string& v, std::uint64_t k) { return Item{u, v, k, {}}; }));
    return out;
  }();
  return g;
}

const vko_classes::digraph::MultiDiGraph& multidigraph_store() {
  static const vko_classes::digraph::MultiDiGraph g = [] {
    using Item = vko_classes::digraph::KeyedEdgeItem;
    vko_classes::digraph::MultiDiGraph out(CompatibilityMode::strict);
    out.extend_keyed_edges_with_attrs_unrecorded(multi_items<Item>(
        [](const std::string& u, const std::string& v, std::uint64_t k) { return Item{u, v, k, {}}; }));
    return out;
  }();
  return g;
}

// Times `make` (a copy of `g`); the copy is dropped untimed.
template <class Store, class Make>
void time_copies(benchmark::State& state, const Store& g, Make make) {
  for (auto _ : state) {
    Store c = make(g);
    benchmark::DoNotOptimize(c.edge_count());
    state.PauseTiming();
    { Store drop = std::move(c); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(g.edge_count()));
}

void BM_GraphClone(benchmark::State& state) {
  time_copies(state, graph_store(), [](const auto& g) { return g.clone_with_fresh_policy(); });
}
void BM_GraphCopyWalk(benchmark::State& state) {
  time_copies(state, graph_store(), [](const auto& g) {
    auto c = g.clone_with_fresh_policy();
    c.reorder_rows_for_pz_copy_walk();
    return c;
  });
}
void BM_DiGraphClone(benchmark::State& state) {
  time_copies(state, digraph_store(), [](const auto& g) { return g.clone_with_fresh_policy(); });
}
void BM_DiGraphCopyWalk(benchmark::State& state) {
  time_copies(state, digraph_store(), [](const auto& g) { return g.clone_for_copy_walk(); });
}
void BM_MultiGraphClone(benchmark::State& state) {
  time_copies(state, multigraph_store(), [](const auto& g) { return g.clone_with_fresh_policy(); });
}
void BM_MultiGraphCopyWalk(benchmark::State& state) {
  time_copies(state, multigraph_store(), [](const auto& g) { return g.clone_for_copy_walk(); });
}
void BM_MultiDiGraphClone(benchmark::State& state) {
  time_copies(state, multidigraph_store(), [](const auto& g) { return g.clone_with_fresh_policy(); });
}
void BM_MultiDiGraphCopyWalk(benchmark::State& state) {
  time_copies(state, multidigraph_store(), [](const auto& g) { return g.clone_for_copy_walk(); });
}
void BM_MultiDiGraphCloneReorder(benchmark::State& state) {
  time_copies(state, multidigraph_store(), [](const auto& g) {
    auto c = g.clone_with_fresh_policy();
    c.reorder_pred_rows_for_pz_copy_walk();
    return c;
  });
}

BENCHMARK(BM_GraphClone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphCopyWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiGraphClone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiGraphCopyWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiGraphClone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiGraphCopyWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiDiGraphClone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiDiGraphCopyWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiDiGraphCloneReorder)->Unit(benchmark::kMillisecond);

}  // namespace


namespace {
void BM_MultiDiGraphPredLookups(benchmark::State& state) {
  const auto& g = multidigraph_store();
  for (auto _ : state) {
    std::size_t total = 0;
    for (const auto& row : g.pred())
      for (const auto& e : row.second) total += g.node_index(e.first).value_or(0);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_MultiDiGraphPredLookups)->Unit(benchmark::kMillisecond);
void BM_MultiDiGraphCloneReorderCsr(benchmark::State& state) {
  const auto& g = multidigraph_store();
  (void)g.csr();
  time_copies(state, g, [](const auto& g) {
    auto c = g.clone_with_fresh_policy();
    c.reorder_pred_rows_for_pz_copy_walk(g.cached_csr().get());
    return c;
  });
}
BENCHMARK(BM_MultiDiGraphCloneReorderCsr)->Unit(benchmark::kMillisecond);
}  // namespace

// Times `part()` (one part of a store copied alone); the copy is dropped
// untimed.
template <class Part>
void time_part(benchmark::State& state, Part part) {
  for (auto _ : state) {
    {
      auto c = part();
      benchmark::DoNotOptimize(c.size());
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}

namespace {
// The first copy of a store at its revision (nothing kept from an earlier
// copy), on the shape of the side-by-side runner's "multidigraph" kind: m
// arcs among m/5 nodes in random order and direction (a random tree plus
// random pairs), then a tenth of them again as parallel arcs; nodes enter in
// the order the arcs first name them, so predecessor rows are out of walk
// order. Arguments: m, and 1 with the store's compressed rows cached (the
// copy takes them to place the sources). Timed: the copy and the first read
// of its predecessor rows, which puts them in walk order. The revision moves
// on, untimed, before each copy.
vko_classes::digraph::MultiDiGraph shuffled_multidigraph(std::size_t m) {
  using Item = vko_classes::digraph::KeyedEdgeItem;
  const std::size_t n = m / 5;
  Lcg rng;
  std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> arcs;
  auto add = [&](std::uint32_t a, std::uint32_t b) {
    if (a == b || !seen.insert({a < b ? a : b, a < b ? b : a}).second) return;
    arcs.emplace_back(rng.next(2) ? std::pair(a, b) : std::pair(b, a));
  };
  for (std::uint32_t i = 1; i < n; ++i) add(i, static_cast<std::uint32_t>(rng.next(i)));
  while (arcs.size() < m) add(static_cast<std::uint32_t>(rng.next(n)), static_cast<std::uint32_t>(rng.next(n)));
  for (std::size_t i = arcs.size() - 1; i > 0; --i) std::swap(arcs[i], arcs[rng.next(i + 1)]);
  for (std::size_t i = 0; i < m / 10; ++i) arcs.push_back(arcs[rng.next(m)]);
  std::vector<Item> items;
  for (const auto& [a, b] : arcs) items.push_back(Item{std::to_string(a), std::to_string(b), 0, {}});
  // Parallel arcs take the next free key of their pair.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> keys;
  for (std::size_t i = 0; i < arcs.size(); ++i) items[i].key = keys[arcs[i]]++;
  vko_classes::digraph::MultiDiGraph out(CompatibilityMode::strict);
  out.extend_keyed_edges_with_attrs_unrecorded(std::move(items));
  return out;
}

// One store of each size, built once.
vko_classes::digraph::MultiDiGraph& shuffled_store(std::int64_t m) {
  static std::map<std::int64_t, vko_classes::digraph::MultiDiGraph> stores;
  if (auto at = stores.find(m); at != stores.end()) return at->second;
  return stores.try_emplace(m, shuffled_multidigraph(std::size_t(m))).first->second;
}

void BM_MultiDiGraphCopyWalkFirst(benchmark::State& state) {
  auto& g = shuffled_store(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    g.advance_revision();
    if (state.range(1)) (void)g.csr();
    state.ResumeTiming();
    auto c = g.clone_for_copy_walk();
    // The copy's predecessor rows are put in walk order on their first read.
    benchmark::DoNotOptimize(c.pred().size());
    state.PauseTiming();
    { auto drop = std::move(c); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(g.edge_count()));
  state.counters["ns_per_arc"] = benchmark::Counter(double(g.edge_count()) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The floor of an eager first copy: the predecessor rows of the same store
// copied whole, as they lie (argument: m).
void BM_MultiDiGraphCopyWalkFirstFloor(benchmark::State& state) {
  const auto& g = shuffled_store(state.range(0));
  time_part(state, [&] { return g.pred(); });
  state.counters["ns_per_arc"] = benchmark::Counter(double(g.edge_count()) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MultiDiGraphCopyWalkFirstFloor)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiDiGraphCopyWalkFirst)->ArgsProduct({{100000, 1000000}, {0, 1}})->Unit(benchmark::kMillisecond);
}  // namespace

// The parts of the directed multigraph clone: each map of the store copied
// alone (argument: 0 nodes, 1 successor rows, 2 predecessor rows, 3 pairs).
void BM_MultiDiGraphClonePart(benchmark::State& state) {
  const auto& g = multidigraph_store();
  switch (state.range(0)) {
    case 0: return time_part(state, [&] { return g.nodes(); });
    case 1: return time_part(state, [&] { return g.succ(); });
    case 2: return time_part(state, [&] { return g.pred(); });
    default: return time_part(state, [&] { return g.edges(); });
  }
}
BENCHMARK(BM_MultiDiGraphClonePart)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The parts of the directed clone, each copied alone (argument: 0 nodes,
// 1 successor rows, 2 predecessor rows, 3 edges), and 4 the predecessor rows
// refilled in copy-walk order (their copy untimed).
void BM_DiGraphClonePart(benchmark::State& state) {
  const auto& g = digraph_store();
  switch (state.range(0)) {
    case 0: return time_part(state, [&] { return g.node_map(); });
    case 1: return time_part(state, [&] { return g.succ_rows(); });
    case 2: return time_part(state, [&] { return g.pred_rows(); });
    case 3: return time_part(state, [&] { return g.edge_map(); });
    default: break;
  }
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto c = g.pred_rows();
      state.ResumeTiming();
      c.refill_transposed(g.succ_rows());
      benchmark::DoNotOptimize(c.size());
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DiGraphClonePart)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The floor of a directed clone: as many bytes as the store's arrays hold
// (node and edge entries, both tables' buckets, both row lists) copied into
// a fresh block with memcpy.
void BM_DiGraphCloneFloor(benchmark::State& state) {
  const auto& g = digraph_store();
  const std::size_t bytes =
      g.node_map().size() * sizeof(g.node_map().values_container()[0]) + g.node_map().slot_count() * 8 +
      g.edge_map().size() * sizeof(g.edge_map().values_container()[0]) + g.edge_map().slot_count() * 8 +
      g.succ_rows().heap_bytes() + g.pred_rows().heap_bytes();
  std::vector<char> from(bytes, 1);
  // A block written once, as a clone's arrays are (no zero fill first).
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size() const noexcept { return data != nullptr; }
  };
  time_part(state, [&] {
    Block to{std::unique_ptr<char[]>(new char[bytes])};
    std::memcpy(to.data.get(), from.data(), bytes);
    return to;
  });
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DiGraphCloneFloor)->Unit(benchmark::kMillisecond);

// The undirected multigraph's pair table alone (argument 0), its node table
// alone (1).
void BM_MultiGraphClonePart(benchmark::State& state) {
  const auto& g = multigraph_store().storage();
  if (state.range(0) == 0) return time_part(state, [&] { return g.buckets(); });
  time_part(state, [&] { return g.node_slots(); });
}
BENCHMARK(BM_MultiGraphClonePart)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
