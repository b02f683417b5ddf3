// Bodies of the shortest paths family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::shortest_paths {

// dijkstra.cpp
py::PyResult all_pairs_dijkstra(py::Args& a);
py::PyResult all_pairs_dijkstra_path(py::Args& a);
py::PyResult all_pairs_dijkstra_path_length(py::Args& a);
py::PyResult dijkstra_path(py::Args& a);
py::PyResult dijkstra_path_length(py::Args& a);
py::PyResult bidirectional_dijkstra(py::Args& a);
// Relies on its caller for source validation and for pushing attribute edits, so call it only
// after both are done; otherwise the search may run on weights older than those Python shows.
py::PyResult dijkstra_path_to_target(py::Args& a);
py::PyResult multi_source_dijkstra(py::Args& a);
py::PyResult multi_source_dijkstra_path_length(py::Args& a);
py::PyResult single_source_dijkstra(py::Args& a);
py::PyResult single_source_dijkstra_path(py::Args& a);
py::PyResult single_source_dijkstra_path_length(py::Args& a);
// Searches from the target along reversed edges, so one run gives the distance from every node
// that can reach it, instead of one run per source.
py::PyResult single_target_dijkstra_path_length(py::Args& a);
py::PyResult dijkstra_predecessor_and_distance(py::Args& a);
// bellman_ford.cpp
py::PyResult bellman_ford_path(py::Args& a);
py::PyResult bellman_ford_path_length(py::Args& a);
py::PyResult single_source_bellman_ford(py::Args& a);
py::PyResult single_source_bellman_ford_path(py::Args& a);
py::PyResult single_source_bellman_ford_path_length(py::Args& a);
py::PyResult negative_edge_cycle(py::Args& a);
py::PyResult find_negative_cycle(py::Args& a);
py::PyResult all_pairs_bellman_ford_path(py::Args& a);
py::PyResult all_pairs_bellman_ford_path_length(py::Args& a);
py::PyResult johnson_path_directed(py::Args& a);
py::PyResult floyd_warshall(py::Args& a);
py::PyResult floyd_warshall_predecessor_and_distance(py::Args& a);
// The flat list puts the distance from node i to node j at i * n + j: with n = 3, the pair (1, 2)
// is at index 5.
py::PyResult floyd_warshall_dense(py::Args& a);

}  // namespace _vko::algorithms::shortest_paths
