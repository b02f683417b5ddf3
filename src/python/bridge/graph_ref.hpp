// The algorithm bridge: how a module function reaches a graph of any of the
// four classes, runs a core kernel on it and answers in the caller's objects.
//
// The road of one call, e.g. `bipartite_sets(g)`:
//
//     py::PyResult bipartite_sets(py::Args& a) {
//         VKO_TRY(auto obj, a.get<py::Object>(0));
//         // 0. Kernels that read attributes push pending edits first (before
//         //    the borrow): VKO_CHECK(sync_accel_edge_attrs_if_available(obj));
//         // 1. Borrow: a shared borrow of the object for the whole call; a
//         //    mutating method on another thread now gets "Already borrowed".
//         VKO_TRY(GraphRef g, extract_graph(obj.get()));
//         // 2. Rows: the graph's own store or a projection. Projections are
//         //    immutable snapshots cached with the graph by store revision,
//         //    so a second call on an unchanged graph builds nothing.
//         VKO_TRY(auto rows, g.undirected_rows());
//         //    (Directed kernels: g.directed_rows(), whose csr() gives
//         //    successor_view / predecessor rows; weighted ones: the
//         //    weighted_* and dijkstra_weighted_* projections.)
//         //    Node arguments: canonical key, then validate_node(g, key, obj, "Node").
//         // 3. Kernel with the lock released (no Python API inside; only
//         //    plain store references and shared_ptr snapshots cross).
//         //    `released` where the function documents its kernel as running
//         //    without the lock; `release_for(work, ...)` decides by size elsewhere.
//         auto sets = released([&] { return vko_algorithms::basic::bipartite_sets(rows->view(), ...); });
//         // 4. Answer: kernels speak node indices of the store they read,
//         //    and every projection keeps the graph's node order, so
//         //    g.node_objects() maps them to the caller's display objects.
//         VKO_TRY(NodeObjects objs, g.node_objects());
//         return index_list(objs, sets.first);
//     }   // 5. GraphRef dropped: borrow given back, snapshots released.
//
// A new family: a kernel in src/algorithms/<family> over the stores' index
// rows, a body like the one above, and one `py::fn<&body>("sig(...)", "doc")`
// line in src/python/algorithms/<family>/register.cpp. A new graph class:
// fill the bridge hooks of its class-table entry (graph_classes.hpp; the
// Graph class's are in graph_hooks.cpp) and every family answers for it.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "algorithms/rows/rows.hpp"
#include "algorithms/shortest_paths/weight_rows.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/graph.hpp"
#include "classes/multigraph.hpp"
#include "python/binding/binding.hpp"
#include "python/bridge/errors.hpp"
#include "python/lib/graph_classes.hpp"

