// Katz and eigenvector power iterations over canonical rows.
#include "algorithms/centrality/power_iteration.hpp"

#include <cmath>
#include <limits>

namespace vko_algorithms {
namespace {

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return std::numeric_limits<std::uint64_t>::max();
  return out;
}

// x divided by its Euclidean length (sum of squares from -0.0 ascending; a
// sum that is not above zero divides by 1).
void scale_to_unit(std::vector<double>& x) noexcept {
  double q = -0.0;
  for (const double v : x) q += v * v;
  // NaN fails this test too, so a vector holding one is divided by 1. For {3, 4} q is 25 and the
  // result is {0.6, 0.8}.
  const double norm = q > 0.0 ? std::sqrt(q) : 1.0;
  for (double& v : x) v /= norm;
}

// A NaN in either vector makes the result NaN, which fails the callers' test against the
// tolerance, so such a run goes on to its round limit. next must be at least as long as x.
double abs_change(const std::vector<double>& next, const std::vector<double>& x) noexcept {
  double err = -0.0;
  for (std::size_t i = 0; i < x.size(); ++i) err += std::fabs(next[i] - x[i]);
  return err;
}

// next[k] += x[c] for every entry k of every row c, rows ascending.
void collect(const CanonicalRows& rows, const std::vector<double>& x, std::vector<double>& next) noexcept {
  // Adds onto whatever next already holds, so the caller chooses the start: zeros for Katz, a copy
  // of x for eigenvector. x and next must be separate vectors, since rows still to come read x.
  const std::uint64_t* off = rows.offsets.data();
  const std::uint32_t* tg = rows.targets.data();
  double* out = next.data();
  const std::size_t n = x.size();
  for (std::size_t c = 0; c < n; ++c) {
    const double xc = x[c];
    for (std::uint64_t e = off[c]; e < off[c + 1]; ++e) out[tg[e]] += xc;
  }
}

// Answers graphs of fewer than two nodes without a round: score 1.0 for a lone node, an empty list
// for none. converged is set so that checked() lets the result through.
PowerIterationRun small_run(std::size_t n, const char* algorithm) {
  PowerIterationRun run;
  run.witness = {algorithm, "O(k * (|V| + |E|))", n, 0, 0};
  run.scores.assign(n, 1.0);
  run.converged = true;
  return run;
}

template <class Store>
KatzCentralityResult named(const Store& g, PowerIterationRun run) {
  const auto names = node_names(g);
  KatzCentralityResult out;
  out.scores.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) out.scores.emplace_back(std::string(names[i]), run.scores[i]);
  out.witness = std::move(run.witness);
  out.converged = run.converged;
  return out;
}

template <class Store>
KatzCentralityResult katz_of(const Store& g) {
  if (g.node_count() < 2) return named(g, small_run(g.node_count(), "katz_centrality_power_iteration"));
  return named(g, katz_power_iteration(canonical_rows(g, true)));
}

KatzChecked checked(KatzCentralityResult result) {
  if (!result.converged) return vko_runtime::Error::not_converged(kKatzMaxIter);
  return result;
}

template <class Store>
EigenvectorCentralityResult eigenvector_of(const Store& g, std::uint64_t max_iter, double tol) {
  if (g.node_count() < 2) return named(g, small_run(g.node_count(), "eigenvector_centrality_power_iteration"));
  return named(g, eigenvector_power_iteration(canonical_rows(g, false), max_iter, tol));
}

}  // namespace

PowerIterationRun katz_power_iteration(const CanonicalRows& rows) {
  const std::size_t n = rows.node_count();
  if (n < 2) return small_run(n, "katz_centrality_power_iteration");
  PowerIterationRun run;
  run.witness = {"katz_centrality_power_iteration", "O(k * (|V| + |E|))", 0, 0, 0};
  std::vector<double> x(n, 0.0);
  std::vector<double> next(n);
  const double tol = static_cast<double>(n) * 1e-6;
  std::uint64_t iterations = 0;
  for (std::uint64_t it = 1;; ++it) {
    iterations = it;
    std::fill(next.begin(), next.end(), 0.0);
    collect(rows, x, next);
    // Round one starts from zeros and sets every entry to 1.0, so err is n and the run cannot
    // settle yet; round two gives 1.0 plus 0.1 per feeder.
    for (double& v : next) v = v * 0.1 + 1.0;
    const double err = abs_change(next, x);
    x.swap(next);
    run.witness.edges_scanned += rows.targets.size();
    if (tol > err) {
      run.converged = true;
      break;
    }
    if (it == kKatzMaxIter) break;
  }
  // Scaling waits until the loop ends, because the fixed 1.0 bias in each round acts on unscaled
  // values.
  scale_to_unit(x);
  run.witness.nodes_touched = saturating_mul(n, iterations);
  run.scores = by_node(rows.position, x);
  return run;
}

PowerIterationRun eigenvector_power_iteration(const CanonicalRows& rows, std::uint64_t max_iter, double tol) {
  const std::size_t n = rows.node_count();
  if (n < 2) return small_run(n, "eigenvector_centrality_power_iteration");
  PowerIterationRun run;
  run.witness = {"eigenvector_centrality_power_iteration", "O(k * (|V| + |E|))", 0, 0, 0};
  std::vector<double> x(n, 1.0 / static_cast<double>(n));
  std::vector<double> s(n);
  const double tol_n = tol * static_cast<double>(n);
  std::uint64_t iterations = 0;
  for (std::uint64_t it = 1; it <= max_iter; ++it) {
    iterations = it;
    // Keeping x in the sum iterates with the adjacency matrix plus the identity, which stops the
    // swing between two states that a bipartite graph such as a three-node path would otherwise
    // show.
    std::copy(x.begin(), x.end(), s.begin());
    collect(rows, x, s);
    scale_to_unit(s);
    // On a four-node cycle round one takes 0.25 to 0.75, scaled to 0.5, so err is 1.0; round two
    // returns 0.5 again, err is 0 and a tol such as 1e-6 settles.
    const double err = abs_change(s, x);
    x.swap(s);
    run.witness.edges_scanned += rows.targets.size();
    // The comparison is strict, so a tol of 0 is not met even by an err of 0 and all max_iter
    // rounds run.
    if (tol_n > err) {
      run.converged = true;
      break;
    }
  }
  run.witness.nodes_touched = saturating_mul(n, iterations);
  run.scores = by_node(rows.position, x);
  return run;
}

KatzCentralityResult katz_centrality_generic(const vko_classes::Graph& g) { return katz_of(g); }
KatzCentralityResult katz_centrality_generic(const vko_classes::digraph::DiGraph& g) { return katz_of(g); }
KatzChecked katz_centrality_checked(const vko_classes::Graph& g) { return checked(katz_of(g)); }
KatzChecked katz_centrality_directed_checked(const vko_classes::digraph::DiGraph& g) { return checked(katz_of(g)); }

// These forms hand back an unsettled run's scores with converged false, unlike the checked Katz
// calls.
EigenvectorCentralityResult eigenvector_centrality_with_params(const vko_classes::Graph& g, std::uint64_t max_iter,
                                                               double tol) {
  return eigenvector_of(g, max_iter, tol);
}
EigenvectorCentralityResult eigenvector_centrality_directed_with_params(const vko_classes::digraph::DiGraph& g,
                                                                        std::uint64_t max_iter, double tol) {
  return eigenvector_of(g, max_iter, tol);
}

}  // namespace vko_algorithms
