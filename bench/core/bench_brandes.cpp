// One-thread Brandes kernels (every node a source, scores summed in source
// order) on compressed rows, beside a variant that stores each node's
// predecessors during the search (one flat array laid out like the reverse
// rows) and accumulates over them instead of re-scanning the reverse rows.
// The variant is here only to measure what the re-scan costs. Its weighted
// search keeps a binary heap of every push (std::push_heap, stale entries
// skipped when popped), so its check also holds the shipped heap to the same
// pop order.
//
// Graphs: VKO_BRANDES_EDGES names edge-list files, ':'-separated; each
// starts "n directed weighted" and then holds one "u v [w]" line per edge
// (node ids below n; rows follow the file order, as a store built from the
// list would). Without it, a random tree plus random edges (2,000 nodes, 10^4
// edges), undirected. Each variant checks its scores against the shipped
// kernel's, bit for bit, before it is timed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "algorithms/centrality/brandes_pass.hpp"
#include "random_edges.hpp"

namespace {

using namespace vko_algorithms;
namespace vb = vko_algorithms::brandes;

struct Rows {
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint32_t> targets;
  std::vector<double> weights;
  std::vector<std::uint8_t> integral;
};

struct Input {
  std::string name;
  std::size_t n = 0;
  bool directed = false, weighted = false;
  Rows fwd, rev;  // rev: predecessor rows (directed) or the forward rows again

  RowView fwd_view() const { return {fwd.offsets, fwd.targets}; }
  RowView rev_view() const { return {rev.offsets, rev.targets}; }
  WeightedCsrView weighted_view() const { return {fwd.offsets, fwd.targets, fwd.weights, fwd.integral}; }
};

struct Arc {
  std::uint32_t u, v;
  double w;
};

// Rows in arc order: arc (u, v) appends v to u's row.
Rows build_rows(std::size_t n, const std::vector<Arc>& arcs) {
  Rows r;
  r.offsets.assign(n + 1, 0);
  for (const Arc& a : arcs) ++r.offsets[a.u + 1];
  for (std::size_t i = 0; i < n; ++i) r.offsets[i + 1] += r.offsets[i];
  std::vector<std::uint64_t> at(r.offsets.begin(), r.offsets.end() - 1);
  r.targets.resize(arcs.size());
  r.weights.resize(arcs.size());
  for (const Arc& a : arcs) {
    r.targets[at[a.u]] = a.v;
    r.weights[at[a.u]++] = a.w;
  }
  return r;
}

Input make_input(std::string name, std::size_t n, bool directed, bool weighted, const std::vector<Arc>& edges) {
  Input in{std::move(name), n, directed, weighted, {}, {}};
  std::vector<Arc> arcs, back;
  for (const Arc& e : edges) {
    arcs.push_back(e);
    if (directed) {
      back.push_back({e.v, e.u, e.w});
    } else if (e.u != e.v) {
      arcs.push_back({e.v, e.u, e.w});
    }
  }
  in.fwd = build_rows(n, arcs);
  in.rev = directed ? build_rows(n, back) : in.fwd;
  return in;
}

std::vector<Input> load_inputs() {
  std::vector<Input> out;
  const char* env = std::getenv("VKO_BRANDES_EDGES");
  if (!env || !*env) {
    std::vector<Arc> edges;
    for (const auto& [u, v] : vko_bench::random_tree_plus_edges(2000, 10000)) {
      edges.push_back({static_cast<std::uint32_t>(std::stoul(u)), static_cast<std::uint32_t>(std::stoul(v)), 1.0});
    }
    out.push_back(make_input("random_2000_1e4", 2000, false, false, edges));
    return out;
  }
  std::stringstream paths(env);
  std::string path;
  while (std::getline(paths, path, ':')) {
    std::ifstream f(path);
    std::size_t n = 0;
    int directed = 0, weighted = 0;
    if (!(f >> n >> directed >> weighted)) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      std::exit(2);
    }
    std::vector<Arc> edges;
    Arc a{0, 0, 1.0};
    while (f >> a.u >> a.v) {
      if (weighted) f >> a.w;
      edges.push_back(a);
    }
    const auto slash = path.find_last_of('/');
    out.push_back(make_input(path.substr(slash == std::string::npos ? 0 : slash + 1), n, directed != 0,
                             weighted != 0, edges));
  }
  return out;
}

