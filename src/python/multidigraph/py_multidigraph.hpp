// The Python class `MultiDiGraph`: a directed multigraph whose nodes are any
// hashable Python objects and whose parallel arcs are told apart by keys.
//
// Object model
//   `inner` is the core store (vko_classes::digraph::MultiDiGraph). It knows
//   nodes by their canonical keys and arcs by (source key, target key,
//   internal key), a non-negative integer chosen per ordered pair; it is
//   authoritative for which nodes and arcs exist and in which order. Around it:
//     - display objects: `node_key_map` holds the object with which a node
//       first entered (every insertion records one); `succ_py_keys` (keyed
//       (u, v)) and `pred_py_keys` (keyed (v, u), row owner first) the object
//       under which a neighbour shows in one row where it conflicts with its
//       display object; `edge_py_keys` the caller's key object of an arc (an
//       arc without entry shows its internal key as an int);
//     - live attribute dicts (`node_py_attrs`, `edge_py_attrs`): made from the
//       store at first need, the truth for Python from then on; the dirty
//       records (`edges_dirty`, `pending_edge_dirty`, absent meaning every
//       arc, and `pending_edge_dirty_by_index`) say which live arc dicts may
//       differ from the store;
//     - dicts handed to Python and patched in place by every mutation, so that
//       the interpreter's own iterators see concurrent changes: the node-key
//       mirror {display object: None}, the cached successor and predecessor
//       rows {row display object: None}, and the key dicts of get_edge_data
//       (`live_keydict_rows`);
//     - caches tagged by the counters `nodes_seq` and `edges_seq`, which only
//       grow.
//   Arc mirrors are keyed by EdgeTriple (source, target, internal key), in
//   arc direction: (u, v, k) and (v, u, k) are different arcs.
//
// Key equivalence and the remapped-key flag are those of MultiGraph
// (python/classes/multi_keys.hpp): while `has_remapped_int_key` is clear,
// every recorded key object is the int equal to its internal key.
//
// For code that extends the class in other files: define a describer
// `void describe_xxx_methods(py::ClassBuilder<PyMultiDiGraph>&)`, declare it in
// multidigraph_sections.hpp and call it from register.cpp at its place, or add
// it with `add_multidigraph_methods` from a static initialiser.
// Python-visible methods run under the binding layer's borrow; the helpers
// below take no borrow.
#pragma once

#include <Python.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "classes/digraph/multidigraph.hpp"
#include "python/binding/class.hpp"
#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/live_keydict.hpp"
#include "python/classes/display_map.hpp"
#include "python/classes/mirror.hpp"
#include "python/classes/flat_index_map.hpp"
#include "python/classes/multi_mirror.hpp"
#include "python/classes/snapshot_rows.hpp"
#include "python/lib/node_caches.hpp"

namespace _vko {
struct ProjectionCache;
}  // namespace _vko

