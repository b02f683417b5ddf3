// Bodies of the operators family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::operators {

// operators.cpp
py::PyResult graph_union(py::Args& a);
py::PyResult compose(py::Args& a);
py::PyResult difference(py::Args& a);
py::PyResult intersection(py::Args& a);
py::PyResult symmetric_difference(py::Args& a);
// The borrows that check both arguments end before the attribute sync, and new ones are taken for
// the join.
py::PyResult full_join_accel(py::Args& a);
py::PyResult complement(py::Args& a);
py::PyResult line_graph(py::Args& a);
// Gives None for a MultiGraph. Result node i is the tuple of edge i's ends, so equal keys must be
// re-aimed before pairs are placed.
py::PyResult line_graph_fast(py::Args& a);
// products.cpp
py::PyResult tensor_product(py::Args& a);
py::PyResult cartesian_product(py::Args& a);
// Gives None when just one argument is directed, or when two multigraphs have remapped int keys or
// row keys.
py::PyResult cartesian_product_fast(py::Args& a);
py::PyResult tensor_product_fast(py::Args& a);
py::PyResult strong_product_fast(py::Args& a);
py::PyResult lexicographic_product_fast(py::Args& a);
// Pair (i, j) sits at ng + i * nh + j, after G's own nodes: with ng = 3 and nh = 2, (1, 0) is at
// 5.
py::PyResult corona_product_fast(py::Args& a);
// Argument 2 is the root, matched by key among H's nodes; an unknown root gives None.
py::PyResult rooted_product_fast(py::Args& a);
py::PyResult modular_product_fast(py::Args& a);
// Names nodes by the ints 0 to 2n, so n = 3 gives 7; a non-graph gives None with the error
// cleared.
py::PyResult mycielskian_step_fast(py::Args& a);
// attr_products.cpp
py::PyResult cartesian_product_edge_attrs_fast(py::Args& a);
py::PyResult lexicographic_product_edge_attrs_fast(py::Args& a);
py::PyResult corona_product_edge_attrs_fast(py::Args& a);
py::PyResult strong_product_edge_attrs_fast(py::Args& a);
py::PyResult tensor_product_edge_attrs_fast(py::Args& a);
// transforms.cpp
py::PyResult power_accel(py::Args& a);
py::PyResult ego_graph_accel(py::Args& a);
py::PyResult quotient_graph_accel(py::Args& a);
py::PyResult identified_nodes_accel(py::Args& a);
py::PyResult snap_aggregation_accel(py::Args& a);
py::PyResult dedensify_accel(py::Args& a);
py::PyResult double_edge_swap_accel(py::Args& a);
// stochastic.cpp
py::PyResult stochastic_graph_normalize_digraph_inplace(py::Args& a);
py::PyResult stochastic_graph_normalize_multidigraph_inplace(py::Args& a);
py::PyResult stochastic_graph_copy_multidigraph(py::Args& a);

}  // namespace _vko::algorithms::operators
