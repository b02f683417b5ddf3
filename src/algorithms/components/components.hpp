// Components of the four graph classes: connected, weak, strong and
// attracting components, articulation points, bridges, biconnectivity, chain
// decomposition, condensation, aperiodicity and flow hierarchy.
//
// Every kernel takes a store (or rows a store handed out) by shared
// reference, changes nothing in it, holds no lock and may run on any thread
// while no one mutates the store. Node names are canonical node keys; names
// in results are copies (std::string) unless the kernel says "borrowed"
// (std::string_view into the store, valid while the store is unchanged).
//
// Conventions of the whole family:
//   - node index = position in the store's node order; roots and scans go in
//     ascending index, neighbours in row order;
//   - "key order" compares canonical keys byte by byte, then by length, so the
//     integer nodes 1, 2, 10 sort as 1, 10, 2;
//   - no kernel recurses: every depth-first search keeps an explicit stack, so
//     a path of millions of nodes is fine;
//   - running out of memory throws std::bad_alloc, nothing else is thrown;
//   - row entries that are not below the node count (never produced by a
//     consistent store) are skipped.
//
// Class asymmetries are part of the interface and kept on purpose: the
// component of one node lists a Graph in stack order and a MultiGraph in
// breadth-first order; weak components list a DiGraph in pop order and a
// MultiDiGraph in breadth-first order; biconnected node sets come sorted by
// key for a Graph and in node order from integer rows.
//
// Witnesses: the kernels that say so publish one vko_cgse witness per run
// when witness collection is on for the calling thread (see
// algorithms/common/witness.hpp); the result records carry a ComplexityWitness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/rows/rows.hpp"
#include "algorithms/common/witness.hpp"
#include "classes/digraph/di_csr.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/graph.hpp"
#include "classes/multigraph.hpp"
#include "classes/store_common.hpp"

namespace vko_algorithms {

using vko_classes::Graph;
using vko_classes::IntAdjRows;  // MultiGraph::int_adjacency(): positions per node
using vko_classes::MultiGraph;
using vko_classes::digraph::DiCsr;
using vko_classes::digraph::DiGraph;
using vko_classes::digraph::MultiDiGraph;

using NameList = std::vector<std::string>;
using BorrowedNames = std::vector<std::string_view>;
using NamePair = std::pair<std::string, std::string>;
using PositionPair = std::pair<std::size_t, std::size_t>;
using PositionList = std::vector<std::size_t>;

// ===========================================================================
// Connected components of a Graph

// First-in first-out queue of node indices over one vector sized once: push
// appends at the tail, pop takes the head; clear() rewinds both ends, so the
// storage is reused by every component and never grows.
class VecHeadQueue {
 public:
  explicit VecHeadQueue(std::size_t capacity) : items_(capacity) {}
  void clear() noexcept { head_ = tail_ = 0; }
  void push(std::uint32_t v) noexcept { items_[tail_++] = v; }
  std::uint32_t pop() noexcept { return items_[head_++]; }
  bool empty() const noexcept { return head_ == tail_; }
  std::size_t size() const noexcept { return tail_ - head_; }

 private:
  std::vector<std::uint32_t> items_;
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
};

// The other queue arm: a growable double-ended queue, same discipline.
class RingQueue {
 public:
  explicit RingQueue(std::size_t /*capacity*/) {}
  void clear() noexcept { items_.clear(); }
  void push(std::uint32_t v) { items_.push_back(v); }
  std::uint32_t pop() {
    const std::uint32_t v = items_.front();
    items_.pop_front();
    return v;
  }
  bool empty() const noexcept { return items_.empty(); }
  std::size_t size() const noexcept { return items_.size(); }

