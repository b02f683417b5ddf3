// Micro-benchmarks of the undirected simple graph store: bulk insertion of
// 10^6 edges, lookups, degrees, edge iteration, copies and removal.
//
// Figures: time per operation (items_per_second -> ns/op) and, for the
// insertion cases, live heap bytes per edge measured by mallinfo2 deltas.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <random>
#include <unordered_set>
#include <string>
#include <vector>

#include "classes/graph.hpp"

namespace {

using vko_classes::Graph;
using vko_classes::IndexEdge;
using vko_runtime::CompatibilityMode;

constexpr std::size_t kNodes = 100'000;
constexpr std::size_t kEdges = 1'000'000;

struct Input {
  std::vector<std::string> names;
  std::vector<IndexEdge> index_edges;  // distinct, no self-loops
  std::vector<vko_classes::IndexPair> index_pairs;  // the same as 32-bit pairs
  // These views point into the strings of names. They survive returning the struct because moving
  // a vector keeps its buffer; copying an Input would leave the copy's views tied to the
  // original's strings.
  std::vector<std::pair<std::string_view, std::string_view>> name_edges;
};

// Built on the first call and shared read-only afterwards. The cases fetch it before their timing
// loop so that this cost stays off the clock.
const Input& input() {
  static const Input in = [] {
    Input in;
    in.names.reserve(kNodes);
    for (std::size_t i = 0; i < kNodes; ++i) in.names.push_back(std::to_string(i));
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<std::size_t> pick(0, kNodes - 1);
    in.index_edges.reserve(kEdges);
    std::unordered_set<std::uint64_t> seen;
    seen.reserve(kEdges * 2);
    while (in.index_edges.size() < kEdges) {
      const std::size_t u = pick(rng), v = pick(rng);
      if (u == v) continue;
      // Packing the smaller index high makes both directions of a pair one key, so an undirected
      // edge is drawn once. About 5 * 10^9 pairs exist for 10^6 edges, so redraws are rare.
      if (!seen.insert(std::min(u, v) << 32 | std::max(u, v)).second) continue;
      in.index_edges.emplace_back(u, v);
    }
    in.name_edges.reserve(kEdges);
    in.index_pairs.reserve(kEdges);
    for (const auto& [u, v] : in.index_edges) {
      in.name_edges.emplace_back(in.names[u], in.names[v]);
      in.index_pairs.emplace_back(static_cast<vko_classes::NodeIndex>(u), static_cast<vko_classes::NodeIndex>(v));
    }
    return in;
  }();
  return in;
}

// glibc counts large blocks obtained by mmap apart from the ordinary heap. Both must be added, or
// the big arrays of a store could be missing from the figure.
std::size_t heap_in_use() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

// Nodes go in by the order of names, so that node i is names[i]. The index-based edge calls rely
// on this match.
Graph graph_with_nodes() {
  Graph g(CompatibilityMode::strict);
  g.extend_nodes_unrecorded(input().names);
  return g;
}

Graph full_graph() {
  Graph g = graph_with_nodes();
  g.extend_existing_index_edges_unrecorded(input().index_edges);
  return g;
}

// The edges of the input added in one batch by `fill(graph)`, timed, with
// the heap the edges took per edge.
template <class Fill>
void bulk_index_batch(benchmark::State& state, Fill fill) {
  const Input& in = input();
  double bytes_per_edge = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      // The inner block ends while the timer is paused, so destroying the graph is not timed.
      const std::size_t before = heap_in_use();
      Graph g = graph_with_nodes();
      // The baseline is read after the nodes are in place, so their storage is left out of the
      // per-edge figure.
      const std::size_t with_nodes = heap_in_use();
      state.ResumeTiming();
      fill(g);
      // The clock stops before the heap is queried, keeping the measurement itself out of the
      // time.
      state.PauseTiming();
      bytes_per_edge = double(heap_in_use() - with_nodes) / double(g.edge_count());
      benchmark::DoNotOptimize(before);
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(in.index_edges.size()));
  // Each iteration overwrites the value, so the last one is reported, not an average.
  state.counters["bytes_per_edge"] = bytes_per_edge;
}

