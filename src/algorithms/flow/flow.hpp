// Maximum s-t flows and minimum s-t cuts by shortest augmenting paths
// (Edmonds-Karp), the capacity reader they share with the connectivity
// kernels, and Gomory-Hu trees. A value alone of an exact network (integer
// capacities summing to at most 2^53), which every maximum flow shares, may
// come from a faster method: blocking flows (FlowNetwork::run_blocking) or
// highest-label push-relabel (exact_max_flow_value, push_relabel.cpp).
//
// Capacities. An arc's capacity is its edge's attribute `capacity` read by
// the Dijkstra rule of weight_rows.hpp: missing, unusable (a map, a text that
// does not parse), negative, infinite or NaN counts 1.0; Bool 1.0 / 0.0;
// there is no infinite capacity. A multigraph pair's capacity is the sum of
// its parallel edges' capacities (summed in the store's edge order).
//
// The residual network. Nodes are renumbered in canonical key order
// (ascending bytes, a proper prefix first); every row holds its arcs sorted
// by that index, the reverse arc of each arc beside its own (capacity 0.0
// until flow is pushed back over it). Each breadth-first search takes a
// node's arcs in ascending canonical order from a first-in first-out queue
// and stops on reaching the sink, so which augmenting paths are taken, and
// so which arcs carry flow, depends on the keys only, never on insertion
// order. The flow value is the sum of the bottlenecks in the order found.
// An undirected edge is two arcs sharing one pair of residual entries, like
// two antiparallel directed edges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "algorithms/common/witness.hpp"
#include "algorithms/shortest_paths/weight_rows.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/graph.hpp"
#include "classes/multigraph.hpp"
#include "runtime/error.hpp"

namespace vko_algorithms {

// ---- errors and results ----

// The only failure of the flow kernels: a terminal that is not a node, the
// general error "node {key} not in graph".
vko_runtime::Error flow_node_missing(std::string_view key);

template <class T>
using FlowOutcome = std::variant<T, vko_runtime::Error>;

// One arc carrying flow: tail and head keys, the net flow (above 1e-12).
struct FlowEntry {
  std::string tail;
  std::string head;
  double flow = 0.0;
};

struct MaxFlowValueResult {
  double value = 0.0;
  std::uint64_t nodes_touched = 0;
  std::uint64_t edges_scanned = 0;
  std::uint64_t queue_peak = 0;
};

struct MaxFlowResult {
  double flow_value = 0.0;
  std::vector<FlowEntry> flows;  // tails in store node order, heads in row order
  ComplexityWitness witness;     // "edmonds_karp_max_flow"
};

struct MinimumCutResult {
  std::vector<std::string> source_side;  // store node order
  std::vector<std::string> sink_side;    // the nodes that reach the sink, store node order
  ComplexityWitness witness;             // "edmonds_karp_minimum_cut"
  double cut_value = 0.0;                // the flow value
};

// ---- capacities ----

// A network's arcs by store node index: row u's heads with their capacities,
// in row order (a view of WeightedRows).
struct CapacityRowsView {
  std::span<const std::uint64_t> offsets;
  std::span<const std::uint32_t> targets;
  std::span<const double> capacities;
  std::size_t node_count() const noexcept { return offsets.empty() ? 0 : offsets.size() - 1; }
};
inline CapacityRowsView capacity_view(const WeightedRows& rows) {
  const WeightedCsrView v = rows.view();
  return {v.offsets, v.targets, v.weights};
}

// The capacity of every arc of a simple store: both directions of each
// undirected edge; a DiGraph's successor rows.
WeightedRows capacity_rows(const vko_classes::Graph& g, std::string_view capacity);
WeightedRows capacity_rows(const vko_classes::digraph::DiGraph& g, std::string_view capacity);
// `rows` (capacity rows of the simple projection of `m`, same node indices)
// with each arc's capacity replaced by the sum over the pair's parallel edges.
void sum_parallel_capacities(const vko_classes::MultiGraph& m, std::string_view capacity, WeightedRows& rows);
// The same for a directed multigraph: with `undirected` false the rows are
// those of its directed projection and arc u -> v sums the edges u -> v; with
// `undirected` true they are those of the undirected copy of that projection,
// and a pair joined both ways takes the sum of the direction whose tail comes
// later in node order (the copy keeps that direction's attributes).
void sum_parallel_capacities(const vko_classes::digraph::MultiDiGraph& m, std::string_view capacity,
                             WeightedRows& rows, bool undirected);

// ---- the residual network ----

struct FlowCounters {
  std::uint64_t nodes_touched = 0;
  std::uint64_t edges_scanned = 0;
  std::uint64_t queue_peak = 0;
};

// One network built once and solved for any number of terminal pairs (each
// run starts again from the capacities). `names` and `rows` are read while
// the network is built; the names must outlive it.
class FlowNetwork {
 public:
  FlowNetwork(std::vector<std::string_view> names, CapacityRowsView rows);

