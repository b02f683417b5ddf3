// The Python class `Graph`: an undirected simple graph whose nodes are any
// hashable Python objects.
//
// Object model
//   `inner` is the core store (vko_classes::Graph). It knows nodes only by
//   their canonical keys (node_key.hpp) and attributes only as AttrMaps, and
//   it is authoritative for which nodes and edges exist and in which order.
//   Around it the object keeps Python-side state:
//     - display objects: the object that stands for a node in everything the
//       graph hands to Python (`node_key_map`; see py_node_key). The first
//       object under which a node entered stays its display object; nodes of
//       the lazy int range [0, lazy_int_node_stop) need no entry;
//     - adjacency display overrides (`adj_py_keys`): the object under which a
//       neighbour shows in one row when it differs from its display object;
//     - live attribute dicts (`node_py_attrs`, `edge_py_attrs`): created from
//       the store at first need, authoritative from then on, the same object
//       on every access until the node or edge goes away;
//     - the weight column (`weight_column`): for an edge whose live dict
//       would be {name: w} alone (add_weighted_edges_from), the caller's w by
//       edge storage position instead of the dict, until the dict is asked
//       for. An edge has a column entry or a live dict, never both: a reader
//       of one edge's dict goes through the accessors below, which make it
//       from the entry; a walk over every live dict calls
//       settle_weight_column first;
//     - caches handed to Python (row dicts, node-key mirror, ...), patched in
//       place by every mutation or keyed by the two counters below.
//   `nodes_seq` / `edges_seq` count node and edge mutations; every cache is
//   tagged by them. `edges_dirty` with `exposed_edges` tracks edge dicts that
//   Python may have written since the store was last brought up to date.
//
// For code that extends the class in other files (batch paths, views, query
// natives):
//   - Python-visible methods run under the binding layer's borrow: a method
//     body receives `py::Self<PyGraph>` and may use the value freely; internal
//     helpers below take no borrow.
//   - Add methods to the class with a static registration in your file:
//         static const bool registered_<file> = add_graph_methods(&describe_my_methods);
//     where describe_my_methods(py::ClassBuilder<PyGraph>&) calls `.method<...>`.
//   - After changing the store, keep the mirrors in step: record display
//     objects with keep_display_object (new nodes) and maybe_store_adj_key (new
//     edges), add new nodes to the node-key mirror with node_iter_mirror_insert,
//     patch held rows with cached_adj_set_edge, and move the counters with
//     bump_nodes_seq / bump_edges_seq (or add to nodes_seq / edges_seq
//     directly where a batch commit counts its own steps, then call
//     after_nodes_seq_change / after_edges_seq_change once).
//   - Insertions are all-or-nothing: record the Python-side entries through an
//     GraphInsertionUndo (below), let the store take the change last, then commit;
//     an error before that takes every entry back.
//   - The batch entry points (graph_batch.hpp) are called by the constructor
//     and add_edges_from; describe_batch_methods adds their methods.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/graph.hpp"
#include "python/binding/class.hpp"
#include "python/binding/error.hpp"
#include "python/classes/flat_index_map.hpp"
#include "python/classes/indexed_displays.hpp"
#include "python/classes/insertion_undo.hpp"
#include "python/binding/ref.hpp"
#include "python/graph/graph_batch.hpp"
#include "python/classes/display_map.hpp"
#include "python/classes/watched_edges.hpp"
#include "python/classes/mirror.hpp"
#include "python/classes/weight_column.hpp"
#include "python/lib/node_caches.hpp"

