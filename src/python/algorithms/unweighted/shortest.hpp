// The single-pair and single-source searches behind `shortest_path`, by
// weight and method, and the Python bodies of this family.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/algorithms/unweighted/emit.hpp"

namespace _vko::algorithms::unweighted {

// One path of keys from source to target, none without a path. Without a
// weight the breadth-first search (the method is not looked at); with one
// "dijkstra" or "bellman-ford", else PlexanthError "Unknown method: ...".
py::Result<std::optional<std::vector<std::string>>> compute_single_shortest_path(
    const vko_classes::Graph& s, std::string_view source, std::string_view target,
    std::optional<std::string_view> weight, std::string_view method);
py::Result<std::optional<std::vector<std::string>>> compute_single_shortest_path_directed(
    const vko_classes::digraph::DiGraph& s, std::string_view source, std::string_view target,
    std::optional<std::string_view> weight, std::string_view method);
// Rows (node, path from the source), the source first; an unknown method with
// a weight is PlexanthError "Method {} not supported for shortest_path.".
py::Result<std::vector<KeyPathRow>> compute_single_source_shortest_paths(const vko_classes::Graph& s,
                                                                        std::string_view source,
                                                                        std::optional<std::string_view> weight,
                                                                        std::string_view method);
py::Result<std::vector<KeyPathRow>> compute_single_source_shortest_paths_directed(
    const vko_classes::digraph::DiGraph& s, std::string_view source, std::optional<std::string_view> weight,
    std::string_view method);

py::PyResult shortest_path(py::Args& a);
py::PyResult shortest_path_length(py::Args& a);
py::PyResult single_source_shortest_path(py::Args& a);
py::PyResult single_target_shortest_path(py::Args& a);
py::PyResult single_source_shortest_path_length(py::Args& a);
py::PyResult single_target_shortest_path_length(py::Args& a);
py::PyResult all_pairs_shortest_path(py::Args& a);
py::PyResult all_pairs_shortest_path_length(py::Args& a);
py::PyResult all_pairs_all_shortest_paths_accel(py::Args& a);
py::PyResult shortest_path_length_matrix(py::Args& a);
py::PyResult bidirectional_shortest_path(py::Args& a);
py::PyResult predecessor(py::Args& a);

}  // namespace _vko::algorithms::unweighted