  std::size_t node_count() const noexcept { return names_.size(); }
  std::string_view name(std::size_t store_index) const noexcept { return names_[store_index]; }

  // The maximum flow value from s to t (store indices, s != t) by shortest
  // augmenting paths, starting from the capacities; counters are added to `c`.
  double run(std::size_t s, std::size_t t, FlowCounters& c);
  // Whether every capacity is an integer and all of them add up to at most
  // 2^53. Then every sum and difference of a method is exact, so every method
  // finds the same value, and the nodes that reach the sink after any
  // maximum flow are the same.
  bool exact() const noexcept { return exact_; }
  // The same value by blocking flows on level graphs (Dinic), for an exact
  // network only; reaching() then answers as after run(). The arcs that carry
  // flow may differ from run()'s, and no counters are kept.
  double run_blocking(std::size_t s, std::size_t t);
  // run_blocking on an exact network, else run.
  double run_fastest(std::size_t s, std::size_t t, FlowCounters& c) {
    return exact_ ? run_blocking(s, t) : run(s, t, c);
  }
  // After run: the arcs of `rows` (store order, row order) whose net flow
  // exceeds 1e-12, as (tail, head, flow) in store indices.
  struct Arc {
    std::uint32_t tail;
    std::uint32_t head;
    double flow;
  };
  std::vector<Arc> flow_arcs() const;
  // After run: by store index, 1 for the nodes from which t is reached over
  // arcs of positive residual capacity (t included); counters added to `c`.
  std::vector<std::uint8_t> reaching(std::size_t t, FlowCounters& c) const;

