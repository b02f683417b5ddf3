// Where the sums that fix a result's rounding set the pace: each float
// summation timed alone, in its own order, beside the kernel around it, on
// the workloads of bench/run.py (a random tree plus random edges, n = m / 5,
// at 10^5 and 10^6 edges; range(0) is the edge count).
//
//  - modularity: the pairwise sum over every community's ordered member pairs
//    (one chain of additions, a division a term), against the whole kernel
//    (degrees, the entries inside each community, the same sum); partition:
//    node i in block i mod (n / 100); unweighted and with weights uniform in
//    [0, 1).
//  - numeric assortativity: with the normalised counts already in a dense
//    table, the column sums, the four moment sums and the numerator over the
//    f x f value pairs (f = 1000 distinct values), against the kernel from
//    the node values.
//  - triangles and local clustering carry no float sum: their kernels on 1
//    and 8 threads are in bench_clustering.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/assortativity/assortativity.hpp"
#include "algorithms/community/community.hpp"
#include "algorithms/shortest_paths/weight_rows.hpp"

namespace {

namespace va = vko_algorithms;
using vko_classes::IndexEdgeAttrs;
using vko_runtime::CompatibilityMode;
using vko_runtime::RoveVazir;

struct Workload {
  vko_classes::Graph g{CompatibilityMode::strict};
  std::unique_ptr<va::WeightedRows> rows;
  va::IndexCommunities parts;
  std::vector<RoveVazir> values;
  std::vector<const RoveVazir*> value_of;
};

// The graph of m edges (weighted: a float `weight` on each edge), its
// weighted rows, the partition and one value in 0..999 a node.
const Workload& workload(std::size_t m, bool weighted) {
  static std::map<std::pair<std::size_t, bool>, std::unique_ptr<Workload>> made;
  auto& slot = made[{m, weighted}];
  if (slot) return *slot;
  slot = std::make_unique<Workload>();
  Workload& w = *slot;
  const std::size_t n = m / 5;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i) names.push_back(std::to_string(i));
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  auto next = [&x] {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return x >> 11;
  };
  std::vector<IndexEdgeAttrs> edges;
  auto add = [&](std::size_t s, std::size_t t) {
    vko_runtime::AttrMap attrs;
    if (weighted) attrs.insert_or_assign(std::string("weight"), RoveVazir(static_cast<double>(next()) * 0x1.0p-53));
    edges.push_back({s, t, std::move(attrs)});
  };
  for (std::size_t i = 1; i < n; ++i) add(next() % i, i);
  while (edges.size() < m) {
    const std::size_t s = next() % n, t = next() % n;
    if (s != t) add(s, t);
  }
  w.g.extend_fresh_index_edges_with_attrs_unrecorded(names, std::move(edges));
  w.rows = std::make_unique<va::WeightedRows>(va::WeightedRows::undirected(w.g, "weight", va::WeightRule::dijkstra));
  const std::size_t blocks = std::max<std::size_t>(n / 100, 1);
  w.parts.resize(blocks);
  for (std::size_t i = 0; i < w.g.node_count(); ++i) w.parts[i % blocks].push_back(static_cast<std::uint32_t>(i));
  for (std::size_t i = 0; i < w.g.node_count(); ++i) w.values.emplace_back(static_cast<std::int64_t>(next() % 1000));
  for (const RoveVazir& v : w.values) w.value_of.push_back(&v);
  return w;
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
}

// The modularity sum alone: every ordered member pair of every community
// adds (A(u, v) - k[u] k[v] / total), A read from a scattered row that the
// timing leaves at zero (no adjacency is touched), k the weighted degrees.
double modularity_pairs(const Workload& w, const std::vector<double>& k, double total,
                        const std::vector<double>& row_weight) {
  double acc = 0.0;
  for (const auto& members : w.parts)
    for (const std::uint32_t u : members) {
      const double ku = k[u];
      for (const std::uint32_t v : members) acc = acc + (row_weight[v] - (ku * k[v]) / total);
    }
  return acc / total;
}

void BM_ModularitySum(benchmark::State& state, bool weighted) {
  const Workload& w = workload(static_cast<std::size_t>(state.range(0)), weighted);
  const va::WeightedCsrView view = w.rows->view();
  const std::size_t n = w.g.node_count();
  std::vector<double> k(n, 0.0);
  double total = 0.0;
  for (std::size_t u = 0; u < n; ++u) {
    for (std::uint64_t p = view.offsets[u]; p < view.offsets[u + 1]; ++p) k[u] += view.weights[p];
    total += k[u];
  }
  const std::vector<double> row_weight(n, 0.0);
  for (auto _ : state) benchmark::DoNotOptimize(modularity_pairs(w, k, total, row_weight));
}

void BM_ModularityKernel(benchmark::State& state, bool weighted) {
  const Workload& w = workload(static_cast<std::size_t>(state.range(0)), weighted);
  for (auto _ : state) benchmark::DoNotOptimize(va::modularity(w.g, w.parts, w.rows->view(), 1.0));
}

// The numeric coefficient's sums alone, from the dense table of normalised
// counts p (f x f, row-major) and the values x in their order.
double numeric_sums(const std::vector<double>& p, const std::vector<double>& x) {
  const std::size_t f = x.size();
  std::vector<double> a(f, 0.0);
  for (std::size_t i = 0; i < f; ++i)
    for (std::size_t j = 0; j < f; ++j) a[j] += p[i * f + j];
  double s1 = a[0] * x[0], s2 = (a[0] * x[0]) * x[0];
  for (std::size_t k = 1; k < f; ++k) {
    s1 += a[k] * x[k];
    s2 += (a[k] * x[k]) * x[k];
  }
  const double d = std::sqrt((s2 - s1 * s1) * (s2 - s1 * s1));
  double numerator = 0.0;
  for (std::size_t i = 0; i < f; ++i)
    for (std::size_t j = 0; j < f; ++j) numerator += (p[i * f + j] - a[i] * a[j]) * (x[j] * x[i]);
  return numerator / d;
}

void BM_NumericSums(benchmark::State& state) {
  const Workload& w = workload(static_cast<std::size_t>(state.range(0)), false);
  // Counts of value pairs over the row entries (each edge both ways).
  constexpr std::size_t f = 1000;
  std::vector<double> p(f * f, 0.0);
  const vko_classes::FlatRows& rows = w.g.adjacency();
  double total = 0.0;
  for (std::size_t u = 0; u < rows.size(); ++u)
    for (const vko_classes::NodeIndex t : rows[u]) {
      p[static_cast<std::size_t>(*w.values[u].if_int()) * f + static_cast<std::size_t>(*w.values[t].if_int())] += 1.0;
      total += 1.0;
    }
  for (double& c : p) c /= total;
  std::vector<double> x(f);
  for (std::size_t v = 0; v < f; ++v) x[v] = static_cast<double>(v);
  for (auto _ : state) benchmark::DoNotOptimize(numeric_sums(p, x));
}

void BM_NumericKernel(benchmark::State& state) {
  const Workload& w = workload(static_cast<std::size_t>(state.range(0)), false);
  for (auto _ : state) benchmark::DoNotOptimize(va::numeric_assortativity_coefficient(w.g, w.value_of));
}

BENCHMARK_CAPTURE(BM_ModularitySum, int, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ModularityKernel, int, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ModularitySum, weighted, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ModularityKernel, weighted, true)->Apply(Sizes);
BENCHMARK(BM_NumericSums)->Apply(Sizes);
BENCHMARK(BM_NumericKernel)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
