// The Python class `DiGraph`: a directed simple graph whose nodes are any
// hashable Python objects.
//
// Object model
//   `inner` is the directed core store. It knows nodes only by their
//   canonical keys and attributes only as AttrMaps, and it is authoritative for
//   which nodes and edges exist and in which order (node order, successor and
//   predecessor rows). Around it the object keeps the Python-side state:
//     - display objects (`node_key_map`): the first object under which a node
//       entered; a store node without an entry shows as the int k when its
//       key is the decimal of k in [0, lazy_int_node_stop) (a new graph built
//       on int nodes keeps no entry per node), else as its key text. Readers
//       go through py_node_key; every path that files display objects or
//       row display keys into an existing graph first files the lazy ones
//       (show_lazy_int_nodes);
//     - row display keys (`succ_py_keys` keyed (u, v), `pred_py_keys` keyed
//       (v, u), row owner first): the object under which a neighbour shows in
//       one row where it conflicts with the neighbour's display object;
//     - live attribute dicts (`node_py_attrs`, `edge_py_attrs` keyed (u, v)),
//       authoritative once present; `edges_dirty` says that some live edge
//       dict may differ from the store;
//     - row dicts handed to Python (`succ_row_cache`, `pred_row_cache`),
//       patched in place by edge insertion and removal;
//     - caches tagged by the two counters `nodes_seq` and `edges_seq`.
//   The mirror machinery (seeded maps, tagged dicts, guarded values, the
//   display-object rule) is shared with Graph (python/classes/mirror.hpp).
//
// For code that extends the class in other files: add methods with
//     static const bool registered_<file> = add_digraph_methods(&describe_my_methods);
// Python-visible methods run under the binding layer's borrow; the helpers
// below take no borrow.
#pragma once

#include <Python.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/digraph/digraph.hpp"
#include "python/classes/flat_index_map.hpp"
#include "python/classes/indexed_displays.hpp"
#include "python/binding/class.hpp"
#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/display_map.hpp"
#include "python/classes/watched_edges.hpp"
#include "python/classes/mirror.hpp"
#include "python/lib/node_caches.hpp"

namespace _vko {
struct ProjectionCache;
struct EdgeAttrInput;
}  // namespace _vko

namespace _vko::digraph {

// A materialised list that counts only while both counters match.
struct TaggedList {
  std::uint64_t nodes_tag = 0;
  std::uint64_t edges_tag = 0;
  py::Owned list;
};

// (source index, target index) packed into one key, in that order.
inline std::uint64_t arc_index_key(std::uint64_t s, std::uint64_t t) noexcept {
  return (s << 32) | (t & 0xffffffffu);
}

// A row dict handed to Python. `keys_only`: recorded for an iterator over
// its keys, so its values are None until the dict itself is handed out, when
// the arcs' live dicts are put in.
struct RecordedRow {
  py::Owned dict;
  bool keys_only = false;
};

// The row dicts handed to Python in one direction, by the row node's index in
// the store: one slot per node (none recorded: a null dict), so recording and
// finding a row is an array access. The store numbers its nodes densely in
// node order and a removal moves every later node down one index. A removal
// releases the node's row at once but only notes its slot: a lookup passes
// over the noted slots, and the slots move down together before the table is
// next written or walked whole, or once a few removals are noted.
class RecordedRows {
 public:
  RecordedRows() = default;
  // A moved-from table is empty, its count included.
  RecordedRows(RecordedRows&& o) noexcept
      : slots_(std::move(o.slots_)), count_(std::exchange(o.count_, 0)), gone_(std::move(o.gone_)) {}
  RecordedRows& operator=(RecordedRows&& o) noexcept {
    slots_ = std::move(o.slots_);
    count_ = std::exchange(o.count_, 0);
    gone_ = std::move(o.gone_);
    o.slots_.clear();
    o.gone_.clear();
    return *this;
  }
  bool empty() const noexcept { return count_ == 0; }
  RecordedRow* find(std::size_t at) noexcept {
    const std::size_t slot = slot_of(at);
    return slot < slots_.size() && slots_[slot].dict ? &slots_[slot] : nullptr;
  }
  // Records `row` for the node at `at` of a store of `node_count` nodes, in
  // place of a row recorded there. Null (and nothing recorded) when memory
  // runs out.
  RecordedRow* put(std::size_t at, std::size_t node_count, RecordedRow row);
  // The node at `at` (as the store numbered it) left the store.
  void node_removed(std::size_t at) noexcept;
  // The nodes at the positions marked in `removed` (as the store numbered
  // them) left the store at once.
  void nodes_removed(const std::vector<char>& removed) noexcept;
  // Calls f(index, row) for every recorded row, in node order.
  template <class F>
  void for_each(F&& f) {
    settle();
    for (std::size_t i = 0; i < slots_.size(); ++i)
      if (slots_[i].dict) f(i, slots_[i]);
  }
  // Every recorded dict, moving nothing (for the collector's walk).
  template <class F>
  void each_dict(F&& f) const {
    for (const RecordedRow& row : slots_)
      if (row.dict) f(row.dict.get());
  }

