// Bodies of the cliques family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::cliques {

// Each body reads the graph from argument 0 and returns a new Python object or an error. Two take
// more: max_weight_clique reads the weight name at 1, and maximal_independent_set reads the nodes
// at 1 and the seed at 2.
py::PyResult find_cliques(py::Args& a);
py::PyResult find_cliques_recursive(py::Args& a);
py::PyResult enumerate_all_cliques(py::Args& a);
py::PyResult find_cliques_adjacency_sets(py::Args& a);
py::PyResult number_of_cliques(py::Args& a);
py::PyResult node_clique_number(py::Args& a);
py::PyResult graph_clique_number(py::Args& a);
py::PyResult large_clique_size(py::Args& a);
py::PyResult max_clique(py::Args& a);
py::PyResult max_weight_clique(py::Args& a);
py::PyResult make_max_clique_graph(py::Args& a);
py::PyResult clique_removal(py::Args& a);
py::PyResult maximal_independent_set(py::Args& a);
py::PyResult maximum_independent_set(py::Args& a);

}  // namespace _vko::algorithms::cliques
