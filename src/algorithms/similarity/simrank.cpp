// SimRank: two nodes are as similar as their neighbours are, every node
// fully similar to itself. Dense: two n x n matrices live at a time.
#include <cmath>
#include <span>

#include "algorithms/common/table_size.hpp"
#include "algorithms/similarity/similarity.hpp"

namespace vko_algorithms {

namespace {

std::vector<double> identity(std::size_t n) {
  std::vector<double> s(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) s[i * n + i] = 1.0;
  return s;
}

}  // namespace

std::vector<double> simrank_matrix(const vko_classes::FlatRows& rows, std::size_t n, const SimRankOptions& options) {
  checked_table_entries(n, n, 2 * sizeof(double));  // S and S' live at once
  std::vector<double> s = identity(n);
  // The loop below tests its limit only after a full pass, with t starting at 1, so a limit of
  // zero has to be caught here.
  if (options.max_iterations == 0) return s;
  auto row = rows.source();
  const double c = options.importance_factor;
  for (std::uint64_t t = 1;; ++t) {
    // Starting again from the identity keeps the diagonal at 1 and leaves 0 for pairs skipped over
    // an empty row.
    std::vector<double> next = identity(n);
    for (std::size_t u = 0; u < n; ++u) {
      std::span<const std::uint32_t> nu = row(u);
      if (nu.empty()) continue;
      for (std::size_t k = u + 1; k < n; ++k) {
        std::span<const std::uint32_t> nk = row(k);
        if (nk.empty()) continue;
        double total = 0.0;
        for (std::uint32_t a : nu) {
          const double* sa = s.data() + static_cast<std::size_t>(a) * n;
          for (std::uint32_t b : nk) total += sa[b];
        }
        // With c = 0.9, nu = {2, 3} and nk = {2}, the first pass sums S[2][2] + S[3][2] = 1 + 0,
        // giving 0.9 / 2 * 1 = 0.45.
        const double value = c / (static_cast<double>(nk.size()) * static_cast<double>(nu.size())) * total;
        next[u * n + k] = value;
        next[k * n + u] = value;
      }
    }
    double change = 0.0;
    for (std::size_t i = 0; i < n * n; ++i) {
      const double d = std::fabs(s[i] - next[i]);
      if (!std::isnan(d) && d > change) change = d;
    }
    // The change is never negative, so a tolerance of zero or below never ends the loop early and
    // all max_iterations passes run.
    if (change < options.tolerance || t == options.max_iterations) return next;
    s = std::move(next);
  }
}

std::vector<double> simrank_similarity(const vko_classes::Graph& g, const SimRankOptions& options) {
  return simrank_matrix(g.adjacency(), g.node_count(), options);
}

std::vector<double> simrank_similarity_directed(const vko_classes::digraph::DiGraph& g,
                                                const SimRankOptions& options) {
  return simrank_matrix(g.pred_rows(), g.node_count(), options);
}

double simrank_similarity_pair(const vko_classes::Graph& g, std::optional<std::size_t> source,
                               std::optional<std::size_t> target, const SimRankOptions& options) {
  if (!source || !target) return 0.0;
  // One entry depends on the entries of other pairs, so the whole matrix is computed; for many
  // pairs, call simrank_similarity once and index it. Both indices must be below node_count(), as
  // nothing checks them here.
  const std::vector<double> s = simrank_similarity(g, options);
  return s[*source * g.node_count() + *target];
}

}  // namespace vko_algorithms
