// The MultiGraph object: empty values, display objects and edge keys, live
// dicts, the node-key mirror, synchronisation with the store, properties,
// the collector hooks and the class description.
#include <algorithm>
#include <utility>
#include <vector>

#include "python/binding/exceptions.hpp"
#include "python/classes/memory_order.hpp"
#include "python/classes/method_registry.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/multi_keys.hpp"
#include "python/classes/node_displays.hpp"
#include "python/classes/object_methods.hpp"
#include "python/classes/object_helpers.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/edge_key.hpp"
#include "python/multigraph/py_multigraph.hpp"
#include "python/classes/held_dicts.hpp"
#include "python/classes/live_sync.hpp"

namespace _vko {

// A destructor's body runs before its members are destroyed, so release_live_dicts still gets a
// whole object, with the mirrors and the store readable.
PyMultiGraph::~PyMultiGraph() { release_live_dicts(*this); }

// `graph` is missing from the initialisers because making a dict can fail and a constructor has no
// Result to report that. new_empty_with_policy fills it straight afterwards, so new graphs should
// come from the factories.
PyMultiGraph::PyMultiGraph(Store store)
    : inner(std::move(store)),
      adj_py_keys(new_mirror_map<NamePair, py::Owned>()),
      node_py_attrs(new_mirror_map<std::string, py::Owned>()),
      edge_py_attrs(new_triple_map()),
      instance_dict_gc(std::make_unique<InstanceDictGc>()) {}

py::Result<PyMultiGraph> PyMultiGraph::new_empty_with_policy(vko_runtime::RuntimePolicy policy) {
  PyMultiGraph g(Store::with_runtime_policy(std::move(policy)));
  VKO_TRY(g.graph, py::take(PyDict_New()));
  return g;
}

py::Result<PyMultiGraph> PyMultiGraph::new_empty_with_mode(vko_runtime::CompatibilityMode mode) {
  return new_empty_with_policy(vko_runtime::RuntimePolicy::new_policy(mode));
}

py::Result<std::string> PyMultiGraph::node_key(PyObject* obj) { return canonical_key(obj); }

// ---------------------------------------------------------------------------
// Display objects and keys

EdgeTriple PyMultiGraph::edge_key(std::string_view u, std::string_view v, std::uint64_t k) {
  // String comparison is byte-wise with the shorter of two equal prefixes first.
  if (u <= v) return EdgeTriple{KeyText(u), KeyText(v), k};
  // The edge has no direction, so the smaller name goes first and both call orders meet in one
  // triple: ("b", "a", 0) and ("a", "b", 0) both give lo "a", hi "b", key 0. The order is that of
  // bytes, not numbers: "10" comes before "9".
  return EdgeTriple{KeyText(v), KeyText(u), k};
}

py::PyResult PyMultiGraph::py_node_key(std::string_view key) const {
  return display_object_or_text(node_key_map, key);
}

// An object filed for this neighbour in this row wins over the node's general display object. With
// no overrides at all, the pair is neither built nor hashed.
py::PyResult PyMultiGraph::py_adj_key(std::string_view row, std::string_view nbr) const {
  if (!adj_py_keys.empty()) {
    auto it = adj_py_keys.find(NamePairView(row, nbr));
    if (it != adj_py_keys.end()) return it->second;
  }
  return py_node_key(nbr);
}

// The pointer is borrowed from edge_py_keys, so a caller that keeps it past a change of the edges
// needs its own reference. Null means that no object is filed, with no Python error set.
PyObject* PyMultiGraph::edge_key_object(std::string_view u, std::string_view v, std::uint64_t k) const {
  if (edge_py_keys.empty()) return nullptr;
  const std::optional<EdgeKeyObjects::EdgeId> id = inner.edge_id(u, v, k);
  return id ? edge_py_keys.get(*id) : nullptr;
}

py::PyResult PyMultiGraph::py_edge_key(std::string_view u, std::string_view v, std::uint64_t k) const {
  // While no key objects are filed, the store is not searched for the id: an empty id already
  // leads py_edge_key_at to the plain int.
  return py_edge_key_at(edge_py_keys.empty() ? std::nullopt : inner.edge_id(u, v, k), k);
}

// Always gives a new reference. If the edge with internal key 3 has "road" filed, the result is
// "road"; with nothing filed, or no id, it is the int 3.
py::PyResult PyMultiGraph::py_edge_key_at(std::optional<EdgeKeyObjects::EdgeId> id, std::uint64_t k) const {
  if (PyObject* key = id ? edge_py_keys.get(*id) : nullptr) return py::Owned::borrow(key);
  return py::take(PyLong_FromUnsignedLongLong(k));
}

void PyMultiGraph::remember_edge_key_object_at(EdgeKeyObjects::EdgeId id, std::uint64_t k, PyObject* key) {
  edge_py_keys.file(id, key);
  // The flag only ever goes up here: filing a matching int later does not lower it, since other
  // edges may still show remapped keys. The restore in the pickling code reads it to tell whether
  // the graph is quiet.
  if (!has_remapped_int_key && !multi_keys::key_is_int(key, k)) has_remapped_int_key = true;
}

void PyMultiGraph::remember_edge_key_object(std::string_view u, std::string_view v, std::uint64_t k,
                                            PyObject* key) {
  // An edge the store does not hold has no id, and nothing to show.
  if (const std::optional<EdgeKeyObjects::EdgeId> id = inner.edge_id(u, v, k))
    remember_edge_key_object_at(*id, k, key);
}

// Returns the object the edge is to show, as a new reference: the caller's key, or a fresh int k
// when key is null. Without an id nothing is filed, but the object still comes back.
py::PyResult PyMultiGraph::remember_edge_key_at(std::optional<EdgeKeyObjects::EdgeId> id, std::uint64_t k,
                                                PyObject* key) {
  if (key) {
    if (id) remember_edge_key_object_at(*id, k, key);
    return py::Owned::borrow(key);
  }
  // The int k shows its own internal key: the remapped-key flag stays as it is.
  VKO_TRY(py::Owned obj, py::take(PyLong_FromUnsignedLongLong(k)));
  if (id) edge_py_keys.file(*id, obj.get());
  return obj;
}

py::PyResult PyMultiGraph::remember_edge_key(std::string_view u, std::string_view v, std::uint64_t k,
                                             PyObject* key) {
  return remember_edge_key_at(inner.edge_id(u, v, k), k, key);
}

py::Result<std::optional<std::uint64_t>> PyMultiGraph::resolve_internal_edge_key(std::string_view u,
                                                                                 std::string_view v,
                                                                                 PyObject* key) const {
  return multi_keys::resolve_internal_edge_key(*this, u, v, key);
}

void PyMultiGraph::keep_display_object(std::string_view key, PyObject* obj) {
  node_key_map.emplace(key, py::Owned::borrow(obj));  // kept only when the key has no entry
}

// ---------------------------------------------------------------------------
// Live dicts

// ---------------------------------------------------------------------------
// Neighbour rows

void PyMultiGraph::neighbor_key_rows_settle(bool was_fresh) {
  if (!neighbor_key_rows) return;
  // was_fresh is the caller's word that the rows matched the counters before its change and still
  // hold good after it. If they were tagged 4 and 9 and the edges counter moved to 10, retagging
  // them 4 and 10 keeps them in use; without it they would count as stale.
  if (was_fresh) {
    neighbor_key_rows->nodes_tag = nodes_seq;
    neighbor_key_rows->edges_tag = edges_seq;
  } else {
    // The member is emptied before the rows are released at the end of this block, so code run by
    // a release finds no rows rather than half-destroyed ones.
    auto old = std::exchange(neighbor_key_rows, std::nullopt);
  }
}

void PyMultiGraph::neighbor_key_rows_clear_in_place() {
  // Callers may still hold these row dicts, so the same objects are emptied instead of just
  // dropped. The table leaves the member first because clearing a dict can run Python code that
  // comes back to this graph; `old` keeps the rows alive through the loop.
  auto old = std::exchange(neighbor_key_rows, std::nullopt);
  if (!old) return;
  for (const auto& [key, row] : old->rows) PyDict_Clear(row.get());
}

py::PyResult PyMultiGraph::materialize_node_py_attrs(std::string_view key) {
  return live_dict_of(node_py_attrs, key, inner.node_attrs(key));
}

py::PyResult PyMultiGraph::ensure_edge_py_attrs(std::string_view u, std::string_view v, std::uint64_t k) {
  return multi_keys::ensure_edge_py_attrs(*this, u, v, k);
}

// Takes the live dict and the key object of an edge out of the mirrors and hands both to the
// caller, who decides when they are released. Either may be empty. The id is passed in because the
// store gives none for an edge it no longer holds, so it must be read before the removal.
std::pair<py::Owned, py::Owned> PyMultiGraph::take_edge_metadata(const EdgeTriple& t,
                                                                 std::optional<EdgeKeyObjects::EdgeId> id) noexcept {
  std::pair<py::Owned, py::Owned> out;
  if (!edge_py_attrs.empty()) {
    if (auto it = edge_py_attrs.find(t); it != edge_py_attrs.end()) {
      // Moved out ahead of the erase, so the dict is not released, and no finaliser runs, while
      // the table is being changed.
      out.first = std::move(it.value());
      edge_py_attrs.unordered_erase(it);
    }
  }
  if (id) out.second = edge_py_keys.take(*id);
  return out;
}

// Reads the store alone: edge_py_attrs is not consulted, so an edit made in a live dict shows here
// only once sync_attrs_to_inner has copied it over.
py::Result<py::Owned> PyMultiGraph::edge_attr_py_value(std::string_view u, std::string_view v, std::uint64_t k,
                                                       std::string_view name) const {
  return attr_value_of(nullptr, inner.edge_attrs(u, v, k), name);
}

// The outer dict is new on each call, while its values come from ensure_edge_py_attrs. Internal
// keys 0 and 1, with "road" filed for 1, give a dict with the keys 0 and "road".
py::PyResult PyMultiGraph::build_keydict(std::string_view u, std::string_view v) {
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  for (std::uint64_t k : inner.edge_keys_vec(u, v)) {
    VKO_TRY(py::Owned key, py_edge_key(u, v, k));
    VKO_TRY(py::Owned attrs, ensure_edge_py_attrs(u, v, k));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), key.get(), attrs.get())));
  }
  return d;
}

