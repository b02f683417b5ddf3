// The Python class `MultiGraph`: an undirected multigraph whose nodes are any
// hashable Python objects and whose parallel edges are told apart by keys.
//
// Object model
//   `inner` is the core store (vko_classes::MultiGraph). It knows nodes by
//   their canonical keys and edges by (pair of canonical keys, internal key),
//   a non-negative integer chosen by the store; it is authoritative for which
//   nodes and edges exist and in which order. Around it:
//     - display objects: `node_key_map` holds the object with which a node
//       first entered (a key without entry shows as its key text);
//       `adj_py_keys` the object under which a neighbour shows in one row
//       when it conflicts with its display object; `edge_py_keys` the caller's
//       key object of an edge, by the edge's id in the store (an edge without
//       entry shows its internal key as an int);
//     - live attribute dicts (`node_py_attrs`, `edge_py_attrs`): made from the
//       store at first need, the truth for Python from then on;
//     - the node-key mirror {display object: None} in node order and the key
//       dicts handed out by get_edge_data (`live_keydict_rows`), patched in
//       place by every mutation.
//   Edge mirrors are keyed by the edge triple (byte-smaller key, other key,
//   internal key), so (u, v) and (v, u) name one edge.
//   `nodes_seq` / `edges_seq` count node and edge mutations and only grow.
//
// Key equivalence: two key objects name one edge when their edge-key lookup
// strings are equal (1, 1.0 and True do; "1" does not). While every recorded
// display key is the int equal to its internal key (`has_remapped_int_key`
// clear), an exact int key resolves by one store lookup.
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classes/multigraph.hpp"
#include "python/binding/class.hpp"
#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/flat_index_map.hpp"
#include "python/classes/indexed_displays.hpp"
#include "python/classes/live_keydict.hpp"
#include "python/classes/display_map.hpp"
#include "python/classes/watched_edges.hpp"
#include "python/classes/mirror.hpp"
#include "python/classes/multi_mirror.hpp"
#include "python/classes/snapshot_rows.hpp"
#include "python/lib/node_caches.hpp"

namespace _vko {

struct ProjectionCache;

// Neighbour rows {neighbour object: None} per canonical node key, valid
// while both counters stand at the tags.
struct NeighborKeyRows {
  std::uint64_t nodes_tag = 0;
  std::uint64_t edges_tag = 0;
  MirrorMap<std::string, py::Owned> rows;
};

// What get_edge_data and the key-dict views handed out, found again by node
// indices: the key dict of a pair (lower index, higher index) and the live dict of one keyed edge.
// Entries serve only while both counters stand at their tags (every change of
// the edges moves edges_seq, every change of nodes and indices nodes_seq),
// and a key dict only while it keeps the size it had when recorded.
struct EdgeDataIndexCaches {
  struct KeyDict {
    std::uint64_t nodes_tag = 0;
    std::uint64_t edges_tag = 0;
    Py_ssize_t size = 0;
    py::Owned dict;
  };
  // Flat tables: one lookup per G[u][v] / G[u][v][k] call, entries appended
  // without an allocation each, the whole table dropped at once when stale.
  vko_classes::OrderedMap<std::uint64_t, KeyDict, vko_classes::IndexHash> keydicts;  // (lo << 32) | hi
  // The keys of a pair below kPairRun hash as the pair alone: their entries stand in the
  // pair's probe run, where a lookup of the pair finds any of them (find_in_run).
  struct TripleKeyTraits {
    static constexpr std::uint64_t kPairRun = 8;
    static constexpr std::pair<std::uint64_t, std::uint64_t> empty() noexcept {
      return {~std::uint64_t{0}, ~std::uint64_t{0}};
    }
    static std::size_t pair_hash(std::uint64_t pair) noexcept { return mix_index_bits(pair * 0x9e3779b97f4a7c15ull); }
    static std::size_t hash(const std::pair<std::uint64_t, std::uint64_t>& t) noexcept {
      if (t.second < kPairRun) return pair_hash(t.first);
      return mix_index_bits((t.first * 0x9e3779b97f4a7c15ull) ^ t.second);
    }
  };
  // The live dicts by (pair, key): 24 bytes a slot, so a first pass that hands out many
  // dicts touches little memory. Every entry was recorded at the counters below (the
  // table is emptied whole when they move).
  FlatIndexMap<std::pair<std::uint64_t, std::uint64_t>, py::Owned, TripleKeyTraits> edge_dicts;  // pair, key
  std::uint64_t edge_dicts_nodes_tag = 0;
  std::uint64_t edge_dicts_edges_tag = 0;
  // Whether edge_dicts' entries serve at these counters.
  bool edge_dicts_current(std::uint64_t nodes_seq, std::uint64_t edges_seq) const noexcept {
    return edge_dicts_nodes_tag == nodes_seq && edge_dicts_edges_tag == edges_seq;
  }