// ---- the shipped kernels, every node a source ----

std::vector<double> shipped_hops(const Input& in) {
  std::vector<double> out(in.n, 0.0);
  vb::BrandesScratch sc(in.n);
  for (std::uint32_t s = 0; s < in.n; ++s) vb::brandes_source_delta(sc, in.fwd_view(), in.rev_view(), s, false, out);
  return out;
}

std::vector<double> shipped_weighted(const Input& in) {
  std::vector<double> out(in.n, 0.0);
  vb::WeightedScratch sc(in.n);
  const WeightedCsrView rows = in.weighted_view();
  for (std::uint32_t s = 0; s < in.n; ++s) vb::weighted_brandes_source_delta(sc, rows, s, false, out);
  return out;
}

// ---- the predecessor-list variants ----

// Node w's predecessors sit at pred[rev_offsets[w] ...], count[w] of them:
// a node has at most as many predecessors as reverse-row entries.
struct PredScratch {
  std::vector<double> sigma, delta;
  std::vector<std::int64_t> dist;
  std::vector<std::uint32_t> count, pred, queue;

  PredScratch(std::size_t n, std::size_t entries)
      : sigma(n, 0.0), delta(n, 0.0), dist(n, -1), count(n, 0), pred(entries) {
    queue.reserve(n);
  }
  void reset() {
    for (const std::uint32_t v : queue) {
      sigma[v] = 0.0;
      delta[v] = 0.0;
      dist[v] = -1;
      count[v] = 0;
    }
    queue.clear();
  }
};

// The same float operations per node as the shipped pass: delta[v] receives
// its successors' terms in reverse queue order either way.
std::vector<double> pred_list_hops(const Input& in) {
  std::vector<double> out(in.n, 0.0);
  PredScratch sc(in.n, in.rev.targets.size());
  const std::uint64_t* fo = in.fwd.offsets.data();
  const std::uint32_t* ft = in.fwd.targets.data();
  const std::uint64_t* ro = in.rev.offsets.data();
  for (std::uint32_t s = 0; s < in.n; ++s) {
    sc.reset();
    double* sigma = sc.sigma.data();
    double* delta = sc.delta.data();
    std::int64_t* dist = sc.dist.data();
    std::uint32_t* count = sc.count.data();
    std::uint32_t* pred = sc.pred.data();
    auto& queue = sc.queue;
    sigma[s] = 1.0;
    dist[s] = 0;
    queue.push_back(s);
    for (std::size_t i = 0; i < queue.size(); ++i) {
      const std::uint32_t v = queue[i];
      const std::int64_t d = dist[v] + 1;
      const double sv = sigma[v];
      for (std::uint64_t k = fo[v]; k < fo[v + 1]; ++k) {
        const std::uint32_t w = ft[k];
        if (dist[w] < 0) {
          dist[w] = d;
          queue.push_back(w);
        } else if (dist[w] != d) {
          continue;
        }
        sigma[w] = sigma[w] + sv;
        pred[ro[w] + count[w]++] = v;
      }
    }
    for (std::size_t k = queue.size(); k-- > 0;) {
      const std::uint32_t w = queue[k];
      const double sw = sigma[w], dw = delta[w];
      const std::uint32_t* p = pred + ro[w];
      for (std::uint32_t j = 0, c = count[w]; j < c; ++j) delta[p[j]] = (sigma[p[j]] / sw) * (dw + 1.0) + delta[p[j]];
      if (w != s) out[w] += dw;
    }
  }
  return out;
}