namespace _vko::digraph {

// (nodes_seq tag, source index, target index, internal key): an arc marked
// dirty through its node indices.
struct IndexArcMark {
  std::uint64_t tag = 0;
  std::uint64_t source = 0;
  std::uint64_t target = 0;
  std::uint64_t key = 0;
  bool operator==(const IndexArcMark&) const = default;
};

using EdgeTripleSet = std::unordered_set<EdgeTriple, EdgeTripleHash>;

// (source index, target index, internal key) of an arc: 16 bytes, so the table of
// live arc dicts by index that a first pass of G[u][v][k] fills touches little memory.
// Node indices from 2^32 - 1 on (that value marks an empty slot) have no such key:
// their arcs are not cached.
struct IndexArc {
  std::uint32_t source = 0;
  std::uint32_t target = 0;
  std::uint64_t key = 0;
  bool operator==(const IndexArc&) const = default;
  static std::optional<IndexArc> of(std::uint64_t source, std::uint64_t target, std::uint64_t key) noexcept {
    if (source >= UINT32_MAX || target >= UINT32_MAX) return std::nullopt;
    return IndexArc{static_cast<std::uint32_t>(source), static_cast<std::uint32_t>(target), key};
  }
};

// A live arc dict cached under node indices: `marked_at` counts `dirty_resets` as
// IndexedLiveDict's does; the nodes_seq of every entry is the table's tag.
struct IndexedArcDict {
  static constexpr std::uint64_t kNever = IndexedLiveDict::kNever;
  py::Owned dict;
  std::uint64_t marked_at = kNever;
};

// The keys of an arc pair below kPairRun hash as the pair alone: their entries stand in the
// pair's probe run, where a lookup of the pair finds any of them (find_in_run).
struct IndexArcKeyTraits {
  static constexpr std::uint64_t kPairRun = 8;
  static constexpr IndexArc empty() noexcept { return {UINT32_MAX, UINT32_MAX, ~std::uint64_t{0}}; }
  static std::size_t pair_hash(std::uint64_t source, std::uint64_t target) noexcept {
    return mix_index_bits((source * 0x9e3779b97f4a7c15ull) ^ (target * 0xc2b2ae3d27d4eb4full));
  }
  static std::size_t hash(const IndexArc& a) noexcept {
    if (a.key < kPairRun) return pair_hash(a.source, a.target);
    return mix_index_bits((a.source * 0x9e3779b97f4a7c15ull) ^ (a.target * 0xc2b2ae3d27d4eb4full) ^ a.key);
  }
};

// The successor (or predecessor) rows handed to Python: {row display object:
// None} per node, reachable by canonical key and by node index (the same
// dicts), current while both counters stand at the tags.
struct DirectionRowCache {
  MirrorMap<std::string, py::Owned> by_key;
  std::uint64_t nodes_tag = 0;
  std::uint64_t edges_tag = 0;
  MirrorMap<std::uint64_t, py::Owned> by_index;
};

// The cached node tuple and set of the bulk node-key accessors.
struct NodeKeysCache {
  std::uint64_t nodes_tag = 0;
  py::Owned tuple;
  py::Owned set;
};

// Edge tuples with data, valid while both counters stand at the tags.
struct FlaggedEdgeList {
  std::uint64_t nodes_tag = 0;
  std::uint64_t edges_tag = 0;
  bool flag = false;
  py::Owned list;
};

// A key dict {display key: live dict} of get_edge_data with its size when cached.
struct SizedKeydict {
  std::size_t size = 0;
  py::Owned dict;
};

// Key dicts of get_edge_data by (source key, target key), for both counters.
struct KeydictCache {
  std::uint64_t nodes_tag = 0;
  std::uint64_t edges_tag = 0;
  MirrorMap<NamePair, SizedKeydict> rows;
};

// A key dict found by node indices, tagged by both counters.
struct IndexedKeydict {
  std::uint64_t nodes_tag = 0;
  std::uint64_t edges_tag = 0;
  std::size_t size = 0;
  py::Owned dict;
};

class PyMultiDiGraph {
 public:
  using Store = vko_classes::digraph::MultiDiGraph;

  // ---- fields owning resources, in declared (and release) order ----
  Store inner;                                   // nodes, keyed arcs, attributes, policy
  DisplayMap node_key_map;  // canonical key -> display object
  MirrorMap<NamePair, py::Owned> succ_py_keys;   // (u, v) -> object shown for v in u's successor row
  MirrorMap<NamePair, py::Owned> pred_py_keys;   // (v, u) -> object shown for u in v's predecessor row
  MirrorMap<std::string, py::Owned> node_py_attrs;  // live node dicts
  EdgeTripleMap edge_py_attrs;                   // live arc dicts
  EdgeTripleMap edge_py_keys;                    // display key objects of arcs
  py::Owned graph;                               // the graph attribute dict
  Guarded<std::optional<EdgeTripleSet>> pending_edge_dirty;  // absent: every arc
  // Arcs marked dirty by node indices, in marking order; a repeat is harmless (the drain
  // files them into the named set). Too many for the arcs there are: every arc instead.
  Guarded<std::vector<IndexArcMark>> pending_edge_dirty_by_index;
  Guarded<std::optional<NodeKeysCache>> node_keys_cache;
  DisplayReads display_reads;  // objects looked up one by one, for node_displays_for_reads
  Guarded<std::optional<TaggedDict>> node_data_mirror;  // {display object: live dict}, by nodes_seq
  std::unique_ptr<DictOfDictsCache> dict_of_dicts_cache;  // successor rows shared by adjacency_dict_cached
  std::unique_ptr<SnapshotRows> succ_snapshot;             // succ, adj, adjacency()
  std::unique_ptr<SnapshotRows> pred_snapshot;             // pred
  std::optional<FlaggedEdgeList> edge_alldata_tuples_cache;
  std::optional<FlaggedEdgeList> in_edge_data_tuples_cache;
  Guarded<std::optional<NamedEdgeList>> in_edge_data_key_cache;
  Guarded<std::optional<NamedEdgeList>> edge_view_list_cache;
  std::optional<TaggedEdgeList> edge_key_tuples_cache;
  std::optional<TaggedEdgeList> edge_pair_tuples_cache;  // (u, v) tuples of the edge view
  // (node, degree) tuples in node order, per direction (total, in, out)
  std::array<std::optional<TaggedEdgeList>, 3> degree_pairs_cache;
  Guarded<py::Owned> node_iter_mirror;           // {display object: None} in node order
  NodeIndexLookupCache node_index_cache;
  std::optional<DirectionRowCache> succ_row_cache;
  std::optional<DirectionRowCache> pred_row_cache;
  std::optional<KeydictCache> keydict_cache;
  live_keydict::LiveKeydictRows live_keydict_rows;  // key dicts handed out, per (source, target)
  MirrorMap<std::uint64_t, IndexedKeydict> keydict_cache_by_index;  // arc_index_key(s, t)
  FlatIndexMap<IndexArc, IndexedArcDict, IndexArcKeyTraits> edge_py_attrs_by_index;
  std::uint64_t edge_py_attrs_by_index_tag = 0;  // the nodes_seq its entries were recorded at
  std::unique_ptr<InstanceDictGc> instance_dict_gc;  // a subclass's __dict__, private overrides
  // Projections the algorithm bridge built from this graph, tagged by the
  // store's revision (created at the bridge's first use).
  std::shared_ptr<ProjectionCache> projection_cache;

