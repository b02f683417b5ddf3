// Node betweenness drivers: all sources, sampled sources and source/target
// subsets, over hop counts or weights, for Graph and DiGraph stores. One
// body per kind serves both directions; the store supplies its rows.
#include "algorithms/centrality/betweenness.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "algorithms/centrality/brandes_pass.hpp"
#include "algorithms/centrality/source_parallel.hpp"

namespace vko_algorithms {

namespace {

using vko_classes::Graph;
using vko_classes::digraph::DiGraph;
using namespace brandes;

// Scale of the all-source drivers: k = n (endpoints) or n - 1; 1.0 when k < 2;
// else normalized 1 / (k (k - 1)), undirected 0.5, directed 1.0.
double full_scale(std::size_t n, bool normalized, bool endpoints, bool halve) {
  // For n = 0 without endpoints the subtraction wraps, which is why the next line tests n itself
  // as well as k. With n = 5, normalized and without endpoints, k is 4 and the factor is 1 / 12.
  const std::uint64_t k = endpoints ? n : n - 1;
  if (n == 0 || k < 2) return 1.0;
  if (normalized) return pair_factor(k);
  return halve ? 0.5 : 1.0;
}

double to_ms(unsigned __int128 ns) { return static_cast<double>(ns) / 1000000.0; }

// Writes one JSON object on a single line to stderr, leaving stdout alone. The cast matches %llu
// on platforms where the 64-bit type is not unsigned long long.
void print_spans(std::size_t n, std::uint64_t edges_scanned, const PhaseTimes& t) {
  std::fprintf(stderr,
               "{\"perf.profile.span_summary\":true,\"algo\":\"brandes_betweenness\",\"n\":%zu,\"edges_scanned\":%llu,"
               "\"bfs_phase_ms\":%.3f,\"accum_phase_ms\":%.3f,\"alloc_phase_ms\":%.3f}\n",
               n, static_cast<unsigned long long>(edges_scanned), to_ms(t.search), to_ms(t.accumulate),
               to_ms(t.reset));
}

// ---- all sources ----

template <class Store>
BetweennessCentralityResult hop_all(const Store& g, bool normalized, bool endpoints) {
  // Builds the hop rows once, runs a pass from every node through run_sources, then copies the
  // counters and hands the raw totals to emit together with their scale.
  BetweennessCentralityResult out;
  out.witness.algorithm = "brandes_betweenness_centrality";
  out.witness.complexity_claim = "O(|V| * |E|)";
  const std::size_t n = g.node_count();
  // The variable only has to exist; even an empty value turns profiling on.
  const bool profile = std::getenv("PERF_SPANS") != nullptr;
  // Without edges every score is zero, so the passes are skipped and the counters are filled as if
  // each search reached just its own source. Profiling bypasses this shortcut so that a graph with
  // nodes still gets its summary line.
  if (g.edge_count() == 0 && !profile) {
    emit(g, std::vector<double>(n, 0.0), 1.0, out);
    out.witness.nodes_touched = n;
    out.witness.queue_peak = n > 0 ? 1 : 0;
    return out;
  }
  if (n == 0) return out;
  const HopRows rows(g);
  const auto sources = all_sources(n);
  // Two separate thresholds: one decides whether sources run in parallel, the other whether the
  // per-source results are folded in chunks or serially.
  const RunPlan plan{n, n >= kParallelMinNodes, n >= kReduceParallelMinNodes ? Fold::chunked : Fold::serial};
  PhaseTimes times;
  // All passes would write to the one PhaseTimes object, so it is handed out only when the plan is
  // serial. A parallel run passes null and its summary line carries no measured phase times.
  PhaseTimes* timed = profile && !plan.parallel ? &times : nullptr;
  const auto totals = run_sources(
      sources, plan, [n] { return BrandesScratch(n); },
      [&](BrandesScratch& sc, std::uint32_t s, std::span<double> row) {
        return brandes_source_delta(sc, rows.fwd(), rows.rev(), s, endpoints, row, timed);
      });
  take_counters(totals, out.witness);
  if (profile) print_spans(n, totals.edges_scanned, times);
  emit(g, totals.scores, full_scale(n, normalized, endpoints, halves(g)), out);
  return out;
}

template <class Store>
BetweennessCentralityResult weighted_all(const Store& g, std::optional<std::string_view> weight, bool normalized,
                                         bool endpoints) {
  // Same course as hop_all, but over weighted rows and with run_weighted_all in place of a
  // RunPlan. No pass counters are copied into the witness here.
  BetweennessCentralityResult out;
  out.witness.algorithm = "brandes_betweenness_centrality_weighted";
  out.witness.complexity_claim = "O(|V| * (|E| + |V| log |V|))";
  const std::size_t n = g.node_count();
  if (n == 0) return out;
  const WeightedRows rows = weighted_rows(g, weight);
  const WeightedCsrView view = rows.view();
  const auto totals = run_weighted_all(n, [&](WeightedScratch& sc, std::uint32_t s, std::span<double> row) {
    return weighted_brandes_source_delta(sc, view, s, endpoints, row);
  });
  emit(g, totals.scores, full_scale(n, normalized, endpoints, halves(g)), out);
  return out;
}

// ---- sampled sources ----

template <class Store>
std::optional<BetweennessCentralityResult> hop_sampled(const Store& g, std::span<const std::string> keys,
                                                       bool normalized, bool endpoints) {
  BetweennessCentralityResult out;
  out.witness.algorithm = "brandes_betweenness_centrality_sampled";
  out.witness.complexity_claim = "O(|S| * |E|)";
  const std::size_t n = g.node_count();
  // An empty graph gives an empty result whatever the keys are; nullopt is kept for a graph with
  // nodes where no key resolves to a source.
  if (n == 0) return out;
  const auto sources = resolve(g, keys);
  const std::size_t k = sources.size();
  if (k == 0) return std::nullopt;
  const HopRows rows(g);
  // One source leaves nothing to share out, so parallel running needs at least two. The fold is
  // serial at every size, unlike in hop_all.
  const RunPlan plan{n, n >= kParallelMinNodes && k >= 2, Fold::serial};
  auto totals = run_sources(
      sources, plan, [n] { return BrandesScratch(n); },
      [&](BrandesScratch& sc, std::uint32_t s, std::span<double> row) {
        return brandes_source_delta(sc, rows.fwd(), rows.rev(), s, endpoints, row);
      });
  take_counters(totals, out.witness);
  auto& scores = totals.scores;
  const double kd = static_cast<double>(static_cast<std::int64_t>(k));
  const double k1 = static_cast<double>(static_cast<std::int64_t>(k) - 1);
  const double nd = static_cast<double>(static_cast<std::uint64_t>(n));
  // With endpoints, one factor serves all nodes. For n = 5 and k = 2 it is 1 / 8 normalized, 5 / 4
  // undirected and 5 / 2 directed. With k = n these become 1 / (n (n - 1)), 0.5 and 1, the same as
  // full_scale.
  if (endpoints) {
    if (n >= 2) {
      const double factor = normalized ? 1.0 / ((nd - 1.0) * kd) : (halves(g) ? nd / (kd + kd) : nd / kd);
      for (double& v : scores) v *= factor;
    }
  } else if (n >= 3) {
    // Without endpoints a sampled node gains nothing from its own pass, so it has k - 1 useful
    // sources where any other node has k; hence two factors. Below three nodes the scores are left
    // unscaled.
    const double N = static_cast<double>(static_cast<std::uint64_t>(n - 1));
    // With a single source, that source has no other pass to be estimated from. Its factor stays
    // NaN, and so does its score, even if the raw total is 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double source_factor = nan, other_factor = 0.0;
    if (normalized) {
      // For n = 5 and k = 2, N is 4, so a sampled node gets 1 / (1 * 3) and any other node 1 / (3
      // * 2).
      if (k >= 2) source_factor = 1.0 / (k1 * (N - 1.0));
      other_factor = 1.0 / ((N - 1.0) * kd);
    } else if (halves(g)) {
      // The same n = 5 and k = 2 give 4 / 2 = 2 for a sampled node and 4 / 4 = 1 for the rest; the
      // directed branch below gives 4 and 2.
      if (k >= 2) source_factor = N / (k1 + k1);
      other_factor = N / (kd + kd);
    } else {
      if (k >= 2) source_factor = N / k1;
      other_factor = N / kd;
    }
    std::vector<std::uint8_t> sampled(n, 0);
    for (const std::uint32_t s : sources) sampled[s] = 1;
    for (std::size_t i = 0; i < n; ++i) scores[i] *= sampled[i] ? source_factor : other_factor;
  }
  // The scores already carry their factors, so emit must not scale them again.
  emit(g, scores, 1.0, out);
  return out;
}

// ---- source and target subsets ----

// normalized: 1 / ((n - 1)(n - 2)) from n = 3 on, else nothing; otherwise
// undirected 0.5, directed nothing.
void subset_scale(std::vector<double>& totals, bool normalized, bool halve) {
  const std::size_t n = totals.size();
  double factor = 1.0;
  if (normalized) {
    if (n < 3) return;
    // Depends on the node count alone, not on how many sources or targets were given: n = 5 gives
    // 1 / (4 * 3). The undirected half is not applied on top of it.
    factor = pair_factor(n - 1);
  } else if (halve) {
    factor = 0.5;
  } else {
    return;
  }
  for (double& v : totals) v *= factor;
}

template <class Store>
BetweennessCentralityResult hop_subset(const Store& g, std::span<const std::string> source_keys,
                                       std::span<const std::string> target_keys, bool normalized) {
  // Runs the sources one after another on a single scratch, adding every pass into the same
  // totals. If no source key resolves, the loop does nothing and all scores are zero, where
  // hop_sampled would return nullopt.
  BetweennessCentralityResult out;
  out.witness.algorithm = "brandes_betweenness_centrality_subset";
  out.witness.complexity_claim = "O(|S| * |E|)";
  const std::size_t n = g.node_count();
  if (n == 0) return out;
  const HopRows rows(g);
  const auto sources = resolve(g, source_keys);
  const auto target = target_mask(g, target_keys);
  std::vector<double> totals(n, 0.0);
  BrandesScratch sc(n);
  for (const std::uint32_t s : sources) {
    // The search has to come first: the accumulation for s works from what this pass leaves in the
    // scratch, and the next source reuses that scratch. The search follows forward rows, the
    // accumulation reverse ones.
    const PassCounters c = bfs_count(sc, rows.fwd(), s);
    out.witness.nodes_touched += c.reached;
    out.witness.edges_scanned += c.edges_scanned;
    // The peak is the largest of any single pass, while the two counters above are sums over all
    // passes.
    out.witness.queue_peak = std::max(out.witness.queue_peak, c.queue_peak);
    accumulate_subset(sc, rows.rev(), s, target, totals);
  }
  subset_scale(totals, normalized, halves(g));
  emit(g, totals, 1.0, out);
  return out;
}

template <class Store>
BetweennessCentralityResult weighted_subset(const Store& g, std::span<const std::string> source_keys,
                                            std::span<const std::string> target_keys,
                                            std::optional<std::string_view> weight, bool normalized) {
  // The weighted twin of hop_subset, with the same serial loop, shared totals and scaling. It sets
  // no pass counters in the witness.
  BetweennessCentralityResult out;
  out.witness.algorithm = "brandes_betweenness_centrality_subset_weighted";
  out.witness.complexity_claim = "O(|S| * (|E| + |V| log |V|))";
  const std::size_t n = g.node_count();
  if (n == 0) return out;
  const WeightedRows rows = weighted_rows(g, weight);
  const WeightedCsrView view = rows.view();
  const auto sources = resolve(g, source_keys);
  const auto target = target_mask(g, target_keys);
  std::vector<double> totals(n, 0.0);
  WeightedScratch sc(n);
  for (const std::uint32_t s : sources) {
    // Search and accumulation are a pair on the shared scratch and must stay in this order for
    // each source.
    weighted_search(sc, view, s);
    weighted_accumulate_subset(sc, s, target, totals);
  }
  subset_scale(totals, normalized, halves(g));
  emit(g, totals, 1.0, out);
  return out;
}

}  // namespace

// The public functions from here on only forward. The store type picks the template instance, and
// through halves(g) also whether unnormalized scores are halved.
BetweennessCentralityResult betweenness_centrality_with_params(const Graph& g, bool normalized, bool endpoints) {
  return hop_all(g, normalized, endpoints);
}
BetweennessCentralityResult betweenness_centrality_directed_with_params(const DiGraph& g, bool normalized,
                                                                        bool endpoints) {
  return hop_all(g, normalized, endpoints);
}
BetweennessCentralityResult betweenness_centrality_weighted(const Graph& g, std::optional<std::string_view> weight,
                                                            bool normalized, bool endpoints) {
  return weighted_all(g, weight, normalized, endpoints);
}
BetweennessCentralityResult betweenness_centrality_weighted_directed(const DiGraph& g,
                                                                     std::optional<std::string_view> weight,
                                                                     bool normalized, bool endpoints) {
  return weighted_all(g, weight, normalized, endpoints);
}

// Returns nullopt when the graph has nodes but none of the source keys resolves, so callers must
// check before reading scores.
std::optional<BetweennessCentralityResult> betweenness_centrality_sampled_with_params(
    const Graph& g, std::span<const std::string> sources, bool normalized, bool endpoints) {
  return hop_sampled(g, sources, normalized, endpoints);
}
std::optional<BetweennessCentralityResult> betweenness_centrality_sampled_directed_with_params(
    const DiGraph& g, std::span<const std::string> sources, bool normalized, bool endpoints) {
  return hop_sampled(g, sources, normalized, endpoints);
}

// Sources and targets are node keys, turned into indices and a mask inside hop_subset. Only passes
// from the sources are run; the targets limit what each pass adds to the totals.
BetweennessCentralityResult betweenness_centrality_subset(const Graph& g, std::span<const std::string> sources,
                                                          std::span<const std::string> targets, bool normalized) {
  return hop_subset(g, sources, targets, normalized);
}
BetweennessCentralityResult betweenness_centrality_subset_directed(const DiGraph& g,
                                                                   std::span<const std::string> sources,
                                                                   std::span<const std::string> targets,
                                                                   bool normalized) {
  return hop_subset(g, sources, targets, normalized);
}
BetweennessCentralityResult betweenness_centrality_subset_weighted(const Graph& g,
                                                                   std::span<const std::string> sources,
                                                                   std::span<const std::string> targets,
                                                                   std::optional<std::string_view> weight,
                                                                   bool normalized) {
  return weighted_subset(g, sources, targets, weight, normalized);
}
BetweennessCentralityResult betweenness_centrality_subset_weighted_directed(
    const DiGraph& g, std::span<const std::string> sources, std::span<const std::string> targets,
    std::optional<std::string_view> weight, bool normalized) {
  return weighted_subset(g, sources, targets, weight, normalized);
}

}  // namespace vko_algorithms
