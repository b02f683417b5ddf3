// PageRank power iteration in canonical order, pull form.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "algorithms/link_analysis/link_analysis.hpp"

namespace vko_algorithms {
namespace {

using vko_classes::NodeIndex;

// The walk reversed and renumbered into canonical positions: the feeders of
// position p are sources[offsets[p] .. offsets[p + 1]), ascending.
struct Feeders {
  // Indexed by node index, while the other fields run over canonical positions or entries. It has
  // one entry per node, so rounds takes n from its size, and by_node uses it to bring the scores
  // back to node order.
  std::vector<std::uint32_t> position;  // node index -> canonical position
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint32_t> sources;
  std::vector<double> weights;      // weighted form: the transition weight of each entry
  // Stays 0.0 for a dangling source. Such a source has no out-edges, so it stands in no feeder row
  // and its rank moves only through the dangling sum.
  std::vector<double> share;        // weight-free form: 1 / out-degree of each source
  std::vector<std::uint8_t> dangling;
};

// The source's contribution factor before the entry weight: x * alpha, times
// the source's share in the weight-free form (the product w * (x * alpha)).
template <bool Weighted>
inline double scaled(const Feeders& f, std::size_t j, double xj, double alpha) noexcept {
  // Each form fills only its own vector, so the other one is empty here and must not be indexed.
  // Multiplying x by alpha first in both forms fixes the rounding.
  if constexpr (Weighted) return xj * alpha;
  else return f.share[j] * (xj * alpha);
}

template <bool Weighted>
PageRankRun rounds(const Feeders& f, const PageRankParams& p) {
  const std::size_t n = f.position.size();
  PageRankRun run;
  // Leaves before the divisions by n below.
  if (n == 0) {
    run.converged = true;
    return run;
  }
  const double nf = static_cast<double>(n);
  const double alpha = p.alpha;
  // x holds the ranks and y the same ranks already scaled for their targets. A round reads x and y
  // and writes next and y_next, so it never mixes old and new ranks.
  std::vector<double> x(n, 1.0 / nf), next(n), y(n), y_next(n);
  // The tolerance is per node: with n = 4 and tol 1e-6 a run settles once the summed change falls
  // below 4e-6.
  const double tol_n = p.tol * nf;
  const double teleport = (1.0 - alpha) / nf;
  // Needs its own exit because the loop below tests the limit only after a round. The uniform
  // start is returned with converged false.
  if (p.max_iter == 0) {
    run.scores = by_node(f.position, x);
    return run;
  }
  // Prepares the dangling sum and the scaled ranks for the first round. Later rounds produce both
  // while computing the new ranks, so each needs a single pass over the nodes.
  double d = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    if (f.dangling[j]) d += x[j];
    y[j] = scaled<Weighted>(f, j, x[j], alpha);
  }
  const std::uint64_t* off = f.offsets.data();
  const std::uint32_t* src = f.sources.data();
  const double* w = f.weights.data();
  for (std::uint64_t it = 1;; ++it) {
    // With n = 4, alpha 0.85 and one dangling node at the start, d is 0.25 and base is 0.2125 / 4
    // + 0.15 / 4 = 0.090625.
    const double base = (d * alpha) / nf + teleport;
    double err = 0.0, d_next = 0.0;
    const double* yy = y.data();
    for (std::size_t t = 0; t < n; ++t) {
      double s = base;
      for (std::uint64_t e = off[t]; e < off[t + 1]; ++e) {
        if constexpr (Weighted) s = w[e] * yy[src[e]] + s;
        else s = yy[src[e]] + s;
      }
      next[t] = s;
      // x still holds the previous round here, since the swap waits until all positions are done.
      err += std::fabs(s - x[t]);
      if (f.dangling[t]) d_next += s;
      y_next[t] = scaled<Weighted>(f, t, s, alpha);
    }
    // After the swaps next and y_next hold stale values, which the next round overwrites in full
    // before reading them.
    x.swap(next);
    y.swap(y_next);
    d = d_next;
    // The comparison is strict, so with tol 0 it cannot hold and the run goes on to max_iter. It
    // comes before the limit test, so a run that settles in its last permitted round still reports
    // converged.
    if (tol_n > err) {
      run.converged = true;
      break;
    }
    if (it == p.max_iter) break;
  }
  run.scores = by_node(f.position, x);
  return run;
}

// Names and scores are both in node index order, so they pair up by position. Each name is copied
// into a string, which frees the result from the storage the views point into.
PageRankChecked named_outcome(const std::vector<std::string_view>& names, PageRankOutcome outcome) {
  if (std::holds_alternative<NegativeWeight>(outcome)) return NegativeWeight{};
  auto& run = std::get<PageRankRun>(outcome);
  PageRankResult out;
  out.scores.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) out.scores.emplace_back(std::string(names[i]), run.scores[i]);
  out.converged = run.converged;
  return out;
}

}  // namespace

