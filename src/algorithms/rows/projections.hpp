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
#include <memory>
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
#include "algorithms/shortest_paths/multigraph_rows.hpp"
#include "algorithms/shortest_paths/weight_rows.hpp"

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

// Weighted rows by node index of the simple graph whose edges are a
// multigraph's endpoint pairs, each pair weighing the sum of its edges'
// weights by the edge weight rule (1.0 each without `weight`, so the sum
// counts the parallel edges), added from 0.0 in edge order; a sum that is not
// finite weighs 1.0, as the rule reads it. An undirected pair stands in both
// ends' rows (a self-loop once). The text of the simple store's refusal when
// its policy (a copy of the multigraph's) would refuse some pair.
struct PairSumRows {
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint32_t> targets;
  std::vector<double> weights;
  // Whether some pair joins two nodes, and whether some pair is a self-loop
  // (a pair without keys is neither): what the simple store is asked to take.
  bool pairs = false;
  bool loops = false;

  WeightedCsrView view() const noexcept { return {offsets, targets, weights, {}}; }
};
Built<PairSumRows> multigraph_pair_sum_rows(const vko_classes::MultiGraph& mg,
                                            std::optional<std::string_view> weight);
Built<PairSumRows> multidigraph_pair_sum_rows(const vko_classes::digraph::MultiDiGraph& mdg,
                                              std::optional<std::string_view> weight);
// The same in two steps, for a caller that keeps the rows while the graph
// does not change: the rows, and the refusal of a DiGraph under `policy` (the
// multigraph's as it is now, which may change while the rows stay valid).
PairSumRows multidigraph_pair_rows(const vko_classes::digraph::MultiDiGraph& mdg,
                                   std::optional<std::string_view> weight);
std::optional<std::string> directed_pair_refusal(const vko_runtime::RuntimePolicy& policy, const PairSumRows& rows);
// multidigraph_pair_rows kept in one process-wide slot, as the MultiDiGraph
// Dijkstra snapshot is (multigraph_rows.hpp, whose key it shares): the slot's
// rows when they were built from the same graph state for the same weight
// (any weight, or none, for a graph whose edges carry no attributes), else
// fresh rows that replace them. A graph with dirty edge dicts gets fresh rows
// and leaves the slot alone. Safe from several threads; the build runs
// outside the slot's lock.
std::shared_ptr<const PairSumRows> multidigraph_pair_rows_for_graph(const vko_classes::digraph::MultiDiGraph& mdg,
                                                                   const MultiDiGraphState& state,
                                                                   std::optional<std::string_view> weight);
// Rows built by multidigraph_pair_rows_for_graph in this process (tests).
std::uint64_t multidigraph_pair_rows_builds() noexcept;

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