  int traverse(visitproc visit, void* arg) const;
};

// The id a batch reports for an element it skipped.
inline constexpr vko_classes::multigraph_storage::EdgeId kNoEdgeId =
    std::numeric_limits<vko_classes::multigraph_storage::EdgeId>::max();

// The key objects of edges in a vector by edge id (the store's, fixed for an
// edge's life): filing one costs no hashing, and a walk over the store finds
// an edge's object through the id it reads beside the key. Every road that
// takes an edge out of the store drops its object; clear_edges leaves them
// for the next adder to drop (edge_mirrors_stale). Copies share nothing.
class EdgeKeyObjects {
 public:
  using EdgeId = vko_classes::multigraph_storage::EdgeId;
  bool empty() const noexcept { return count_ == 0; }
  std::size_t size() const noexcept { return count_; }
  // The object of edge `id` (borrowed), null when it has none.
  PyObject* get(EdgeId id) const noexcept { return id < objects_.size() ? objects_[id].get() : nullptr; }
  // Files `obj` for edge `id` unless it has an object (then kept, and `obj`
  // stays with the caller); true when filed, taking the caller's reference.
  bool file(EdgeId id, py::Owned&& obj) {
    if (id >= objects_.size()) grow(id);
    if (objects_[id]) return false;
    objects_[id] = std::move(obj);
    ++count_;
    return true;
  }
  // The same for a borrowed object (a reference of its own is taken when filed).
  bool file(EdgeId id, PyObject* obj) { return file(id, py::Owned::borrow(obj)); }
  // Files `obj` for edge `id` in place of its object; answers the one replaced.
  py::Owned put(EdgeId id, py::Owned obj) {
    if (id >= objects_.size()) grow(id);
    if (!objects_[id]) ++count_;
    return std::exchange(objects_[id], std::move(obj));
  }
  // Room to file an object for every id up to `id` without allocating.
  void make_room(EdgeId id) {
    if (id >= objects_.size()) grow(id);
  }
  // Room for the ids below `bound`.
  void reserve(std::uint64_t bound) {
    if (bound > objects_.size()) objects_.resize(static_cast<std::size_t>(bound));
  }
  // Takes edge `id`'s object out (an empty Owned when none), for the caller to release.
  py::Owned take(EdgeId id) noexcept {
    if (id >= objects_.size() || !objects_[id]) return py::Owned();
    --count_;
    return std::exchange(objects_[id], py::Owned());
  }
  int traverse(visitproc visit, void* arg) const {
    // Stops at the last object filed: ids past it hold none.
    std::size_t left = count_;
    for (const py::Owned& o : objects_) {
      if (left == 0) break;
      if (!o) continue;
      Py_VISIT(o.get());
      --left;
    }
    return 0;
  }

 private:
  void grow(EdgeId id) {
    // Ids are mostly handed out in rising order: the capacity doubles (twice
    // the size would reallocate for every new id), so filing stays linear.
    const std::size_t want = std::size_t{id} + 1;
    if (want > objects_.capacity()) objects_.reserve(std::max(want, objects_.capacity() * 2));
    objects_.resize(want);
  }
  std::vector<py::Owned> objects_;
  std::size_t count_ = 0;  // objects filed
};

class PyMultiGraph {
 public:
  using Store = vko_classes::MultiGraph;

