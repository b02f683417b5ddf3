/*
 * Adds the spectral functions to a Python module from one table, each row tying a body to its
 * Python signature and docstring. The bodies, declared in spectral.hpp, read their arguments by
 * position, so a parameter's place in the signature must match the index used in the body:
 * biadjacency_coo reads weight at index 3, the fourth name. Optional values are written twice, in
 * the signature and in the body's get_or call, and both have to change together, as with max_n=64.
 */
#include "python/algorithms/spectral/register.hpp"

#include "python/algorithms/spectral/spectral.hpp"
#include "python/binding/binding.hpp"

namespace _vko::algorithms::spectral {

// Hands back the status of add_entries, so a caller can stop the module's setup when an entry
// cannot be added.
py::Status register_spectral(PyObject* module) {
  // In adjacency_arrays and adjacency_default_order_arrays, weight_attr has no default yet accepts
  // None, while the two typed members read it as a plain str. Changing the signature alone does
  // not change what the body accepts.
  return py::add_entries(module, {
      py::fn<&katz_centrality>("katz_centrality(g)", "Return the Katz centrality for all nodes."),
      py::fn<&eigenvector_centrality>("eigenvector_centrality(g, max_iter=100, tol=1.0e-6, nstart=None, weight=None)",
                                      "Return the eigenvector centrality for all nodes."),
      py::fn<&symmetric_eigvals_accel>("symmetric_eigvals_accel(matrix, n)",
                                       "Ascending eigenvalues of a symmetric row-major matrix, or None."),
      py::fn<&real_general_eigvals_accel>("real_general_eigvals_accel(matrix, n)",
                                          "Eigenvalues of a real row-major matrix as (real, imag) pairs, or None."),
      py::fn<&unweighted_laplacian_spectrum_accel>("unweighted_laplacian_spectrum_accel(g, weight_attr=None, max_n=64)",
                                                   "Ascending Laplacian eigenvalues of a small unweighted Graph, or None."),
      py::fn<&fiedler_vector_unweighted_lanczos_accel>(
          "fiedler_vector_unweighted_lanczos_accel(g, max_iter=96, tolerance=1e-8)",
          "The Fiedler vector of a simple unweighted Graph in node order, or None."),
      py::fn<&adjacency_default_order_index_arrays>("adjacency_default_order_index_arrays(g, absent_weight_attr=None)",
                                                    "(rows, cols) of the adjacency in node order, or None."),
      py::fn<&adjacency_default_order_arrays>("adjacency_default_order_arrays(g, weight_attr, default_weight=1.0)",
                                              "(rows, cols, data) of the adjacency in node order, or None."),
      py::fn<&adjacency_default_order_typed_arrays>(
          "adjacency_default_order_typed_arrays(g, weight_attr, default_weight=1.0)",
          "(rows, cols, data, needs_float) of the adjacency in node order, or None."),
      py::fn<&adjacency_index_arrays>("adjacency_index_arrays(g, nodelist, absent_weight_attr=None)",
                                      "(rows, cols) of the adjacency by nodelist position, or None."),
      py::fn<&adjacency_arrays>("adjacency_arrays(g, nodelist, weight_attr, default_weight=1.0)",
                                "(rows, cols, data) of the adjacency by nodelist position, or None."),
      py::fn<&adjacency_nodelist_typed_arrays>(
          "adjacency_nodelist_typed_arrays(g, nodelist, weight_attr, default_weight=1.0)",
          "(rows, cols, data, needs_float) of the adjacency by nodelist position, or None."),
      py::fn<&biadjacency_coo>("biadjacency_coo(g, row_order, column_order, weight=None)",
                               "(rows, cols, data, all_int) of a Graph's biadjacency block, or None."),
  });
}

}  // namespace _vko::algorithms::spectral