// ---------------------------------------------------------------------------
// Node-key mirror

bool PyMultiGraph::node_iter_mirror_active() const { return node_key_mirror_active(node_iter_mirror); }

py::PyResult PyMultiGraph::node_iter_mirror_or_init() {
  const auto nodes = inner.nodes_ordered();
  return node_key_mirror_in_order(
      node_iter_mirror, node_key_map, nodes.size(), [&](std::size_t i) -> std::string_view { return nodes[i]; },
      [&](std::string_view key) { return py_node_key(key); });
}

py::Status PyMultiGraph::node_iter_mirror_insert(std::string_view key) {
  // The display object is passed as a callback, so none is looked up or made unless the helper
  // asks for one.
  return node_key_mirror_insert(node_iter_mirror, [&] { return py_node_key(key); });
}

void PyMultiGraph::node_iter_mirror_remove_key(PyObject* obj) { node_key_mirror_remove(node_iter_mirror, obj); }

py::PyResult PyMultiGraph::cached_node_key_vec() {
  // Display objects are mostly filed in node order: the map is walked
  // alongside the nodes (DisplayCursor), each name read at its position.
  DisplayCursor cursor(node_key_map);
  // Entry i belongs to the node at position i, which lets __getstate__ index the tuple by
  // position. It is cached under nodes_seq, so it goes out of date when that counter moves.
  return cached_display_tuple(node_keys_cache, nodes_seq, inner.node_count(), [&](std::size_t i) -> py::PyResult {
    const std::string_view name = inner.node_name(i);
    if (PyObject* stored = cursor.take(name)) return py::Owned::borrow(stored);
    return py_node_key(name);
  });
}

