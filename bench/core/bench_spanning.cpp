// Micro-benchmarks of the spanning-tree kernels on one seeded random graph of
// 10^6 weighted edges over 200 000 nodes (a random tree plus random edges,
// weights uniform in [0, 1)), the "weighted" workload of bench/run.py.
//
// Each case runs three trials and reports mean, median and spread: the
// kernels as the Python calls run them with the lock released (Kruskal's
// readings, NaN scan and forest for minimum_spanning_edges; Prim's walk with
// the start order 0..n-1 for prim_spanning_edges), nothing converted to
// Python objects. The peers are networkit's KruskalMSF and PrimMSF, timed by
// bench/run.py on the same graph.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/spanning/spanning.hpp"
#include "kernel_cases.hpp"

namespace {

using vko_classes::IndexEdgeAttrs;
using vko_runtime::CompatibilityMode;
namespace va = vko_algorithms;
using vko_bench::BM_Kernel;

constexpr std::size_t kNodes = 200'000;
constexpr std::size_t kEdges = 1'000'000;

const vko_classes::Graph& graph() {
  static const vko_classes::Graph g = [] {
    std::vector<std::string> names;
    names.reserve(kNodes);
    for (std::size_t i = 0; i < kNodes; ++i) names.push_back(std::to_string(i));
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    auto next = [&x] {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      return x >> 11;
    };
    std::vector<IndexEdgeAttrs> edges;
    edges.reserve(kEdges);
    auto weighted = [&](std::size_t s, std::size_t t) {
      vko_runtime::AttrMap attrs;
      attrs.insert_or_assign(std::string("weight"), vko_runtime::RoveVazir(static_cast<double>(next()) * 0x1.0p-53));
      edges.push_back({s, t, std::move(attrs)});
    };
    for (std::size_t i = 1; i < kNodes; ++i) weighted(next() % i, i);
    while (edges.size() < kEdges) weighted(next() % kNodes, next() % kNodes);
    vko_classes::Graph out(CompatibilityMode::strict);
    out.extend_fresh_index_edges_with_attrs_unrecorded(names, std::move(edges));
    return out;
  }();
  return g;
}

// Built once before the first trial.
const bool kBuilt = (graph(), true);

// minimum_spanning_edges(G): readings, NaN scan, forest by index.
va::SpanningTreeResult kruskal_edges() {
  const va::KruskalInput input{"weight", nullptr, false, false};
  const va::LowerEdges edges = va::lower_edges(graph(), "weight", nullptr);
  if (va::first_nan_edge(edges)) return {};
  return va::kruskal_spanning_tree(graph(), edges, input, false);
}

std::vector<std::size_t> node_order() {
  std::vector<std::size_t> order(kNodes);
  std::iota(order.begin(), order.end(), std::size_t{0});
  return order;
}

VKO_KERNEL_CASE(kEdges, kruskal_edges, kruskal_edges());
VKO_KERNEL_CASE(kEdges, kruskal_tree_named, va::minimum_spanning_tree(graph(), "weight"));
VKO_KERNEL_CASE(kEdges, prim_edges, va::prim_spanning_edges_indexed(graph(), "weight", true, node_order(), false));

}  // namespace

BENCHMARK_MAIN();
