// Topological orders, longest paths, antichains and dominators of directed
// graphs; reachability (ancestors and descendants, path existence,
// semiconnectivity, d-separation); and the graphs derived from reachability
// (transitive closure and reduction, the keyed closure of a multigraph, the
// moral graph).
//
// Every kernel takes a store (or the compressed rows it handed out) by shared
// reference, changes nothing in it, holds no lock and may run on any thread
// while no one mutates the store. Node names are canonical node keys; names
// in results are copies (std::string) unless the kernel says "borrowed"
// (std::string_view into the store, valid while the store is unchanged).
//
// Conventions of the whole family:
//   - node index = position in the store's node order; roots and scans go in
//     ascending index, neighbours in row order;
//   - "key order" compares canonical keys byte by byte, then by length;
//   - no kernel recurses: depth-first searches and enumerations keep explicit
//     stacks, so a path of millions of nodes is fine;
//   - running out of memory throws std::bad_alloc, nothing else is thrown.
//     The enumerations whose results can explode (all topological sorts,
//     antichains) also throw std::bad_alloc as soon as their result would
//     outgrow the memory available when they started (or the caller's
//     `memory_limit`), before the system has to refuse an allocation;
//   - a cycle is reported as an empty optional where a kernel needs an order;
//   - the DiGraph kernels that walk whole rows read the store's cached
//     compressed rows (built once per store revision, shared with every
//     other kernel reading that revision), in the store's row order.
//
// The topological order of the depth-first kernel is the ordering step of
// the longest-path kernels and of the transitive reduction: every tie they
// break is broken in that order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/common/witness.hpp"
#include "algorithms/components/components.hpp"  // NameList, BorrowedNames
#include "classes/digraph/di_csr.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/graph.hpp"
#include "classes/store_common.hpp"