void BM_BulkIndexEdges(benchmark::State& state) {
  bulk_index_batch(state, [](Graph& g) { g.extend_existing_index_edges_unrecorded(input().index_edges); });
}
// The iteration count is fixed because the library chooses one from measured time, and that would
// not reflect the costly untimed setup of each iteration.
BENCHMARK(BM_BulkIndexEdges)->Unit(benchmark::kMillisecond)->Iterations(3);

// Inserts the same edges in the same order as the case above, but as 32-bit pairs, so the two
// results compare the input forms.
void BM_BulkIndexPairs(benchmark::State& state) {
  bulk_index_batch(state, [](Graph& g) { g.extend_existing_index_pairs_unrecorded(input().index_pairs); });
}
BENCHMARK(BM_BulkIndexPairs)->Unit(benchmark::kMillisecond)->Iterations(3);

// Written out rather than passed to bulk_index_batch because the batch is moved into the call and
// has to be rebuilt, untimed, for each iteration.
void BM_BulkIndexEdgesWeighted(benchmark::State& state) {
  const Input& in = input();
  double bytes_per_edge = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      Graph g = graph_with_nodes();
      // Read before the batch is made. A later baseline would already contain the attribute maps,
      // and they would drop out of the per-edge figure.
      const std::size_t with_nodes = heap_in_use();
      std::vector<vko_classes::IndexEdgeAttrs> batch;
      batch.reserve(in.index_edges.size());
      for (std::size_t i = 0; i < in.index_edges.size(); ++i) {
        const auto& [u, v] = in.index_edges[i];
        // Weights cycle through 0 to 96: edge 100 gets 3.
        batch.push_back({u, v, vko_runtime::AttrMap{{"weight", std::int64_t(i % 97)}}});
      }
      state.ResumeTiming();
      g.extend_existing_index_edges_with_attrs_unrecorded(std::move(batch));
      state.PauseTiming();
      // The batch is gone by now: what remains is the store, attribute maps
      // included.
      bytes_per_edge = double(heap_in_use() - with_nodes) / double(g.edge_count());
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(in.index_edges.size()));
  state.counters["bytes_per_edge"] = bytes_per_edge;
}
BENCHMARK(BM_BulkIndexEdgesWeighted)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BulkNamedEdges(benchmark::State& state) {
  const Input& in = input();
  double bytes_total_per_edge = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      // Read before the graph exists, because here the nodes are created by the edge insertion
      // itself and cannot be measured apart.
      const std::size_t before = heap_in_use();
      Graph g(CompatibilityMode::strict);
      state.ResumeTiming();
      g.extend_edges_unrecorded(in.name_edges);
      state.PauseTiming();
      // Nodes included: the whole store divided by the edge count.
      bytes_total_per_edge = double(heap_in_use() - before) / double(g.edge_count());
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(in.name_edges.size()));
  state.counters["store_bytes_per_edge"] = bytes_total_per_edge;
}
BENCHMARK(BM_BulkNamedEdges)->Unit(benchmark::kMillisecond)->Iterations(3);