  // ---- plain values ----
  std::uint64_t instance_id = 0;       // never shared between graph objects
  std::uint64_t nodes_seq = 0;         // node mutation counter
  std::uint64_t edges_seq = 0;         // edge mutation counter
  bool has_remapped_int_key = false;   // some display key is not the int equal to its internal key
  AtomicFlag edges_dirty;              // a live arc dict may differ from the store
  std::uint64_t dirty_resets = 0;      // syncs that emptied the dirty records

  explicit PyMultiDiGraph(Store store);
  PyMultiDiGraph(PyMultiDiGraph&&) noexcept = default;
  // Drops the live dicts in memory order (release_live_dicts).
  ~PyMultiDiGraph();
  PyMultiDiGraph& operator=(PyMultiDiGraph&&) noexcept = default;

  // ---- constructors of empty values (each draws a fresh instance id) ----
  static py::Result<PyMultiDiGraph> new_empty_with_policy(vko_runtime::RuntimePolicy policy);
  static py::Result<PyMultiDiGraph> new_empty_with_mode(vko_runtime::CompatibilityMode mode);
  // The constructor `MultiDiGraph(incoming_graph_data=None, **attr)`.
  static py::Result<PyMultiDiGraph> create(py::Args& a);
  // The next value of the process-wide instance counter (1, 2, 3, ...).
  static std::uint64_t draw_instance_id() noexcept;

  // ---- display objects and keys ----
  // (source, target, internal key), in arc direction.
  static EdgeTriple edge_key(std::string_view u, std::string_view v, std::uint64_t k) {
    return EdgeTriple{KeyText(u), KeyText(v), k};
  }
  // The canonical key of a node object (the dict lookup's TypeError when unhashable).
  static py::Result<std::string> node_key(PyObject* obj);
  py::PyResult py_node_key(std::string_view key) const;
  // The object under which v shows in u's successor row.
  py::PyResult py_succ_key(std::string_view u, std::string_view v) const;
  // The object under which v shows in u's predecessor row (v -> u is an arc).
  py::PyResult py_pred_key(std::string_view u, std::string_view v) const;
  py::PyResult py_edge_key(std::string_view u, std::string_view v, std::uint64_t k) const;
  // The key object of edge (u, v, k) (borrowed), null when it shows its internal key.
  PyObject* edge_key_object(std::string_view u, std::string_view v, std::uint64_t k) const;
  // Files the key object (or the int k) unless the arc has one; returns it.
  py::PyResult remember_edge_key(std::string_view u, std::string_view v, std::uint64_t k, PyObject* key);
  void remember_edge_key_object(std::string_view u, std::string_view v, std::uint64_t k, PyObject* key);
  // The internal key the key object names on the pair u -> v, none when it names no arc.
  py::Result<std::optional<std::uint64_t>> resolve_internal_edge_key(std::string_view u, std::string_view v,
                                                                     PyObject* key) const;
  // Records `obj` as the display object of `key` unless one is stored;
  // returns the stored display object (borrowed).
  PyObject* keep_display_object(std::string_view key, PyObject* obj);
  // Row display keys of a new pair u -> v entered with the objects ou and ov.
  void maybe_store_row_keys(std::string_view u, std::string_view v, PyObject* ou, PyObject* ov);
  // The internal keys of the pair u -> v in insertion order (empty when absent).
  std::vector<std::uint64_t> pair_keys(std::string_view u, std::string_view v) const;
  // For arcs the store appended to the pair u -> v behind its first `kept`
  // keys (a generator grown from a copy of this graph): the display keys the
  // keyless add_edge would have given them one by one.
  py::Status show_appended_edge_keys(std::string_view u, std::string_view v, std::size_t kept);
  bool has_private_override() const noexcept {
    return instance_dict_gc->private_nodes || instance_dict_gc->private_adjacency ||
           instance_dict_gc->private_direction;
  }

