// Micro-benchmarks of the directed multigraph store: bulk keyed insertion,
// recorded single insertion, compressed-row builds and successor walks.
//
// Inputs: 10^6 keyed edges over 10^5 nodes drawn by a fixed LCG; about one
// edge in eight repeats an earlier pair with a new key. Heap use is measured
// by counting this process's allocations (global operator new/delete).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "classes/digraph/multidigraph.hpp"

namespace {

// Signed and changed with relaxed atomics: it is a plain tally that orders no other memory, and
// readers use differences between two loads.
std::atomic<std::int64_t> g_live_bytes{0};

}  // namespace

// Counting allocator: a size header in front of every block.
void* operator new(std::size_t n) {
  // The header takes 16 bytes although the size needs fewer, because the pointer handed out must
  // keep malloc's 16-byte alignment. A request for 40 bytes allocates 56.
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  // Adds the requested size, without the header or malloc's rounding, so the tally shows what the
  // program asked for.
  g_live_bytes.fetch_add(static_cast<std::int64_t>(n), std::memory_order_relaxed);
  return static_cast<char*>(p) + 16;
}
// The block starts 16 bytes before the pointer handed out above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  // Deleting null is legal and has no header in front of it to read.
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  // The size comes from the header, so exactly what operator new added is taken off. It must be
  // read before the block is freed.
  g_live_bytes.fetch_sub(static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(base)),
                         std::memory_order_relaxed);
  std::free(base);
}
#pragma GCC diagnostic pop
// Ignores the size given by the caller and forwards, so both forms of delete keep the tally
// balanced.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using vko_classes::digraph::KeyedEdgeItem;
using vko_classes::digraph::MultiDiGraph;

constexpr std::size_t kNodes = 100000;
constexpr std::size_t kEdges = 1000000;

// A generator with a fixed start, so every run draws the same edges. It returns the top 31 bits,
// because the low bits of a generator modulo 2^64 repeat after short periods.
struct Lcg {
  std::uint64_t s = 0x9e3779b97f4a7c15ULL;
  std::uint64_t next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return s >> 33;
  }
};

const std::vector<std::string>& names() {
  static const std::vector<std::string> v = [] {
    std::vector<std::string> out;
    out.reserve(kNodes);
    for (std::size_t i = 0; i < kNodes; ++i) out.push_back("node" + std::to_string(i));
    return out;
  }();
  return v;
}

struct EdgeSpec {
  std::uint32_t s, t;
  std::uint64_t key;
};

// Built once and shared, so the cases in this program insert the same edges in the same order.
const std::vector<EdgeSpec>& edge_specs() {
  static const std::vector<EdgeSpec> v = [] {
    std::vector<EdgeSpec> out;
    out.reserve(kEdges);
    Lcg rng;
    for (std::size_t i = 0; i < kEdges; ++i) {
      // The test on i keeps the first edge from looking for an earlier one in an empty list.
      if (i > 0 && rng.next() % 8 == 0) {
        // The copied edge may itself be a repeat; only its end points matter. Its key becomes i,
        // which is above 0 and used once, so it cannot clash with the 0 of a fresh pair or with
        // another repeat.
        EdgeSpec e = out[rng.next() % out.size()];
        e.key = i;  // a parallel edge with a fresh key
        out.push_back(e);
      } else {
        // Braced initialisation evaluates left to right, so the source always takes the first draw
        // and the target the second. Self-loops are not filtered out.
        out.push_back({static_cast<std::uint32_t>(rng.next() % kNodes),
                       static_cast<std::uint32_t>(rng.next() % kNodes), 0});
      }
    }
    return out;
  }();
  return v;
}

// Returns a new list on each call because the bulk insertion takes it over; a caller that measures
// insertion must build it off the clock.
std::vector<KeyedEdgeItem> keyed_items() {
  std::vector<KeyedEdgeItem> items;
  items.reserve(kEdges);
  for (const EdgeSpec& e : edge_specs()) {
    items.push_back({names()[e.s], names()[e.t], e.key, {}});
  }
  return items;
}

MultiDiGraph built_store() {
  MultiDiGraph g = MultiDiGraph(vko_runtime::CompatibilityMode::strict);
  g.extend_keyed_edges_with_attrs_unrecorded(keyed_items());
  return g;
}

