// The per-source searches of the Brandes family and their scratch records,
// shared by the node, subset, sampled (and edge, load, percolation) drivers.
//
// Unweighted: `bfs_count` runs one breadth-first search that counts shortest
// paths; predecessors are not stored, the accumulations re-derive them from
// the reverse rows and the hop distances (v precedes w when
// dist[v] + 1 == dist[w]). For an undirected store the reverse rows are the
// forward rows.
//
// Weighted: `weighted_search` runs one Dijkstra search with a push counter,
// path counts and predecessor lists:
//   pop order     smallest distance, then smallest push counter (0 for the
//                 source, then 1, 2, ... in push order); a node pushed
//                 again at a shorter distance keeps only its newest entry
//                 (the older one could only have come out after it, stale);
//   settle v      sigma[v] = sigma[p] + sigma[v] with p the entry's pusher
//                 (the source's own entry doubles sigma[s] to 2.0, which
//                 doubles every count and leaves every ratio alone);
//   relax x       t = weight + d; x unsettled and dist[x] > t: dist[x] = t,
//                 push, sigma[x] = 0.0, preds[x] = [v]; else dist[x] == t
//                 (settled or not): sigma[x] += sigma[v], append v.
//
// A scratch serves one source after another without reallocation: each
// search resets only what the previous search touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/rows/rows.hpp"
#include "algorithms/centrality/betweenness.hpp"
#include "algorithms/centrality/source_parallel.hpp"
#include "algorithms/shortest_paths/weight_rows.hpp"

namespace vko_algorithms::brandes {

// Refuses (std::length_error) a node count or row size that 32-bit positions
// cannot index.
void require_u32_positions(std::size_t nodes, std::size_t entries);

// ---- what every driver of the family reads from its store ----

inline std::string_view key_of(const vko_classes::Graph& g, std::size_t i) { return g.node_name(i); }
inline std::string_view key_of(const vko_classes::digraph::DiGraph& g, std::size_t i) { return g.node_key(i); }

// Forward and reverse hop rows: an undirected store's adjacency serves as
// both; a directed store gives its successor and predecessor rows.
class HopRows {
 public:
  explicit HopRows(const vko_classes::Graph& g);
  explicit HopRows(const vko_classes::digraph::DiGraph& g);
  HopRows(const HopRows&) = delete;
  HopRows& operator=(const HopRows&) = delete;

  RowView fwd() const noexcept { return fwd_; }
  RowView rev() const noexcept { return rev_; }

 private:
  CompressedRows own_;
  std::shared_ptr<const vko_classes::digraph::DiCsr> csr_;
  RowView fwd_, rev_;
};

// Weighted rows by the general weight rule (negatives kept, non-finite 1.0);
// every edge 1.0 without a name. Undirected rows follow the adjacency rows,
// directed ones the successor rows, entry for entry as HopRows::fwd.
WeightedRows weighted_rows(const vko_classes::Graph& g, std::optional<std::string_view> weight);
WeightedRows weighted_rows(const vko_classes::digraph::DiGraph& g, std::optional<std::string_view> weight);

constexpr bool halves(const vko_classes::Graph&) { return true; }
constexpr bool halves(const vko_classes::digraph::DiGraph&) { return false; }

// 0, 1, ..., n - 1.
std::vector<std::uint32_t> all_sources(std::size_t n);

// Positions of the keys that are nodes, in order, repeats kept.
template <class Store>
std::vector<std::uint32_t> resolve(const Store& g, std::span<const std::string> keys) {
  std::vector<std::uint32_t> out;
  out.reserve(keys.size());
  for (const auto& key : keys) {
    if (auto i = g.node_index(key)) out.push_back(static_cast<std::uint32_t>(*i));
  }
  return out;
}

// One flag per node: set for the keys that are nodes.
template <class Store>
std::vector<std::uint8_t> target_mask(const Store& g, std::span<const std::string> keys) {
  std::vector<std::uint8_t> mask(g.node_count(), 0);
  for (const auto& key : keys) {
    if (auto i = g.node_index(key)) mask[*i] = 1;
  }
  return mask;
}

// 1 / (k (k - 1)), the product formed in 64-bit integers.
inline double pair_factor(std::uint64_t k) { return 1.0 / static_cast<double>(k * (k - 1)); }

// Rows (node key, scores[i] * scale) in node order, appended to `out`.
template <class Store>
void emit(const Store& g, const std::vector<double>& scores, double scale, BetweennessCentralityResult& out) {
  out.scores.reserve(scores.size());
  for (std::size_t i = 0; i < scores.size(); ++i) out.scores.emplace_back(std::string(key_of(g, i)), scores[i] * scale);
}

inline void take_counters(const SourceTotals& totals, ComplexityWitness& w) {
  w.nodes_touched = totals.nodes_touched;
  w.edges_scanned = totals.edges_scanned;
  w.queue_peak = totals.queue_peak;
}

struct BrandesScratch {
  std::vector<double> sigma;       // shortest-path counts from the source
  std::vector<std::int64_t> dist;  // hop distances, -1 unreached
  std::vector<double> delta;       // dependencies of the source on each node
  // Nodes in the order they were reached (= dequeued); the accumulation walks
  // it backwards. Kept after a search so the next reset touches only these.
  std::vector<std::uint32_t> queue;