  // ---- fields, in declared order ----
  Store inner;                                  // nodes, keyed edges, attributes, policy
  DisplayMap node_key_map;  // canonical key -> display object
  MirrorMap<NamePair, py::Owned> adj_py_keys;   // (row, neighbour) -> object shown in that row
  MirrorMap<std::string, py::Owned> node_py_attrs;  // live node dicts
  EdgeTripleMap edge_py_attrs;                  // live edge dicts
  EdgeKeyObjects edge_py_keys;                  // display key objects of edges, by edge id
  py::Owned graph;                              // the graph attribute dict
  Guarded<std::optional<TaggedDict>> node_keys_cache;  // tuple of display objects, by nodes_seq
  Guarded<py::Owned> node_iter_mirror;          // {display object: None} in node order
  Guarded<std::optional<TaggedDict>> node_data_mirror;  // {display object: live dict}, by nodes_seq
  std::optional<TaggedEdgeList> edge_key_tuple_cache;  // (u, v[, key]) tuples of the edge list
  std::optional<TaggedEdgeList> edge_list_cache;       // (u, v[, key], live dict) tuples
  std::optional<NamedEdgeList> edge_data_list_cache;   // (u, v[, key], named value) tuples
  std::optional<TaggedEdgeList> degree_pairs_cache;    // (node, degree) tuples in node order
  std::unique_ptr<DictOfDictsCache> dict_of_dicts_cache;  // nested adjacency shared by adjacency_dict_cached
  std::unique_ptr<SnapshotRows> adj_snapshot;              // the rows of adj and adjacency()
  std::optional<NeighborKeyRows> neighbor_key_rows;  // rows handed out by _native_neighbors_iter
  live_keydict::LiveKeydictRows live_keydict_rows;  // key dicts handed out, per byte-ordered pair
  // node object -> store index, by nodes_seq (made at first use): the row
  // views' index hints, membership, has_edge and get_edge_data.
  NodeIndexLookupCache node_index_cache;
  // The stored display objects by node position, for add_edge's row display keys.
  IndexedDisplays insert_displays;
  DisplayReads display_reads;  // objects looked up one by one, for node_displays_for_reads
  // Key dicts and live edge dicts handed out, by node indices (made at first use).
  std::unique_ptr<EdgeDataIndexCaches> edge_data_caches;
  std::unique_ptr<InstanceDictGc> instance_dict_gc;  // a subclass's __dict__, private overrides
  std::uint64_t nodes_seq = 0;                  // node mutation counter
  std::uint64_t edges_seq = 0;                  // edge mutation counter
  bool has_remapped_int_key = false;  // some display key is not the int equal to its internal key
  bool edge_mirrors_stale = false;    // clear_edges left edge mirror entries for the next adder
  AtomicFlag edges_dirty;             // a live edge dict may differ from the store
  bool edge_dicts_exposed = false;    // a live edge dict has been handed out (cleared with the dicts)
  WatchedEdges<EdgeTriple> watched_edges;  // live edge dicts the last sync found Python holding
  // Projections the algorithm bridge built from this graph, tagged by the
  // store's revision (created at the bridge's first use).
  std::shared_ptr<ProjectionCache> projection_cache;

  explicit PyMultiGraph(Store store);
  PyMultiGraph(PyMultiGraph&&) noexcept = default;
  // Drops the live dicts in memory order (release_live_dicts).
  ~PyMultiGraph();
  PyMultiGraph& operator=(PyMultiGraph&&) noexcept = default;

  // ---- constructors of empty values ----
  static py::Result<PyMultiGraph> new_empty_with_policy(vko_runtime::RuntimePolicy policy);
  static py::Result<PyMultiGraph> new_empty_with_mode(vko_runtime::CompatibilityMode mode);
  // The constructor `MultiGraph(incoming_graph_data=None, **attr)`.
  static py::Result<PyMultiGraph> create(py::Args& a);

