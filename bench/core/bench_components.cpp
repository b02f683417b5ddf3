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

#include "algorithms/rows/rows.hpp"
#include "algorithms/components/components.hpp"
#include "kernel_cases.hpp"

namespace {

using vko_classes::IndexEdgeAttrs;
using vko_runtime::CompatibilityMode;
namespace va = vko_algorithms;
using vko_bench::BM_Kernel;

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

// Peer: union-find with path halving over the raw edge list.
std::size_t union_find_components() {
  std::vector<std::uint32_t> parent(kNodes);
  std::iota(parent.begin(), parent.end(), 0u);
  auto find = [&](std::uint32_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  std::size_t components = kNodes;
  for (const auto& [s, t] : input().edges) {
    const std::uint32_t a = find(static_cast<std::uint32_t>(s));
    const std::uint32_t b = find(static_cast<std::uint32_t>(t));
    if (a != b) {
      parent[a] = b;
      --components;
    }
  }
  return components;
}

VKO_KERNEL_CASE(kEdges, union_find_peer, union_find_components());
VKO_KERNEL_CASE(kEdges, connected_components_borrowed,
                va::connected_components_borrowed_with_queue(graph()));
VKO_KERNEL_CASE(kEdges, connected_components_vec_head_queue, va::connected_components_arm(graph(), true));
VKO_KERNEL_CASE(kEdges, connected_components_ring_queue, va::connected_components_arm(graph(), false));
VKO_KERNEL_CASE(kEdges, is_connected, va::is_connected(graph()));
// The search the Python call runs: over the compressed rows, kept across calls.
const va::CompressedRows& rows() {
  static const va::CompressedRows r = va::compress_rows(graph());
  return r;
}
VKO_KERNEL_CASE(kEdges, connected_component_runs, va::connected_component_runs(graph(), rows().view()));
// The integer rows come from the store's cache (built before the first call).
VKO_KERNEL_CASE(kEdges, multigraph_connected_components,
                va::multigraph_connected_components_borrowed(multigraph().nodes_ordered(),
                                                             *multigraph().int_adjacency()));
VKO_KERNEL_CASE(kEdges, strongly_connected_sorted, va::strongly_connected_components(digraph()));
VKO_KERNEL_CASE(kEdges, number_strongly_connected, va::number_strongly_connected_components(digraph()));
VKO_KERNEL_CASE(kEdges, kosaraju, va::kosaraju_strongly_connected_components(digraph()));
VKO_KERNEL_CASE(kEdges, strongly_connected_pz_ordered,
                va::strongly_connected_components_pz_ordered(digraph()));
VKO_KERNEL_CASE(kEdges, articulation_points, va::articulation_points(graph()));
VKO_KERNEL_CASE(kEdges, bridges, va::bridges(graph()));
VKO_KERNEL_CASE(kEdges, biconnected_component_edges_dfs,
                va::biconnected_component_edges_dfs(graph().adjacency()));

}  // namespace

int main(int argc, char** argv) {
  // Build every input before anything is timed.
  (void)graph();
  (void)digraph();
  (void)multigraph().int_adjacency();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