namespace _vko {

// Live node dicts sorted by address (the node-values read goes through them
// in that order), kept with the dicts by node index they were sorted from:
// the same dicts come in the same order again.
struct DictsByAddress {
  std::vector<PyObject*> by_node;  // null: the node has no live dict
  std::vector<std::pair<PyObject*, std::uint32_t>> sorted;  // (dict, node index), by address
};

// Snapshots built from one graph, valid while its store keeps the revision
// (and counts) they were built at. Shared with running kernels: a snapshot
// dropped from the cache lives on until the last kernel holding it ends.
struct ProjectionCache {
  std::mutex mutex;
  std::uint64_t revision = 0;
  std::size_t nodes = 0;
  std::uint64_t edges = 0;
  bool filled = false;
  std::shared_ptr<const vko_classes::Graph> undirected;
  std::shared_ptr<const vko_classes::digraph::DiGraph> directed;
  // Node indices of the source in canonical key order.
  std::shared_ptr<const std::vector<vko_classes::NodeIndex>> canonical_order;
  // The undirected store's adjacency rows, compressed.
  std::shared_ptr<const vko_algorithms::CompressedRows> undirected_rows;
  std::unordered_map<std::string, std::shared_ptr<const vko_classes::Graph>> weighted_undirected;
  std::unordered_map<std::string, std::shared_ptr<const vko_classes::digraph::DiGraph>> weighted_directed;
  // Weight-only copies of a Graph or DiGraph (values as Python sees them);
  // used and kept only while the graph's edge dicts are clean.
  std::unordered_map<std::string, std::shared_ptr<const vko_classes::Graph>> dijkstra_undirected;
  std::unordered_map<std::string, std::shared_ptr<const vko_classes::digraph::DiGraph>> dijkstra_directed;
  // Dijkstra-rule weight rows of the stores above (or of the own store), one
  // per weight name and row kind; every weighted search of one store state
  // shares them.
  std::unordered_map<std::string, std::shared_ptr<const vko_algorithms::WeightedRows>> dijkstra_rows;
  // Modularity's degrees of the own store by weight name (null: a row lists
  // its edges in another order than the store keeps them).
  std::unordered_map<std::string, std::shared_ptr<const std::vector<double>>> modularity_degrees;
  // The places of a store's nodes among the live node dicts, as the last
  // live_node_dicts call found them.
  LiveDictPlaces node_dict_places;
  std::shared_ptr<const DictsByAddress> dicts_by_address;
};

namespace bridge {

using UndirectedRows = std::shared_ptr<const vko_classes::Graph>;
using DirectedRows = std::shared_ptr<const vko_classes::digraph::DiGraph>;

// Display objects in node order (a tuple; index i is node i of the graph and
// of every projection of it).
struct NodeObjects {
  py::Owned tuple;
  PyObject* at(std::size_t i) const noexcept { return PyTuple_GetItem(tuple.get(), static_cast<Py_ssize_t>(i)); }
};

// One call's hold on a graph argument: a shared borrow of the object plus a
// strong reference, given back when dropped.
class GraphRef {
 public:
  GraphRef(GraphRef&& other) noexcept;
  GraphRef& operator=(GraphRef&&) = delete;
  GraphRef(const GraphRef&) = delete;
  ~GraphRef();

  GraphClassKind kind() const noexcept { return kind_; }
  bool is_directed() const noexcept {
    return kind_ == GraphClassKind::DiGraph || kind_ == GraphClassKind::MultiDiGraph;
  }
  bool is_multigraph() const noexcept {
    return kind_ == GraphClassKind::MultiGraph || kind_ == GraphClassKind::MultiDiGraph;
  }
  PyObject* object() const noexcept { return obj_.get(); }

  // The own store of the variant (null for the other kinds).
  const vko_classes::Graph* graph_store() const noexcept;
  const vko_classes::digraph::DiGraph* digraph_store() const noexcept;
  const vko_classes::MultiGraph* multigraph_store() const noexcept;
  const vko_classes::digraph::MultiDiGraph* multidigraph_store() const noexcept;