namespace _vko {

// Node index pairs (smaller first) packed into one key.
inline std::uint64_t index_pair_key(std::uint64_t i, std::uint64_t j) noexcept {
  if (i > j) std::swap(i, j);
  return (i << 32) | (j & 0xffffffffu);
}

struct EdgeIterCache {
  std::uint64_t nodes_tag = 0;
  std::uint64_t edges_tag = 0;
  py::Owned dict;
};

struct ProjectionCache;
class StoredDictMaker;

// A live edge dict cached under its node indices (`marked_at` counts `edge_syncs`).
using IndexedEdgeDict = IndexedLiveDict;
using EdgeDictsByIndex = FlatIndexMap<std::uint64_t, IndexedEdgeDict, IndexPairKeyTraits>;

using ExposedEdgeSet = vko_classes::OrderedSet<vko_classes::IndexPair, vko_classes::IndexPairHash>;

class PyGraph {
 public:
  // ---- fields, in declared order ----
  vko_classes::Graph inner;
  DisplayMap node_key_map;
  std::optional<EdgeIterCache> edge_iter_cache;
  std::optional<EdgeIterCache> edge_pairs_cache;  // list of the (u, v) tuples, by both counters
  MirrorMap<NamePair, py::Owned> adj_py_keys;
  MirrorMap<std::string, py::Owned> node_py_attrs;
  MirrorMap<NamePair, py::Owned> edge_py_attrs;
  EdgeDictsByIndex edge_attrs_by_index;  // index_pair_key
  WeightColumn weight_column;            // by edge storage position
  std::unique_ptr<DictOfDictsCache> dict_of_dicts_cache;
  MirrorMap<std::string, py::Owned> adj_row_py;
  MirrorMap<std::uint64_t, TaggedDict> adj_row_by_index;
  MirrorMap<std::string, py::Owned> neighbor_key_rows;
  MirrorMap<std::uint64_t, TaggedDict> neighbor_key_rows_by_index;
  py::Owned graph_attrs;
  Guarded<std::optional<ExposedEdgeSet>> exposed_edges;
  NodeIndexLookupCache node_index_lookup;
  Guarded<std::optional<TaggedDict>> node_key_vec_cache;  // dict holds the tuple
  Guarded<py::Owned> node_iter_mirror;
  Guarded<std::optional<TaggedDict>> node_data_mirror;
  std::unique_ptr<InstanceDictGc> instance_dict;

  // Display objects handed out one by one since the last node change (see
  // NodeDisplays::for_reads).
  DisplayReads display_reads;
  // The stored display objects by node index, for per-item edge insertion.
  IndexedDisplays insert_displays;
  std::int64_t lazy_int_node_stop = 0;
  std::uint64_t nodes_seq = 0;
  std::uint64_t edges_seq = 0;
  AtomicFlag edges_dirty;
  std::uint64_t edge_syncs = 0;  // edge syncs; each starts a new marking period
  // Live edge dicts the last sync found Python still holding (held_dicts.hpp).
  WatchedEdges<NamePair> watched_edges;
  // Projections the algorithm bridge built from this graph, tagged by the
  // store's revision (created at the bridge's first use).
  std::shared_ptr<ProjectionCache> projection_cache;

  explicit PyGraph(vko_classes::Graph store);
  PyGraph(PyGraph&&) noexcept = default;
  // Drops the live dicts in memory order (release_live_dicts).
  ~PyGraph();
  PyGraph& operator=(PyGraph&&) noexcept = default;

  // ---- constructors of empty values ----
  static py::Result<PyGraph> new_empty_with_policy(vko_runtime::RuntimePolicy policy);
  static py::Result<PyGraph> new_empty_with_mode(vko_runtime::CompatibilityMode mode);
  // The constructor `Graph(incoming_graph_data=None, **attr)`.
  static py::Result<PyGraph> create(py::Args& a);