// Returns the cached tuple if it is current, or builds one when the expected number of reads makes
// that worthwhile. An empty result is not an error: it tells the caller to look up each display
// object by itself.
py::Result<py::Owned> PyMultiGraph::node_displays_for_reads(std::size_t reads) {
  {
    // The lock ends with this block, before cached_node_key_vec below turns to the same cache.
    std::lock_guard lock(node_keys_cache.mutex);
    if (node_keys_cache.value && node_keys_cache.value->tag == nodes_seq) return node_keys_cache.value->dict;
  }
  if (!display_reads.tuple_pays(nodes_seq, reads, inner.node_count())) return py::Owned();
  return cached_node_key_vec();
}

// ---------------------------------------------------------------------------
// Synchronisation

// Whether a watched dict's edge is gone or its dict shows what the store holds.
static bool watched_edge_unchanged(const PyMultiGraph& g, const EdgeTriple& t, PyObject* d) {
  const vko_runtime::AttrMap* stored = g.inner.edge_attrs(t.lo, t.hi, t.key);
  // With the edge gone there is nothing to write back to, so its dict counts as unchanged.
  return !stored || live_dict_shows(d, stored);
}

// False is a firm answer, true a cautious one. When the dirty dicts are not limited to the watched
// ones, or more than kWatchedCompared are watched, it answers true without comparing.
bool edges_may_differ(const PyMultiGraph& g) {
  if (!g.edges_dirty.load()) return false;
  const auto& w = g.watched_edges;
  if (!w.only.load() || w.keys.size() > kWatchedCompared) return true;
  return some_watched_dict_differs(w.keys, g.edge_py_attrs, [&](const EdgeTriple& t, PyObject* d) {
    return watched_edge_unchanged(g, t, d);
  });
}

