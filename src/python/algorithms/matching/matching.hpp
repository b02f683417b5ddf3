// Bodies of the matching family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::matching {

// The three tests take a mates dict or an iterable of pairs, and raise if an end is not a node.
py::PyResult is_matching(py::Args& a);
py::PyResult is_maximal_matching(py::Args& a);
py::PyResult is_perfect_matching(py::Args& a);
py::PyResult maximal_matching(py::Args& a);
py::PyResult max_weight_matching(py::Args& a);
py::PyResult min_weight_matching(py::Args& a);
// Arguments 1 and 2 are node indices, but the returned dict holds node objects.
py::PyResult bipartite_hopcroft_karp_matching(py::Args& a);
py::PyResult is_edge_cover(py::Args& a);
py::PyResult min_edge_cover(py::Args& a);
py::PyResult min_weighted_vertex_cover(py::Args& a);
py::PyResult dominating_set(py::Args& a);
py::PyResult is_dominating_set(py::Args& a);
// Accepts directed graphs, which dominating_set refuses.
py::PyResult connected_dominating_set_accel(py::Args& a);

}  // namespace _vko::algorithms::matching