// The shipped weighted search with the predecessor lists in one flat array
// (a shorter path empties a node's list) and the same heap.
struct HeapEntry {
  double distance;
  std::uint64_t counter;
  std::uint32_t pred, node;
};
struct RanksBelow {
  bool operator()(const HeapEntry& a, const HeapEntry& b) const noexcept {
    if (b.distance < a.distance) return true;
    if (a.distance < b.distance) return false;
    return b.counter < a.counter;
  }
};

std::vector<double> pred_list_weighted(const Input& in) {
  const std::size_t n = in.n;
  std::vector<double> out(n, 0.0), sigma(n, 0.0), delta(n, 0.0), dist(n, std::numeric_limits<double>::infinity());
  std::vector<std::uint8_t> settled(n, 0);
  std::vector<std::uint32_t> count(n, 0), pred(in.rev.targets.size()), stack;
  std::vector<HeapEntry> heap;
  stack.reserve(n);
  const std::uint64_t* fo = in.fwd.offsets.data();
  const std::uint32_t* ft = in.fwd.targets.data();
  const double* fw = in.fwd.weights.data();
  const std::uint64_t* ro = in.rev.offsets.data();
  for (std::uint32_t s = 0; s < n; ++s) {
    for (const std::uint32_t v : stack) {
      sigma[v] = 0.0;
      delta[v] = 0.0;
      dist[v] = std::numeric_limits<double>::infinity();
      settled[v] = 0;
      count[v] = 0;
    }
    stack.clear();
    heap.clear();
    sigma[s] = 1.0;
    dist[s] = 0.0;
    heap.push_back({0.0, 0, s, s});
    std::uint64_t next = 1;
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), RanksBelow{});
      const HeapEntry top = heap.back();
      heap.pop_back();
      const std::uint32_t v = top.node;
      if (settled[v]) continue;
      sigma[v] = sigma[top.pred] + sigma[v];
      stack.push_back(v);
      settled[v] = 1;
      const double sv = sigma[v], d = top.distance;
      for (std::uint64_t k = fo[v]; k < fo[v + 1]; ++k) {
        const std::uint32_t x = ft[k];
        const double t = fw[k] + d;
        if (!settled[x] && dist[x] > t) {
          dist[x] = t;
          heap.push_back({t, next++, v, x});
          std::push_heap(heap.begin(), heap.end(), RanksBelow{});
          sigma[x] = 0.0;
          pred[ro[x]] = v;
          count[x] = 1;
        } else if (dist[x] == t) {
          sigma[x] = sigma[x] + sv;
          pred[ro[x] + count[x]++] = v;
        }
      }
    }
    for (std::size_t k = stack.size(); k-- > 0;) {
      const std::uint32_t w = stack[k];
      if (count[w]) {
        const double coeff = (delta[w] + 1.0) / sigma[w];
        const std::uint32_t* p = pred.data() + ro[w];
        for (std::uint32_t j = 0; j < count[w]; ++j) delta[p[j]] = sigma[p[j]] * coeff + delta[p[j]];
      }
      if (w != s) out[w] += delta[w];
    }
  }
  return out;
}

using Kernel = std::vector<double> (*)(const Input&);

void run(benchmark::State& state, const Input* in, Kernel kernel) {
  for (auto _ : state) benchmark::DoNotOptimize(kernel(*in));
}

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<Input> inputs = load_inputs();
  for (const Input& in : inputs) {
    const Kernel shipped = in.weighted ? shipped_weighted : shipped_hops;
    const Kernel variant = in.weighted ? pred_list_weighted : pred_list_hops;
    if (std::memcmp(shipped(in).data(), variant(in).data(), in.n * sizeof(double)) != 0) {
      std::fprintf(stderr, "%s: the predecessor-list scores differ from the shipped ones\n", in.name.c_str());
      return 1;
    }
    benchmark::RegisterBenchmark(("shipped/" + in.name).c_str(), run, &in, shipped)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("pred_lists/" + in.name).c_str(), run, &in, variant)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
