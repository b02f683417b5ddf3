// The MultiDiGraph object: empty values and instance ids, display objects and
// arc keys, live dicts and dirty records, cached direction rows, the node-key
// mirror, synchronisation with the store, the small properties and the
// collector hooks.
#include <atomic>
#include <utility>
#include <vector>

#include "python/classes/memory_order.hpp"
#include "python/classes/method_registry.hpp"
#include "python/classes/held_dicts.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/multi_keys.hpp"
#include "python/classes/node_displays.hpp"
#include "python/classes/object_methods.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/classes/object_helpers.hpp"
#include "python/lib/conversions.hpp"
#include "python/multidigraph/multidigraph_sections.hpp"
#include "python/multidigraph/py_multidigraph.hpp"

namespace _vko::digraph {

PyMultiDiGraph::~PyMultiDiGraph() { release_live_dicts(*this); }

namespace {

// Starts at 1, so the first graph built draws 1 and the second 2; the atomic fetch_add keeps the
// ids distinct when graphs are built on several threads.
std::atomic<std::uint64_t> multidigraph_id_gen{1};

}  // namespace

std::uint64_t PyMultiDiGraph::draw_instance_id() noexcept { return multidigraph_id_gen.fetch_add(1); }

PyMultiDiGraph::PyMultiDiGraph(Store store)
    : inner(std::move(store)),
      succ_py_keys(new_mirror_map<NamePair, py::Owned>()),
      pred_py_keys(new_mirror_map<NamePair, py::Owned>()),
      node_py_attrs(new_mirror_map<std::string, py::Owned>()),
      edge_py_attrs(new_triple_map()),
      edge_py_keys(new_triple_map()),
      keydict_cache_by_index(new_mirror_map<std::uint64_t, IndexedKeydict>()),
      instance_dict_gc(std::make_unique<InstanceDictGc>()),
      instance_id(draw_instance_id()) {
  // The pending set has two empty-looking states that mean opposite things: present with no
  // entries says that no arc is marked, absent says that any arc may differ. A new graph starts
  // with the first, so that later marks can be kept arc by arc.
  pending_edge_dirty.value.emplace(0, EdgeTripleHash{draw_map_seed()});
}

// Making the attribute dict and the index lookup cache can fail, which a constructor has no way to
// report here; so both are filled in after construction and a failure is returned in place of the
// graph. Until then `graph` is null, which is why code such as clear() tests it.
py::Result<PyMultiDiGraph> PyMultiDiGraph::new_empty_with_policy(vko_runtime::RuntimePolicy policy) {
  PyMultiDiGraph g(Store::with_runtime_policy(std::move(policy)));
  VKO_TRY(g.graph, py::take(PyDict_New()));
  VKO_TRY(g.node_index_cache, NodeIndexLookupCache::create());
  return g;
}

py::Result<PyMultiDiGraph> PyMultiDiGraph::new_empty_with_mode(vko_runtime::CompatibilityMode mode) {
  return new_empty_with_policy(vko_runtime::RuntimePolicy::new_policy(mode));
}

py::Result<std::string> PyMultiDiGraph::node_key(PyObject* obj) { return canonical_key(obj); }

// ---------------------------------------------------------------------------
// Display objects and keys

py::PyResult PyMultiDiGraph::py_node_key(std::string_view key) const {
  return display_object_or_text(node_key_map, key);
}

// An object recorded for this one row wins over the node's general display object. If node b is
// shown by object X but the arc from a was added with another object Y for b, the pair (a, b)
// gives Y in a's row, while rows without such a record give X.
py::PyResult PyMultiDiGraph::py_succ_key(std::string_view u, std::string_view v) const {
  if (!succ_py_keys.empty()) {
    auto it = succ_py_keys.find(NamePairView(u, v));
    if (it != succ_py_keys.end()) return it->second;
  }
  return py_node_key(v);
}

// Here u is the node whose row is read and v its predecessor, so the arc a -> b is looked up as
// (b, a). maybe_store_row_keys writes its entries in the same reversed order; the two must stay in
// step.
py::PyResult PyMultiDiGraph::py_pred_key(std::string_view u, std::string_view v) const {
  if (!pred_py_keys.empty()) {
    auto it = pred_py_keys.find(NamePairView(u, v));
    if (it != pred_py_keys.end()) return it->second;
  }
  return py_node_key(v);
}

// The pointer is borrowed from edge_py_keys and lasts no longer than its entry, so take a
// reference before anything that may change the map. Null means that no key object is recorded for
// the arc; no Python error is set for it.
PyObject* PyMultiDiGraph::edge_key_object(std::string_view u, std::string_view v, std::uint64_t k) const {
  if (edge_py_keys.empty()) return nullptr;
  const auto it = edge_py_keys.find(edge_key(u, v, k));
  return it == edge_py_keys.end() ? nullptr : it->second.get();
}

py::PyResult PyMultiDiGraph::py_edge_key(std::string_view u, std::string_view v, std::uint64_t k) const {
  return multi_keys::py_edge_key(*this, u, v, k);
}

py::PyResult PyMultiDiGraph::remember_edge_key(std::string_view u, std::string_view v, std::uint64_t k,
                                               PyObject* key) {
  return multi_keys::remember_edge_key(*this, u, v, k, key);
}

void PyMultiDiGraph::remember_edge_key_object(std::string_view u, std::string_view v, std::uint64_t k,
                                              PyObject* key) {
  multi_keys::remember_edge_key_object(*this, u, v, k, key);
}

py::Result<std::optional<std::uint64_t>> PyMultiDiGraph::resolve_internal_edge_key(std::string_view u,
                                                                                   std::string_view v,
                                                                                   PyObject* key) const {
  return multi_keys::resolve_internal_edge_key(*this, u, v, key);
}

// The first object recorded for a key stays: a later call with another object for the same key
// leaves the map alone and gets the earlier one back. The result is borrowed, from the map or from
// the caller.
PyObject* PyMultiDiGraph::keep_display_object(std::string_view key, PyObject* obj) {
  if (auto it = node_key_map.find(key); it != node_key_map.end()) return it->second.get();
  node_key_map.emplace(std::string(key), py::Owned::borrow(obj));
  return obj;
}

// Records how an arc's ends are shown in its two rows, where the objects given conflict with the
// nodes' display objects. An entry already there is kept, so the first object given for a row goes
// on being shown. A node with no display object recorded counts as having no conflict.
void PyMultiDiGraph::maybe_store_row_keys(std::string_view u, std::string_view v, PyObject* ou, PyObject* ov) {
  if (node_key_map.empty()) return;
  auto conflicts = [&](std::string_view key, PyObject* obj) {
    auto it = node_key_map.find(key);
    if (it == node_key_map.end()) return false;
    py::Owned stored = it->second;  // alive across a comparison that runs Python code
    return display_objs_conflict(stored.get(), obj);
  };
  // The order of the two tests matters: the comparison may run Python code, so the row map is
  // searched after it and the search sees the map as that code left it.
  if (conflicts(v, ov) && succ_py_keys.find(NamePairView(u, v)) == succ_py_keys.end())
    succ_py_keys.emplace(NamePair(std::string(u), std::string(v)), py::Owned::borrow(ov));
  if (conflicts(u, ou) && pred_py_keys.find(NamePairView(v, u)) == pred_py_keys.end())
    pred_py_keys.emplace(NamePair(std::string(v), std::string(u)), py::Owned::borrow(ou));
}

// The keys are copied out, so a caller may add or remove arcs while walking the result. A pair
// without arcs gives an empty vector, not an error.
std::vector<std::uint64_t> PyMultiDiGraph::pair_keys(std::string_view u, std::string_view v) const {
  auto keys = inner.edge_keys_iter(u, v);
  if (!keys) return {};
  return std::vector<std::uint64_t>(keys->begin(), keys->end());
}

// ---------------------------------------------------------------------------
// Live dicts and dirty records

py::PyResult PyMultiDiGraph::materialize_node_py_attrs(std::string_view key) {
  auto it = inner.nodes().find(key);
  return live_dict_of(node_py_attrs, key, it == inner.nodes().end() ? nullptr : &it->second);
}

py::PyResult PyMultiDiGraph::ensure_edge_py_attrs(std::string_view u, std::string_view v, std::uint64_t k) {
  return multi_keys::ensure_edge_py_attrs(*this, u, v, k);
}

namespace {

// The two cached edge lists that hold data values are dropped by the dirty mark that
// raises edges_dirty: none is kept while the flag stands (cached_named), and only a
// sync lowers it (counting in dirty_resets), so a mark made while it stands finds
// nothing to drop.
void drop_data_lists(PyMultiDiGraph& g) {
  // Both caches are emptied into locals before either list is released at the end of the function.
  // Code run by a release then finds neither of the old lists in place.
  auto a = g.in_edge_data_key_cache.take();
  auto b = g.edge_view_list_cache.take();
}

}  // namespace

// Marks the whole graph: the named set is made absent, which stands for every arc, and the index
// marks are dropped because they would add nothing. The mutexes are taken by-index first, named
// second, as in the other methods that hold both; the opposite order could deadlock.
void PyMultiDiGraph::mark_edges_dirty() {
  const bool was_dirty = edges_dirty.exchange(true);
  std::lock_guard by_index(pending_edge_dirty_by_index.mutex);
  {
    std::lock_guard named(pending_edge_dirty.mutex);
    pending_edge_dirty.value.reset();
  }
  pending_edge_dirty_by_index.value.clear();
  if (!was_dirty) drop_data_lists(*this);
}

void PyMultiDiGraph::mark_edge_dirty(std::string_view u, std::string_view v, std::uint64_t k) {
  const bool was_dirty = edges_dirty.exchange(true);
  {
    std::lock_guard named(pending_edge_dirty.mutex);
    // With the set absent each arc already counts as marked, so there is nothing to insert, and
    // inserting into a fresh set would wrongly narrow the marking to this one arc.
    if (pending_edge_dirty.value) pending_edge_dirty.value->insert(edge_key(u, v, k));
  }
  if (!was_dirty) drop_data_lists(*this);
}

// The cheap form of mark_edge_dirty: it notes positions and builds no name strings.
// drain_pending_edge_dirty turns the notes into named triples later, and the nodes_seq stored with
// each lets it tell whether the positions still hold.
void PyMultiDiGraph::mark_edge_dirty_by_index(std::uint64_t source, std::uint64_t target, std::uint64_t k) {
  const bool was_dirty = edges_dirty.exchange(true);
  std::lock_guard by_index(pending_edge_dirty_by_index.mutex);
  bool present = false;
  {
    std::lock_guard named(pending_edge_dirty.mutex);
    present = pending_edge_dirty.value.has_value();
  }
  if (present) {
    auto& marks = pending_edge_dirty_by_index.value;
    // The vector does not merge repeated marks of one arc, so its length needs a bound. With
    // edges().size() at 100 the bound is 4 * (100 + 16) = 464 marks, and with no edges it is 64.
    // At the bound the precise record is given up: the named set becomes absent, meaning every
    // arc, and the marks are freed.
    if (marks.size() < 4 * (inner.edges().size() + 16)) {
      marks.push_back(IndexArcMark{nodes_seq, source, target, k});
    } else {
      std::lock_guard named(pending_edge_dirty.mutex);
      pending_edge_dirty.value.reset();
      marks.clear();
    }
  }
  if (!was_dirty) drop_data_lists(*this);
}

// Moves the marks made by index into the named set, and has to run before that set is read as
// complete. If the set is absent the marks are just cleared, since each arc is covered already.
void PyMultiDiGraph::drain_pending_edge_dirty() {
  std::lock_guard by_index(pending_edge_dirty_by_index.mutex);
  auto& marks = pending_edge_dirty_by_index.value;
  if (marks.empty()) return;
  std::lock_guard named(pending_edge_dirty.mutex);
  if (pending_edge_dirty.value) {
    const auto& nodes = inner.nodes().values_container();
    bool unresolved = false;
    for (const IndexArcMark& m : marks) {
      // A position means something only under the node numbering it was noted in. A mark tagged 7
      // and drained when nodes_seq is 8 may point at another node by now, so it is not translated;
      // one such mark makes the whole set absent, which costs a wider sync but loses no change.
      if (m.tag != nodes_seq || m.source >= nodes.size() || m.target >= nodes.size()) {
        unresolved = true;
        continue;
      }
      pending_edge_dirty.value->insert(edge_key(nodes[m.source].first, nodes[m.target].first, m.key));
    }
    if (unresolved) pending_edge_dirty.value.reset();
  }
  marks.clear();
}

// Draining first brings the index marks into the copy. An empty optional in the result means that
// every arc counts as dirty, so a caller must not read it as no arcs.
std::optional<EdgeTripleSet> PyMultiDiGraph::cloned_edge_dirty_keys() {
  drain_pending_edge_dirty();
  std::lock_guard named(pending_edge_dirty.mutex);
  return pending_edge_dirty.value;
}

// A plain lookup that leaves the dirty records alone. For a dict that the receiver may write to,
// use hand_out_edge_py_attrs_by_index, or the change may not reach the store at the next sync. An
// empty result means a miss: positions that form no IndexArc, a map from an older node numbering,
// or no entry.
py::Owned PyMultiDiGraph::cached_edge_py_attrs_by_index(std::uint64_t source, std::uint64_t target,
                                                        std::uint64_t k) const {
  const auto arc = IndexArc::of(source, target, k);
  if (!arc || edge_py_attrs_by_index_tag != nodes_seq) return py::Owned();
  const IndexedArcDict* e = edge_py_attrs_by_index.find(*arc);
  return e ? e->dict : py::Owned();
}

bool PyMultiDiGraph::cached_pair_by_index(std::uint64_t source, std::uint64_t target) const {
  // Entries are dropped at every change of the arcs: one recorded under the current
  // nodes_seq names an arc that exists.
  if (edge_py_attrs_by_index_tag != nodes_seq) return false;
  // The search goes by the hash of source and target without the key, so an arc between the two
  // nodes is found whatever its key. Both positions are compared as well, because different pairs
  // can share a hash.
  return edge_py_attrs_by_index.find_in_run(IndexArcKeyTraits::pair_hash(source, target),
                                            [&](const IndexArc& a, const IndexedArcDict&) {
                                              return a.source == source && a.target == target;
                                            }) != nullptr;
}

// Returns a dict that Python code may write to, so the arc is marked dirty along with it.
// marked_at holds the value of dirty_resets at the last mark: handing the same dict out again
// before the next sync then needs no second mark.
py::Owned PyMultiDiGraph::hand_out_edge_py_attrs_by_index(std::uint64_t source, std::uint64_t target,
                                                          std::uint64_t k) {
  const auto arc = IndexArc::of(source, target, k);
  if (!arc || edge_py_attrs_by_index_tag != nodes_seq) return py::Owned();
  IndexedArcDict* e = edge_py_attrs_by_index.find(*arc);
  if (!e) return py::Owned();
  // This reference keeps the dict alive through the mark below, which may run Python code that
  // drops the entry; `e` must not be used after that call.
  py::Owned d = e->dict;
  if (e->marked_at == dirty_resets && edges_dirty.load()) {
    // Recorded since the last sync: the index mark (or the absent set meaning every
    // arc) still stands, and the flag has stood since: no data list to drop.
    return d;
  }
  mark_edge_dirty_by_index(source, target, k);
  // Found again: the lists the mark released may have run Python code that grew or
  // refilled the map (the entry then found may hold another dict).
  IndexedArcDict* again = edge_py_attrs_by_index.find(*arc);
  if (again && again->dict.get() == d.get()) again->marked_at = dirty_resets;
  return d;
}

void PyMultiDiGraph::remember_edge_py_attrs_by_index(std::uint64_t source, std::uint64_t target, std::uint64_t k,
                                                     PyObject* d) {
  const auto arc = IndexArc::of(source, target, k);
  if (!arc) return;
  // Stale entries are released when this returns: a finaliser of one of their dicts
  // may run Python code that changes the graph and records again.
  decltype(edge_py_attrs_by_index) stale;
  if (edge_py_attrs_by_index_tag != nodes_seq) {
    stale = std::exchange(edge_py_attrs_by_index, {});
    edge_py_attrs_by_index_tag = nodes_seq;
  }
  // With the flag up, the entry is recorded as marked in the current period, and handing it out
  // again will skip the mark. So a caller must have marked this arc itself before recording its
  // dict here. With the flag down, kNever makes the first handing out place the mark.
  const std::uint64_t marked = edges_dirty.load() ? dirty_resets : IndexedArcDict::kNever;
  edge_py_attrs_by_index.insert_or_assign(*arc, IndexedArcDict{py::Owned::borrow(d), marked});
}

// Call this after each change of the arcs. The higher edges_seq outdates what is tagged with the
// old one, and dropping the index entries keeps cached_pair_by_index right, which takes an entry
// as proof that the arc exists. The map is already empty when the old dicts are released.
void PyMultiDiGraph::after_edge_change() {
  ++edges_seq;
  if (!edge_py_attrs_by_index.empty()) auto old = std::exchange(edge_py_attrs_by_index, {});
}

// Writes the live dicts back to the store, the node dicts only on request. Those are converted in
// full, with no dirty record consulted, while the arcs follow the pending set. If an arc's dict
// fails to convert, no arc has been written and the flag and marks still stand, so a later sync
// tries again; node attributes already written stay.
py::Status PyMultiDiGraph::sync_attrs_to_inner(bool nodes) {
  // Everything of one part is converted before its first store write.
  if (nodes) {
    std::vector<std::pair<std::string, vko_runtime::AttrMap>> node_maps;
    node_maps.reserve(node_py_attrs.size());
    for (const auto& [key, d] : node_py_attrs) {
      // A dict whose node the store does not know is passed over, so a leftover entry cannot fail
      // the sync.
      if (!inner.node_index(key)) continue;
      VKO_TRY(vko_runtime::AttrMap m, py_dict_to_attr_map(d.get()));
      node_maps.emplace_back(key, std::move(m));
    }
    for (auto& [key, m] : node_maps) inner.replace_node_attrs(key, std::move(m));
  }
  if (!edges_dirty.load()) return py::success;
  drain_pending_edge_dirty();
  std::optional<EdgeTripleSet> selected;
  {
    std::lock_guard named(pending_edge_dirty.mutex);
    // Works on a copy: the conversions below may run Python code that marks more arcs, which would
    // change the set during the walk, and the mutex is not held while they run.
    selected = pending_edge_dirty.value;
  }
  // The two arcs a MultiGraph's to_directed made of one edge share one dict:
  // a marked arc brings its twin along.
  if (selected && !edge_py_attrs.empty()) {
    // Gathered in a separate vector first, because inserting into `selected` during this loop
    // could rehash it and invalidate the iterator.
    std::vector<EdgeTriple> twins;
    for (const EdgeTriple& t : *selected) {
      auto it = edge_py_attrs.find(t);
      if (t.lo == t.hi || it == edge_py_attrs.end()) continue;
      // For the marked arc (a, b, 0) the twin is (b, a, 0). It is added when both entries hold the
      // very same dict object; equal contents in two dicts do not count. A self-loop would be its
      // own twin and was skipped above.
      EdgeTriple twin{t.hi, t.lo, t.key};
      auto jt = edge_py_attrs.find(twin);
      if (jt != edge_py_attrs.end() && jt->second.get() == it->second.get()) twins.push_back(std::move(twin));
    }
    for (EdgeTriple& t : twins) selected->insert(std::move(t));
  }
  // The triples are copied: a conversion may run Python code that edits the
  // graph and moves the table's entries.
  std::vector<std::pair<EdgeTriple, vko_runtime::AttrMap>> edge_maps;
  auto push = [&](const EdgeTriple& t, PyObject* d) -> py::Status {
    // Null means that the store no longer has this arc, so its dict has nowhere to be written and
    // is skipped. Without a selected set the comparison is left out and each dict is converted.
    const vko_runtime::AttrMap* stored = inner.edge_attrs(t.lo, t.hi, t.key);
    // A few marked dicts (some kept marked while Python holds them): the ones
    // showing what the store holds are left as they are.
    if (!stored || (selected && live_dict_shows(d, stored))) return py::success;
    VKO_TRY(vko_runtime::AttrMap m, edge_dict_to_store_map(d));
    edge_maps.emplace_back(t, std::move(m));
    return py::success;
  };
  if (!selected) {
    edge_maps.reserve(edge_py_attrs.size());
    for (const auto& [t, d] : edge_py_attrs) VKO_CHECK(push(t, d.get()));
  } else {
    // A marked arc may have no live dict, in which case there is nothing to write. Each triple is
    // looked up afresh, as the conversion before it may have changed edge_py_attrs.
    for (const EdgeTriple& t : *selected) {
      auto it = edge_py_attrs.find(t);
      if (it != edge_py_attrs.end()) VKO_CHECK(push(it->first, it->second.get()));
    }
  }
  for (auto& [t, m] : edge_maps) inner.replace_edge_attrs(t.lo, t.hi, t.key, std::move(m));
  // Dicts Python still holds stay marked, alone (or every dict, as before).
  std::optional<std::vector<EdgeTriple>> looked_at;
  if (selected) looked_at.emplace(selected->begin(), selected->end());
  auto held = still_held_edge_dicts(*this, edge_py_attrs, looked_at ? &*looked_at : nullptr,
                                    inner.node_count() + inner.edge_count(),
                                    [&](const EdgeTriple& t, PyObject* d) -> Py_ssize_t {
                                      // Counts the references that the graph itself holds to this
                                      // dict: one from edge_py_attrs, and a second if the index
                                      // map holds the same object. A dict with a reference count
                                      // of 3 and a 2 from here has one holder elsewhere. Without
                                      // the second one counted, the graph's own cache would pass
                                      // for an outside holder.
                                      auto s = inner.node_index(t.lo);
                                      auto u = inner.node_index(t.hi);
                                      auto arc = s && u ? IndexArc::of(*s, *u, t.key) : std::nullopt;
                                      const IndexedArcDict* e = arc ? edge_py_attrs_by_index.find(*arc) : nullptr;
                                      return e && e->dict.get() == d ? 2 : 1;
                                    },
                                    [&](visitproc close, void* census) {
                                      close(graph.get(), census);
                                      if (instance_dict_gc) instance_dict_gc->traverse(close, census);
                                    });
  // A dict held outside can be written to without the graph hearing of it, so its arc has to stay
  // marked after the sync. If five arcs were marked and one dict is still held, the set shrinks to
  // that one and edges_dirty stays up, so the next sync looks at it again.
  if (!held.empty()) {
    // A new marking period: dicts handed out again are recorded afresh.
    ++dirty_resets;
    std::lock_guard by_index(pending_edge_dirty_by_index.mutex);
    pending_edge_dirty_by_index.value.clear();
    std::lock_guard named(pending_edge_dirty.mutex);
    pending_edge_dirty.value.emplace(0, EdgeTripleHash{draw_map_seed()});
    for (const EdgeTriple& t : held) pending_edge_dirty.value->insert(t);
    return py::success;
  }
  // No dict is held outside, so the flag can go down. dirty_resets must move on too: an index
  // entry with marked_at 4 would otherwise look marked as soon as another arc raised the flag
  // again, though its own mark is cleared below. With the counter at 5 it is marked anew when
  // handed out.
  edges_dirty.store(false);
  ++dirty_resets;
  {
    std::lock_guard by_index(pending_edge_dirty_by_index.mutex);
    pending_edge_dirty_by_index.value.clear();
    std::lock_guard named(pending_edge_dirty.mutex);
    pending_edge_dirty.value.emplace(0, EdgeTripleHash{draw_map_seed()});
  }
  return py::success;
}

// ---------------------------------------------------------------------------
// Cached direction rows

bool PyMultiDiGraph::direction_rows_warm() const noexcept {
  return (succ_row_cache && !succ_row_cache->by_key.empty()) || (pred_row_cache && !pred_row_cache->by_key.empty());
}

// Gives a node's successors or predecessors as a dict of display objects with None as values,
// which keeps them in order and quick to look up. The result is the cached dict itself, not a
// copy, so a change made to it shows in later calls for as long as the cache stays current.
py::PyResult PyMultiDiGraph::direction_row(std::string_view key, std::optional<std::uint64_t> index, bool pred) {
  std::optional<DirectionRowCache>& cache = pred ? pred_row_cache : succ_row_cache;
  if (!row_cache_current(cache)) {
    cache.emplace(DirectionRowCache{new_mirror_map<std::string, py::Owned>(), nodes_seq, edges_seq,
                                    new_mirror_map<std::uint64_t, py::Owned>()});
  }
  if (index) {
    if (auto it = cache->by_index.find(*index); it != cache->by_index.end()) return it->second;
  }
  if (auto it = cache->by_key.find(key); it != cache->by_key.end()) {
    // A row first asked for by name is also filed under its position, so the next call with that
    // position finds it without hashing the name.
    if (index) cache->by_index.insert_or_assign(*index, it->second);
    return it->second;
  }
  VKO_TRY(py::Owned row, py::take(PyDict_New()));
  auto nbrs = pred ? inner.predecessors(key) : inner.successors(key);
  if (nbrs) {
    for (std::string_view w : *nbrs) {
      VKO_TRY(py::Owned shown, pred ? py_pred_key(key, w) : py_succ_key(key, w));
      VKO_CHECK(py::check(PyDict_SetItem(row.get(), shown.get(), Py_None)));
    }
  }
  // Building ran Python code (hashing, comparing): the cache may have gone.
  if (!cache) return row;
  cache->by_key.insert_or_assign(std::string(key), row);
  if (index) cache->by_index.insert_or_assign(*index, row);
  return row;
}

// Call this after nodes_seq and edges_seq have moved, with flags read before the change, and only
// once the cached rows have been updated to match. A cache tagged 9 that was current when
// edges_seq went to 10 is retagged 10 and lives on. One that was already outdated is dropped,
// since retagging would pass off its old rows as current.
void PyMultiDiGraph::direction_rows_settle(bool succ_was_current, bool pred_was_current) {
  auto settle = [&](std::optional<DirectionRowCache>& c, bool was_current) {
    if (!c) return;
    if (was_current) {
      c->nodes_tag = nodes_seq;
      c->edges_tag = edges_seq;
    } else {
      auto old = std::exchange(c, std::nullopt);
    }
  };
  settle(succ_row_cache, succ_was_current);
  settle(pred_row_cache, pred_was_current);
}

void PyMultiDiGraph::drop_direction_rows() {
  auto s = std::exchange(succ_row_cache, std::nullopt);
  auto p = std::exchange(pred_row_cache, std::nullopt);
}

// ---------------------------------------------------------------------------
// Node-key mirror

bool PyMultiDiGraph::node_iter_mirror_active() const { return node_key_mirror_active(node_iter_mirror); }

py::PyResult PyMultiDiGraph::node_iter_mirror_or_init() {
  const auto& nodes = inner.nodes().values_container();
  return node_key_mirror_in_order(
      node_iter_mirror, node_key_map, nodes.size(), [&](std::size_t i) -> std::string_view { return nodes[i].first; },
      [&](std::string_view key) { return py_node_key(key); });
}

py::Status PyMultiDiGraph::node_iter_mirror_insert(std::string_view key) {
  return node_key_mirror_insert(node_iter_mirror, [&] { return py_node_key(key); });
}

void PyMultiDiGraph::node_iter_mirror_remove_key(PyObject* obj) { node_key_mirror_remove(node_iter_mirror, obj); }

py::PyResult PyMultiDiGraph::cached_node_key_vec() {
  // The tuple of display objects in node order, kept in node_keys_cache.
  {
    std::lock_guard lock(node_keys_cache.mutex);
    if (node_keys_cache.value && node_keys_cache.value->nodes_tag == nodes_seq && node_keys_cache.value->tuple)
      return node_keys_cache.value->tuple;
  }
  const auto& nodes = inner.nodes().values_container();
  VKO_TRY(py::Owned tuple, node_display_tuple(node_key_map, nodes.size(),
                                              [&](std::size_t i) -> std::string_view { return nodes[i].first; }));
  // Declared outside the locked block so that the replaced tuple is released after the mutex is
  // free. Releasing it may run Python code that comes back for this cache, and the mutex would
  // still be held.
  std::optional<NodeKeysCache> old;
  {
    std::lock_guard lock(node_keys_cache.mutex);
    // The set slot starts out empty: a set kept with the old tuple belongs to the old nodes and
    // goes with it.
    old = std::exchange(node_keys_cache.value, NodeKeysCache{nodes_seq, tuple, py::Owned()});
  }
  return tuple;
}

// Hands back the tuple of display objects if a current one exists or if this many reads are judged
// worth building it. An empty result is not a failure: it tells the caller to fetch the display
// objects one by one.
py::Result<py::Owned> PyMultiDiGraph::node_displays_for_reads(std::size_t reads) {
  {
    std::lock_guard lock(node_keys_cache.mutex);
    if (node_keys_cache.value && node_keys_cache.value->nodes_tag == nodes_seq && node_keys_cache.value->tuple)
      return node_keys_cache.value->tuple;
  }
  if (!display_reads.tuple_pays(nodes_seq, reads, inner.node_count())) return py::Owned();
  return cached_node_key_vec();
}

// ---------------------------------------------------------------------------
// Garbage collector

namespace {

// One row dict may stand in both maps, each with a reference of its own, so it is visited once for
// each. The collector subtracts one reference per visit, and a visit left out would make the dict
// look held from outside.
int visit_row_cache(const std::optional<DirectionRowCache>& c, visitproc visit, void* arg) {
  if (!c) return 0;
  if (int rc = visit_values(c->by_key, visit, arg)) return rc;
  return visit_values(c->by_index, visit, arg);
}

int visit_named_list(const Guarded<std::optional<NamedEdgeList>>& g, visitproc visit, void* arg) {
  std::lock_guard lock(g.mutex);
  if (g.value) {
    Py_VISIT(g.value->fallback.get());
    Py_VISIT(g.value->list.get());
  }
  return 0;
}

}  // namespace

// Reports the Python references that the graph owns, one visit for each reference even where two
// caches share an object. A reference left out keeps a cycle through it from being collected, and
// one visited twice could get a live object cleared. A new field that holds Python objects needs a
// line here and one in clear().
int PyMultiDiGraph::traverse(visitproc visit, void* arg) {
  if (instance_dict_gc) {
    if (int rc = instance_dict_gc->traverse(visit, arg)) return rc;
  }
  if (int rc = node_index_cache.traverse(visit, arg)) return rc;
  for (const auto& [k, entry] : edge_py_attrs_by_index) Py_VISIT(entry.dict.get());
  for (const auto& [k, entry] : keydict_cache_by_index) Py_VISIT(entry.dict.get());
  if (int rc = visit_values(node_key_map, visit, arg)) return rc;
  if (int rc = visit_values(succ_py_keys, visit, arg)) return rc;
  if (int rc = visit_values(pred_py_keys, visit, arg)) return rc;
  if (int rc = visit_values(node_py_attrs, visit, arg)) return rc;
  if (int rc = visit_values(edge_py_attrs, visit, arg)) return rc;
  if (int rc = visit_values(edge_py_keys, visit, arg)) return rc;
  if (keydict_cache) {
    for (const auto& [k, entry] : keydict_cache->rows) Py_VISIT(entry.dict.get());
  }
  if (int rc = live_keydict_rows.traverse(visit, arg)) return rc;
  Py_VISIT(graph.get());
  {
    std::lock_guard lock(node_keys_cache.mutex);
    if (node_keys_cache.value) {
      Py_VISIT(node_keys_cache.value->tuple.get());
      Py_VISIT(node_keys_cache.value->set.get());
    }
  }
  {
    std::lock_guard lock(node_data_mirror.mutex);
    if (node_data_mirror.value) Py_VISIT(node_data_mirror.value->dict.get());
  }
  if (dict_of_dicts_cache) {
    if (int rc = dict_of_dicts_cache->traverse(visit, arg)) return rc;
  }
  for (const auto* rows : {succ_snapshot.get(), pred_snapshot.get()}) {
    if (rows)
      if (int rc = rows->traverse(visit, arg)) return rc;
  }
  if (edge_alldata_tuples_cache) Py_VISIT(edge_alldata_tuples_cache->list.get());
  if (in_edge_data_tuples_cache) Py_VISIT(in_edge_data_tuples_cache->list.get());
  if (int rc = visit_named_list(in_edge_data_key_cache, visit, arg)) return rc;
  if (int rc = visit_named_list(edge_view_list_cache, visit, arg)) return rc;
  if (edge_key_tuples_cache) Py_VISIT(edge_key_tuples_cache->list.get());
  if (edge_pair_tuples_cache) Py_VISIT(edge_pair_tuples_cache->list.get());
  for (const auto& pairs : degree_pairs_cache) {
    if (pairs) Py_VISIT(pairs->list.get());
  }
  {
    std::lock_guard lock(node_iter_mirror.mutex);
    Py_VISIT(node_iter_mirror.value.get());
  }
  if (int rc = visit_row_cache(succ_row_cache, visit, arg)) return rc;
  return visit_row_cache(pred_row_cache, visit, arg);
}

void PyMultiDiGraph::clear() {
  // Everything is moved out first and released afterwards, so that code run by
  // a release (a finaliser) never sees a half-cleared map; clear never raises.
  PyObject *et = nullptr, *ev = nullptr, *tb = nullptr;
  // An exception may be pending when the collector calls in. It is set aside so that finalisers
  // start without one, and put back at the end.
  PyErr_Fetch(&et, &ev, &tb);
  {
    if (instance_dict_gc) instance_dict_gc->clear();
    auto keys = std::exchange(node_key_map, {});
    // The maps get fresh, usable replacements, so a finaliser that reaches this graph finds empty
    // maps that it can search and fill.
    auto sk = std::exchange(succ_py_keys, new_mirror_map<NamePair, py::Owned>());
    auto pk = std::exchange(pred_py_keys, new_mirror_map<NamePair, py::Owned>());
    auto node_attrs = std::exchange(node_py_attrs, new_mirror_map<std::string, py::Owned>());
    auto edge_attrs = std::exchange(edge_py_attrs, new_triple_map());
    auto edge_keys = std::exchange(edge_py_keys, new_triple_map());
    if (graph) {
      // A second reference keeps the dict alive while it is emptied, since releasing its values
      // may run code that replaces `graph`.
      py::Owned attrs = graph;
      PyDict_Clear(attrs.get());
    }
    auto tuple = node_keys_cache.take();
    auto data = node_data_mirror.take();
    auto dod = std::move(dict_of_dicts_cache);
    auto succ_snapshot_rows = std::move(succ_snapshot);
    auto pred_snapshot_rows = std::move(pred_snapshot);
    auto alldata = std::exchange(edge_alldata_tuples_cache, std::nullopt);
    auto in_data = std::exchange(in_edge_data_tuples_cache, std::nullopt);
    auto in_key = in_edge_data_key_cache.take();
    auto view_list = edge_view_list_cache.take();
    auto key_tuples = std::exchange(edge_key_tuples_cache, std::nullopt);
    auto pair_tuples = std::exchange(edge_pair_tuples_cache, std::nullopt);
    auto degree_pairs = std::exchange(degree_pairs_cache, {});
    auto mirror = node_iter_mirror.take();
    auto keydicts = std::exchange(keydict_cache, std::nullopt);
    live_keydict_rows.clear_in_place();
    auto by_index = std::exchange(keydict_cache_by_index, new_mirror_map<std::uint64_t, IndexedKeydict>());
    node_index_cache.clear();
    auto attrs_by_index = std::exchange(edge_py_attrs_by_index, {});
    auto succ_rows = std::exchange(succ_row_cache, std::nullopt);
    auto pred_rows = std::exchange(pred_row_cache, std::nullopt);
  }
  // The locals have been released by now, at the end of the block above. An error left by that
  // code is discarded here, before the saved one is restored.
  if (PyErr_Occurred()) PyErr_Clear();
  PyErr_Restore(et, ev, tb);
}

// ---------------------------------------------------------------------------
// Python methods of this file

namespace {

py::PyResult mode_getter(py::Self<PyMultiDiGraph> self) {
  return py::take(PyUnicode_FromString(self->inner.mode() == vko_runtime::CompatibilityMode::strict ? "strict"
                                                                                                    : "hardened"));
}

py::PyResult is_directed_method(py::Self<PyMultiDiGraph>, py::Args&) { return py::boolean(true); }
py::PyResult is_multigraph_method(py::Self<PyMultiDiGraph>, py::Args&) { return py::boolean(true); }

py::PyResult set_private_dir_override(py::Self<PyMultiDiGraph> self, py::Args&) {
  self->instance_dict_gc->private_direction = true;
  return py::none();
}

// The two counts (the query section may take them over).
py::PyResult number_of_nodes_method(py::Self<PyMultiDiGraph> self, py::Args&) {
  return py::take(PyLong_FromSize_t(self->inner.node_count()));
}

py::PyResult number_of_edges_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  // The pair counts only when both nodes are given and neither is None; otherwise the total is
  // returned. With two arcs from a to b and one back, (a, b) gives 2 and (b, a) gives 1, while a
  // pair without arcs gives 0.
  const bool pair = a.has(0) && a[0].get() != Py_None && a.has(1) && a[1].get() != Py_None;
  if (pair) {
    VKO_TRY(std::string u, PyMultiDiGraph::node_key(a[0].get()));
    VKO_TRY(std::string v, PyMultiDiGraph::node_key(a[1].get()));
    auto keys = self->inner.edge_keys_iter(u, v);
    return py::take(PyLong_FromSize_t(keys ? keys->size() : 0));
  }
  return py::take(PyLong_FromUnsignedLongLong(self->inner.edge_count()));
}

}  // namespace