  // ---- live dicts and dirty records ----
  py::PyResult materialize_node_py_attrs(std::string_view key);
  // The live dict of arc (u, v, k), made from the store when missing; marks nothing.
  py::PyResult ensure_edge_py_attrs(std::string_view u, std::string_view v, std::uint64_t k);
  // Every arc dirty.
  void mark_edges_dirty();
  // One arc dirty, by name / by node indices (tagged with the current nodes_seq).
  void mark_edge_dirty(std::string_view u, std::string_view v, std::uint64_t k);
  void mark_edge_dirty_by_index(std::uint64_t source, std::uint64_t target, std::uint64_t k);
  // Turns the index marks into triples (or into "every arc" when one no longer resolves).
  void drain_pending_edge_dirty();
  // A copy of the pending set after a drain (absent: every arc), for a copy of the graph.
  std::optional<EdgeTripleSet> cloned_edge_dirty_keys();
  py::Owned cached_edge_py_attrs_by_index(std::uint64_t source, std::uint64_t target, std::uint64_t k) const;
  // Whether a still valid live dict of some arc source -> target is cached: then the arc
  // exists (true is sure, false says nothing).
  bool cached_pair_by_index(std::uint64_t source, std::uint64_t target) const;
  // Caches the live dict of an arc the caller has just marked dirty (so a hand-out before
  // the next sync marks nothing again).
  void remember_edge_py_attrs_by_index(std::uint64_t source, std::uint64_t target, std::uint64_t k, PyObject* d);
  // cached_edge_py_attrs_by_index for a dict about to be handed to Python, with the
  // arc marked dirty as mark_edge_dirty_by_index does (a repeated record is skipped).
  py::Owned hand_out_edge_py_attrs_by_index(std::uint64_t source, std::uint64_t target, std::uint64_t k);
  // Moves edges_seq after an arc change and drops the index-keyed arc dicts.
  void after_edge_change();
  // Pushes node dicts (when `nodes`) and the dirty arc dicts into the store.
  py::Status sync_attrs_to_inner(bool nodes);

  // ---- cached direction rows ----
  DirectionRowCache& row_cache_slot(bool pred) { return pred ? *pred_row_cache : *succ_row_cache; }
  // Whether a row cache holds at least one row (mutations then patch them).
  bool direction_rows_warm() const noexcept;
  // The row dict of node `key` (index `index` when known) in one direction,
  // built from the store at first demand; a stale cache is replaced first.
  py::PyResult direction_row(std::string_view key, std::optional<std::uint64_t> index, bool pred);
  // After a single-arc patch: each cache current before it is stamped with
  // the new counters; a cache already stale is dropped.
  void direction_rows_settle(bool succ_was_current, bool pred_was_current);
  bool row_cache_current(const std::optional<DirectionRowCache>& c) const noexcept {
    return c && c->nodes_tag == nodes_seq && c->edges_tag == edges_seq;
  }
  void drop_direction_rows();

  // ---- node-key mirror ----
  bool node_iter_mirror_active() const;
  py::PyResult node_iter_mirror_or_init();
  py::Status node_iter_mirror_insert(std::string_view key);
  void node_iter_mirror_remove_key(PyObject* obj);
  py::PyResult cached_node_key_vec();
  // For a walk that hands out `reads` display objects: the tuple of
  // cached_node_key_vec when it stands, or built once the walks since the
  // last node change have handed out as many as there are nodes
  // (DisplayReads); empty otherwise. The walk must not change the nodes while
  // it reads the tuple.
  py::Result<py::Owned> node_displays_for_reads(std::size_t reads);

  // ---- single insertion (no borrow step; `key` and `attrs` may be null) ----
  py::Status add_node(PyObject* node, PyObject* attrs);
  // The key object of the arc.
  py::PyResult add_edge(PyObject* u, PyObject* v, PyObject* key, PyObject* attrs);

  // ---- removal ----
  // Removes the arc (the pair's last one when `key` is null or None): false
  // when there is no such arc, nothing changed.
  py::Result<bool> remove_edge(PyObject* u, PyObject* v, PyObject* key);
  py::Status clear_all();
  py::Status clear_edges();

  // ---- garbage collector ----
  int traverse(visitproc visit, void* arg);
  void clear();

  PyObject* attr_dict() const noexcept { return graph.get(); }
  const vko_runtime::RuntimePolicy& runtime_policy() const noexcept { return inner.runtime_policy(); }
  vko_runtime::RuntimePolicy& runtime_policy_mut() noexcept { return inner.runtime_policy_mut(); }

  static void describe(py::ClassBuilder<PyMultiDiGraph>& c);
};

using MultiDiGraphMethodsFn = void (*)(py::ClassBuilder<PyMultiDiGraph>&);
// Adds a describer run (after the ordered sections of register.cpp) when the
// class object is built.
bool add_multidigraph_methods(MultiDiGraphMethodsFn fn) noexcept;

inline bool is_multidigraph(PyObject* obj) { return py::Class<PyMultiDiGraph>::check(obj); }

}  // namespace _vko::digraph