  // ---- display objects and keys ----
  static EdgeTriple edge_key(std::string_view u, std::string_view v, std::uint64_t k);
  // The canonical key of a node object (the dict lookup's TypeError when unhashable).
  static py::Result<std::string> node_key(PyObject* obj);
  py::PyResult py_node_key(std::string_view key) const;
  py::PyResult py_adj_key(std::string_view row, std::string_view nbr) const;
  py::PyResult py_edge_key(std::string_view u, std::string_view v, std::uint64_t k) const;
  // The same for the edge known by its id (none when no key object is held).
  py::PyResult py_edge_key_at(std::optional<EdgeKeyObjects::EdgeId> id, std::uint64_t k) const;
  // Files the key object (or the int k) unless the edge has one; returns it.
  py::PyResult remember_edge_key(std::string_view u, std::string_view v, std::uint64_t k, PyObject* key);
  void remember_edge_key_object(std::string_view u, std::string_view v, std::uint64_t k, PyObject* key);
  // The same for the edge whose id and internal key the store has just reported.
  void remember_edge_key_object_at(EdgeKeyObjects::EdgeId id, std::uint64_t k, PyObject* key);
  // remember_edge_key for the edge of that id (none: an edge the store does not hold, nothing filed).
  py::PyResult remember_edge_key_at(std::optional<EdgeKeyObjects::EdgeId> id, std::uint64_t k, PyObject* key);
  // The key object of edge (u, v, k) (borrowed), null when it shows its internal key.
  PyObject* edge_key_object(std::string_view u, std::string_view v, std::uint64_t k) const;
  // The internal key the key object names on the pair u-v, none when it names no edge.
  py::Result<std::optional<std::uint64_t>> resolve_internal_edge_key(std::string_view u, std::string_view v,
                                                                      PyObject* key) const;
  void keep_display_object(std::string_view key, PyObject* obj);
  // The internal keys of the pair u-v in insertion order (empty when absent).
  std::vector<std::uint64_t> pair_keys(std::string_view u, std::string_view v) const {
    return inner.edge_keys_vec(u, v);
  }

  // ---- live dicts ----
  py::PyResult materialize_node_py_attrs(std::string_view key);
  py::PyResult ensure_edge_py_attrs(std::string_view u, std::string_view v, std::uint64_t k);
  // Drops the mirror entries of an edge the store has just let go, whose id
  // was `id` (none: it had none to drop), with its triple made beforehand
  // (its key texts may allocate; an empty triple while no edge dict is held),
  // allocating nothing: the live dict and key object dropped are handed over,
  // for the caller to release once its counters have moved.
  std::pair<py::Owned, py::Owned> take_edge_metadata(const EdgeTriple& t,
                                                     std::optional<EdgeKeyObjects::EdgeId> id) noexcept;
  // The stored value of one edge attribute (never the live dict); empty when absent.
  py::Result<py::Owned> edge_attr_py_value(std::string_view u, std::string_view v, std::uint64_t k,
                                           std::string_view name) const;
  void mark_edges_dirty() {
    // Mostly set already (one call per handed-out dict): a read spares the
    // locked store.
    if (!edges_dirty.load()) edges_dirty.store(true);
    watched_edges.only.store(false);
    edge_dicts_exposed = true;
    if (edge_data_list_cache) auto old = std::exchange(edge_data_list_cache, std::nullopt);
  }
  // The key dict of u-v: {display key: live dict} in key order (a new dict).
  py::PyResult build_keydict(std::string_view u, std::string_view v);