// A failed conversion returns early with the store untouched and edges_dirty still set, so a later
// call tries again. Edges have that flag to skip needless work; node dicts have none here, so with
// `nodes` set each one whose node exists is converted.
py::Status PyMultiGraph::sync_attrs_to_inner(bool nodes) {
  // Everything is converted before the first store write.
  std::vector<std::pair<std::string, vko_runtime::AttrMap>> node_maps;
  // The triples are copied: a conversion may run Python code that edits the
  // graph and moves the table's entries.
  std::vector<std::pair<EdgeTriple, vko_runtime::AttrMap>> edge_maps;
  if (nodes) {
    node_maps.reserve(node_py_attrs.size());
    for (const auto& [key, d] : node_py_attrs) {
      if (!inner.contains(key)) continue;
      VKO_TRY(vko_runtime::AttrMap m, py_dict_to_attr_map(d.get()));
      node_maps.emplace_back(key, std::move(m));
    }
  }
  // Read once, so that the conversion, the search for held dicts and the settling below all follow
  // the same route.
  const bool dirty = edges_dirty.load();
  const bool watch_only = dirty && watched_edges.only.load();
  if (watch_only) {
    VKO_TRY(edge_maps, converted_watched_dicts(watched_edges.keys, edge_py_attrs, [&](const EdgeTriple& t, PyObject* d) {
              return watched_edge_unchanged(*this, t, d);
            }));
  } else if (dirty) {
    edge_maps.reserve(edge_py_attrs.size());
    for (const auto& [t, d] : edge_py_attrs) {
      // The mirror can hold a dict for an edge the store lacks; such an entry is passed over.
      if (!inner.edge_attrs(t.lo, t.hi, t.key)) continue;
      VKO_TRY(vko_runtime::AttrMap m, edge_dict_to_store_map(d.get()));
      edge_maps.emplace_back(t, std::move(m));
    }
  }
  for (auto& [key, m] : node_maps) inner.replace_node_attrs(key, std::move(m));
  for (auto& [t, m] : edge_maps) inner.replace_edge_attrs(t.lo, t.hi, t.key, std::move(m));
  if (!dirty) return py::success;
  // Store and dicts now agree, so only a dict still held elsewhere can come to differ. The 1
  // matches the reference edge_py_attrs owns on each dict. A null key list stands for the route
  // that went through the whole mirror.
  auto held = still_held_edge_dicts(*this, edge_py_attrs, watch_only ? &watched_edges.keys : nullptr,
                                    inner.node_count() + inner.edge_count(),
                                    [](const EdgeTriple&, PyObject*) -> Py_ssize_t { return 1; },
                                    [&](visitproc close, void* census) {
                                      close(graph.get(), census);
                                      if (instance_dict_gc) instance_dict_gc->traverse(close, census);
                                    });
  // Unless settling returns true the flag stays up, and the next call looks at the edge dicts
  // again.
  if (settle_watched_edges(watched_edges, std::move(held))) edges_dirty.store(false);
  return py::success;
}

// ---------------------------------------------------------------------------
// Garbage collector

int PyMultiGraph::traverse(visitproc visit, void* arg) {
  // The collector compares these visits with reference counts, so each owned reference is reported
  // once: a missed one can keep a cycle alive, an extra one can make a live object look
  // unreachable. A new member that owns Python objects needs a line here and one in clear. A
  // non-zero result must stop the walk; Py_VISIT returns it by itself and skips null.
  if (instance_dict_gc) {
    if (int rc = instance_dict_gc->traverse(visit, arg)) return rc;
  }
  if (int rc = visit_values(node_key_map, visit, arg)) return rc;
  if (int rc = visit_values(adj_py_keys, visit, arg)) return rc;
  if (int rc = visit_values(node_py_attrs, visit, arg)) return rc;
  if (int rc = visit_values(edge_py_attrs, visit, arg)) return rc;
  if (int rc = edge_py_keys.traverse(visit, arg)) return rc;
  Py_VISIT(graph.get());
  {
    std::lock_guard lock(node_keys_cache.mutex);
    if (node_keys_cache.value) Py_VISIT(node_keys_cache.value->dict.get());
  }
  {
    std::lock_guard lock(node_iter_mirror.mutex);
    Py_VISIT(node_iter_mirror.value.get());
  }
  {
    std::lock_guard lock(node_data_mirror.mutex);
    if (node_data_mirror.value) Py_VISIT(node_data_mirror.value->dict.get());
  }
  if (dict_of_dicts_cache) {
    if (int rc = dict_of_dicts_cache->traverse(visit, arg)) return rc;
  }
  if (adj_snapshot) {
    if (int rc = adj_snapshot->traverse(visit, arg)) return rc;
  }
  if (edge_key_tuple_cache) Py_VISIT(edge_key_tuple_cache->list.get());
  if (edge_list_cache) Py_VISIT(edge_list_cache->list.get());
  if (degree_pairs_cache) Py_VISIT(degree_pairs_cache->list.get());
  if (edge_data_list_cache) {
    Py_VISIT(edge_data_list_cache->fallback.get());
    Py_VISIT(edge_data_list_cache->list.get());
  }
  if (neighbor_key_rows) {
    if (int rc = visit_values(neighbor_key_rows->rows, visit, arg)) return rc;
  }
  if (int rc = node_index_cache.traverse(visit, arg)) return rc;
  if (int rc = insert_displays.traverse(visit, arg)) return rc;
  if (edge_data_caches) {
    if (int rc = edge_data_caches->traverse(visit, arg)) return rc;
  }
  return live_keydict_rows.traverse(visit, arg);
}

