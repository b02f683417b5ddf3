// Dense spectral kernels over an undirected simple store: subgraph
// centrality (the diagonal of exp(A)), the Laplacian spectrum of a small
// unweighted graph and the Fiedler vector by Lanczos. Every kernel answers
// by node index; the spectrum and the Fiedler vector answer nothing when
// they cannot vouch for the result, so the caller takes its own path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "algorithms/rows/rows.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms {

// Diagonal of exp(A) for the 0/1 adjacency matrix A of `rows` (a self-loop
// sets its diagonal entry), by node index; matrix_exp_symmetric.
std::vector<double> subgraph_centrality_expdiag(const RowView& rows);

// Ascending eigenvalues of the combinatorial Laplacian (self-loops left
// out) through symmetric_eigvals. Nothing for an empty graph, for more than
// `max_n` nodes, when some edge's stored attributes hold `weight_attr`, or
// when the eigenvalue solver gives up.
std::optional<std::vector<double>> unweighted_laplacian_spectrum(const vko_classes::Graph& g,
                                                                 std::optional<std::string_view> weight_attr,
                                                                 std::uint64_t max_n);

// Scales v to unit Euclidean length (sum of squares from -0.0 in index
// order, entries divided by its root); false, v unchanged, when that length
// is at most 2^-52 or not finite.
bool normalize(std::span<double> v);

// ---- the steps of the Lanczos Fiedler solver ----

// The Laplacian of the store's edges in reference order: each endpoint
// appended to the other's row, degrees counting edge ends.
struct FiedlerLaplacian {
  std::vector<double> degree;
  CompressedRows rows;
};

// y = L x with the mean removed: y[i] = degree[i] x[i], minus x[e] for
// every e of i's row in order; then the mean of y (sum from -0.0 over n)
// subtracted from every entry.
void fiedler_laplacian_product(const FiedlerLaplacian& lap, std::span<const double> x, std::span<double> y);

// Positions 0..k-1 ascending by the IEEE total order of `values` (negative
// NaN < -inf < ... < -0.0 < +0.0 < ... < +inf < positive NaN).
std::vector<std::size_t> ritz_value_order(std::span<const double> values);

// The first finite value among `values` at positions order[1..], if any.
std::optional<double> next_finite_ritz_value(std::span<const std::size_t> order, std::span<const double> values);

// The position of the entry of greatest magnitude (magnitudes' bit patterns
// compared as unsigned, so NaN beats +inf), the last of equals; none for an
// empty vector.
std::optional<std::size_t> greatest_component_index(std::span<const double> v);

// The eigenvector of the second-smallest Laplacian eigenvalue, unit length
// and zero mean, its greatest-magnitude entry (the last of equals) not
// negative, by node index. A Lanczos run of min(max(max_iter, 2), n) steps
// at most (ending early when the new beta falls below `tolerance`) on the
// complement of the constant vector, fully reorthogonalised; the small
// tridiagonal problem by Jacobi rotations; accepted after a spectral-gap
// and a residual test. Nothing for fewer than 4 nodes, no edges, a
// self-loop, two nodes with the same neighbour set, a degenerate start or
// Ritz vector, a smallest Ritz value not finite and positive, no finite
// second one or too small a gap, or a failed residual test.
std::optional<std::vector<double>> fiedler_vector_unweighted_lanczos(const vko_classes::Graph& g,
                                                                     std::uint64_t max_iter, double tolerance);

}  // namespace vko_algorithms