  // ---- node index lookups (exact str and int endpoints) ----
  // Whether the node is in the graph; a node found is remembered until nodes_seq moves.
  py::Result<bool> exact_str_node_is_present(PyObject* node);
  // Membership of an exact int or str node through the index cache (an int
  // naming the node at its own index answers at once); none for other objects.
  py::Result<std::optional<bool>> cached_has_node(PyObject* node);
  // The node's index in node order, none when it is no node; remembered until nodes_seq moves.
  py::Result<std::optional<std::uint64_t>> cached_exact_string_node_index(PyObject* node);
  // The live dict of the keyed edge (i, j, k) that get_edge_data or a key-dict
  // view handed out, while still valid.
  py::Owned cached_keyed_edge_attrs_by_index(std::uint64_t i, std::uint64_t j, std::uint64_t k) const;
  // Whether a still valid live dict of some edge joining i and j is cached: then they are
  // adjacent (true is sure, false says nothing).
  bool cached_pair_by_index(std::uint64_t i, std::uint64_t j) const;
  void remember_keyed_edge_attrs_by_index(std::uint64_t i, std::uint64_t j, std::uint64_t k, py::Owned dict);
  // The key dict get_edge_data handed out for the pair (i, j), while valid and of unchanged size.
  py::Owned cached_keydict_by_index(std::uint64_t i, std::uint64_t j) const;
  void remember_keydict_by_index(std::uint64_t i, std::uint64_t j, py::Owned dict);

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

  // ---- neighbour rows ----
  bool neighbor_key_rows_fresh() const {
    return neighbor_key_rows && neighbor_key_rows->nodes_tag == nodes_seq && neighbor_key_rows->edges_tag == edges_seq;
  }
  bool has_neighbor_key_rows() const { return neighbor_key_rows && !neighbor_key_rows->rows.empty(); }
  // After a mutation that patched the rows: valid again for the new counters
  // when they were valid before it, else dropped.
  void neighbor_key_rows_settle(bool was_fresh);
  // Empties every cached row in place, then drops the cache.
  void neighbor_key_rows_clear_in_place();

  // ---- single insertion (no borrow step; `key` and `attrs` may be null) ----
  py::Status add_node(PyObject* node, PyObject* attrs);
  // The key object of the edge.
  py::PyResult add_edge(PyObject* u, PyObject* v, PyObject* key, PyObject* attrs);
  // One edge with the caller's key between integer endpoints that have no
  // edge yet, without attributes: the key object, or None (nothing changed)
  // when it cannot serve.
  py::PyResult fast_add_explicit_fresh_int_endpoint_edge(PyObject* u, PyObject* v, PyObject* key);

  // ---- removal ----
  // Removes the edge (the pair's last one when `key` is null or None):
  // false when there is no such edge, nothing changed.
  py::Result<bool> remove_edge(PyObject* u, PyObject* v, PyObject* key);
  py::Status clear_all();
  py::Status clear_edges();
  // Empties the edge mirrors when clear_edges left them behind.
  void settle_stale_edge_mirrors();
  void after_edge_change() { ++edges_seq; }

  // Pushes node dicts when `nodes`, and edge dicts when dirty, into the store.
  py::Status sync_attrs_to_inner(bool nodes);

  // ---- garbage collector ----
  int traverse(visitproc visit, void* arg);
  void clear();

  PyObject* attr_dict() const noexcept { return graph.get(); }
  const vko_runtime::RuntimePolicy& runtime_policy() const noexcept { return inner.runtime_policy(); }
  vko_runtime::RuntimePolicy& runtime_policy_mut() noexcept { return inner.runtime_policy_mut(); }

  static void describe(py::ClassBuilder<PyMultiGraph>& c);
};

// The row display overrides a copy keeps: of each unordered pair, the cell
// met first by the walk over nodes and rows.
MirrorMap<NamePair, py::Owned> derive_copy_adj_py_keys(const PyMultiGraph& g);

using MultiGraphMethodsFn = void (*)(py::ClassBuilder<PyMultiGraph>&);
// Adds a describer run when the class object is built.
bool add_multigraph_methods(MultiGraphMethodsFn fn) noexcept;

inline bool is_multigraph(PyObject* obj) { return py::Class<PyMultiGraph>::check(obj); }

}  // namespace _vko
