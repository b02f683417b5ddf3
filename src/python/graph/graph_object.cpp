// The Graph object: empty values, display objects, counters, dirty edges, live
// dicts and the caches handed to Python.
#include <algorithm>

#include "python/lib/conversions.hpp"
#include "python/classes/item_walk.hpp"
#include "python/classes/memory_order.hpp"
#include "python/classes/method_registry.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/node_displays.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/graph/py_graph.hpp"

namespace _vko {

// The body runs before any member is destroyed, so release_live_dicts gets a graph whose maps and
// caches are still in place.
PyGraph::~PyGraph() { release_live_dicts(*this); }

// Leaves graph_attrs and node_index_lookup in their default state: making their Python objects can
// fail, and new_empty_with_policy fills them where the failure can be returned.
PyGraph::PyGraph(vko_classes::Graph store)
    : inner(std::move(store)),
      adj_py_keys(new_mirror_map<NamePair, py::Owned>()),
      node_py_attrs(new_mirror_map<std::string, py::Owned>()),
      edge_py_attrs(new_mirror_map<NamePair, py::Owned>()),
      edge_attrs_by_index(),
      adj_row_py(new_mirror_map<std::string, py::Owned>()),
      adj_row_by_index(new_mirror_map<std::uint64_t, TaggedDict>()),
      neighbor_key_rows(new_mirror_map<std::string, py::Owned>()),
      neighbor_key_rows_by_index(new_mirror_map<std::uint64_t, TaggedDict>()),
      instance_dict(std::make_unique<InstanceDictGc>()) {
  // An empty set and no set mean different things. On a dirty graph a set names the exposed edges,
  // while no set means that every edge counts as exposed; mark_edge_exposed relies on the
  // difference.
  exposed_edges.value.emplace();
}

// If making either object fails, the error is returned and the half-built graph is destroyed on
// the way out, so a caller gets a complete graph or none.
py::Result<PyGraph> PyGraph::new_empty_with_policy(vko_runtime::RuntimePolicy policy) {
  PyGraph g(vko_classes::Graph::with_runtime_policy(std::move(policy)));
  VKO_TRY(g.graph_attrs, py::take(PyDict_New()));
  VKO_TRY(g.node_index_lookup, NodeIndexLookupCache::create());
  return g;
}

py::Result<PyGraph> PyGraph::new_empty_with_mode(vko_runtime::CompatibilityMode mode) {
  return new_empty_with_policy(vko_runtime::RuntimePolicy::new_policy(mode));
}

// ---------------------------------------------------------------------------
// Display objects

namespace {

// Bytes that are not valid UTF-8 become replacement characters instead of an error. The result can
// still be null with a Python error set, for instance when memory runs out, so callers test it.
py::Owned new_name_str(std::string_view text) {
  return py::Owned::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

}  // namespace

// For a node the graph already has, a key that lazy_int_of accepts is refused: having no stored
// object is normal for such a node, and storing one now would put a later caller's object in as
// its display.
bool PyGraph::should_store_node_key(std::int64_t stop, std::string_view key, bool is_new) noexcept {
  return is_new || !lazy_int_of(key, stop);
}

py::PyResult PyGraph::py_node_key(std::string_view key) const {
  return display_object_or_text(node_key_map, key, lazy_int_node_stop);
}

// Does not consult node_key_map, so it fits only a key known to have no entry there; py_node_key
// is the general lookup.
py::PyResult PyGraph::unstored_display(std::string_view key) const {
  return unstored_node_display(key, lazy_int_node_stop);
}

// Overrides belong to one direction: (u, v) holds the object shown for v in the row of u, and (v,
// u) is a separate entry. The pair is therefore not sorted the way edge_key sorts it.
py::PyResult PyGraph::py_adj_key(std::string_view u, std::string_view v) const {
  if (!adj_py_keys.empty()) {
    auto it = adj_py_keys.find(NamePairView(u, v));
    if (it != adj_py_keys.end()) return it->second;
  }
  return py_node_key(v);
}

bool PyGraph::display_objs_conflict(PyObject* a, PyObject* b) noexcept {
  return _vko::display_objs_conflict(a, b);
}

// True means that an entry was really added, not merely that one exists.
// GraphInsertionUndo::keep_display depends on this to note only what it may take back.
bool PyGraph::keep_display_object(std::string_view key, PyObject* obj, bool is_new) {
  if (!should_store_node_key(lazy_int_node_stop, key, is_new)) return false;
  // One lookup: a key kept already keeps its object.
  return node_key_map.emplace(key, py::Owned::borrow(obj)).second;
}

bool PyGraph::maybe_store_adj_key(std::string_view u, std::string_view v, PyObject* obj) {
  auto it = node_key_map.find(v);
  return maybe_store_adj_key_against(u, v, it != node_key_map.end() ? it->second.get() : nullptr, obj);
}

// Keeps obj as the override for v in the row of u only when it differs from what the node already
// shows. With the int 1 stored and the float 1.0 given, the types differ, so the comparison is
// skipped and 1.0 is kept; an equal str for a stored str is not. `stored` is null when the node
// has no display object.
bool PyGraph::maybe_store_adj_key_against(std::string_view u, std::string_view v, PyObject* stored, PyObject* obj) {
  if (stored) {
    if (stored == obj) return false;
    if (Py_TYPE(stored) == Py_TYPE(obj)) {
      // Keep the stored object alive across a comparison that may run Python code.
      py::Owned hold = py::Owned::borrow(stored);
      int eq = PyObject_RichCompareBool(hold.get(), obj, Py_EQ);
      // A comparison that raises counts as unequal: the error is cleared, because the bool result
      // cannot carry it, and obj goes on to be kept.
      if (eq < 0) PyErr_Clear();
      if (eq > 0) return false;
    }
  } else {
    // Without a stored object, a key that lazy_int_of accepts is shown as a plain int, so only an
    // object of another type needs an override. The type test is exact: True counts as different
    // although bool derives from int.
    if (!(lazy_int_of(v, lazy_int_node_stop) && Py_TYPE(obj) != &PyLong_Type)) return false;
  }
  // The first override for a direction stays. The lookup comes after the comparison above, since
  // Python code run there may have changed the map.
  if (adj_py_keys.find(NamePairView(u, v)) != adj_py_keys.end()) return false;
  adj_py_keys.emplace(NamePair(std::string(u), std::string(v)), py::Owned::borrow(obj));
  return true;
}

// Gives both directions of an edge the same key: ("b", "a") and ("a", "b") both yield ("a", "b").
// The order is that of text, not of numbers, so "10" comes before "9". The views borrow the
// arguments' bytes and must not outlive them.
NamePairView PyGraph::edge_key_view(std::string_view a, std::string_view b) noexcept {
  // string_view compares byte-wise (as unsigned char), shorter first on a common prefix.
  return a.compare(b) <= 0 ? NamePairView(a, b) : NamePairView(b, a);
}

NamePair PyGraph::edge_key(std::string_view a, std::string_view b) {
  NamePairView v = edge_key_view(a, b);
  return NamePair(std::string(v.first), std::string(v.second));
}

// ---------------------------------------------------------------------------
// Taking back a failed insertion

bool GraphInsertionUndo::keep_display(std::string_view key, PyObject* obj, bool is_new) {
  // The note is reserved before the map changes; the other way round, a failed reservation would
  // leave an entry that no note covers.
  reserve_note();
  if (!g_.keep_display_object(key, obj, is_new)) return false;
  // Noted only for an entry this insertion made. Taking back one that was there before would lose
  // the display of an older node.
  added_entry(g_.node_key_map, key);
  return true;
}

py::Status GraphInsertionUndo::mirror_insert(std::string_view key) {
  return InsertionUndo::mirror_insert(g_.node_iter_mirror, [&] { return g_.py_node_key(key); });
}

void GraphInsertionUndo::adj_key(std::string_view u, std::string_view v, PyObject* obj) {
  reserve_note();
  if (g_.maybe_store_adj_key(u, v, obj)) added_pair_entry(g_.adj_py_keys, u, v);
}

void GraphInsertionUndo::adj_key_against(std::string_view u, std::string_view v, PyObject* stored, PyObject* obj) {
  reserve_note();
  if (g_.maybe_store_adj_key_against(u, v, stored, obj)) added_pair_entry(g_.adj_py_keys, u, v);
}

// The map is not checked for an earlier entry, so this is only for a node the running insertion
// creates; for an older node, taking back would erase its live dict.
void GraphInsertionUndo::new_node_dict(std::string_view key) {
  // Erasing a key the dict never reached does nothing.
  reserve_note();
  added_entry(g_.node_py_attrs, key);
}

// ---------------------------------------------------------------------------
// Counters and dirty edges

void PyGraph::after_nodes_seq_change() {
  if (edge_iter_cache && edge_iter_cache->dict) {
    // A reference of its own keeps the dict alive while it is emptied: releasing its contents may
    // run Python code that drops the cache.
    py::Owned d = edge_iter_cache->dict;
    PyDict_Clear(d.get());
  }
  // Declared outside the locked block so that the old set is freed after the mutex is released.
  // The set names edges by node index, and those indices may stand for other nodes once the node
  // sequence has changed.
  std::optional<ExposedEdgeSet> dropped;
  {
    std::lock_guard lock(exposed_edges.mutex);
    dropped = std::move(exposed_edges.value);
    // A moved-from optional still counts as holding a value. Without the reset it would read as a
    // set that names some edges, instead of as no set.
    exposed_edges.value.reset();
  }
}

// The entries by index carry only nodes_seq as their tag, so a change of edges would not make them
// stale by itself; the map has to be emptied here.
void PyGraph::after_edges_seq_change() {
  // The old entries are released only after the map is empty.
  EdgeDictsByIndex by_index;
  if (!edge_attrs_by_index.empty())
    by_index = std::exchange(edge_attrs_by_index, EdgeDictsByIndex());
  // On a dirty graph, dropping the set makes every edge count as exposed. On a clean graph the set
  // can stay, because mark_edge_exposed starts a new one at the first mark.
  if (edges_dirty.load()) {
    std::lock_guard lock(exposed_edges.mutex);
    exposed_edges.value.reset();
  }
}

// Raising the counter makes entries tagged with the old value stale at once, such as those in
// edge_attrs_by_index; after_nodes_seq_change handles what carries no such tag.
void PyGraph::bump_nodes_seq() {
  ++nodes_seq;
  after_nodes_seq_change();
}

// A bulk path may instead add its whole count to edges_seq and call after_edges_seq_change once,
// as restore_edge_run does.
void PyGraph::bump_edges_seq() {
  ++edges_seq;
  after_edges_seq_change();
}

void PyGraph::mark_edges_dirty() {
  edges_dirty.store(true);
  watched_edges.only.store(false);
  std::lock_guard lock(exposed_edges.mutex);
  exposed_edges.value.reset();
}

// On a clean graph, the call (5, 2) sets the dirty flag, starts a new set and stores (2, 5). On a
// dirty graph with a set, the edge is added to it. The mutex is held throughout, so that flag and
// set change together for others that take it.
void PyGraph::mark_edge_exposed(std::uint64_t i, std::uint64_t j) {
  std::lock_guard lock(exposed_edges.mutex);
  const bool was_dirty = edges_dirty.exchange(true);
  watched_edges.only.store(false);
  // Every edge counts as exposed already; starting a set here would narrow that to this one edge.
  if (was_dirty && !exposed_edges.value) return;
  if (!was_dirty) exposed_edges.value.emplace();
  if (i > j) std::swap(i, j);
  exposed_edges.value->insert(vko_classes::IndexPair(static_cast<vko_classes::NodeIndex>(i),
                                                     static_cast<vko_classes::NodeIndex>(j)));
}

// When either name is unknown there is no index pair to record, so the whole graph is marked
// instead: too much exposed rather than too little.
void PyGraph::mark_edge_exposed_by_name(std::string_view a, std::string_view b) {
  auto i = inner.node_index(a);
  auto j = inner.node_index(b);
  if (i && j)
    mark_edge_exposed(*i, *j);
  else
    mark_edges_dirty();
}

// ---------------------------------------------------------------------------
// Live dicts

py::PyResult PyGraph::materialize_node_py_attrs(std::string_view key) {
  return live_dict_of(node_py_attrs, key, inner.node_attrs(key));
}

// Takes the ends in either order and returns a borrowed pointer. Null means only that no live dict
// exists, not that the edge is absent, and sets no Python error.
PyObject* PyGraph::cached_edge_py_attrs(std::string_view u, std::string_view v) const {
  if (edge_py_attrs.empty()) return nullptr;
  auto it = edge_py_attrs.find(edge_key_view(u, v));
  return it == edge_py_attrs.end() ? nullptr : it->second.get();
}

py::PyResult PyGraph::materialize_edge_py_attrs(std::string_view u, std::string_view v) {
  if (!weight_column.empty()) {
    // The live dict first: the column's lookup costs more.
    if (PyObject* d = cached_edge_py_attrs(u, v)) return py::Owned::borrow(d);
    // column_dict moves the edge out of the weight column into edge_py_attrs, so the next call
    // finds the dict in the lookup above.
    if (auto position = column_position(u, v)) return column_dict(*position, edge_key_view(u, v));
  }
  StoredDictMaker make;
  return live_pair_dict(edge_py_attrs, edge_key_view(u, v), [&] { return inner.edge_attrs(u, v); }, make);
}

py::PyResult PyGraph::live_edge_dict_at(std::size_t i, std::size_t j, StoredDictMaker& make, bool likely_new) {
  const vko_classes::IndexPair at(static_cast<vko_classes::NodeIndex>(std::min(i, j)),
                                  static_cast<vko_classes::NodeIndex>(std::max(i, j)));
  // The two keys are sorted independently, by index and by name. With node 0 named "b" and node 1
  // named "a", `at` is (0, 1) while `key` is ("a", "b"); one cannot stand in for the other.
  const NamePairView key = edge_key_view(inner.node_name(i), inner.node_name(j));
  if (!weight_column.empty()) {
    if (PyObject* d = cached_edge_py_attrs(key.first, key.second)) return py::Owned::borrow(d);
    if (auto position = column_position_between(i, j)) return column_dict(*position, key);
  }
  return live_pair_dict_at(edge_py_attrs, key, inner, at, make, likely_new);
}

// Does not mark the edge as exposed. For a dict that reaches a caller who may write into it,
// hand_out_edge_py_attrs_by_index does both.
PyObject* PyGraph::cached_edge_py_attrs_by_index(std::uint64_t i, std::uint64_t j) const {
  const IndexedEdgeDict* e = edge_attrs_by_index.find(index_pair_key(i, j));
  // An entry tagged with another nodes_seq is treated as missing, since the same two indices may
  // name other nodes by now.
  if (!e || e->tag != nodes_seq) return nullptr;
  return e->dict.get();
}

void PyGraph::remember_edge_py_attrs_by_index(std::uint64_t i, std::uint64_t j, PyObject* dict) {
  edge_attrs_by_index.insert_or_assign(index_pair_key(i, j), IndexedEdgeDict{nodes_seq, py::Owned::borrow(dict)});
}

PyObject* PyGraph::hand_out_edge_py_attrs_by_index(std::uint64_t i, std::uint64_t j) {
  IndexedEdgeDict* e = edge_attrs_by_index.find(index_pair_key(i, j));
  if (!e || e->tag != nodes_seq) return nullptr;
  // Marked since the last edge sync: the exposed set still names the edge (or is
  // dropped, every edge counting as exposed) while the graph stays dirty.
  if (e->marked_at != edge_syncs || !edges_dirty.load()) {
    mark_edge_exposed(i, j);
    e->marked_at = edge_syncs;
  }
  return e->dict.get();
}

// When there is no such edge, the result is a success holding an empty Owned, not an error, so
// callers must test the object too.
py::PyResult PyGraph::hand_out_edge_dict_at(std::uint64_t i, std::uint64_t j) {
  const std::size_t position = edge_position_between(i, j);
  if (position == kNoEdge) return py::Owned();
  // A miss by index most often finds no dict made for the edge either.
  py::Owned d;
  if (weight_column.has(position)) {
    VKO_TRY(d, column_dict(position, edge_key_view(inner.node_name(i), inner.node_name(j))));
  } else {
    StoredDictMaker make;
    VKO_TRY(d, live_pair_dict_stored_at(edge_py_attrs, edge_key_view(inner.node_name(i), inner.node_name(j)), inner,
                                        position, make, true));
  }
  // Marked only once the dict exists, so a failure above leaves no mark behind. The entry filed
  // next carries the current edge_syncs, which lets the next hand-out skip marking until a sync or
  // a clean graph.
  mark_edge_exposed(i, j);
  edge_attrs_by_index.insert_or_assign(index_pair_key(i, j), IndexedEdgeDict{nodes_seq, d, edge_syncs});
  return d;
}

std::size_t PyGraph::edge_position_between(std::size_t i, std::size_t j) const {
  return edge_position(inner, vko_classes::IndexPair(static_cast<vko_classes::NodeIndex>(std::min(i, j)),
                                                     static_cast<vko_classes::NodeIndex>(std::max(i, j))));
}

std::optional<std::size_t> PyGraph::column_position_between(std::size_t i, std::size_t j) const {
  if (weight_column.empty()) return std::nullopt;
  const std::size_t position = edge_position_between(i, j);
  if (position == kNoEdge || !weight_column.has(position)) return std::nullopt;
  return position;
}

// An empty result covers several cases alike: no column, an unknown node, no such edge, or an edge
// whose value is not in the column.
std::optional<std::size_t> PyGraph::column_position(std::string_view u, std::string_view v) const {
  if (weight_column.empty()) return std::nullopt;
  const auto iu = inner.node_index(u);
  if (!iu) return std::nullopt;
  const auto iv = inner.node_index(v);
  if (!iv) return std::nullopt;
  return column_position_between(*iu, *iv);
}

// Moves one edge from the weight column to the live dicts. The column must hold an entry at
// `position`, and `key` must name that same edge in edge_key_view order.
py::PyResult PyGraph::column_dict(std::size_t position, NamePairView key) {
  // Paused from the dict's making to the entry's taking: no finaliser reads or
  // takes the entry in between.
  CollectorHold collector;
  collector.pause();
  VKO_TRY(py::Owned d, weight_column.dict_at(position));
  try {
    edge_py_attrs.insert_or_assign(name_pair(key), d);
  } catch (const std::bad_alloc&) {
    return py::Error::no_memory();  // the entry stays
  }
  // Taken last: until the dict is filed, the column is the only holder of the value, and a failure
  // before this point loses nothing.
  weight_column.take(position);
  return d;
}

// Afterwards the edges that were in the column have their dicts in edge_py_attrs, so code that
// walks that map alone sees them. Pickling calls this before it checks whether any live dict
// exists.
py::Status PyGraph::settle_weight_column() const {
  if (weight_column.empty()) return py::success;
  // Graphs live in Python objects, never in const storage: making the dicts
  // changes how the graph keeps them, not what it shows.
  PyGraph& g = const_cast<PyGraph&>(*this);
  return g.settle_weight_column_now();
}

// A failure part-way leaves the edges done so far as live dicts and the rest in the column. Both
// states are valid, and a further call goes on with what remains.
py::Status PyGraph::settle_weight_column_now() {
  CollectorHold collector;
  collector.pause();
  try {
    edge_py_attrs.reserve(edge_py_attrs.size() + weight_column.count());
  } catch (const std::bad_alloc&) {
    return py::Error::no_memory();
  }
  const auto& edges = inner.edge_map().values_container();
  for (std::size_t position = 0; position < weight_column.size(); ++position) {
    if (!weight_column.has(position)) continue;
    // Column positions are positions in the store's edge map; the check stops a read past its end
    // should the two disagree.
    if (position >= edges.size()) return py::Error::panic("the weight column names an edge the store does not hold");
    const vko_classes::IndexPair& pair = edges[position].first;
    VKO_TRY(py::Owned d, column_dict(position, edge_key_view(inner.node_name(pair.first), inner.node_name(pair.second))));
  }
  return py::success;
}

// Null has two meanings: no dict and no column entry, or a failed conversion with its Python error
// set. Callers tell them apart by the pending error.
PyObject* PyGraph::live_or_column_edge_dict(std::string_view u, std::string_view v) {
  if (PyObject* d = cached_edge_py_attrs(u, v)) return d;
  auto position = column_position(u, v);
  if (!position) return nullptr;
  py::PyResult d = column_dict(*position, edge_key_view(u, v));
  if (!d) {
    std::move(d).error().restore();
    return nullptr;
  }
  return d->get();  // the table holds it
}

py::Result<py::Owned> PyGraph::edge_attr_py_value(std::string_view u, std::string_view v,
                                                  std::string_view name, PyObject* key) const {
  auto it = edge_py_attrs.find(edge_key_view(u, v));
  // The live dict comes before the store, because a caller may have written into it since it was
  // made.
  if (it != edge_py_attrs.end()) return attr_value_of(it->second.get(), nullptr, name, key);
  // The column is read in place: no dict is made, and the edge stays in the column.
  if (auto position = column_position(u, v)) return py::Owned::borrow(weight_column.value_for(*position, name));
  return attr_value_of(nullptr, vko_runtime::attr_map_address(inner.edge_attrs(u, v)), name);
}

// Gives three answers. No value means that neither a live dict nor the column could answer, or
// that the lookup failed; an empty Owned means that the live dict lacks the name; otherwise it is
// the value. A live dict {"cost": 3} asked for "weight" gives the empty Owned.
std::optional<py::Owned> PyGraph::escaped_edge_weight(std::uint64_t i, std::uint64_t j,
                                                      std::string_view name) const {
  const std::size_t n = inner.node_count();
  if (i >= n || j >= n) return std::nullopt;
  PyObject* d = cached_edge_py_attrs(inner.node_name(i), inner.node_name(j));
  if (!d) {
    if (auto position = column_position_between(i, j))
      return py::Owned::borrow(weight_column.value_for(*position, name));
    return std::nullopt;
  }
  // Comparing keys in the lookup may run Python code that drops the map's entry, so the dict is
  // held across it.
  py::Owned hold = py::Owned::borrow(d);
  py::Owned key = new_name_str(name);
  if (!key) {
    PyErr_Clear();
    return std::nullopt;
  }
  PyObject* val = PyDict_GetItemWithError(hold.get(), key.get());
  if (!val) {
    // A null value means either a missing key or an error raised by the lookup; only the pending
    // error tells which.
    if (PyErr_Occurred()) {
      PyErr_Clear();
      return std::nullopt;
    }
    return py::Owned();
  }
  return py::Owned::borrow(val);
}

// ---------------------------------------------------------------------------
// Row caches and the node-key mirror

py::Status PyGraph::cached_adj_set_edge(std::string_view u, std::string_view v) {
  // Only the row of u is brought up to date, and only when it is cached; the other end needs a
  // call with the names swapped. Each row is held by its own reference while Python calls run.
  if (auto it = neighbor_key_rows.find(u); it != neighbor_key_rows.end()) {
    py::Owned row = it->second;
    VKO_TRY(py::Owned key, py_adj_key(u, v));
    VKO_CHECK(py::check(PyDict_SetItem(row.get(), key.get(), Py_None)));
  }
  if (auto it = adj_row_py.find(u); it != adj_row_py.end()) {
    py::Owned row = it->second;
    VKO_TRY(py::Owned key, py_adj_key(u, v));
    // The row receives the edge's live dict itself, not a copy, so a write through the row shows
    // in later reads of the edge.
    VKO_TRY(py::Owned d, materialize_edge_py_attrs(u, v));
    VKO_CHECK(py::check(PyDict_SetItem(row.get(), key.get(), d.get())));
  }
  return py::success;
}


py::PyResult PyGraph::node_iter_mirror_or_init() {
  const auto& nodes = inner.node_map().values_container();
  return node_key_mirror_in_order(
      node_iter_mirror, node_key_map, nodes.size(), [&](std::size_t i) -> std::string_view { return nodes[i].first; },
      [&](std::string_view key) { return unstored_display(key); });
}

py::Status PyGraph::node_iter_mirror_insert(std::string_view key) {
  return node_key_mirror_insert(node_iter_mirror, [&] { return py_node_key(key); });
}

bool PyGraph::node_iter_mirror_active() const { return node_key_mirror_active(node_iter_mirror); }

void PyGraph::node_iter_mirror_remove_key(PyObject* obj) { node_key_mirror_remove(node_iter_mirror, obj); }

// ---------------------------------------------------------------------------
// Garbage collector

int PyGraph::traverse(visitproc visit, void* arg) {
  if (instance_dict) {
    if (int rc = instance_dict->traverse(visit, arg)) return rc;
  }
  if (int rc = visit_values(node_key_map, visit, arg)) return rc;
  if (int rc = insert_displays.traverse(visit, arg)) return rc;
  if (int rc = visit_values(adj_py_keys, visit, arg)) return rc;
  if (int rc = visit_values(node_py_attrs, visit, arg)) return rc;
  if (int rc = visit_values(edge_py_attrs, visit, arg)) return rc;
  if (int rc = node_index_lookup.traverse(visit, arg)) return rc;
  if (int rc = visit_tagged(edge_attrs_by_index, visit, arg)) return rc;
  if (int rc = weight_column.traverse(visit, arg)) return rc;
  if (edge_iter_cache) Py_VISIT(edge_iter_cache->dict.get());
  if (edge_pairs_cache) Py_VISIT(edge_pairs_cache->dict.get());
  if (dict_of_dicts_cache) {
    if (int rc = dict_of_dicts_cache->traverse(visit, arg)) return rc;
  }
  if (int rc = visit_values(adj_row_py, visit, arg)) return rc;
  if (int rc = visit_tagged(adj_row_by_index, visit, arg)) return rc;
  if (int rc = visit_values(neighbor_key_rows, visit, arg)) return rc;
  if (int rc = visit_tagged(neighbor_key_rows_by_index, visit, arg)) return rc;
  Py_VISIT(graph_attrs.get());
  {
    // Py_VISIT may return from the method; the lock guard then still releases the mutex.
    std::lock_guard lock(node_key_vec_cache.mutex);
    if (node_key_vec_cache.value) Py_VISIT(node_key_vec_cache.value->dict.get());
  }
  {
    std::lock_guard lock(node_iter_mirror.mutex);
    Py_VISIT(node_iter_mirror.value.get());
  }
  {
    std::lock_guard lock(node_data_mirror.mutex);
    if (node_data_mirror.value) Py_VISIT(node_data_mirror.value->dict.get());
  }
  return 0;
}

// Drops the Python objects but leaves the store `inner` alone, so nodes and edges remain.
void PyGraph::clear() {
  // Everything is moved out first and released afterwards, so that code run by
  // a release (a finaliser) never sees a half-cleared map.
  PyObject *et = nullptr, *ev = nullptr, *tb = nullptr;
  // A pending exception is set aside, since code run by the releases could replace or clear it. It
  // is put back at the end.
  PyErr_Fetch(&et, &ev, &tb);
  {
    if (instance_dict) instance_dict->clear();
    auto keys = std::exchange(node_key_map, {});
    auto shown = std::exchange(insert_displays, {});
    auto adj_keys = std::exchange(adj_py_keys, new_mirror_map<NamePair, py::Owned>());
    auto node_attrs = std::exchange(node_py_attrs, new_mirror_map<std::string, py::Owned>());
    auto edge_attrs = std::exchange(edge_py_attrs, new_mirror_map<NamePair, py::Owned>());
    auto by_index = std::exchange(edge_attrs_by_index, EdgeDictsByIndex());
    WeightColumn weights = std::move(weight_column);
    auto iter_cache = std::exchange(edge_iter_cache, std::nullopt);
    auto pairs_cache = std::exchange(edge_pairs_cache, std::nullopt);
    // Emptied in place: the containers stay usable should the object be reached again.
    if (node_index_lookup.index_dict) PyDict_Clear(node_index_lookup.index_dict.get());
    if (node_index_lookup.present) PySet_Clear(node_index_lookup.present.get());
    if (node_index_lookup.absent_ints) PySet_Clear(node_index_lookup.absent_ints.get());
    // Without this, the emptied lookup could still pass as current for the present nodes.
    node_index_lookup.tag = NodeIndexLookupCache::kNoTag;
    auto dod = std::move(dict_of_dicts_cache);
    auto adj_rows = std::exchange(adj_row_py, new_mirror_map<std::string, py::Owned>());
    auto adj_rows_i = std::exchange(adj_row_by_index, new_mirror_map<std::uint64_t, TaggedDict>());
    auto nb_rows = std::exchange(neighbor_key_rows, new_mirror_map<std::string, py::Owned>());
    auto nb_rows_i = std::exchange(neighbor_key_rows_by_index, new_mirror_map<std::uint64_t, TaggedDict>());
    if (graph_attrs) {
      // Held by a second reference, because code run while the dict is emptied may replace
      // graph_attrs.
      py::Owned attrs = graph_attrs;
      PyDict_Clear(attrs.get());
    }
    auto vec = node_key_vec_cache.take();
    auto mirror = node_iter_mirror.take();
    auto data = node_data_mirror.take();
  }
  // An error left by the releases is dropped, so that only the exception saved at the start, if
  // there was one, is pending afterwards.
  if (PyErr_Occurred()) PyErr_Clear();
  PyErr_Restore(et, ev, tb);
}

// ---------------------------------------------------------------------------
// Class description and registration

bool add_graph_methods(GraphMethodsFn fn) noexcept { return MethodDescribers<PyGraph>::add(fn); }

PyTypeObject* graph_type() { return py::Class<PyGraph>::type(); }

}  // namespace _vko