  // The undirected simple store: a Graph's own store; else the DiGraph's
  // undirected conversion, the multigraph's first-edge projection, or the
  // undirected conversion of a MultiDiGraph's directed projection.
  py::Result<UndirectedRows> undirected();
  // The directed simple store: a DiGraph's own; a MultiDiGraph's first-edge
  // projection; none for the undirected classes.
  py::Result<std::optional<DirectedRows>> digraph();
  // The same for a graph known to be directed (PlexanthError otherwise).
  py::Result<DirectedRows> directed_rows();
  // (nodes, edges) of the simple store in the graph's own direction (the
  // directed store for the directed classes, else the undirected one).
  py::Result<std::pair<std::uint64_t, std::uint64_t>> simple_counts();
  // The store brought up to the live edge dicts when some may hold edits it
  // has not seen, so that weights read from it are the ones Python shows.
  // Every weighted projection below does this first (but the weight-only
  // copies, which read the dicts themselves); a kernel that reads weights
  // from the own store calls it. The write takes the graph whole while it
  // runs and is refused with RuntimeError "Already borrowed" while another
  // call shares the graph; a failed write leaves the store as it was.
  py::Status edge_attrs_current();
  // Least-weight projections for multigraphs; the own or undirected store otherwise.
  py::Result<UndirectedRows> weighted_undirected_projection(std::string_view weight);
  py::Result<std::optional<DirectedRows>> weighted_digraph_projection(std::string_view weight);
  // For Dijkstra kernels: a Graph's or DiGraph's weight-only copy in its own
  // direction (same node indices, each edge carrying only `weight` as Python
  // sees it, live dicts included); the projections above otherwise.
  py::Result<UndirectedRows> dijkstra_weighted_undirected_projection(std::string_view weight);
  py::Result<std::optional<DirectedRows>> dijkstra_weighted_digraph_projection(std::string_view weight);
  // The Dijkstra-rule rows of `weight` over a store one of the calls above
  // returned (`directed` when set, else `undirected`; `side` picks a directed
  // store's successor or predecessor rows), kept with the graph like the
  // projections. `python_values`: the store is a weight-only copy, whose rows
  // are kept only while the copy itself may be.
  py::Result<std::shared_ptr<const vko_algorithms::WeightedRows>> dijkstra_rows(
      const UndirectedRows& undirected, const DirectedRows& directed, std::string_view weight,
      vko_algorithms::RowSide side, bool python_values);
  // The rows dijkstra_rows(undirected, nullptr, weight, successors, false)
  // answers when the graph keeps them already (`undirected` its own store);
  // null otherwise, nothing built.
  std::shared_ptr<const vko_algorithms::WeightedRows> kept_dijkstra_rows(const UndirectedRows& undirected,
                                                                         std::string_view weight);
  // vko_algorithms::modularity_degrees of `undirected` (null when its rows
  // are in another order than its edges), kept with the graph when
  // `undirected` is its own store.
  py::Result<std::shared_ptr<const std::vector<double>>> modularity_degrees(const UndirectedRows& undirected,
                                                                           std::string_view weight);
  // The same with `read` run on this thread, the lock held: degrees not kept
  // yet of a large store are summed on a second thread meanwhile (the two
  // share only the store, which the call's borrow keeps unchanged); else
  // `read` runs first. A failure of `read` is answered first.
  py::Result<std::shared_ptr<const std::vector<double>>> modularity_degrees(const UndirectedRows& undirected,
                                                                           std::string_view weight,
                                                                           FunctionRef<py::Status()> read);
  // The source's node indices in canonical key order.
  py::Result<std::shared_ptr<const std::vector<vko_classes::NodeIndex>>> canonical_order();
  // The rows of `undirected()`, compressed (kept with the graph like the projections).
  py::Result<std::shared_ptr<const vko_algorithms::CompressedRows>> undirected_rows();

  // The own store's runtime policy as it is now.
  const vko_runtime::RuntimePolicy& runtime_policy() const noexcept;
  // Node facts from the own store (never a projection).
  std::size_t node_count() const noexcept;
  std::uint64_t edge_count() const noexcept;  // every parallel edge counted
  std::optional<std::size_t> node_index(std::string_view key) const;
  // node_index of every key in order, into `out` (as long as `keys`).
  void node_indices(std::span<const std::string_view> keys, std::span<std::optional<std::size_t>> out) const;
  bool has_node(std::string_view key) const { return node_index(key).has_value(); }
  // The node index of the exact int or str `n` by the graph's node-index
  // tables, without forming its key: the index, kTableAbsent when no node
  // has its key (its key can be formed), kTableUnknown when the tables cannot
  // tell (then its key and node_index answer). Raises nothing.
  static constexpr std::int64_t kTableAbsent = -1, kTableUnknown = -2;
  std::int64_t table_node_index(PyObject* n) const;
  // table_node_index of every item in order, into `out` (as long as `items`),
  // cheaper per item for a long list.
  void table_node_indices(std::span<PyObject* const> items, std::span<std::int64_t> out) const;
  // The node indices of the leading items of `seq`, an exact list or tuple
  // read in place (`out` as long as it), up to the first item that is no
  // exact int naming a node: how many were answered. Answers only while the
  // node-index tables are current (sync_node_tables) and the int table is
  // built; runs no Python code. Raises nothing.
  std::size_t leading_int_node_indices(PyObject* seq, std::span<std::uint32_t> out) const;
  // Syncs the node-index tables and answers whether they are current after
  // (see GraphClassHooks::sync_node_tables: while they are, table_node_indices
  // of items that are no exact strs runs no Python code). Raises nothing.
  bool sync_node_tables() const;