 private:
  std::vector<std::string_view> names_;
  std::vector<std::uint32_t> rank_;      // store index -> canonical index
  std::vector<std::uint32_t> store_of_;  // canonical index -> store index
  // Residual rows by canonical index, arcs sorted by head.
  std::vector<std::uint64_t> offsets_;
  std::vector<std::uint32_t> heads_;
  std::vector<std::uint32_t> reverse_;   // position of the opposite arc
  std::vector<double> capacity_;         // initial residual (0.0 for a reverse-only arc)
  std::vector<std::uint8_t> listed_;     // 1 for arcs of the input
  std::vector<double> residual_;
  std::vector<std::uint8_t> present_;    // entry created (input arc, or flow pushed back)
  // Input arcs in input order: position in the residual rows and capacity.
  std::vector<std::uint64_t> input_position_;
  std::vector<double> input_capacity_;
  std::vector<std::uint32_t> input_tail_;
  bool exact_ = false;
  // Search scratch.
  std::vector<std::int64_t> level_;
  std::vector<std::uint64_t> current_;
  std::vector<std::uint64_t> path_;
  std::vector<std::uint64_t> pred_arc_;
  std::vector<std::uint32_t> seen_;
  std::uint32_t stamp_ = 0;
  std::vector<std::uint32_t> queue_;
};

// Whether every capacity is an integer and all of them add up to at most
// 2^53 (summed in order): then every method finds the same maximum flow value.
bool exact_capacities(std::span<const double> capacities) noexcept;

// The maximum flow value from s to t (node indices of `rows`, s != t) when
// the capacities are exact, by highest-label push-relabel with the gap and
// global-relabel heuristics (a maximum preflow; the excess at the sink); none
// for capacities that are not exact (or more than 2^31 arcs). Loops carry no
// flow.
std::optional<double> exact_max_flow_value(CapacityRowsView rows, std::size_t node_count, std::size_t s,
                                           std::size_t t);

// ---- kernels over a store ----
// Source first, then sink: NodeNotFound with the missing key. Equal keys give
// the value 0.0, counters (1, 0, 1) and no flows.

FlowOutcome<MaxFlowValueResult> compute_max_flow_value(const vko_classes::Graph& g, std::string_view source,
                                                       std::string_view sink, std::string_view capacity);
FlowOutcome<MaxFlowValueResult> compute_max_flow_value(const vko_classes::digraph::DiGraph& g,
                                                       std::string_view source, std::string_view sink,
                                                       std::string_view capacity);

// The same over a network given by its names and capacity rows (what the
// kernels above build from a store).
FlowOutcome<MaxFlowResult> max_flow_edmonds_karp(std::vector<std::string_view> names, CapacityRowsView rows,
                                                 std::string_view source, std::string_view sink);
// Equal keys: the source alone on its side, every other node on the sink side.
FlowOutcome<MinimumCutResult> minimum_cut_edmonds_karp(std::vector<std::string_view> names,
                                                       CapacityRowsView rows, std::string_view source,
                                                       std::string_view sink);

FlowOutcome<MaxFlowResult> max_flow_edmonds_karp(const vko_classes::Graph& g, std::string_view source,
                                                 std::string_view sink, std::string_view capacity);
FlowOutcome<MaxFlowResult> max_flow_edmonds_karp_directed(const vko_classes::digraph::DiGraph& g,
                                                          std::string_view source, std::string_view sink,
                                                          std::string_view capacity);
FlowOutcome<MinimumCutResult> minimum_cut_edmonds_karp(const vko_classes::Graph& g, std::string_view source,
                                                       std::string_view sink, std::string_view capacity);
FlowOutcome<MinimumCutResult> minimum_cut_edmonds_karp_directed(const vko_classes::digraph::DiGraph& g,
                                                                std::string_view source, std::string_view sink,
                                                                std::string_view capacity);

// Node keys of a store in node order (borrowed from it).
std::vector<std::string_view> store_names(const vko_classes::Graph& g);
std::vector<std::string_view> store_names(const vko_classes::digraph::DiGraph& g);

// ---- Gomory-Hu trees ----

// The tree's edges: for every node j after the first, (j, parent of j, the
// maximum flow value between them), j ascending. Gusfield's method: every
// node starts under node 0; after j's cut against its parent p, each later
// node still under p that lies on j's side of that cut (cannot reach p in
// the final residual network) moves under j.
struct TreeEdge {
  std::size_t node;
  std::size_t parent;
  double weight;
};
std::vector<TreeEdge> gomory_hu_edges(std::vector<std::string_view> names, CapacityRowsView rows);

// The tree as a new store on a copy of `policy`: g's nodes in node order
// without attributes, then the edges (node, parent) each with
// {"weight": Float}; or a general error with the text of the first insertion
// the store refused.
std::variant<vko_classes::Graph, vko_runtime::Error> gomory_hu_tree(const vko_classes::Graph& g,
                                                                    CapacityRowsView rows,
                                                                    const vko_runtime::RuntimePolicy& policy);
// The same with the capacities read from `g` under `capacity`, on a copy of
// g's own policy.
std::variant<vko_classes::Graph, vko_runtime::Error> gomory_hu_tree(const vko_classes::Graph& g,
                                                                    std::string_view capacity);

}  // namespace vko_algorithms
