// The module functions of the DAG and reachability family (one body each),
// and the conversions they share. Internal to this folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "python/binding/binding.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::dag {

// orders.cpp
py::PyResult topological_sort(py::Args& a);
py::PyResult topological_generations(py::Args& a);
py::PyResult dag_longest_path(py::Args& a);
py::PyResult dag_longest_path_length(py::Args& a);
py::PyResult lexicographic_topological_sort(py::Args& a);
py::PyResult is_directed_acyclic_graph(py::Args& a);
py::PyResult antichains(py::Args& a);
py::PyResult immediate_dominators(py::Args& a);
py::PyResult dominance_frontiers(py::Args& a);
py::PyResult all_topological_sorts_accel(py::Args& a);

// reach.cpp
py::PyResult has_path(py::Args& a);
py::PyResult ancestors(py::Args& a);
py::PyResult descendants(py::Args& a);
py::PyResult is_d_separator_accel(py::Args& a);

// derived.cpp
py::PyResult multidigraph_transitive_closure(py::Args& a);
py::PyResult transitive_closure(py::Args& a);
py::PyResult transitive_reduction(py::Args& a);
py::PyResult moral_graph_accel(py::Args& a);

using bridge::key_list;

}  // namespace _vko::algorithms::dag