  explicit BrandesScratch(std::size_t n);
};

// Search from s over `fwd`; counters: arcs examined, nodes reached, the
// largest gap between a newly queued node and the node being expanded.
PassCounters bfs_count(BrandesScratch& sc, RowView fwd, std::uint32_t s);

// Full accumulation after bfs_count: out[s] += reached - 1 (endpoints);
// out[w] += delta[w] (+ 1.0 with endpoints) for every other reached w, with
// delta[v] = (sigma[v] / sigma[w]) * (delta[w] + 1.0) + delta[v].
void accumulate(BrandesScratch& sc, RowView rev, std::uint32_t s, bool endpoints, std::span<double> out);

// Subset accumulation after bfs_count: t = 1.0 for a target other than s;
// c = (t + delta[w]) / sigma[w]; delta[v] = sigma[v] * c + delta[v];
// totals[w] = delta[w] + totals[w] for w != s.
void accumulate_subset(BrandesScratch& sc, RowView rev, std::uint32_t s, std::span<const std::uint8_t> target,
                       std::span<double> totals);

// Phase times of a serial run (nanoseconds), kept only under PERF_SPANS.
struct PhaseTimes {
  unsigned __int128 reset = 0, search = 0, accumulate = 0;
};

// One whole unweighted pass: search then full accumulation into `out`.
PassCounters brandes_source_delta(BrandesScratch& sc, RowView fwd, RowView rev, std::uint32_t s, bool endpoints,
                                  std::span<double> out, PhaseTimes* times = nullptr);

struct WeightedBrandesHeapEntry {
  double distance = 0.0;
  std::uint64_t counter = 0;
  std::uint32_t pred = 0;
  std::uint32_t node = 0;
};

struct WeightedScratch {
  std::vector<double> sigma;
  std::vector<double> dist;  // +infinity unreached
  std::vector<std::uint8_t> settled;
  std::vector<std::uint32_t> slot;  // heap place of each queued node
  std::vector<std::vector<std::uint32_t>> preds;
  // The edge id of each predecessor, beside `preds`: filled only by the
  // search that is given edge ids (empty otherwise).
  std::vector<std::vector<std::uint32_t>> pred_edges;
  std::vector<std::uint32_t> stack;  // settle order
  std::vector<WeightedBrandesHeapEntry> heap;
  std::vector<double> delta;

  explicit WeightedScratch(std::size_t n);
};

void weighted_search(WeightedScratch& sc, const WeightedCsrView& rows, std::uint32_t s);
// The same search, also recording beside each predecessor the id of the row
// entry's edge (`edge_of[k]` for row position k).
void weighted_search(WeightedScratch& sc, const WeightedCsrView& rows, std::span<const std::uint32_t> edge_of,
                     std::uint32_t s);

// The dependency sweep after weighted_search: nodes w in reverse settle
// order; when w has predecessors, coeff = (delta[w] + own(w)) / sigma[w] and
// delta[p] = sigma[p] * coeff + delta[p] for each in list order; then
// `done(w, delta[w])` with w's dependency final. own(w) is what w itself adds
// to its predecessors' dependencies (1.0 for every node in the full sum).
template <class Own, class Done>
void weighted_dependencies(WeightedScratch& sc, Own&& own, Done&& done) {
  double* delta = sc.delta.data();
  const double* sigma = sc.sigma.data();
  const auto& stack = sc.stack;
  for (std::size_t k = stack.size(); k-- > 0;) {
    const std::uint32_t w = stack[k];
    const auto& preds = sc.preds[w];
    if (!preds.empty()) {
      const double coeff = (delta[w] + own(w)) / sigma[w];
      for (const std::uint32_t p : preds) delta[p] = sigma[p] * coeff + delta[p];
    }
    done(w, delta[w]);
  }
}
inline constexpr auto kEveryNodeCounts = [](std::uint32_t) { return 1.0; };

// Full accumulation after weighted_search: out[s] += settled - 1 (endpoints);
// coeff = (delta[w] + 1.0) / sigma[w]; delta[p] = sigma[p] * coeff + delta[p].
void weighted_accumulate(WeightedScratch& sc, std::uint32_t s, bool endpoints, std::span<double> out);
// Subset accumulation after weighted_search (the rule of accumulate_subset).
void weighted_accumulate_subset(WeightedScratch& sc, std::uint32_t s, std::span<const std::uint8_t> target,
                                std::span<double> totals);

// Every node a source of `pass` (a weighted pass on a WeightedScratch), on the
// runner: serial below kWeightedParallelMinNodes; rows of n scores.
template <class Pass>
SourceTotals run_weighted_all(std::size_t n, Pass&& pass) {
  const RunPlan plan{n, n >= kWeightedParallelMinNodes, Fold::serial};
  return run_sources(all_sources(n), plan, [n] { return WeightedScratch(n); }, std::forward<Pass>(pass));
}

// One whole weighted pass into `out`.
PassCounters weighted_brandes_source_delta(WeightedScratch& sc, const WeightedCsrView& rows, std::uint32_t s,
                                           bool endpoints, std::span<double> out);

}  // namespace vko_algorithms::brandes
