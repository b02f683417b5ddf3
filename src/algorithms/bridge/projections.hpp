// Simple stores built from the other store kinds, for kernels written against
// vko_classes::Graph and vko_classes::digraph::DiGraph.
//
// Every projection keeps the source's node order (so node indices agree with
// the source), copies the store attributes of the nodes and of the surviving
// edge of each node pair, gives each node the neighbour order of the source's
// own rows, and carries a copy of the source's runtime policy as it was before
// the build (the decisions recorded while filling the projection are dropped).
//
// Which parallel edge survives:
//   - the plain projections keep the first edge of each pair in the source's
//     ordered edge listing;
//   - the weighted ones keep the edge of least weight by the edge weight rule,
//     the earliest one among equal weights.
//
// A store that refuses an edge while a projection is filled (its decision
// step fails closed) makes the build fail with the store's text: a projection
// never silently lacks an edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "classes/digraph/digraph.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/graph.hpp"
#include "classes/multigraph.hpp"

namespace vko_algorithms {

// A projection, or the text of the store refusal that stopped its build.
template <class Store>
struct Built {
  std::variant<Store, std::string> v;

  bool ok() const noexcept { return v.index() == 0; }
  Store& value() { return std::get<0>(v); }
  const std::string& error() const { return std::get<1>(v); }
};

// The edge weight rule: the attribute `name` read as a double; 1.0 when the
// attribute is missing, is a map, is a text that does not parse as a decimal
// float, or is not finite. true / false give 1.0 / 0.0.
double edge_weight_or_default(const vko_runtime::AttrMap* attrs, std::string_view name);

// The undirected simple projection of a multigraph (first parallel edge).
Built<vko_classes::Graph> multigraph_to_simple_graph(const vko_classes::MultiGraph& mg);
// The undirected projection keeping the least-weight parallel edge of each pair.
Built<vko_classes::Graph> multigraph_to_weighted_simple_graph(const vko_classes::MultiGraph& mg,
                                                              std::string_view weight);
// The directed simple projection of a directed multigraph (first parallel edge).
Built<vko_classes::digraph::DiGraph> multidigraph_to_simple_digraph(
    const vko_classes::digraph::MultiDiGraph& mdg);
// The directed projection keeping the least-weight parallel edge of each arc.
Built<vko_classes::digraph::DiGraph> multidigraph_to_weighted_simple_digraph(
    const vko_classes::digraph::MultiDiGraph& mdg, std::string_view weight);

// The simple store of a multigraph with one edge per endpoint pair (as the
// edge listing orients it), whose only attribute `sum_name` is Float(sum):
// the pair's edge weights by the edge weight rule (1.0 each without
// `weight`, so the sum counts the parallel edges) added from 0.0 in edge
// order. Rows in the multigraph's neighbour order.
Built<vko_classes::Graph> multigraph_to_summed_graph(const vko_classes::MultiGraph& mg,
                                                     std::optional<std::string_view> weight,
                                                     std::string_view sum_name);
Built<vko_classes::digraph::DiGraph> multidigraph_to_summed_digraph(const vko_classes::digraph::MultiDiGraph& mdg,
                                                                    std::optional<std::string_view> weight,
                                                                    std::string_view sum_name);

// Each node with its distinct neighbours in the multigraph's row order.
std::vector<vko_classes::RowOrder> mg_row_orders(const vko_classes::MultiGraph& mg);
// (successor row orders, predecessor row orders) of a directed multigraph.
std::pair<std::vector<vko_classes::RowOrder>, std::vector<vko_classes::RowOrder>> mdg_row_orders(
    const vko_classes::digraph::MultiDiGraph& mdg);

// n rows; row i a copy of the store's adjacency row i, empty past the store's rows.
std::vector<std::vector<std::uint32_t>> graph_shortest_path_adjacency_indices(
    const vko_classes::Graph& g, std::size_t n);

// Degree of every node, ascending; a self-loop adds 2 and every parallel edge counts.
std::vector<std::uint64_t> total_degree_sequence(const vko_classes::Graph& g);
std::vector<std::uint64_t> total_degree_sequence(const vko_classes::digraph::DiGraph& g);
std::vector<std::uint64_t> total_degree_sequence(const vko_classes::MultiGraph& g);
std::vector<std::uint64_t> total_degree_sequence(const vko_classes::digraph::MultiDiGraph& g);

}  // namespace vko_algorithms