  // ---- display objects ----
  // New reference to the object that displays node `key`.
  py::PyResult py_node_key(std::string_view key) const;
  // py_node_key of a node without a node_key_map entry: a lazy int, else the key text.
  py::PyResult unstored_display(std::string_view key) const;
  // New reference to the object under which `v` shows in `u`'s row.
  py::PyResult py_adj_key(std::string_view u, std::string_view v) const;
  static bool should_store_node_key(std::int64_t stop, std::string_view key, bool is_new) noexcept;
  // Whether two objects count as different display objects (errors: different).
  static bool display_objs_conflict(PyObject* a, PyObject* b) noexcept;
  // Records `obj` as the display object of `key` unless one is stored already
  // (for a node that is new, or outside the lazy int range); true when it did.
  bool keep_display_object(std::string_view key, PyObject* obj, bool is_new);
  // After the edge u-v was created with `obj` given for v; true when an
  // override was recorded.
  bool maybe_store_adj_key(std::string_view u, std::string_view v, PyObject* obj);
  // maybe_store_adj_key with node v's stored display object already looked
  // up (`stored`: its node_key_map entry, null when it has none).
  bool maybe_store_adj_key_against(std::string_view u, std::string_view v, PyObject* stored, PyObject* obj);
  static NamePair edge_key(std::string_view a, std::string_view b);
  static NamePairView edge_key_view(std::string_view a, std::string_view b) noexcept;

  // ---- counters and dirty edges ----
  void bump_nodes_seq();
  void bump_edges_seq();
  // The invalidation of a counter move, for code that moved the counter itself.
  void after_nodes_seq_change();
  void after_edges_seq_change();
  void mark_edges_dirty();
  void mark_edge_exposed(std::uint64_t i, std::uint64_t j);
  void mark_edge_exposed_by_name(std::string_view a, std::string_view b);
  // Pushes node dicts when `nodes`, and edge dicts when dirty, into the store.
  py::Status sync_attrs_to_inner(bool nodes);

  // ---- live dicts ----
  py::PyResult materialize_node_py_attrs(std::string_view key);
  py::PyResult materialize_edge_py_attrs(std::string_view u, std::string_view v);
  // The live dict of the edge between node indices i and j (an edge of the
  // store), made by `make` and recorded when missing (`likely_new`: expected
  // missing, see live_pair_dict).
  py::PyResult live_edge_dict_at(std::size_t i, std::size_t j, StoredDictMaker& make, bool likely_new = false);
  // Borrowed; null when absent.
  PyObject* cached_edge_py_attrs(std::string_view u, std::string_view v) const;
  PyObject* cached_edge_py_attrs_by_index(std::uint64_t i, std::uint64_t j) const;
  void remember_edge_py_attrs_by_index(std::uint64_t i, std::uint64_t j, PyObject* dict);
  // cached_edge_py_attrs_by_index for a dict about to be handed to Python, with the
  // edge marked exposed as mark_edge_exposed does (a repeated mark is skipped).
  PyObject* hand_out_edge_py_attrs_by_index(std::uint64_t i, std::uint64_t j);
  // The live dict of the edge between node indices i and j for a hand-out that
  // hand_out_edge_py_attrs_by_index could not answer: the edge marked exposed,
  // its dict found or made, and remembered by index as marked. Empty when the
  // store has no such edge.
  py::PyResult hand_out_edge_dict_at(std::uint64_t i, std::uint64_t j);
  // ---- the weight column ----
  // Neither a live edge dict nor a column entry.
  bool no_edge_dicts() const noexcept { return edge_py_attrs.empty() && weight_column.empty(); }
  // Every column entry made into its live dict and filed as add_edge files
  // it, in storage order. A MemoryError leaves the entries not reached in the
  // column. Run before anything walks the live dicts as a whole; callable on
  // a graph held const (the dicts stand for what the column holds already).
  py::Status settle_weight_column() const;
  py::Status settle_weight_column_now();
  // The storage position of the edge between node indices i and j (either
  // order); kNoEdge when there is none.
  std::size_t edge_position_between(std::size_t i, std::size_t j) const;
  // The storage position of the edge u-v when it holds a column entry.
  std::optional<std::size_t> column_position(std::string_view u, std::string_view v) const;
  // The live dict made from the column entry at `position` (the edge between
  // the nodes of `key`), filed, its entry dropped.
  py::PyResult column_dict(std::size_t position, NamePairView key);
  // The storage position of the edge between node indices i and j when it
  // holds a column entry.
  std::optional<std::size_t> column_position_between(std::size_t i, std::size_t j) const;
  // The live dict of the edge u-v, made from its column entry when it has
  // one; borrowed, null when it has neither, or with an error set (the entry
  // kept) when a dict could not be made.
  PyObject* live_or_column_edge_dict(std::string_view u, std::string_view v);