// Drops the Python references only; the nodes and edges in `inner` stay.
void PyMultiGraph::clear() {
  // Everything is moved out first and released afterwards, so that code run by
  // a release never sees a half-cleared map; clear never raises.
  PyObject *et = nullptr, *ev = nullptr, *tb = nullptr;
  // Releases can run Python code, which must not start with an exception pending or lose one, so
  // the current error is set aside until the end.
  PyErr_Fetch(&et, &ev, &tb);
  {
    if (instance_dict_gc) instance_dict_gc->clear();
    // Emptied in place rather than moved out, since callers may hold these dicts.
    live_keydict_rows.clear_in_place();
    auto keys = std::exchange(node_key_map, {});
    // Each mirror map is swapped for a new empty one, so the members remain usable if the object
    // is reached again during the releases.
    auto adj = std::exchange(adj_py_keys, new_mirror_map<NamePair, py::Owned>());
    auto node_attrs = std::exchange(node_py_attrs, new_mirror_map<std::string, py::Owned>());
    auto edge_attrs = std::exchange(edge_py_attrs, new_triple_map());
    auto edge_keys = std::exchange(edge_py_keys, {});
    auto attrs = std::exchange(graph, py::Owned());
    auto vec = node_keys_cache.take();
    auto mirror = node_iter_mirror.take();
    auto data_mirror = node_data_mirror.take();
    auto key_tuples = std::exchange(edge_key_tuple_cache, std::nullopt);
    auto edge_list = std::exchange(edge_list_cache, std::nullopt);
    auto degree_pairs = std::exchange(degree_pairs_cache, std::nullopt);
    auto dod = std::move(dict_of_dicts_cache);
    auto snapshot = std::move(adj_snapshot);
    auto rows = std::exchange(neighbor_key_rows, std::nullopt);
    auto named = std::exchange(edge_data_list_cache, std::nullopt);
    auto index_cache = std::exchange(node_index_cache, NodeIndexLookupCache());
    // Moving from a unique_ptr leaves it null, and the remember functions make a new cache on
    // demand.
    auto edge_data = std::move(edge_data_caches);
    auto shown = std::exchange(insert_displays, {});
  }
  // The block has closed, so the releases have run. An error left by one of them is dropped here
  // before the saved exception goes back.
  if (PyErr_Occurred()) PyErr_Clear();
  PyErr_Restore(et, ev, tb);
}

// ---------------------------------------------------------------------------
// Python methods of this file

namespace {

py::PyResult is_multigraph_method(py::Self<PyMultiGraph>, py::Args&) { return py::boolean(true); }
py::PyResult is_directed_method(py::Self<PyMultiGraph>, py::Args&) { return py::boolean(false); }

void describe_object_methods(py::ClassBuilder<PyMultiGraph>& c) {
  using py::Borrow;
  object_methods::describe(c);
  c.method<&live_sync::sync_attrs_method<PyMultiGraph>>("_vko_sync_attrs_to_inner($self)",
                                                     "Push the live attribute dicts into the store.")
      .method<&is_multigraph_method>("is_multigraph($self)", "True.")
      .method<&is_directed_method>("is_directed($self)", "False.");
}

// The constant exists for its initialiser, which registers the describer when the module is
// loaded.
const bool registered_multigraph_object = add_multigraph_methods(&describe_object_methods);

}  // namespace

// Called from static initialisers in several source files, whose relative order C++ leaves open,
// so no describer may count on another having been added before it.
bool add_multigraph_methods(MultiGraphMethodsFn fn) noexcept { return MethodDescribers<PyMultiGraph>::add(fn); }

}  // namespace _vko
