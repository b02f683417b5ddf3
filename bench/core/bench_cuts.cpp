// Micro-benchmarks of the cut measures on a random tree plus random edges
// (m / 5 nodes, m edges; m = 10^5 and 10^6) with S a seeded 10 % of the
// nodes, passed as resolved indices: each kernel timed on one thread and
// reported per row entry of S it scans ("per_entry"). The mask case is the
// share every scanning kernel has before its walk; the edge boundary's pairs
// are in its time, its Python list is not. The rows case reads S's rows with
// the kernels' fetching ahead and tests nothing: the floor of every scanning
// kernel on the machine as it is at the time, so a kernel's ratio to it
// holds up on a loaded machine where the times alone do not. The two
// "writes" cases read the same rows and write every entry to a list as the
// boundaries do (pairs, nodes), testing nothing: the floor the boundaries'
// own lists set. Run pinned to one core (taskset -c N) and read the min rows
// beside the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/cuts/cuts.hpp"
#include "random_edges.hpp"

namespace {

using namespace vko_algorithms;
using Edge = std::pair<std::string, std::string>;

struct Fixture {
  vko_classes::Graph g{vko_runtime::CompatibilityMode::strict};
  Bunch s;
  std::uint64_t scanned = 0;  // row entries of the nodes of S
};

const Fixture& fixture(std::size_t m) {
  static Fixture small, large;
  Fixture& f = m <= 100000 ? small : large;
  if (f.g.node_count() == 0) {
    const std::size_t n = m / 5;
    const std::vector<Edge> edges = vko_bench::random_tree_plus_edges(n, m);
    f.g.extend_edges_unrecorded(std::span<const Edge>(edges));
    // A seeded partial shuffle: the first tenth of the nodes in random order.
    std::vector<vko_classes::NodeIndex> order(f.g.node_count());
    std::iota(order.begin(), order.end(), 0u);
    std::uint64_t x = 0x2545F4914F6CDD1DULL;
    for (std::size_t i = 0; i < order.size() / 10; ++i) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      std::swap(order[i], order[i + (x >> 33) % (order.size() - i)]);
    }
    f.s.items.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(order.size() / 10));
    for (vko_classes::NodeIndex u : f.s.items) f.scanned += f.g.adjacency()[u].size();
  }
  return f;
}

template <class Kernel>
void BM_Cut(benchmark::State& state, Kernel kernel) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kernel(f));
  state.counters["per_entry"] = benchmark::Counter(static_cast<double>(f.scanned),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// Calls visit(u, row of u) for S's nodes in order, the rows read as the
// scanning kernels read them (records 32 nodes ahead, the first and last line
// of the entries 16 ahead).
template <class Visit>
void read_rows(const vko_classes::FlatRows& rows, std::span<const vko_classes::NodeIndex> nodes, Visit visit) {
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    if (k + 32 < nodes.size()) __builtin_prefetch(rows.slot_address(nodes[k + 32]));
    if (k + 16 < nodes.size()) {
      const auto ahead = rows[nodes[k + 16]];
      __builtin_prefetch(ahead.data());
      __builtin_prefetch(ahead.data() + (ahead.size() - (ahead.size() != 0)));
    }
    visit(nodes[k], rows[nodes[k]]);
  }
}

// Every entry of the rows of S's nodes added up, nothing tested.
std::uint64_t row_floor(const vko_classes::FlatRows& rows, std::span<const vko_classes::NodeIndex> nodes) {
  std::uint64_t sum = 0;
  read_rows(rows, nodes, [&](vko_classes::NodeIndex, vko_classes::RowView r) {
    for (std::uint32_t v : r) sum += v;
  });
  return sum;
}

// The same read, every entry written to a list as the boundaries write
// theirs: room for every entry taken first, each entry written once.
template <class List, class Entry>
std::size_t row_writes(const vko_classes::FlatRows& rows, std::span<const vko_classes::NodeIndex> nodes,
                       std::size_t entries, Entry entry) {
  List out;
  out.room(entries);
  std::size_t count = 0;
  read_rows(rows, nodes, [&](vko_classes::NodeIndex u, vko_classes::RowView r) {
    auto* const end = out.room(r.size()) + count;
    for (std::size_t j = 0; j < r.size(); ++j) end[j] = entry(u, r[j]);
    count += r.size();
    out.keep(count);
  });
  return out.size();
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

#define VKO_CUT_CASE(name, call) \
  BENCHMARK_CAPTURE(BM_Cut, name, [](const Fixture& f) { return call; })->Apply(Sizes)

VKO_CUT_CASE(rows, row_floor(f.g.adjacency(), f.s.items));
VKO_CUT_CASE(pair_writes, row_writes<PairList>(f.g.adjacency(), f.s.items, f.scanned, [](std::uint32_t u, std::uint32_t v) {
               return vko_classes::IndexPair{u, v};
             }));
VKO_CUT_CASE(node_writes, row_writes<NodeList>(f.g.adjacency(), f.s.items, f.scanned, [](std::uint32_t, std::uint32_t v) {
               return v;
             }));
VKO_CUT_CASE(mask, node_mask_and_indices(f.g.node_count(), f.s).indices.size());
VKO_CUT_CASE(volume, volume(f.g, f.s));
VKO_CUT_CASE(conductance, conductance(f.g, f.s));
VKO_CUT_CASE(cut_size, cut_size(f.g, f.s, nullptr, std::nullopt));
VKO_CUT_CASE(normalized_cut_size, normalized_cut_size(f.g, f.s, nullptr, std::nullopt));
VKO_CUT_CASE(edge_expansion, edge_expansion(f.g, f.s));
VKO_CUT_CASE(edge_boundary, edge_boundary(f.g, f.s, nullptr).size());
VKO_CUT_CASE(node_boundary, node_boundary(f.g, f.s, nullptr).size());

}  // namespace

BENCHMARK_MAIN();
