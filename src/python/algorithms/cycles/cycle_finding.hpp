// The module functions of cycle finding (one body each). Internal to this folder.
#pragma once

#include <vector>

#include "algorithms/cycles/cycle_finding.hpp"
#include "python/binding/binding.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::cycles {

py::PyResult find_cycle(py::Args& a);
py::PyResult find_cycle_simple(py::Args& a);
py::PyResult find_cycle_multigraph_simple(py::Args& a);
py::PyResult cycle_basis(py::Args& a);
py::PyResult girth(py::Args& a);
py::PyResult simple_cycles(py::Args& a);

// A list of lists of the display objects of the index lists.
py::PyResult index_lists(const bridge::NodeObjects& objs, const std::vector<std::vector<vko_algorithms::cycles::Index>>& lists);

// minimum_cycle_basis.cpp
py::PyResult minimum_cycle_basis(py::Args& a);

}  // namespace _vko::algorithms::cycles