// Starts from an empty graph, so the time includes creating each node when an edge first names it.
// Only the first 100,000 input edges are used, which keeps kCount within the list.
void BM_RecordedAddEdge(benchmark::State& state) {
  const Input& in = input();
  constexpr std::size_t kCount = 100'000;
  for (auto _ : state) {
    state.PauseTiming();
    {
      Graph g(CompatibilityMode::strict);
      state.ResumeTiming();
      for (std::size_t i = 0; i < kCount; ++i) {
        const auto& [l, r] = in.name_edges[i];
        benchmark::DoNotOptimize(g.add_edge_with_attrs(l, r, {}));
      }
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(kCount));
}
BENCHMARK(BM_RecordedAddEdge)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HasEdgeByName(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles on an
  // iteration count; the graph is then built only once.
  static const Graph g = full_graph();
  const Input& in = input();
  std::mt19937_64 rng(1);
  std::uniform_int_distribution<std::size_t> pick(0, kNodes - 1);
  std::size_t i = 0;
  for (auto _ : state) {
    // Alternate a present edge and a (mostly) absent pair.
    const bool hit = (i & 1) == 0;
    // 7919 shares no factor with 10^6, so the stride scatters the lookups over the edge list
    // instead of reading neighbours in order. Hits use even i, giving positions 0, 15838, 31676
    // and so on.
    const auto& e = in.name_edges[(i * 7919) % kEdges];
    // The miss branch also draws two random numbers inside the timed loop, so the reported time is
    // a blend of hits, misses and that drawing.
    const bool r = hit ? g.has_edge(e.first, e.second)
                       : g.has_edge(in.names[pick(rng)], in.names[pick(rng)]);
    benchmark::DoNotOptimize(r);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HasEdgeByName);

void BM_DegreeByIndex(benchmark::State& state) {
  static const Graph g = full_graph();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(g.degree_by_index(i));
    // The step is coprime to 100,000, so i visits every node once before it repeats, in an order
    // unlike the storage order. It also stays below kNodes, as an index must.
    i = (i + 7919) % kNodes;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DegreeByIndex);

void BM_EdgesOrderedIndices(benchmark::State& state) {
  static const Graph g = full_graph();
  for (auto _ : state) benchmark::DoNotOptimize(g.edges_ordered_indices());
  // Counted in edges, so the rate can be compared across the listing cases although each iteration
  // is a single call.
  state.SetItemsProcessed(state.iterations() * std::int64_t(g.edge_count()));
}
BENCHMARK(BM_EdgesOrderedIndices)->Unit(benchmark::kMillisecond);

void BM_EdgesOrderedBorrowed(benchmark::State& state) {
  static const Graph g = full_graph();
  for (auto _ : state) benchmark::DoNotOptimize(g.edges_ordered_borrowed());
  state.SetItemsProcessed(state.iterations() * std::int64_t(g.edge_count()));
}
BENCHMARK(BM_EdgesOrderedBorrowed)->Unit(benchmark::kMillisecond);

// Each iteration needs a full graph again, since the loop uses up the edges it removes. The
// rebuild and the final destruction fall outside the timed span.
void BM_RemoveEdge(benchmark::State& state) {
  const Input& in = input();
  constexpr std::size_t kCount = 100'000;
  for (auto _ : state) {
    state.PauseTiming();
    {
      Graph g = full_graph();
      state.ResumeTiming();
      for (std::size_t i = 0; i < kCount; ++i) {
        // The stride is coprime to kEdges, so the 100,000 positions are all different and each
        // call names an edge that is still present.
        const auto& [l, r] = in.name_edges[(i * 7919) % kEdges];
        benchmark::DoNotOptimize(g.remove_edge(l, r));
      }
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(kCount));
}
BENCHMARK(BM_RemoveEdge)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RemoveNodesFrom1000(benchmark::State& state) {
  const Input& in = input();
  std::vector<std::string_view> gone;
  // The largest product is 999 * 97 = 96,903, below kNodes, so the modulo never wraps and the 1000
  // names are distinct. The views refer to the shared input, which outlives the loop.
  for (std::size_t i = 0; i < 1000; ++i) gone.push_back(in.names[(i * 97) % kNodes]);
  for (auto _ : state) {
    state.PauseTiming();
    {
      Graph g = full_graph();
      state.ResumeTiming();
      benchmark::DoNotOptimize(g.remove_nodes_from(gone));
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  // One item is one whole batch, so the rate counts calls and not removed nodes.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RemoveNodesFrom1000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RemoveNode(benchmark::State& state) {
  const Input& in = input();
  for (auto _ : state) {
    state.PauseTiming();
    {
      Graph g = full_graph();
      state.ResumeTiming();
      // Only this one call lies between resuming and pausing, so the timer's own overhead is part
      // of a result this short.
      benchmark::DoNotOptimize(g.remove_node(in.names[kNodes / 2]));
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RemoveNode)->Unit(benchmark::kMillisecond)->Iterations(3);

// Walks the nodes in index order and times the whole pass, whereas the single-lookup case jumps
// about and pays the loop overhead per call. The sum keeps the reads from being dropped.
void BM_DegreeAllNodes(benchmark::State& state) {
  static const Graph g = full_graph();
  for (auto _ : state) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < kNodes; ++i) total += g.degree_by_index(i);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(kNodes));
}
BENCHMARK(BM_DegreeAllNodes)->Unit(benchmark::kMillisecond);

// What copy() does with the store: a clone, then (argument 1) the rows put
// in copy-walk order. Items are edges.
void BM_CloneCopyWalk(benchmark::State& state) {
  static const Graph g = full_graph();
  for (auto _ : state) {
    // The shared source graph is only read; reordering is applied to the clone, so each iteration
    // starts from the same rows.
    Graph c = g.clone_with_fresh_policy();
    if (state.range(0) != 0) c.reorder_rows_for_pz_copy_walk();
    benchmark::DoNotOptimize(c.edge_count());
    // The clone is moved into a short-lived local while the clock is stopped, so freeing its
    // storage is not timed. Only the moved-from shell is destroyed after timing resumes.
    state.PauseTiming();
    { Graph drop = std::move(c); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(g.edge_count()));
}
BENCHMARK(BM_CloneCopyWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Removing 10% of the nodes of a 10^5-edge graph one by one, as the Python
// class does (membership test, neighbour names, removal), then one read that
// needs dense indices. Items are removals.
void BM_RemoveNodesOneByOne(benchmark::State& state) {
  const Input& in = input();
  constexpr std::size_t kSmallNodes = 10'000;
  // Folds the large input onto 10,000 nodes by taking indices modulo that count, and stops at
  // 100,000 edges. Folding can bring pairs together: 12345 and 2345 both become 2345, so this
  // list, unlike the input, may hold self-loops and repeats.
  std::vector<vko_classes::IndexEdge> edges;
  for (const auto& [u, v] : in.index_edges) {
    // Pairs already inside the small range are passed over, so at least one end of each edge used
    // here has been folded.
    if (u < kSmallNodes && v < kSmallNodes) continue;
    edges.emplace_back(u % kSmallNodes, v % kSmallNodes);
    if (edges.size() == 100'000) break;
  }
  std::vector<std::string_view> gone;
  // 7919 is coprime to 10,000, so the 1,000 chosen names are distinct and each is still in the
  // graph when its turn comes.
  for (std::size_t i = 0; i < kSmallNodes / 10; ++i)
    gone.push_back(in.names[(i * 7919) % kSmallNodes]);
  for (auto _ : state) {
    state.PauseTiming();
    {
      Graph g(CompatibilityMode::strict);
      // Takes the first 10,000 names in order, which makes the folded indices valid node
      // positions.
      g.extend_nodes_unrecorded(std::span(in.names).first(kSmallNodes));
      g.extend_existing_index_edges_unrecorded(edges);
      state.ResumeTiming();
      for (std::string_view name : gone) {
        if (!g.node_index(name)) continue;
        benchmark::DoNotOptimize(g.neighbors(name));
        g.remove_node(name);
      }
      // Stays inside the timed span, so any work the removals leave for the next read is charged
      // to this case.
      benchmark::DoNotOptimize(g.adjacency().size());
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(gone.size()));
}
BENCHMARK(BM_RemoveNodesOneByOne)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
