// Bodies of the basic family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::basic {

// Apart from the degree-sequence tests, these functions read the graph from argument 0 and any
// nodes from the positions after it.
py::PyResult density(py::Args& a);
py::PyResult is_empty(py::Args& a);
py::PyResult isolates(py::Args& a);
py::PyResult number_of_isolates(py::Args& a);
py::PyResult is_isolate(py::Args& a);
py::PyResult non_edges(py::Args& a);
py::PyResult non_neighbors(py::Args& a);
py::PyResult common_neighbors(py::Args& a);
py::PyResult all_neighbors_directed_accel(py::Args& a);
py::PyResult nodes_with_selfloops_accel(py::Args& a);
py::PyResult selfloop_edges_accel(py::Args& a);
py::PyResult number_of_selfloops_accel(py::Args& a);
py::PyResult multigraph_number_of_selfloops_accel(py::Args& a);
// The four degree-sequence tests take no graph. Argument 0 is the sequence itself: integers for
// three of them, two-item tuples for is_digraphical.
py::PyResult is_graphical(py::Args& a);
py::PyResult is_digraphical(py::Args& a);
py::PyResult is_multigraphical(py::Args& a);
py::PyResult is_pseudographical(py::Args& a);
py::PyResult is_bipartite(py::Args& a);
py::PyResult bipartite_sets(py::Args& a);
py::PyResult is_tournament(py::Args& a);
// Returns None, not an error, when no tour can be given.
py::PyResult greedy_tsp_native(py::Args& a);

}  // namespace _vko::algorithms::basic