  // ---- display objects ----
  PyObject* node_key(std::string_view key) const;           // borrowed, or null
  py::PyResult py_node_key(std::string_view key) const;     // never fails short of memory
  py::Result<NodeObjects> node_objects() const;
  // The object under which v stands in u's row (predecessor row when `reverse`
  // on a directed class).
  py::PyResult py_row_key(std::string_view u, std::string_view v, bool reverse) const;
  // Whether every row shows each node as node_objects() does (then
  // py_row_key(u, v) is the display object of v).
  bool rows_show_node_objects() const {
    return !has_row_keys(false) && !has_row_keys(true);
  }
  using DiscoveryMap = std::unordered_map<std::string, py::Owned>;
  py::Result<DiscoveryMap> discovery_map(const std::vector<std::pair<std::string, std::string>>& pairs,
                                         std::optional<std::pair<std::string, PyObject*>> source,
                                         bool reverse) const;
  py::PyResult disp_or_node_key(const DiscoveryMap& map, std::string_view key) const;
  // Whether a row of the graph may show a neighbour under an object other
  // than its node object (predecessor rows when `reverse` on a directed class).
  bool has_row_keys(bool reverse) const;
  // The key of node i of the own store (simple classes).
  std::string_view own_key(std::size_t i) const;

  // ---- live attribute dicts the graph holds (borrowed; null when none) ----
  PyObject* live_node_dict(std::string_view key) const;
  // live_node_dict of each node named at `names` into `out`, for a store of
  // this graph (`undirected()` or the graph's own), many nodes at once; the
  // places found are kept with the graph for the next such call.
  void live_node_dicts(std::span<const std::string_view> names, PyObject** out);
  // The live node dicts in address order as last kept for this store
  // revision (null when none is kept), and keeping them.
  std::shared_ptr<const DictsByAddress> kept_dicts_by_address();
  void keep_dicts_by_address(std::shared_ptr<const DictsByAddress> sorted);
  // Simple classes: the dict of the edge u-v (u -> v for a directed class).
  // The graph's Graph class may make it from a column entry: null with an
  // error set when that failed.
  PyObject* live_edge_dict(std::string_view u, std::string_view v, std::uint64_t key = 0) const;
  // Whether the edge at storage `position` of a Graph keeps the caller's
  // weight in place of its dict; *w that weight when it stands under `name`.
  bool column_weight_at(std::size_t position, std::string_view name, PyObject** w) const;
  // The value Python sees for attribute `name` of the edge u-v (u -> v on a
  // directed class), empty when it has none; no dict is made for it.
  py::Result<py::Owned> edge_attr_value(std::string_view u, std::string_view v, std::string_view name) const;

  // ---- attribute dicts: the live dict, else one converted from the store ----
  py::PyResult node_attrs_for(std::string_view key) const;
  py::PyResult edge_attrs_for_undirected(std::string_view u, std::string_view v) const;
  py::PyResult edge_attrs_for_directed(std::string_view u, std::string_view v) const;
  bool edges_dirty() const;
  // The object's instance id and mutation counters; none when its class keeps none.
  std::optional<GraphMutationStamp> mutation_stamp() const;

  // "{class} with {n} nodes and {m} edges".
  std::string graph_description() const;
  std::vector<std::uint64_t> total_degree_sequence() const;