namespace vko_algorithms {

using vko_classes::Graph;
using vko_classes::digraph::DiCsr;
using vko_classes::digraph::DiGraph;
using vko_classes::digraph::MultiDiGraph;

// Largest result, in bytes, an enumeration may build; none: the memory the
// system reports available when the enumeration starts.
struct EnumerationLimit {
  std::optional<std::size_t> memory_limit;
};

// The memory the system reports available now (MemAvailable, else the free
// physical pages): the default budget of an enumeration.
std::size_t available_memory();

// ===========================================================================
// Topological orders

struct TopologicalSortResult {
  NameList order;
  // "dfs_topological_sort": nodes expanded, their successor-row lengths
  // summed, queue peak 0.
  ComplexityWitness witness;
};

// Reverse postorder of a depth-first search: roots in index order, the first
// successor in row order explored first (successors pushed last to first; a
// node may stand on the stack more than once). None when a grey node is met
// (a cycle, a self-loop included). With witness collection on it records
// (key, "postorder") per finished node and publishes one topological_sort
// witness, also when it meets a cycle.
std::optional<TopologicalSortResult> topological_sort(const DiGraph& g);
// The same order as node indices, for callers that name nodes by index (the
// same witness is published).
std::optional<std::vector<vko_classes::NodeIndex>> topological_sort_indices(const DiGraph& g);

// Kahn's order generation by generation over compressed rows (a
// MultiDiGraph's csr(); parallel edges count once): the in-degree-0 nodes in
// index order, then each generation's newly freed successors in the order
// their counts fall to 0. Borrowed names of `g`; none when some node is never
// freed. No witness.
std::optional<BorrowedNames> multidigraph_topological_sort(const MultiDiGraph& g,
                                                              const DiCsr& csr);

// First-in first-out Kahn test; true for the empty store. No witness.
bool is_directed_acyclic_graph(const DiGraph& g);
bool multidigraph_is_directed_acyclic_graph(const DiCsr& csr);

// Kahn's algorithm taking the ready node of least key first (a heap of
// (borrowed key, index)). None on a cycle. No witness.
std::optional<NameList> lexicographic_topological_sort(const DiGraph& g);

struct GenerationEntry {
  std::string key;
  std::optional<std::string> parent;  // the node whose processing freed it
  friend bool operator==(const GenerationEntry&, const GenerationEntry&) = default;
};

struct TopologicalGenerationsResult {
  std::vector<std::vector<GenerationEntry>> generations;
  // "kahn_topological_generations": nodes touched n, successor-row lengths of
  // the processed nodes, queue peak 0.
  ComplexityWitness witness;
};

// Kahn's algorithm level by level: the first generation is every node of
// in-degree 0 in index order; a node joins the next generation when its count
// falls to 0, in that order, with its releasing parent. None when some node
// is never processed. With collection on it records (key, "processed") per
// processed node and publishes a topological_sort witness in every case.
std::optional<TopologicalGenerationsResult> topological_generations(const DiGraph& g);

// Every topological order, in lexicographic order of their index sequences
// (backtracking over in-degree counters; a choice is undone from its own
// successor row). [[]] for the empty store; [] when there is a cycle.
std::vector<NameList> all_topological_sorts(const DiGraph& g, EnumerationLimit limit = {});

// ===========================================================================
// Longest paths (ordered by topological_sort, which publishes its witness)

// Hop count: dist[l] = dist[m] + 1 when strictly greater, m in topological
// order, successors in row order; the path ends at the earliest node of the
// order with the largest distance and is followed back through the
// predecessors. [] for the empty store; none on a cycle.
std::optional<NameList> dag_longest_path(const DiGraph& g);

// The same with float distances from 0.0 and edge weights read under
// `weight`: Bool 1 or 0, Int and Float their value, String its parse, with
// `default_weight` for a missing attribute, a Map, an unparsable String and a
// non-finite value (`default_weight` itself is used as given). An edge updates
// its target when weight + dist[source] > dist[target] (a NaN sum never does).
std::optional<NameList> dag_longest_path_weighted(const DiGraph& g, std::string_view weight,
                                                  double default_weight);
// The weights along that path summed in path order from 0.0 (0.0 for a path
// of fewer than two nodes).
std::optional<double> dag_longest_path_length_weighted(const DiGraph& g, std::string_view weight,
                                                       double default_weight);

// A MultiDiGraph over its compressed rows: each ordered pair weighs as its
// heaviest parallel edge by the same rule, so parallel edges of weights 5 and
// 1 give 5 in either insertion order. Borrowed names of `g`.
std::optional<BorrowedNames> multidigraph_dag_longest_path_weighted(const MultiDiGraph& g,
                                                                       const DiCsr& csr,
                                                                       std::string_view weight,
                                                                       double default_weight);
std::optional<double> multidigraph_dag_longest_path_length_weighted(const MultiDiGraph& g,
                                                                    const DiCsr& csr,
                                                                    std::string_view weight,
                                                                    double default_weight);

// The weight of one edge's attribute map by the rule above (null: no edge).
double dag_edge_weight(const vko_runtime::AttrMap* attrs, std::string_view weight,
                       double default_weight);

// ===========================================================================
// Antichains

// Every set of nodes no two of which are joined by a directed path (nodes on
// a common cycle reach each other), each in index order, listed in
// lexicographic order of the index sequences: [] first, each antichain
// before its extensions by higher-indexed nodes. Holds an n x n reachability
// matrix (one search per node). [[]] for the empty store.
std::vector<NameList> antichains(const DiGraph& g, EnumerationLimit limit = {});

// ===========================================================================
// Dominators

// Immediate dominators of the part reachable from `start`, by the iterative
// intersection method over reverse-postorder numbers (depth-first search from
// start, successors pushed in row order). Every reached node with its
// immediate dominator, start with itself, in reverse postorder (callers must
// not rely on that order). Empty when `start` is not a node.
std::vector<std::pair<std::string, std::string>> immediate_dominators(const DiGraph& g,
                                                                      std::string_view start);

// The dominance frontier of every reached node (no repeats), in the order of
// immediate_dominators: for each join node u (node order, two or more
// predecessors counting unreached ones) and each reached predecessor in row
// order, u joins the frontier of every node from that predecessor up the
// dominator tree to, not including, idom(u).
std::vector<std::pair<std::string, NameList>> dominance_frontiers(const DiGraph& g,
                                                                  std::string_view start);

// ===========================================================================
// Reachability (ancestors and descendants are the traversal family's
// breadth-first tree edges)

struct HasPathResult {
  bool reachable = false;
  // "bfs_has_path" / "bfs_has_path_directed", counts 0.
  ComplexityWitness witness;
};

// Bidirectional breadth-first search: the smaller frontier grows (the forward
// one on a tie), the answer is true as soon as one side meets the other's
// marks. False when either key is not a node; true when both name one node.
// Nothing is published.
HasPathResult has_path(const Graph& g, std::string_view source, std::string_view target);
// Forward along successor rows, backward along predecessor rows.
HasPathResult has_path_directed(const DiGraph& g, std::string_view source,
                                std::string_view target);


// Whether `z` d-separates `x` and `y` by the moralisation criterion: a key
// of x also in y and not in z answers false; then keys that name no node are
// ignored; the ancestral closure of x, y and z is moralised, z removed, and
// the answer is whether no node of y is reached from x. Acyclicity and
// disjointness are not checked. Repeated keys collapse.
bool is_d_separator(const DiGraph& g, std::span<const std::string> x,
                    std::span<const std::string> y, std::span<const std::string> z);

// ===========================================================================
// Derived graphs

// Transitive closure: a new store carrying a copy of the input's policy, the
// input's nodes by recorded insertions ("add_node" each), then one batch of
// edges (one "extend_edges_unrecorded" record when there is an edge): for
// each source in node order the nodes it reaches by one or more edges, direct
// successors first in row order, then breadth-first; with `reflexive` the
// source itself last when no cycle put it there. Attributes are not copied.
DiGraph transitive_closure(const DiGraph& g, bool reflexive);

// Transitive reduction of a DAG: a new store with a copy of the input's
// policy and the input's nodes (recorded), then for each node u in
// topological order its children by ascending topological position, the edge
// u -> c kept (recorded "add_edge") unless c was already reached below an
// earlier kept child. None when the graph has a cycle (a self-loop
// included); an edge the store's policy refuses is an error naming it.
std::optional<vko_classes::StoreResult<DiGraph>> transitive_reduction(const DiGraph& g);

// The keyed closure of a MultiDiGraph: a copy of the store with a fresh
// policy, predecessor rows in copy-walk order, then one keyed batch (key 0,
// no attributes) of the pairs (s, t), for each source s in node order, that a
// breadth-first walk over the distinct successors from s meets and that are
// not yet edges, in the order they are met (s itself when it lies on a cycle
// without a self-loop).
MultiDiGraph multidigraph_transitive_closure(const MultiDiGraph& g, const DiCsr& csr);

// The moral graph: a new undirected store carrying a copy of the input's
// policy, the input's nodes (recorded, no attributes), then one unrecorded
// batch: every edge in out-edge order, then for each node in node order the
// pairs (p_i, p_j), i < j, of its predecessors in row order. A pair already
// present stays one edge; attributes are not copied.
Graph moral_graph(const DiGraph& g);

}  // namespace vko_algorithms