void BM_BulkKeyedInsert(benchmark::State& state) {
  double bytes_per_edge = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<KeyedEdgeItem> items = keyed_items();
    const std::int64_t before = g_live_bytes.load();
    state.ResumeTiming();
    MultiDiGraph g = MultiDiGraph(vko_runtime::CompatibilityMode::strict);
    g.extend_keyed_edges_with_attrs_unrecorded(std::move(items));
    state.PauseTiming();
    items = {};
    bytes_per_edge = static_cast<double>(g_live_bytes.load() - before) /
                     static_cast<double>(g.edge_count());
    benchmark::DoNotOptimize(g.edge_count());
    {
      MultiDiGraph drop = std::move(g);
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEdges));
  // The rate divides the edge total by the time, and inverting gives seconds per edge. Three
  // iterations of 10^6 edges in 0.6 s give 5 * 10^6 per second, inverted 2 * 10^-7 s, or 200 ns.
  state.counters["ns_per_edge"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kEdges),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["bytes_per_edge"] = bytes_per_edge;
}
BENCHMARK(BM_BulkKeyedInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

// Ignores the keys of the edge list and passes nullopt, so choosing a key is part of the timed
// work. Creating the store and looking up the names are timed too; only destruction is not.
void BM_RecordedKeylessInsert(benchmark::State& state) {
  const auto& specs = edge_specs();
  for (auto _ : state) {
    MultiDiGraph g = MultiDiGraph(vko_runtime::CompatibilityMode::strict);
    for (const EdgeSpec& e : specs) {
      auto r = g.add_edge_impl(names()[e.s], names()[e.t], std::nullopt, {});
      benchmark::DoNotOptimize(r.ok());
    }
    state.PauseTiming();
    {
      MultiDiGraph drop = std::move(g);
    }
    state.ResumeTiming();
  }
  state.counters["ns_per_edge"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kEdges),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecordedKeylessInsert)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CsrBuild(benchmark::State& state) {
  MultiDiGraph g = built_store();
  const std::string first = names()[0];
  // Alternates the attribute value, so each replacement differs from the one before it.
  bool flip = false;
  std::size_t entries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Move the revision so the next call rebuilds.
    vko_runtime::AttrMap attrs;
    attrs.emplace("flip", vko_runtime::RoveVazir(flip));
    flip = !flip;
    // The change is made while the clock is stopped and must come before csr(), or the timed call
    // could be answered from the rows built last time.
    g.replace_node_attrs(first, std::move(attrs));
    state.ResumeTiming();
    auto csr = g.csr();
    entries = csr.value()->succ_targets.size();
    benchmark::DoNotOptimize(entries);
  }
  state.counters["ns_per_edge"] = benchmark::Counter(
      static_cast<double>(state.iterations() * g.edge_count()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["pairs"] = static_cast<double>(entries);
}
BENCHMARK(BM_CsrBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CsrCachedHit(benchmark::State& state) {
  // The rows are built once before the loop and the store is not changed afterwards, so the timed
  // calls measure the cached path alone.
  MultiDiGraph g = built_store();
  (void)g.csr();
  for (auto _ : state) {
    auto csr = g.csr();
    benchmark::DoNotOptimize(csr.value().get());
  }
}
BENCHMARK(BM_CsrCachedHit);

void BM_CsrSuccessorWalk(benchmark::State& state) {
  MultiDiGraph g = built_store();
  // Holds its own copy of the handle, so the rows are fetched once and the loop times only the
  // walk over them.
  const auto csr = g.csr().value();
  const std::size_t n = g.node_count();
  for (auto _ : state) {
    // Adding up the targets makes every entry be read; without a used result the compiler could
    // drop the loop.
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::uint32_t t : csr->successors(i)) sum += t;
    }
    benchmark::DoNotOptimize(sum);
  }
  // Divides by the number of stored targets, because that is what the walk visits, and not by the
  // store's edge count.
  state.counters["ns_per_entry"] = benchmark::Counter(
      static_cast<double>(state.iterations() * csr->succ_targets.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CsrSuccessorWalk)->Unit(benchmark::kMillisecond);

// Times producing the whole edge listing, not reading it: only the pointer to its data is passed
// on. The store is built before the loop and outlives each listing.
void BM_KeyedOutEdgeWalk(benchmark::State& state) {
  MultiDiGraph g = built_store();
  for (auto _ : state) {
    auto edges = g.edges_ordered_borrowed();
    benchmark::DoNotOptimize(edges.data());
  }
  state.counters["ns_per_edge"] = benchmark::Counter(
      static_cast<double>(state.iterations() * g.edge_count()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_KeyedOutEdgeWalk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