 private:
  friend py::Result<GraphRef> extract_graph(PyObject* obj);
  GraphRef(GraphClassKind kind, const GraphClassHooks* hooks, PyObject* obj) noexcept;
  // The graph's cache made current for the store's revision (null when the
  // class keeps none).
  ProjectionCache* current_cache();
  template <class T, class Build>
  py::Result<std::shared_ptr<const T>> cached(std::shared_ptr<const T> ProjectionCache::*slot,
                                              std::shared_ptr<const T>& local, Build&& build);
  py::PyResult live_or_store_edge_dict(PyObject* live, const vko_runtime::AttrMap* stored) const;
  // The dict of the edge u-v in the own store's sense (a directed store: the
  // arc u -> v; a multigraph: its first key), none when there is no edge.
  py::PyResult own_edge_dict(std::string_view u, std::string_view v) const;

  GraphClassKind kind_;
  GraphClassHooks hooks_;  // a copy: the table entry may be replaced meanwhile
  py::Owned obj_;
  const void* store_ = nullptr;
  // Cells used when the class keeps no cache.
  std::shared_ptr<const vko_classes::Graph> undirected_cell_;
  std::shared_ptr<const vko_classes::digraph::DiGraph> directed_cell_;
  std::shared_ptr<const std::vector<vko_classes::NodeIndex>> order_cell_;
  std::shared_ptr<const vko_algorithms::CompressedRows> rows_cell_;
};

// Display objects of a walk over the own store of a Graph or DiGraph, by
// node index: the discovery-map rule (GraphRef::discovery_map) without keys.
// The source shows as the caller's object, a discovered node as the object
// under which the row that discovered it holds it, any other node as its
// node object.
class WalkDisplay {
 public:
  // `source`: the source's index and the caller's object (none for a forest).
  static py::Result<WalkDisplay> make(const GraphRef& g, std::optional<std::pair<std::size_t, PyObject*>> source,
                                      bool reverse);
  // Records that c was discovered from p's row; returns c's object (borrowed).
  py::Result<PyObject*> discover(std::size_t p, std::size_t c);
  // The object of node i now (borrowed).
  PyObject* at(std::size_t i) const noexcept {
    if (!shown_.empty() && shown_[i]) return shown_[i];
    if (i == source_) return source_obj_;
    return objs_.at(i);
  }

