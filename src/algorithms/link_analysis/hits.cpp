// HITS hubs and authorities in canonical order, pull form.
#include <algorithm>
#include <cmath>
#include <string>

#include "algorithms/link_analysis/link_analysis.hpp"

namespace vko_algorithms {
namespace {

using vko_classes::NodeIndex;

double sum_of(const std::vector<double>& v) noexcept {
  double s = 0.0;
  for (const double x : v) s += x;
  return s;
}

// v divided by its sum when that is above 0; else left, or set to `fallback`.
void scale_by_sum(std::vector<double>& v, std::optional<double> fallback) noexcept {
  const double s = sum_of(v);
  if (s > 0.0) {
    for (double& x : v) x = x / s;
  } else if (fallback) {
    std::fill(v.begin(), v.end(), *fallback);
  }
}

// out[k] = sum of from[j] over row k of `rows` (from 0.0, row order), a
// non-finite sum becoming 0.
void gather(const CanonicalRows& rows, const std::vector<double>& from, std::vector<double>& out) noexcept {
  const std::uint64_t* off = rows.offsets.data();
  const std::uint32_t* tg = rows.targets.data();
  const double* f = from.data();
  for (std::size_t k = 0; k < out.size(); ++k) {
    double s = 0.0;
    for (std::uint64_t e = off[k]; e < off[k + 1]; ++e) s += f[tg[e]];
    out[k] = std::isfinite(s) ? s : 0.0;
  }
}

template <class Store>
HitsCentralityResult named(const Store& g, const HitsRun& run) {
  const auto names = node_names(g);
  HitsCentralityResult out;
  out.hubs.reserve(names.size());
  out.authorities.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    out.hubs.emplace_back(std::string(names[i]), run.hubs[i]);
    out.authorities.emplace_back(std::string(names[i]), run.authorities[i]);
  }
  return out;
}

}  // namespace

HitsRun hits_indexed(RowView out_rows, RowView in_rows, std::span<const NodeIndex> order) {
  const std::size_t n = order.size();
  HitsRun run;
  if (n == 0) return run;
  if (n == 1) {
    run.hubs.assign(1, 1.0);
    run.authorities.assign(1, 1.0);
    return run;
  }
  const CanonicalRows out = canonical_rows(out_rows, order, true);
  // A Graph's rows are their own reverse.
  const bool symmetric = out_rows.offsets.data() == in_rows.offsets.data() &&
                         out_rows.targets.data() == in_rows.targets.data();
  const CanonicalRows in = symmetric ? CanonicalRows{} : canonical_rows(in_rows, order, true);
  const CanonicalRows& feeders = symmetric ? out : in;
  const double uniform = 1.0 / static_cast<double>(n);
  std::vector<double> hub(n, uniform), auth(n), next(n);
  for (std::uint64_t it = 1; it <= kHitsMaxIter; ++it) {
    // A feeder row lists its sources ascending, so each authority adds its
    // hubs in ascending source order.
    gather(feeders, hub, auth);
    scale_by_sum(auth, std::nullopt);
    gather(out, auth, next);
    scale_by_sum(next, std::nullopt);
    double err = 0.0;
    for (std::size_t k = 0; k < n; ++k) err += std::fabs(next[k] - hub[k]);
    hub.swap(next);
    if (err < kHitsTol) break;
  }
  scale_by_sum(hub, uniform);
  scale_by_sum(auth, uniform);
  run.hubs = by_node(out.position, hub);
  run.authorities = by_node(out.position, auth);
  return run;
}

HitsCentralityResult hits_centrality(const vko_classes::Graph& g) {
  const auto order = canonical_order(node_names(g));
  const CompressedRows rows = compress_rows(g);
  return named(g, hits_indexed(rows.view(), rows.view(), order));
}

HitsCentralityResult hits_centrality_directed(const vko_classes::digraph::DiGraph& g) {
  const auto order = canonical_order(node_names(g));
  const auto csr = digraph_rows(g);
  return named(g, hits_indexed(successor_view(*csr), RowView{csr->pred_offsets, csr->pred_sources}, order));
}

}  // namespace vko_algorithms
