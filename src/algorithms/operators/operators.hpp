// Graph operators: set operations of two undirected stores, the full join,
// complements and line graphs. Plain store code, run without the interpreter
// lock; results are new stores (or pair lists) that the caller converts.
//
// Every result store starts from a copy of its (first) input's policy, so its
// ledger continues that input's records. Insertions the policy may refuse
// (recorded edge insertions carrying a reserved attribute) end the kernel
// with the store's error instead of leaving the edge out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"
#include "runtime/packed_texts.hpp"

namespace vko_algorithms::operators {

using vko_classes::Graph;
using vko_classes::IndexPair;
using vko_classes::StoreResult;
using vko_classes::digraph::DiGraph;

// Nodes and edges of both (G's first, then H's that G lacks; a shared node
// or edge keeps G's attributes).
StoreResult<Graph> graph_union(const Graph& g, const Graph& h);
// H's nodes and edges first, then G's; G's attributes merged over H's.
StoreResult<Graph> graph_compose(const Graph& g, const Graph& h);
// All of G's nodes; G's edges H does not hold.
StoreResult<Graph> graph_difference(const Graph& g, const Graph& h);
// G's nodes H holds; G's edges H holds.
StoreResult<Graph> graph_intersection(const Graph& g, const Graph& h);
// Both node sets; the edges held by exactly one of the two.
StoreResult<Graph> graph_symmetric_difference(const Graph& g, const Graph& h);

// G and H joined: both node sets without attributes, both edge sets with
// theirs (H's values win on a shared edge), and every pair (u of G, v of H)
// in u-major order, all edges as one batch.
Graph full_join(const Graph& g, const Graph& h);

// Every unordered pair of distinct non-adjacent nodes of `g` by node index,
// the earlier node first, ordered by that node and then by the later one.
std::vector<IndexPair> complement_edges(const Graph& g);
// Every ordered pair u -> v of distinct nodes that is not an arc, source
// major, targets in node order.
std::vector<IndexPair> complement_edges_directed(const DiGraph& g);

// The text naming the edge a-b in a line graph: "(", a quoted, ", ", b
// quoted, ")" (each key as a quoted literal with escapes).
std::string line_graph_node_name(std::string_view a, std::string_view b);
// Each node's key quoted once, by node index.
std::vector<std::string> quoted_node_keys(const Graph& g);
std::vector<std::string> quoted_node_keys(const DiGraph& g);
// "(", a, ", ", b, ")" of two keys already quoted.
std::string joined_name(std::string_view a, std::string_view b);
// The same appended to `out`.
void append_joined_name(std::string& out, std::string_view a, std::string_view b);


// Line-graph edges of an edge list by position: i < j for each pair of
// edges sharing an endpoint, ordered by i and then by j, each pair once.
// `edges` are node-index pairs over `node_count` nodes.
std::vector<IndexPair> line_graph_pairs(std::span<const IndexPair> edges, std::size_t node_count);
// Line-graph edges grouped by shared node (node order), each node's pairs of
// incident edges i < j in incidence order (position order): the order a walk
// over the incidence lists gives.
std::vector<IndexPair> line_graph_pairs_by_node(std::span<const IndexPair> edges, std::size_t node_count);
// extend_existing_index_pairs_unrecorded of `pairs` into `r`, handed over
// whole (rows laid out once, keys filed when first needed) when `r` has no
// edge and the pairs are distinct.
void place_result_pairs(Graph& r, std::vector<IndexPair> pairs);
// The arcs `arcs` (indices below r.node_count()) into `r`, a store without
// arcs: handed over whole (keys filed when first needed) when `distinct`
// (the caller knows no arc comes twice), else through
// extend_index_edges_unrecorded, which drops repeats.
void place_result_arcs(DiGraph& r, std::vector<IndexPair> arcs, bool distinct);
// The arcs of the directed line graph over the arcs of `g` in successor-row
// order: for arc p = (u, v), an arc to each arc (v, x), x in v's row order.
std::vector<IndexPair> line_graph_arcs(const DiGraph& g);

// Appends to `out` the key a result node is stored under, made from its
// name (a caller that shows names by another key form has the kernel store
// that form at once).
using NameKey = void (*)(std::string& out, std::string_view name);

// A result store of text-named nodes with its nodes in and its edges
// waiting: place() puts `pairs` (node indices) in as one batch. That is the
// store's part alone; it reads nothing of `names` (each node's stored key,
// by node index, apart from the store), from which a caller may show the
// nodes meanwhile, on another thread.
template <class Store>
struct StagedResult {
  explicit StagedResult(Store s) : store(std::move(s)) {}

  Store store;
  vko_runtime::PackedTexts names;
  std::vector<IndexPair> pairs;
  // No pair comes twice (a directed store then takes them whole).
  bool distinct = false;

  void place();
  // The store with its edges in (the names let go first).
  Store placed() {
    names = {};
    place();
    return std::move(store);
  }
};
template <>
void StagedResult<Graph>::place();
template <>
void StagedResult<DiGraph>::place();

// The joined name of two quoted keys as the next text of `names`, stored as
// key(name) with `key`; made in `scratch` first.
void pack_joined_name(vko_runtime::PackedTexts& names, std::string& scratch, std::string_view a, std::string_view b,
                      NameKey key);

// L(G) of an undirected store; nodes named by line_graph_node_name of the
// byte-ordered endpoint keys, in G's reference edge order; with `key`, each
// stored under key(name). Nodes, then edges, each go in as one batch (the
// callers show the result under a fresh policy).
Graph line_graph(const Graph& g, NameKey key = nullptr);
// L(G) of a directed store; nodes named source first, in successor-row order.
DiGraph line_graph_directed(const DiGraph& g, NameKey key = nullptr);
// The same with the edges waiting.
StagedResult<Graph> line_graph_staged(const Graph& g, NameKey key);
StagedResult<DiGraph> line_graph_directed_staged(const DiGraph& g, NameKey key);

}  // namespace vko_algorithms::operators
