// Node and edge connectivity of Graph and DiGraph stores: local values
// between two nodes, minimum node cuts, and the values of whole graphs.
//
// Nodes are store indices; cuts come back sorted by canonical key (byte
// order, a proper prefix first). Local node connectivity is the largest
// number of s-t paths that share no inner node, an arc s -> t (an undirected
// edge s - t) counting as one path; it is computed by maximum flow on the
// node-split network (split_network.hpp). Edge connectivity sums capacities
// read by the flow family's capacity rule.
//
// Every kernel only reads its store and runs on the calling thread; callers
// release the interpreter lock around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "algorithms/connectivity/split_network.hpp"
#include "algorithms/flow/flow.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms::connectivity {

inline constexpr std::uint64_t kNoCutoff = static_cast<std::uint64_t>(-1);

// The split network of a store: both directions of every undirected edge;
// a DiGraph's successor rows. `unit_arcs`: capacity on the arcs, not the nodes.
SplitNetwork split_network(const vko_classes::Graph& g, bool unit_arcs = false);
SplitNetwork split_network(const vko_classes::digraph::DiGraph& g, bool unit_arcs = false);

// Local node connectivity of s and t (s != t) on `net`, capped at `cutoff`:
// the arc s -> t once, plus the flow that avoids it.
std::uint64_t local_node_connectivity(SplitNetwork& net, std::size_t s, std::size_t t, std::uint64_t cutoff,
                                      SplitCounters& c);

// The minimum s-t node cut nearest t, for s, t not joined by an arc s -> t:
// the nodes v whose in-node does not reach in(t) after a maximum flow while
// their out-node does. Store indices in node order; empty when the flow
// reaches `cutoff` first (then no cut below `cutoff` exists).
std::vector<std::size_t> minimum_node_cut(SplitNetwork& net, std::size_t s, std::size_t t, std::uint64_t cutoff,
                                          SplitCounters& c, bool* capped = nullptr);

// Node connectivity of the whole graph (0 below two nodes or when not
// (strongly) connected; n - 1 for a complete graph).
std::uint64_t global_node_connectivity(const vko_classes::Graph& g);
std::uint64_t global_node_connectivity(const vko_classes::digraph::DiGraph& g);

// A smallest node set whose removal disconnects the graph (for a DiGraph:
// leaves it not strongly connected), among the candidates of the pair
// selection the smallest in key order; empty below two nodes or when not
// (weakly) connected. Sorted by key.
std::vector<std::size_t> global_minimum_node_cut(const vko_classes::Graph& g);
std::vector<std::size_t> global_minimum_node_cut(const vko_classes::digraph::DiGraph& g);

// Mean local node connectivity over unordered (Graph) or ordered (DiGraph)
// pairs of distinct nodes; 0.0 below two nodes.
double average_node_connectivity(const vko_classes::Graph& g);
double average_node_connectivity(const vko_classes::digraph::DiGraph& g);

// Store indices sorted by their keys.
void sort_by_key(std::vector<std::size_t>& nodes, const std::vector<std::string_view>& names);

// ---- edge connectivity ----

// The capacity network of one call: node names in store order and the
// capacity of every arc (an undirected edge both ways), `directed` telling
// which kind of rows they are.
struct EdgeNetwork {
  std::vector<std::string_view> names;
  CapacityRowsView rows;
  bool directed = false;
  // The undirected store the rows were read from (bridge test of the
  // unit-capacity shortcut); null for directed rows.
  const vko_classes::Graph* store = nullptr;
};

// Edge connectivity of a store whose every edge has capacity 1 when the
// degrees and bridges settle it (fewer than two nodes, not connected, a node
// of degree 1 or 2, a bridge); none otherwise.
std::optional<double> unit_edge_connectivity_by_degree(const vko_classes::Graph& g);

// The number of s-t paths sharing no arc (s != t) on a network built with
// `unit_arcs`: the edge connectivity of s and t when every edge has capacity 1.
std::uint64_t unit_local_edge_connectivity(SplitNetwork& net, std::size_t s, std::size_t t);

// The unsplit network of a store whose every edge has capacity 1
// (SplitNetwork::build_unsplit): adjacency rows, or a DiGraph's successor rows.
SplitNetwork unit_edge_network(const vko_classes::Graph& g);
SplitNetwork unit_edge_network(const vko_classes::digraph::DiGraph& g);
// The number of s-t paths sharing no edge (s != t) on a unit_edge_network:
// the same value unit_local_edge_connectivity finds on the unit-arc split
// network, over half the arcs and half the path length.
std::uint64_t unsplit_local_edge_connectivity(SplitNetwork& net, std::size_t s, std::size_t t);

// Maximum flow value between two store indices (s != t).
double local_edge_connectivity(const EdgeNetwork& net, std::size_t s, std::size_t t);
// Edge connectivity of the whole graph: 0.0 below two nodes or when not
// (weakly) connected; else the least s-t cut capacity.
double global_edge_connectivity(const EdgeNetwork& net);

}  // namespace vko_algorithms::connectivity