 private:
  static constexpr std::size_t kMaxGone = 64;
  // The slot of the node at `at`: the at-th slot not noted as gone.
  std::size_t slot_of(std::size_t at) const noexcept;
  // Moves the slots down over the noted ones.
  void settle() noexcept;
  std::vector<RecordedRow> slots_;
  std::size_t count_ = 0;
  // Slots of the nodes removed since the last settle, ascending; their rows are released.
  std::vector<std::size_t> gone_;
};

class PyDiGraph {
 public:
  using Store = vko_classes::digraph::DiGraph;

  // ---- fields, in declared order ----
  Store inner;
  DisplayMap node_key_map;
  // The stored display objects by node index, for per-item edge insertion.
  IndexedDisplays insert_displays;
  MirrorMap<std::string, py::Owned> node_py_attrs;
  MirrorMap<NamePair, py::Owned> edge_py_attrs;
  MirrorMap<NamePair, py::Owned> succ_py_keys;
  MirrorMap<NamePair, py::Owned> pred_py_keys;
  // Nodes "0".."stop-1" without a node_key_map entry show as their ints (see the top).
  std::int64_t lazy_int_node_stop = 0;
  RecordedRows succ_row_cache;
  RecordedRows pred_row_cache;
  py::Owned graph_dict;
  NodeIndexLookupCache node_index_cache;
  // Live arc dicts handed out by G[u][v] and get_edge_data, by arc_index_key;
  // emptied by every edge change.
  FlatIndexMap<std::uint64_t, TaggedDict, IndexPairKeyTraits> edge_attr_index_cache;
  std::uint64_t nodes_seq = 0;
  std::uint64_t edges_seq = 0;
  Guarded<std::optional<TaggedDict>> node_key_tuple_cache;  // dict holds the tuple
  Guarded<std::optional<TaggedDict>> node_data_mirror;
  std::optional<TaggedList> out_edges_data_cache;
  std::optional<TaggedList> out_edge_pairs_cache;  // (u, v) of the edge view, never handed out
  std::optional<TaggedList> in_edges_data_cache;
  std::optional<TaggedList> ordered_edge_attr_dicts_cache;
  // The (node, degree) tuples of G.degree, G.in_degree and G.out_degree, in that order.
  std::array<std::optional<TaggedList>, 3> degree_pairs_cache;
  Guarded<py::Owned> node_key_mirror;
  std::unique_ptr<InstanceDictGc> instance_dict_gc;
  AtomicFlag edges_dirty;
  // Live edge dicts the last sync found Python still holding (held_dicts.hpp).
  WatchedEdges<NamePair> watched_edges;
  // Projections the algorithm bridge built from this graph, tagged by the
  // store's revision (created at the bridge's first use).
  std::shared_ptr<ProjectionCache> projection_cache;
  // The nested successor dicts handed to the dict exports, tagged by the
  // two counters (absent until first asked for).
  std::unique_ptr<DictOfDictsCache> dict_of_dicts_cache;