 private:
  WalkDisplay(const GraphRef& g, NodeObjects objs, bool reverse) : g_(&g), objs_(std::move(objs)), reverse_(reverse) {}
  const GraphRef* g_;
  NodeObjects objs_;
  bool reverse_;
  std::size_t source_ = static_cast<std::size_t>(-1);
  PyObject* source_obj_ = nullptr;
  std::vector<PyObject*> shown_;  // set per discovered node when rows hold objects of their own
  std::vector<py::Owned> held_;
};

// A list of (display u, display v) tuples of a walk's tree edges, in order.
py::PyResult walk_pair_list(WalkDisplay& d, const std::vector<std::pair<std::size_t, std::size_t>>& edges);

// Borrows a Graph, DiGraph, MultiGraph or MultiDiGraph (subclasses included),
// tested in that order; an exclusively borrowed object of a class goes on to
// the next test. Else TypeError "expected Graph, DiGraph, MultiGraph, or MultiDiGraph".
py::Result<GraphRef> extract_graph(PyObject* obj);

// Runs `kernel` with the lock released: for the kernels documented to run
// without it, whatever the graph's size.
template <class F>
decltype(auto) released(F&& kernel) {
  return py::without_gil(std::forward<F>(kernel));
}

// Runs `kernel` with the lock released when the work (about one step per node
// and row entry) is large enough to repay the switch, else with it held.
inline constexpr std::uint64_t kReleaseThreshold = 20000;
template <class F>
decltype(auto) release_for(std::uint64_t work, F&& kernel) {
  if (work < kReleaseThreshold) return std::forward<F>(kernel)();
  return py::without_gil(std::forward<F>(kernel));
}

// ---- argument helpers ----

// Pushes pending Python-side attribute edits into the store (the object's
// `_vko_sync_attrs_to_inner`); tolerates "Already borrowed" only when the
// store is current (no dirty edges), so a kernel never reads stale attributes.
py::Status sync_accel_attrs_if_available(PyObject* obj);
// The edge-only form (`_vko_sync_edge_attrs_to_inner`), else the full one.
py::Status sync_accel_edge_attrs_if_available(PyObject* obj);
// NodeNotFound "{role} {repr(node)} is not in G" unless `key` is a node of
// the graph's own store.
py::Status validate_node(const GraphRef& g, std::string_view key, PyObject* node, std::string_view role);
// Canonical keys of two node arguments (first, second), both read before
// either is checked with validate_node under its own role word.
py::Result<std::pair<std::string, std::string>> validated_node_keys(const GraphRef& g, PyObject* first,
                                                                    PyObject* second, std::string_view first_role,
                                                                    std::string_view second_role);
// NodeNotFound "{role} '{key}' is not in G" unless `key` is a node.
py::Status validate_node_str(const GraphRef& g, std::string_view key, std::string_view role);
// "The node {str(node)} is not in the graph." (an error of str() passes).
py::Result<std::string> node_not_in_graph_text(PyObject* node);
// NodeNotFound with that text unless `key` is a node of the graph's own store.
py::Status require_graph_node(const GraphRef& g, std::string_view key, PyObject* node);
// {weight: value converted to an attribute value}, or an empty map without a value.
py::Result<vko_runtime::AttrMap> dijkstra_single_weight_attrs(std::string_view weight, py::Owned value);
// The canonical key of a node argument.
py::Result<std::string> node_key_of(PyObject* node);
// Pairs of canonical keys read from an iterable of 2-element iterables; with
// none, every pair of distinct non-adjacent nodes of the undirected store.
py::Result<std::vector<std::pair<std::string, std::string>>> extract_ebunch(GraphRef& g, PyObject* ebunch);
// Canonical keys of the items of an iterator, in order, duplicates kept.
py::Result<std::vector<std::string>> collect_node_keys(PyObject* iterator);
// Canonical keys of already collected items, in order, duplicates kept.
py::Result<std::vector<std::string>> node_keys_of(const std::vector<py::Owned>& items);
// dict node object -> float, in row order.
py::PyResult centrality_to_dict(const GraphRef& g, const std::vector<std::pair<std::string, double>>& rows);

// dict display object -> float, node i scoring scores[i], in node order.
// With `share_equal`, nodes of one score share one float (for scores that
// repeat, as local clustering's do: most nodes of a sparse graph score 0.0).
py::PyResult index_score_dict(const NodeObjects& objs, std::span<const double> scores, bool share_equal = false);

// Whether some live edge dict of a Graph or DiGraph (a weight the Graph keeps
// in place of a dict counting as the dict {its name: it}) holds `name`; an
// error of a membership test passes. Stored attributes are not looked at.
py::Result<bool> live_edge_dict_holds(const GraphRef& g, std::string_view name);
// Whether some edge of a Graph or DiGraph shows `name` to Python: its live
// dict holds it, else the weight the Graph keeps in place of a dict stands
// under it, else its stored map holds it. An error of a membership test passes.
py::Result<bool> edge_shows_attr(const GraphRef& g, std::string_view name);

// ---- result writers ----

// A list of the display objects of `nodes`.
py::PyResult index_list(const NodeObjects& objs, std::span<const vko_classes::NodeIndex> nodes);
// A list of the graph's objects for `names` (canonical keys of its nodes, or
// of nodes it names by key text only).
py::PyResult key_list(const GraphRef& g, std::span<const std::string> names);
py::PyResult key_list(const GraphRef& g, std::span<const std::string_view> names);
// A list of 2-tuples of display objects.
py::PyResult index_pair_list(const NodeObjects& objs, std::span<const vko_classes::IndexPair> pairs);

}  // namespace bridge
}  // namespace _vko