void describe_object_methods(py::ClassBuilder<PyMultiDiGraph>& c) {
  using py::Borrow;
  object_methods::describe(c);
  c.getter<&mode_getter>("mode", "The compatibility mode, \"strict\" or \"hardened\".")
      .getter<&mode_getter>("compatibility_mode", "The compatibility mode, \"strict\" or \"hardened\".")
      .method<&is_directed_method>("is_directed($self)", "True.")
      .method<&is_multigraph_method>("is_multigraph($self)", "True.")
      .method<&set_private_dir_override, Borrow::Exclusive>("_vko_set_private_dir_override($self)")
      .method<&number_of_nodes_method>("number_of_nodes($self)", "Number of nodes.")
      .method<&number_of_edges_method>("number_of_edges($self, u=None, v=None)",
                                       "Number of arcs, or of arcs from u to v.");
}

bool add_multidigraph_methods(MultiDiGraphMethodsFn fn) noexcept {
  return MethodDescribers<PyMultiDiGraph>::add(fn);
}

}  // namespace _vko::digraph

namespace _vko {

// The pending records name every arc whose dict may differ (after a sync: the
// dicts Python still holds); marks by index not yet named count as differing.
bool edges_may_differ(const digraph::PyMultiDiGraph& g) {
  if (!g.edges_dirty.load()) return false;
  {
    std::lock_guard by_index(g.pending_edge_dirty_by_index.mutex);
    if (!g.pending_edge_dirty_by_index.value.empty()) return true;
  }
  std::lock_guard named(g.pending_edge_dirty.mutex);
  const auto& pending = g.pending_edge_dirty.value;
  // A cautious yes: without a set any arc may differ, and a set above kWatchedCompared is not
  // compared. So true means a possible difference, while false past this point comes after looking
  // at each pending arc.
  if (!pending || pending->size() > kWatchedCompared) return true;
  for (const EdgeTriple& t : *pending) {
    auto it = g.edge_py_attrs.find(t);
    // An arc without a live dict has nothing that could differ from the store, and one that the
    // store no longer has is passed over below.
    if (it == g.edge_py_attrs.end()) continue;
    const vko_runtime::AttrMap* stored = g.inner.edge_attrs(t.lo, t.hi, t.key);
    if (stored && !live_dict_shows(it->second.get(), stored)) return true;
  }
  return false;
}

}  // namespace _vko
