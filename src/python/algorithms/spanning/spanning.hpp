// Bodies of the spanning family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::spanning {

// spanning.cpp
py::PyResult minimum_spanning_tree(py::Args& a);
py::PyResult maximum_spanning_tree(py::Args& a);
py::PyResult minimum_spanning_edges(py::Args& a);
py::PyResult maximum_spanning_edges(py::Args& a);
py::PyResult prim_spanning_edges(py::Args& a);
py::PyResult number_of_spanning_trees(py::Args& a);
// partition.cpp
py::PyResult partition_spanning_tree(py::Args& a);
// The type object of spanning_tree_iterator_accel.
PyTypeObject* spanning_tree_iterator_type();
// multigraph_tree.cpp
py::PyResult multigraph_minimum_spanning_tree(py::Args& a);
// random_tree.cpp
py::PyResult random_spanning_tree(py::Args& a);
// branchings.cpp
py::PyResult is_branching(py::Args& a);
py::PyResult is_arborescence(py::Args& a);
py::PyResult maximum_branching(py::Args& a);
py::PyResult minimum_branching(py::Args& a);
py::PyResult maximum_spanning_arborescence(py::Args& a);
py::PyResult minimum_spanning_arborescence(py::Args& a);
py::PyResult number_of_spanning_arborescences(py::Args& a);
// The type object of arborescence_iterator_accel.
PyTypeObject* arborescence_iterator_type();

}  // namespace _vko::algorithms::spanning
