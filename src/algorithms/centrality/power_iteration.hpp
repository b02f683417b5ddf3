// Katz and eigenvector centrality by power iteration.
//
// Both iterate over canonical rows (algorithms/rows/canonical_rows.hpp):
// every float sum runs in canonical key order, so a score depends only on
// the node keys and the edges, while results come back in node order. A
// node's new score collects the scores of the nodes whose rows list it: an
// undirected node's neighbours, a directed node's predecessors.
//
// The kernels never fail; a run that does not settle reports converged =
// false with its last scores. The checked Katz forms turn that into the
// not-converged error carrying the iteration limit, so no caller sees the
// scores of an unsettled run.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "algorithms/rows/canonical_rows.hpp"
#include "algorithms/common/witness.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"
#include "runtime/error.hpp"

namespace vko_algorithms {

// One row of a node-score result: canonical node key, score.
using CentralityScore = std::pair<std::string, double>;

// A power iteration's outcome by node index.
struct PowerIterationRun {
  std::vector<double> scores;  // by node index
  ComplexityWitness witness;
  bool converged = false;
};

// Katz: attenuation 0.1, bias 1.0, start 0, at most kKatzMaxIter rounds.
// Round: next[k] = (sum of x[c] over the feeders c of k, ascending) * 0.1 + 1.0;
// err = sum |next - x| (from -0.0, ascending); settled when n * 1e-6 > err.
// Then scaled to unit Euclidean length (sum of squares from -0.0; a zero sum
// scales by 1). Rows must be sorted (canonical_rows(..., true)).
inline constexpr std::uint64_t kKatzMaxIter = 1000;
PowerIterationRun katz_power_iteration(const CanonicalRows& rows);

// Eigenvector: x = 1/n; round: s = x, then s[j] += x[m] for every entry j
// of row m ascending, s scaled to unit length (sum of squares from -0.0;
// zero or NaN scales by 1), err = sum |s - x|; settled when tol * n > err.
// max_iter 0 answers 1/n, unsettled. Rows keep row order
// (canonical_rows(..., false)).
PowerIterationRun eigenvector_power_iteration(const CanonicalRows& rows, std::uint64_t max_iter, double tol);

struct KatzCentralityResult {
  std::vector<CentralityScore> scores;  // node order
  ComplexityWitness witness;
  bool converged = false;
};
using EigenvectorCentralityResult = KatzCentralityResult;

// The scores, or Error::not_converged(rounds) for a run that did not settle.
using KatzChecked = std::variant<KatzCentralityResult, vko_runtime::Error>;

// Katz over a store: a Graph's neighbour rows, a DiGraph's successor rows.
KatzCentralityResult katz_centrality_generic(const vko_classes::Graph& g);
KatzCentralityResult katz_centrality_generic(const vko_classes::digraph::DiGraph& g);
// The same, an unsettled run becoming Error::not_converged(kKatzMaxIter).
KatzChecked katz_centrality_checked(const vko_classes::Graph& g);
KatzChecked katz_centrality_directed_checked(const vko_classes::digraph::DiGraph& g);

EigenvectorCentralityResult eigenvector_centrality_with_params(const vko_classes::Graph& g, std::uint64_t max_iter,
                                                               double tol);
EigenvectorCentralityResult eigenvector_centrality_directed_with_params(const vko_classes::digraph::DiGraph& g,
                                                                        std::uint64_t max_iter, double tol);

}  // namespace vko_algorithms
