// Small dense kernels on square row-major matrices of doubles (entry (i, j)
// at i * n + j): LU factorisation with partial pivoting, the solve and the
// inverse built on it, the matrix product, the determinant, the matrix
// exponential and the eigenvalue solvers.
//
// Results are compared to the last bit, so each kernel's operation order is
// part of its contract (stated at each one). Inner loops run along contiguous
// rows, one independent entry per lane, so vectorising keeps that order; no
// fused multiply-add. Running out of memory throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vko_algorithms {

using DenseMatrix = std::vector<double>;  // n * n, row-major
using PivotList = std::vector<std::size_t>;

// In-place Doolittle elimination with row pivoting (n >= 1): afterwards the
// multipliers of L lie strictly below the diagonal, U on and above it.
// Pivot: the first row of strictly greatest magnitude from the diagonal down
// (a NaN never wins); an exact 0.0 best magnitude is singular (nothing back;
// the matrix is then partly eliminated). piv[i] is the row exchanged with row
// i at step i (whole rows). Multiplier l = a[j][i] * (1 / a[i][i]); a row
// with l == 0 is left alone, else a[j][c] = a[j][c] - a[i][c] * l.
std::optional<PivotList> lu_factor(double* a, std::size_t n);

// Solves A X = B in place for the n x k block B (row-major), given lu_factor's
// output: row interchanges in order; forward substitution by columns j
// ascending (B[r] -= B[j] * l, zero l skipped); back substitution i
// descending (row i scaled by 1 / U[i][i], then B[r] -= B[i] * u for r < i,
// zero u skipped).
void lu_solve(const double* lu, const PivotList& piv, double* b, std::size_t n, std::size_t k);

// The inverse through lu_factor and lu_solve on the identity; nothing when
// singular; n = 0 gives an empty matrix.
std::optional<DenseMatrix> dense_lu_inverse(DenseMatrix a, std::size_t n);

// The inverse by Gauss-Jordan elimination of [A | I] (n >= 1), for each
// column g: pivot = the first row from g down of strictly greatest magnitude
// (a NaN never wins); a best magnitude below 1e-15 is singular (nothing
// back); the pivot row is swapped into place and divided entry by entry by
// the pivot; every other row l, ascending, takes W[l][c] - W[g][c] * f with
// f = W[l][g] read first (rows with f == 0 too). Entries of the left half
// that no later step reads are not updated; the right half gets every update.
// With `workers` > 1 the rows of each step are shared out among that many
// threads (scoped_workers::run_team); every entry sees the same operations in
// the same order, so the result is the same bits.
std::optional<DenseMatrix> gauss_jordan_inverse(const DenseMatrix& a, std::size_t n, std::size_t workers = 1);

// C = A B: for each row i, for k ascending with x = A[i][k] not exactly zero
// (NaN is not skipped), C[i][j] = B[k][j] * x + C[i][j] for every j.
DenseMatrix matmul_rowmajor(const double* a, const double* b, std::size_t n);

// Determinant by Gaussian elimination with partial pivoting, rows as lists;
// magnitudes of 1e-12 or less count as zero (pivot: answer 0.0; multiplier:
// row left alone; final value: 0.0). The 0 x 0 matrix gives 1.0. Rows must
// all have n entries.
double determinant(std::vector<std::vector<double>> a);

// exp(A) for any real n x n matrix (`a` holds n * n entries), by scaling and
// squaring with the degree-13 Pade approximant: s = ceil(log2(|A|_1 /
// 5.371920351148152)) halvings (none at or below it), the odd part U and the
// even part V from A^2, A^4, A^6 (products by matmul_rowmajor, sums in the
// coefficients' order), X solving (V - U) X = V + U by lu_factor/lu_solve,
// then X squared s times. When V - U is singular: a Taylor series (at most 30
// terms, ending after a term whose largest magnitude is below 1e-15) of A
// scaled below an infinity norm of 1/2, squared back. Non-finite entries
// propagate. Squaring stops early once it no longer changes the matrix.
DenseMatrix matrix_exp_symmetric(const double* a, std::size_t n);
// How many n * n matrices matrix_exp_symmetric holds at its peak, for callers
// that size their work against the machine's memory first.
inline constexpr std::size_t kMatrixExpLiveMatrices = 9;

// n * n, or nothing when the product does not fit in 64 bits.
std::optional<std::size_t> square_size(std::uint64_t n) noexcept;

// Eigenvalues of the symmetric matrix whose lower triangle `a` holds (the
// upper one is never read), ascending. Householder reduction to tridiagonal
// form, then QL with implicit shifts: at most 50 iterations per eigenvalue,
// nothing when one needs more. The final sort is stable on "less than", so
// equal values and NaNs keep their places. n = 0 gives an empty list
// whatever `a` holds; nothing when `a` does not hold n * n entries.
std::optional<std::vector<double>> symmetric_eigvals(std::span<const double> a, std::uint64_t n);

// Eigenvalues of a real square matrix as (real, imaginary) pairs, by
// Householder reduction to Hessenberg form and Francis double-shift QR, in
// the diagonal order where each splits off (a complex pair on two places,
// positive imaginary part first; a real value has imaginary part exactly
// 0). Nothing for a non-finite entry, a wrong length or when 30 * n QR
// steps do not finish; n = 0 gives an empty list.
std::optional<std::vector<std::pair<double, double>>> real_general_eigvals(std::span<const double> a,
                                                                           std::uint64_t n);

}  // namespace vko_algorithms