  explicit PyDiGraph(Store store);
  PyDiGraph(PyDiGraph&&) noexcept = default;
  // Drops the live dicts in memory order (release_live_dicts).
  ~PyDiGraph();
  PyDiGraph& operator=(PyDiGraph&&) noexcept = default;

  // ---- constructors of empty values ----
  static py::Result<PyDiGraph> new_empty_with_policy(vko_runtime::RuntimePolicy policy);
  static py::Result<PyDiGraph> new_empty_with_mode(vko_runtime::CompatibilityMode mode);
  // The constructor `DiGraph(incoming_graph_data=None, **attr)`.
  static py::Result<PyDiGraph> create(py::Args& a);

  // ---- display objects ----
  py::PyResult py_node_key(std::string_view key) const;
  // py_node_key of a node without a node_key_map entry: a lazy int, else the key text.
  py::PyResult unstored_display(std::string_view key) const;
  // Files the display object of every node shown as a lazy int, as the
  // graph's own insertion would have filed it; no node shows lazily after. A
  // MemoryError leaves the graph as it was.
  py::Status show_lazy_int_nodes();
  // The object under which v shows in u's successor row.
  py::PyResult py_succ_key(std::string_view u, std::string_view v) const;
  // The object under which u shows in v's predecessor row.
  py::PyResult py_pred_key(std::string_view v, std::string_view u) const;
  // Records `obj` as the display object of `key` unless one is stored;
  // returns the stored display object (borrowed).
  PyObject* keep_display_object(std::string_view key, PyObject* obj);
  // Row display keys of the edge u->v entered with the objects ou and ov.
  void maybe_store_row_keys(std::string_view u, std::string_view v, PyObject* ou, PyObject* ov);
  // The same when the display objects du and dv of u and v are at hand.
  void store_row_keys_against(std::string_view u, std::string_view v, PyObject* ou, PyObject* ov, PyObject* du,
                              PyObject* dv);
  static NamePair edge_key(std::string_view u, std::string_view v) {
    return NamePair(std::string(u), std::string(v));
  }
  static NamePairView edge_key_view(std::string_view u, std::string_view v) noexcept {
    return NamePairView(u, v);
  }
  // The graph attribute dict (borrowed).
  PyObject* attr_dict() const noexcept { return graph_dict.get(); }

  // ---- counters and dirty edges ----
  void mark_edges_dirty();
  // Moves `edges_seq` after an edge change and drops the index-keyed dicts.
  void bump_edges_seq(std::uint64_t by = 1);

  // ---- live dicts ----
  py::PyResult materialize_node_py_attrs(std::string_view key);
  py::PyResult materialize_edge_py_attrs(std::string_view u, std::string_view v);
  // The storage position of the arc between node indices s -> t in the
  // store's edge map; kNoEdge when there is none.
  std::size_t arc_position(std::size_t s, std::size_t t) const;
  // The first step of handing out the live dict of the arc s -> t by node
  // indices, which writes nothing but the dirty mark (a shared borrow does):
  // the dict held by index (borrowed, marked handed out), else null and the
  // arc's storage position (kNoEdge: no arc) for hand_out_arc_dict_at.
  struct HeldArcDict {
    PyObject* dict;
    std::size_t position;
  };
  HeldArcDict held_arc_dict(std::size_t s, std::size_t t);
  // The live dict of the arc s -> t at storage position `position` (an arc of
  // the store) for a hand-out that held_arc_dict could not answer: found or
  // made by its endpoint keys, remembered by index and marked handed out.
  py::PyResult hand_out_arc_dict_at(std::size_t s, std::size_t t, std::size_t position);
  // The value of one attribute (new reference), empty when absent.
  py::Result<py::Owned> edge_attr_py_value(std::string_view u, std::string_view v,
                                           std::string_view name) const;
  // Pushes node dicts, and edge dicts when dirty, into the store.
  py::Status sync_attrs_to_inner(bool nodes);

