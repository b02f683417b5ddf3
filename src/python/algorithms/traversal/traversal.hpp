// Bodies of the traversal family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::traversal {

// bfs.cpp
py::PyResult bfs_edges(py::Args& a);
py::PyResult bfs_tree(py::Args& a);
py::PyResult bfs_predecessors(py::Args& a);
py::PyResult bfs_successors(py::Args& a);
py::PyResult bfs_layers(py::Args& a);
py::PyResult descendants_at_distance(py::Args& a);
py::PyResult bfs_beam_edges_accel(py::Args& a);
py::PyResult bfs_labeled_edges_accel(py::Args& a);
py::PyResult generic_bfs_edges_accel(py::Args& a);
// dfs.cpp
py::PyResult dfs_edges(py::Args& a);
py::PyResult dfs_tree(py::Args& a);
py::PyResult dfs_predecessors(py::Args& a);
py::PyResult dfs_successors(py::Args& a);
py::PyResult dfs_preorder_nodes(py::Args& a);
py::PyResult dfs_postorder_nodes(py::Args& a);
py::PyResult edge_bfs(py::Args& a);
py::PyResult edge_dfs(py::Args& a);

}  // namespace _vko::algorithms::traversal