 private:
  std::deque<std::uint32_t> items_;
};

// Outcome of the component search: components of borrowed names and the
// search's counters (nodes placed, row entries of dequeued nodes, largest
// queue length right after a push).
struct ComponentSearch {
  std::vector<BorrowedNames> components;
  std::uint64_t nodes_touched = 0;
  std::uint64_t edges_scanned = 0;
  std::uint64_t queue_peak = 0;
};

struct ConnectedComponentsResult {
  std::vector<NameList> components;
  ComplexityWitness witness;  // "bfs_connected_components"
};

struct NumberConnectedComponentsResult {
  std::uint64_t count = 0;
  ComplexityWitness witness;  // "bfs_number_connected_components"
};

struct IsConnectedResult {
  bool connected = false;
  ComplexityWitness witness;  // "bfs_is_connected"
};

// Connected components by breadth-first search.
// Returns the components in ascending index of their first node, each in
// discovery order (first node, its unmarked neighbours in row order, then
// those of the second node, ...). Stops draining the queue once every node
// is placed. With witness collection on it records one decision per node,
// (name, name reached from) or (name, "component_root"), and publishes one
// connected_components witness (also for the empty store).
ComponentSearch connected_components_borrowed_with_queue(const Graph& g);

// The same search (same decisions and witness) over `rows`, the graph's
// adjacency compressed (compress_rows(g), which callers may keep with the
// graph while it is unchanged), every node reported as its index: all
// components in one run of `order`, component c being order[starts[c]] up to
// order[starts[c + 1]] (starts ends with the node count).
struct ComponentRuns {
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> starts;
  std::size_t count() const noexcept { return starts.empty() ? 0 : starts.size() - 1; }
};
ComponentRuns connected_component_runs(const Graph& g, RowView rows);

// The same search with the VecHeadQueue (true) or the RingQueue (false);
// both arms give identical components, counters and witnesses.
ConnectedComponentsResult connected_components_arm(const Graph& g, bool vec_head_queue);

// The component count of the same search (which publishes as above); the
// second form walks the compressed adjacency `rows`.
NumberConnectedComponentsResult number_connected_components(const Graph& g);
NumberConnectedComponentsResult number_connected_components(const Graph& g, RowView rows);

// The component of `name` in the discovery order of a stack search: the
// start, all its neighbours in row order, then the unmarked neighbours of the
// last one pushed, and so on. Empty when `name` is not a node. No witness.
NameList node_connected_component(const Graph& g, std::string_view name);

// Breadth-first search from node 0, stopping at the entry that reaches the
// last node. False for the empty store (callers rejecting the null graph test
// the node count). Counts nodes reached, entries examined, queue peak after
// each finished row. Publishes nothing.
IsConnectedResult is_connected(const Graph& g);
IsConnectedResult is_connected(const Graph& g, RowView rows);  // over compress_rows(g)

// ===========================================================================
// Connected components over integer rows (a MultiGraph's int_adjacency())
//
// n is rows.size(); `names` lists the node names in node order (at least n).
// Breadth-first, marking a position when it is queued; no witness.

// Components in ascending first position, names in discovery order.
std::vector<BorrowedNames> multigraph_connected_components_borrowed(
    std::span<const std::string_view> names, const IntAdjRows& rows);
std::uint64_t multigraph_number_connected_components(const IntAdjRows& rows);
// The component of position `start` in breadth-first order; empty when
// `start` is not below n.
BorrowedNames multigraph_node_connected_component(std::size_t start,
                                                  std::span<const std::string_view> names,
                                                  const IntAdjRows& rows);
// Whether every position is reached from position 0 (false without rows).
bool multigraph_is_connected(const IntAdjRows& rows);

// ===========================================================================
// Weakly connected components

// DiGraph: stack searches over successor then predecessor rows (every
// unmarked neighbour pushed and marked). Components in ascending index of
// their first node; each lists its nodes in the order they are popped.
bool is_weakly_connected(const DiGraph& g);  // false for the empty store
std::vector<NameList> weakly_connected_components(const DiGraph& g);
std::uint64_t number_weakly_connected_components(const DiGraph& g);

// MultiDiGraph compressed rows: breadth-first over successor entries, then
// predecessor entries. Components in ascending first position, names in
// discovery order; `names` in node order (at least csr.node_count()).
bool multidigraph_is_weakly_connected(const DiCsr& csr);  // false for no nodes
std::vector<BorrowedNames> multidigraph_weakly_connected_components(
    std::span<const std::string_view> names, const DiCsr& csr);
std::uint64_t multidigraph_number_weakly_connected_components(const DiCsr& csr);

// ===========================================================================
// Strongly connected components

// Tarjan's search, iterative: roots in index order, successors in row order,
// one discovery counter across roots, lowlink lowered by the index of a
// successor still on the component stack and by the lowlink of a finished
// child. Each component sorted by key, the list sorted by first key.
// With collection on, one decision per tree edge (key reached, key of
// parent) and one strongly_connected_components witness per run.
std::vector<NameList> strongly_connected_components(const DiGraph& g);
// The count of the same search (same decisions, same witness).
std::size_t number_strongly_connected_components(const DiGraph& g);
// The count over compressed rows (a MultiDiGraph's csr()); no witness.
std::size_t multidigraph_number_strongly_connected_components(const DiCsr& csr);

// Kosaraju: pass 1 depth-first over predecessor rows (roots in index order,
// the first predecessor in row order searched first) gives the finish list;
// pass 2 walks it from the end over successor rows. Components in the order
// pass 2 starts them, each sorted by key. No witness.
std::vector<NameList> kosaraju_strongly_connected_components(const DiGraph& g);

// The reference-ordered search (preorder numbers and a stack of completed
// nodes). When node 0 reaches every node forwards and backwards the answer is
// one component of all nodes in index order; otherwise components in emission
// order, each beginning with its root, then the completed nodes in pop
// order. No witness.
std::vector<NameList> strongly_connected_components_pz_ordered(const DiGraph& g);
std::vector<PositionList> strongly_connected_component_indices_pz_ordered(const DiGraph& g);
std::vector<PositionList> multidigraph_strongly_connected_component_indices_pz_ordered(
    const DiCsr& csr);

// Strong connectivity: node 0 reaches every node along successors and then
// along predecessors. False without nodes (callers reject the null graph).
bool digraph_is_strongly_connected(const DiGraph& g);
bool multidigraph_is_strongly_connected(const DiCsr& csr);

// Whether node 0 reaches every one of the first n nodes, by a stack search
// over successor rows (predecessor rows when `reverse`). False for n = 0.
bool digraph_reaches_every_node(const DiGraph& g, std::size_t n, bool reverse);
bool multidigraph_csr_reaches_every_node(const DiCsr& csr, std::size_t n, bool reverse);

// ===========================================================================
// Attracting components (strong components that no edge leaves)

// The attracting ones among strongly_connected_components (which publishes
// its witness), in that order.
std::vector<NameList> attracting_components(const DiGraph& g);
// Their number, by the count search (same decisions and witness).
std::uint64_t number_attracting_components(const DiGraph& g);
// Whether `names` (repeats collapse) form exactly one attracting component:
// closed under successors, and all reached from the first name forwards and
// backwards inside the set. False for an empty list and whenever a name is
// not a node. No witness.
bool is_attracting_component(const DiGraph& g, std::span<const std::string> names);

// ===========================================================================
// Condensation

// Components numbered in the sorted order of strongly_connected_components
// (which publishes its witness): a new store carrying a copy of the input's
// policy, with the nodes "0".."k-1" and one edge per ordered pair of distinct
// components joined by an input edge, in order of first occurrence (input
// nodes in index order, successors in row order); nodes and edges added by
// recorded insertions. `mapping` gives every input node's number, in node
// order. A refused edge insertion is an error naming the edge.
struct Condensation {
  DiGraph graph;
  std::vector<std::pair<std::string, std::size_t>> mapping;
};
vko_classes::StoreResult<Condensation> condensation(const DiGraph& g);

// Components numbered in the reference emission order
// (strongly_connected_components_pz_ordered): nodes "0".."k-1" by recorded
// insertions, the edges in order of first occurrence by one unrecorded bulk
// insertion. `components` holds member indices in member order,
// `component_of` the number of every input index.
struct PzCondensation {
  DiGraph graph;
  std::vector<PositionList> components;
  std::vector<std::size_t> component_of;
};
PzCondensation condensation_pz_ordered(const DiGraph& g);
// A MultiDiGraph: its compressed rows, the result carrying a copy of the
// multigraph store's policy.
PzCondensation condensation_pz_ordered(const MultiDiGraph& g, const DiCsr& csr);

// ===========================================================================
// Aperiodicity and flow hierarchy

// True when every strong component of two or more nodes has cycle lengths of
// greatest common divisor 1: breadth-first levels from the component's
// smallest key, gcd of level(u) - level(w) + 1 over member edges u -> w.
// True for the empty store. Publishes through strongly_connected_components.
bool is_aperiodic(const DiGraph& g);

// 1 - (edges inside one strong component) / (edge count); 1.0 without edges.
// Self-loops count as inside. No witness.
double flow_hierarchy_directed(const DiGraph& g);

// Whether of every two nodes at least one reaches the other: the
// condensation of the strong components (numbered as
// strongly_connected_components gives them, which publishes its witness) has
// a path through all components. True for the empty store.
bool is_semiconnected(const DiGraph& g);

// ===========================================================================
// Articulation points and bridges (one depth-first pass)

// Articulation points in recording order (a non-root when a child finishes
// with low >= its discovery time, a root after its tree when more than one
// child finished; each once) and bridges in the reference edge order and
// orientation (Graph::edges_ordered_indices). Discovery clock from 1 across
// trees; the parent entry never lowers a low value.
struct ConnectivityAnalysis {
  NameList articulation_points;
  std::vector<NamePair> bridges;
  std::uint64_t nodes_visited = 0;
  std::uint64_t entries_scanned = 0;  // an edge twice, a self-loop once
};
ConnectivityAnalysis dfs_connectivity_analysis(const Graph& g);

struct ArticulationPointsResult {
  NameList articulation_points;
  ComplexityWitness witness;  // "tarjan_articulation_points", queue peak 0
};
struct BridgesResult {
  std::vector<NamePair> bridges;
  ComplexityWitness witness;  // "tarjan_bridges", queue peak 0
};
// Neither publishes its witness.
ArticulationPointsResult articulation_points(const Graph& g);
BridgesResult bridges(const Graph& g);

// The articulation points of the same pass over integer rows (n = rows.size()),
// as borrowed names.
BorrowedNames multigraph_articulation_points(std::span<const std::string_view> names,
                                             const IntAdjRows& rows);

// Local bridges: edges (reference order and orientation) whose endpoints have
// no common neighbour; self-loops never.
std::vector<NamePair> local_bridges_list(const Graph& g);

// ===========================================================================
// Biconnectivity

// The edge search over rows: depth-first from every unvisited position, an
// edge stack holding tree edges as (parent, child) and edges back to an
// ancestor as (descendant, ancestor) (a self-loop of a non-start node as
// (x, x)); a component is cut off the stack when its top tree edge finishes
// with low(child) >= disc(parent). Components in closing order, edges in
// stack order.
std::vector<std::vector<PositionPair>> biconnected_component_edges_dfs(const IntAdjRows& rows);
std::vector<std::vector<PositionPair>> biconnected_component_edges_dfs(
    const vko_classes::FlatRows& rows);  // Graph::adjacency()
// Distinct endpoint positions of each component, ascending.
std::vector<PositionList> biconnected_components_from_adjacency(const IntAdjRows& rows);

// Graph: the same components in the same order, self-loops left out, each
// edge as a name pair with the smaller key first, the pairs sorted.
std::vector<std::vector<NamePair>> biconnected_component_edges(const Graph& g);
// Graph: the distinct names of each component, sorted by key.
std::vector<NameList> biconnected_components(const Graph& g);

// At least two nodes, connected, no articulation point.
bool is_biconnected(const Graph& g);
bool multigraph_is_biconnected(std::size_t n, const IntAdjRows& rows);

// ===========================================================================
// Chain decomposition

// A depth-first forest (from `root` only, when given; empty when it is not a
// node), every edge oriented once (tree edges to the parent, others from the
// endpoint reached first), then chains walked from each non-tree edge up the
// tree to the first node already seen. Chains in preorder of their start
// node, a node's chains in the order its non-tree edges were stored.
std::vector<std::vector<NamePair>> chain_decomposition(const Graph& g,
                                                       std::optional<std::string_view> root);

}  // namespace vko_algorithms