  // ---- row caches and the node-key mirror ----
  // The live successor (or predecessor) row dict of `key` for an iterator
  // over its keys (it is handed out no other way): recorded in the row cache
  // at first demand, its values None until the dict is handed out; a key that
  // names no node gets a new empty dict.
  py::PyResult row_keys_dict_by_canonical(std::string_view key, bool successors);
  // Whether the row dict `d` of the node at index `at` holds one key per
  // neighbour: nodes equal in Python (3 and 3+0j are two nodes) share one.
  bool row_dict_whole(PyObject* d, std::size_t at, bool successors) const;
  // A new list of the node's neighbours' key objects in row order, each
  // neighbour once.
  py::PyResult row_key_list(std::size_t at, bool successors) const;
  // The row recorded in `rows` for the node `key`; null when none is.
  RecordedRow* row_of(RecordedRows& rows, std::string_view key) {
    if (rows.empty()) return nullptr;
    const std::optional<std::size_t> at = inner.node_index(key);
    return at ? rows.find(*at) : nullptr;
  }
  bool node_iter_mirror_active() const;
  py::PyResult node_iter_mirror_or_init();
  py::Status node_iter_mirror_insert(std::string_view key);
  void node_iter_mirror_remove_key(PyObject* obj);

  // ---- single insertion (no borrow step; `attrs` may be null) ----
  py::Status add_node(PyObject* node, PyObject* attrs);
  py::Status add_edge(PyObject* u, PyObject* v, PyObject* attrs);
  // add_edge with the attributes as `in` brings them (a dict, or one
  // (name, value) pair with no dict made for the call).
  py::Status add_edge_with(PyObject* u, PyObject* v, const EdgeAttrInput& in);
  py::Status add_nodes_from_body(PyObject* nodes, PyObject* attrs);
  py::Status add_edges_from_body(PyObject* ebunch, PyObject* attrs);

  // ---- batch paths (digraph_batch.cpp): true when the batch took the input ----
  py::Result<bool> try_add_plain_edge_batch(PyObject* ebunch, bool bump);
  py::Result<bool> try_add_attr_edge_batch(PyObject* ebunch, bool bump);
  // add_weighted_edges_from's list batch (digraph_batch_weighted.cpp), for an
  // exact str `weight_name` whose text is `weight` and no further attributes.
  py::Result<bool> try_add_weighted_edge_batch(PyObject* ebunch, PyObject* weight_name, std::string_view weight);

  // ---- copies and lookups used across the class ----
  static py::Result<PyDiGraph> copy(const PyDiGraph& g);
  py::PyResult cached_node_key_vec();
  // Canonical key of a node object, with the dict lookup's TypeError for an
  // unhashable object.
  static py::Result<std::string> node_key(PyObject* obj);

  // ---- garbage collector ----
  int traverse(visitproc visit, void* arg);
  void clear();

  const vko_runtime::RuntimePolicy& runtime_policy() const noexcept { return inner.runtime_policy(); }
  vko_runtime::RuntimePolicy& runtime_policy_mut() noexcept { return inner.runtime_policy_mut(); }

  static void describe(py::ClassBuilder<PyDiGraph>& c);
};

using DiGraphMethodsFn = void (*)(py::ClassBuilder<PyDiGraph>&);
bool add_digraph_methods(DiGraphMethodsFn fn) noexcept;

inline bool is_digraph(PyObject* obj) { return py::Class<PyDiGraph>::check(obj); }


}  // namespace _vko::digraph
