// Micro-benchmarks of the recorded insertion path: one decision record per
// call, appended to the policy's bounded ledger.
//
// Cases: Graph::add_edge_with_attrs by name on new edges (int-like names and
// longer text names), add_node_with_attrs on new nodes, the decision step
// alone (StoreFrame::record_decision with the add_edge evidence, from a vector
// and from a local array), and the
// recorded add_edge of DiGraph and MultiGraph. Figures are ns per call.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"
#include "classes/multigraph.hpp"

namespace {

using vko_classes::digraph::DiGraph;
using vko_classes::Graph;
using vko_classes::MultiGraph;
using vko_classes::StoreFrame;
using vko_runtime::CompatibilityMode;
using vko_runtime::EvidenceTerm;

constexpr std::size_t kNodes = 20'000;
constexpr std::size_t kEdges = 100'000;

struct Names {
  std::vector<std::string> names;
  std::vector<std::pair<std::string_view, std::string_view>> edges;  // distinct, no loops
};

Names make_names(bool text) {
  Names in;
  in.names.reserve(kNodes);
  for (std::size_t i = 0; i < kNodes; ++i)
    in.names.push_back(text ? "node-name-" + std::to_string(i) + "-suffix" : std::to_string(i));
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, kNodes - 1);
  std::unordered_set<std::uint64_t> seen;
  while (in.edges.size() < kEdges) {
    const std::size_t u = pick(rng), v = pick(rng);
    if (u == v) continue;
    if (!seen.insert(std::min(u, v) << 32 | std::max(u, v)).second) continue;
    in.edges.emplace_back(in.names[u], in.names[v]);
  }
  return in;
}

const Names& int_names() {
  static const Names in = make_names(false);
  return in;
}

const Names& text_names() {
  static const Names in = make_names(true);
  return in;
}

template <class Store>
auto add_one(Store& g, std::string_view l, std::string_view r) {
  if constexpr (std::is_same_v<Store, MultiGraph>)
    return g.add_edge_impl(l, r, std::nullopt, {});
  else
    return g.add_edge_with_attrs(l, r, {});
}

template <class Store>
void run_add_edges(benchmark::State& state, const Names& in) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      Store g(CompatibilityMode::strict);
      state.ResumeTiming();
      for (const auto& [l, r] : in.edges) benchmark::DoNotOptimize(add_one(g, l, r));
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(in.edges.size()));
}

void BM_RecordedAddEdgeIntNames(benchmark::State& state) {
  run_add_edges<Graph>(state, int_names());
}
BENCHMARK(BM_RecordedAddEdgeIntNames)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RecordedAddEdgeTextNames(benchmark::State& state) {
  run_add_edges<Graph>(state, text_names());
}
BENCHMARK(BM_RecordedAddEdgeTextNames)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RecordedAddEdgeDiGraph(benchmark::State& state) {
  run_add_edges<DiGraph>(state, int_names());
}
BENCHMARK(BM_RecordedAddEdgeDiGraph)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RecordedAddEdgeMultiGraph(benchmark::State& state) {
  run_add_edges<MultiGraph>(state, int_names());
}
BENCHMARK(BM_RecordedAddEdgeMultiGraph)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same edges again: every call finds the edge, records, changes nothing.
void BM_RecordedAddExistingEdge(benchmark::State& state) {
  const Names& in = int_names();
  Graph g(CompatibilityMode::strict);
  for (const auto& [l, r] : in.edges) (void)g.add_edge_with_attrs(l, r, {});
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [l, r] = in.edges[i];
    benchmark::DoNotOptimize(g.add_edge_with_attrs(l, r, {}));
    if (++i == in.edges.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordedAddExistingEdge);

void BM_RecordedAddNode(benchmark::State& state) {
  const Names& in = int_names();
  for (auto _ : state) {
    state.PauseTiming();
    {
      Graph g(CompatibilityMode::strict);
      state.ResumeTiming();
      for (const auto& name : in.names) g.add_node_with_attrs(name, {});
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(in.names.size()));
}
BENCHMARK(BM_RecordedAddNode)->Unit(benchmark::kMillisecond)->Iterations(5);

// The decision step alone, with the four evidence terms of a recorded edge
// (the ledger trims itself as it fills, as in a long insertion loop).
void BM_RecordDecision(benchmark::State& state) {
  StoreFrame frame(CompatibilityMode::strict);
  std::size_t i = 0;
  for (auto _ : state) {
    std::vector<EvidenceTerm> evidence;
    evidence.reserve(4);
    evidence.push_back(vko_classes::flag_evidence("self_loop", false, -0.5));
    evidence.push_back(vko_classes::count_evidence_term("edge_attr_count", i & 3, -2.0));
    evidence.push_back(vko_classes::flag_evidence("left_autocreated", (i & 1) != 0, -1.25));
    evidence.push_back(vko_classes::flag_evidence("right_autocreated", (i & 2) != 0, -1.25));
    benchmark::DoNotOptimize(
        frame.record_decision(vko_classes::kAddEdgeOp, false, std::move(evidence), 0.08));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordDecision);

// The same terms from a local array, as the insertion paths pass them.
void BM_RecordDecisionTerms(benchmark::State& state) {
  StoreFrame frame(CompatibilityMode::strict);
  std::size_t i = 0;
  for (auto _ : state) {
    EvidenceTerm evidence[] = {
        vko_classes::flag_evidence("self_loop", false, -0.5),
        vko_classes::count_evidence_term("edge_attr_count", i & 3, -2.0),
        vko_classes::flag_evidence("left_autocreated", (i & 1) != 0, -1.25),
        vko_classes::flag_evidence("right_autocreated", (i & 2) != 0, -1.25)};
    benchmark::DoNotOptimize(
        frame.record_decision_terms(vko_classes::kAddEdgeOp, false, std::span(evidence), 0.08));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordDecisionTerms);

}  // namespace

BENCHMARK_MAIN();