  // The attribute's value (new reference), empty when absent; `key`: the
  // name as an exact str, when the caller holds one.
  py::Result<py::Owned> edge_attr_py_value(std::string_view u, std::string_view v,
                                           std::string_view name, PyObject* key = nullptr) const;
  // Not answered (nullopt), or answered with the value (an empty Owned: absent).
  std::optional<py::Owned> escaped_edge_weight(std::uint64_t i, std::uint64_t j,
                                               std::string_view name) const;

  // ---- row caches and the node-key mirror ----
  py::Status cached_adj_set_edge(std::string_view u, std::string_view v);
  py::PyResult node_iter_mirror_or_init();
  py::Status node_iter_mirror_insert(std::string_view key);
  bool node_iter_mirror_active() const;
  void node_iter_mirror_remove_key(PyObject* obj);

  // ---- single insertion (no borrow step; `attrs` may be null) ----
  py::Status add_node(PyObject* node, PyObject* attrs);
  // `adopt_attrs`: `attrs` is a dict of the caller's own making that no one
  // else holds; a new edge takes it as its live dict instead of a copy.
  py::Status add_edge(PyObject* u, PyObject* v, PyObject* attrs, bool adopt_attrs = false);

  // ---- bodies shared by several methods ----
  py::Status add_nodes_from_body(PyObject* nodes, PyObject* attrs);
  py::Status add_edges_from_body(PyObject* ebunch, PyObject* attrs);

  // ---- lookups and copies used across the class ----
  static py::Result<PyGraph> copy(const PyGraph& g);
  py::PyResult cached_node_key_vec();
  py::Result<std::optional<std::uint64_t>> cached_exact_string_node_index(PyObject* node);
  py::Result<bool> exact_str_node_is_present(PyObject* node);
  py::PyResult drain_decision_records();

  // ---- garbage collector ----
  int traverse(visitproc visit, void* arg);
  void clear();

  // The graph attribute dict (borrowed).
  PyObject* attr_dict() const noexcept { return graph_attrs.get(); }

  // The store's runtime policy (for the module's mode and decision-record services).
  const vko_runtime::RuntimePolicy& runtime_policy() const noexcept { return inner.runtime_policy(); }
  vko_runtime::RuntimePolicy& runtime_policy_mut() noexcept { return inner.runtime_policy_mut(); }

  static void describe(py::ClassBuilder<PyGraph>& c);
};

// Graph's notes in the shared take-back of one insertion (see
// classes/insertion_undo.hpp): taken back in reverse order unless the
// insertion commits. The keys given must outlive the object.
class GraphInsertionUndo : public InsertionUndo {
 public:
  explicit GraphInsertionUndo(PyGraph& g) noexcept : g_(g) {}

  // keep_display_object; true when it recorded `obj`.
  bool keep_display(std::string_view key, PyObject* obj, bool is_new);
  // The node-key mirror entry of a new node (its display object recorded).
  py::Status mirror_insert(std::string_view key);
  void adj_key(std::string_view u, std::string_view v, PyObject* obj);
  // The same, with v's stored display object looked up already.
  void adj_key_against(std::string_view u, std::string_view v, PyObject* stored, PyObject* obj);
  // A live node dict about to be made for this insertion.
  void new_node_dict(std::string_view key);

 private:
  PyGraph& g_;
};

using GraphMethodsFn = void (*)(py::ClassBuilder<PyGraph>&);
// Adds a describer run when the class object is built (call from a static
// initialiser of the file that defines the methods).
bool add_graph_methods(GraphMethodsFn fn) noexcept;

// The class object of `Graph` (built at first use); null with an error set.
PyTypeObject* graph_type();
// Whether `obj` is a Graph (or an instance of a subclass).
inline bool is_graph(PyObject* obj) { return py::Class<PyGraph>::check(obj); }

}  // namespace _vko
