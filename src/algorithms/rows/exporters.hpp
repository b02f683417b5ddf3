// Plain-value exports of a Graph store for the Python layer: neighbour lists,
// edge-list lines and the text values of one attribute. Results follow the
// store's node order and its reference edge order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/graph.hpp"

namespace vko_algorithms {

// Per node (index = node index), its neighbours' indices in row order.
std::vector<std::vector<vko_classes::NodeIndex>> to_dict_of_lists(const vko_classes::Graph& g);

// One line per edge in the reference order: "left{d}right", followed by
// "{d}name=value;name=value" (names ascending, values as text) when the edge
// has attributes. Endpoints are written as their node names.
std::vector<std::string> generate_edgelist(const vko_classes::Graph& g, std::string_view delimiter);

// (left index, right index, value text) of every edge carrying `name`, in reference order.
std::vector<std::tuple<vko_classes::NodeIndex, vko_classes::NodeIndex, std::string>> get_edge_attributes(
    const vko_classes::Graph& g, std::string_view name);
// (node index, value text) of every node carrying `name`, in node order.
std::vector<std::pair<vko_classes::NodeIndex, std::string>> get_node_attributes(const vko_classes::Graph& g,
                                                                               std::string_view name);

// The summary text: undirected "Type: Graph\nNumber of nodes: {n}\nNumber of
// edges: {m}\nAverage degree: {2m/n}"; directed "Type: DiGraph\n...\nAverage in
// degree: {m/n}\nAverage out degree: {m/n}"; averages with four decimals, 0 without nodes.
std::string graph_info(std::uint64_t n, std::uint64_t m, bool directed);

}  // namespace vko_algorithms