// Takes the feeder lists from the reverse rows but the out-degrees from the forward rows, so the
// two views must describe the same edges.
PageRankRun pagerank_unweighted_indexed(RowView out_rows, RowView in_rows, std::span<const NodeIndex> order,
                                        const PageRankParams& params) {
  const std::size_t n = order.size();
  CanonicalRows in = canonical_rows(in_rows, order, true);
  Feeders f;
  f.position = std::move(in.position);
  f.offsets = std::move(in.offsets);
  f.sources = std::move(in.targets);
  f.share.assign(n, 0.0);
  f.dangling.assign(n, 0);
  for (std::size_t c = 0; c < n; ++c) {
    const NodeIndex u = order[c];
    // A node past the last row counts as having no out-edges and becomes dangling. Otherwise an
    // out-degree of 4 gives each target a share of 0.25.
    const std::size_t d = u < out_rows.node_count() ? out_rows.row(u).size() : 0;
    if (d == 0) f.dangling[c] = 1;
    else f.share[c] = 1.0 / static_cast<double>(d);
  }
  return rounds<false>(f, params);
}

PageRankOutcome pagerank_weighted(WeightedCsrView rows, std::span<const NodeIndex> order,
                                  const PageRankParams& params) {
  for (const double w : rows.weights)
    if (w < 0.0) return NegativeWeight{};
  const std::size_t n = order.size();
  Feeders f;
  f.position = positions_of(order);
  f.dangling.assign(n, 0);
  // Each source's row in ascending target position, normalised by its sum.
  std::vector<std::uint64_t> out_off(n + 1, 0);
  // Pairs of target position and weight, one source's row after another; begin marks where the
  // current row starts.
  std::vector<std::pair<std::uint32_t, double>> out;
  out.reserve(rows.targets.size());
  std::vector<std::uint64_t> counts(n + 1, 0);
  for (std::size_t c = 0; c < n; ++c) {
    const NodeIndex u = order[c];
    const std::size_t begin = out.size();
    if (u < rows.node_count()) {
      for (std::uint64_t e = rows.offsets[u]; e < rows.offsets[u + 1]; ++e) {
        const std::uint32_t v = rows.targets[e];
        // Targets outside the node range are dropped before the sum is taken, so they have no part
        // in the normalisation.
        if (v < n) out.emplace_back(f.position[v], rows.weights[e]);
      }
    }
    // Taken only after the row is appended, since an append could invalidate an earlier iterator.
    auto first = out.begin() + static_cast<std::ptrdiff_t>(begin);
    std::sort(first, out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    double sum = 0.0;
    for (auto it = first; it != out.end(); ++it) sum += it->second;
    if (sum > 0.0)
      for (auto it = first; it != out.end(); ++it) it->second = it->second / sum;
    // An empty row and a row of zero weights both land here. Zero entries stay in the feeder lists
    // but add nothing, while the node's rank is spread through the dangling sum.
    if (sum == 0.0) f.dangling[c] = 1;
    // Counting one place to the right lets the prefix sum below yield row starts: two entries for
    // position 0 and three for position 1 turn 0, 2, 3 into 0, 2, 5.
    for (auto it = first; it != out.end(); ++it) ++counts[it->first + 1];
    out_off[c + 1] = out.size();
  }
  // Reversed: sources placed in ascending order, so every feeder row is sorted.
  for (std::size_t t = 0; t < n; ++t) counts[t + 1] += counts[t];
  // Copied before the fill below, which uses counts as write cursors and moves each one to the end
  // of its row.
  f.offsets = counts;
  f.sources.resize(out.size());
  f.weights.resize(out.size());
  for (std::size_t c = 0; c < n; ++c) {
    for (std::uint64_t e = out_off[c]; e < out_off[c + 1]; ++e) {
      const std::uint64_t slot = counts[out[e].first]++;
      f.sources[slot] = static_cast<std::uint32_t>(c);
      f.weights[slot] = out[e].second;
    }
  }
  return rounds<true>(f, params);
}

PageRankChecked pagerank_with_weight_checked(const vko_classes::Graph& g, std::uint64_t max_iter,
                                             std::optional<std::string_view> weight, double alpha, double tol) {
  const PageRankParams params{max_iter, alpha, tol};
  const auto names = node_names(g);
  const auto order = canonical_order(names);
  if (weight) {
    const WeightedRows rows = WeightedRows::undirected(g, *weight, WeightRule::general);
    return named_outcome(names, pagerank_weighted(rows.view(), order, params));
  }
  const CompressedRows rows = compress_rows(g);
  // An undirected adjacency is its own reverse, so the same view serves as both arguments.
  return named_outcome(names, pagerank_unweighted_indexed(rows.view(), rows.view(), order, params));
}

PageRankChecked pagerank_with_weight_checked(const vko_classes::digraph::DiGraph& g, std::uint64_t max_iter,
                                             std::optional<std::string_view> weight, double alpha, double tol) {
  const PageRankParams params{max_iter, alpha, tol};
  const auto names = node_names(g);
  const auto order = canonical_order(names);
  if (weight) {
    const WeightedRows rows = WeightedRows::directed(g, *weight, WeightRule::general);
    return named_outcome(names, pagerank_weighted(rows.view(), order, params));
  }
  const auto csr = digraph_rows(g);
  // The weight-free form needs both directions, successors for the out-degrees and predecessors as
  // feeders; the weighted form above builds its own reverse from the successors.
  return named_outcome(names, pagerank_unweighted_indexed(successor_view(*csr),
                                                          RowView{csr->pred_offsets, csr->pred_sources}, order,
                                                          params));
}

}  // namespace vko_algorithms
