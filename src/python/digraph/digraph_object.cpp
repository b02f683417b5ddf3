// The DiGraph object: empty values, display objects and row display keys,
// counters, live dicts, row caches, the node-key mirror, synchronisation with
// the store, the properties, the collector hooks and the class description.
#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "python/binding/exceptions.hpp"
#include "python/classes/memory_order.hpp"
#include "python/classes/method_registry.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/node_displays.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/classes/object_methods.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/classes/object_helpers.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/node_key.hpp"
#include "runtime/number_text.hpp"
#include "python/classes/held_dicts.hpp"
#include "python/classes/live_sync.hpp"

namespace _vko::digraph {

PyDiGraph::~PyDiGraph() { release_live_dicts(*this); }

// The maps of live objects start empty here, while graph_dict and node_index_cache are left for
// new_empty_with_policy: making them can fail, and a constructor has no way to return a
// py::Result.
PyDiGraph::PyDiGraph(Store store)
    : inner(std::move(store)),
      node_py_attrs(new_mirror_map<std::string, py::Owned>()),
      edge_py_attrs(new_mirror_map<NamePair, py::Owned>()),
      succ_py_keys(new_mirror_map<NamePair, py::Owned>()),
      pred_py_keys(new_mirror_map<NamePair, py::Owned>()),
      instance_dict_gc(std::make_unique<InstanceDictGc>()) {}

// Builds the graph first and then the two parts whose creation can raise a Python error. When
// either fails, the half-built local is destroyed on the way out and the caller gets the error, so
// a graph returned from here has both its graph_dict and its lookup cache.
py::Result<PyDiGraph> PyDiGraph::new_empty_with_policy(vko_runtime::RuntimePolicy policy) {
  PyDiGraph g(Store::with_runtime_policy(std::move(policy)));
  VKO_TRY(g.graph_dict, py::take(PyDict_New()));
  VKO_TRY(g.node_index_cache, NodeIndexLookupCache::create());
  return g;
}

py::Result<PyDiGraph> PyDiGraph::new_empty_with_mode(vko_runtime::CompatibilityMode mode) {
  return new_empty_with_policy(vko_runtime::RuntimePolicy::new_policy(mode));
}

py::Result<std::string> PyDiGraph::node_key(PyObject* obj) { return canonical_key(obj); }

// ---------------------------------------------------------------------------
// Display objects

py::PyResult PyDiGraph::py_node_key(std::string_view key) const {
  return display_object_or_text(node_key_map, key, lazy_int_node_stop);
}

py::PyResult PyDiGraph::unstored_display(std::string_view key) const {
  return unstored_node_display(key, lazy_int_node_stop);
}

// A stop of 0 means that no display object is outstanding, which keeps the call cheap for the
// insertion paths that make it before they change anything. Otherwise the displays are filed in
// node_key_map from the store's names, read by position. The stop goes back to 0 only after that
// succeeds, so a failed call leaves the work marked as pending.
py::Status PyDiGraph::show_lazy_int_nodes() {
  if (lazy_int_node_stop == 0) return py::success;
  const auto& nodes = inner.node_map().values_container();
  VKO_CHECK(file_int_displays(
      node_key_map, nodes.size(), [&](std::size_t i) -> std::string_view { return nodes[i].first; },
      lazy_int_node_stop));
  lazy_int_node_stop = 0;
  return py::success;
}

// The object that u's successor row shows for v. A key recorded for this one arc comes before the
// display object of the node, so the same node can appear as different but matching objects in
// different rows.
py::PyResult PyDiGraph::py_succ_key(std::string_view u, std::string_view v) const {
  if (!succ_py_keys.empty()) {
    auto it = succ_py_keys.find(NamePairView(u, v));
    if (it != succ_py_keys.end()) return it->second;
  }
  return py_node_key(v);
}

// The counterpart for predecessor rows. Pairs in pred_py_keys put the owner of the row first: for
// an arc a->b the successor entry is filed under (a, b) and the predecessor entry under (b, a).
// Swapping the arguments would look up the reverse arc.
py::PyResult PyDiGraph::py_pred_key(std::string_view v, std::string_view u) const {
  if (!pred_py_keys.empty()) {
    auto it = pred_py_keys.find(NamePairView(v, u));
    if (it != pred_py_keys.end()) return it->second;
  }
  return py_node_key(u);
}

// The first object given for a key wins, and a later one is dropped. The returned pointer is
// borrowed from node_key_map and is good only while that entry stays.
PyObject* PyDiGraph::keep_display_object(std::string_view key, PyObject* obj) {
  // One lookup: a key kept already keeps its object.
  return node_key_map.emplace(key, py::Owned::borrow(obj)).first->second.get();
}

void PyDiGraph::store_row_keys_against(std::string_view u, std::string_view v, PyObject* ou, PyObject* ov,
                                       PyObject* du, PyObject* dv) {
  // Alive across comparisons that may run Python code.
  py::Owned hold_u = py::Owned::borrow(du), hold_v = py::Owned::borrow(dv);
  // An arc u->v can need two entries: u's successor row shows v, so a differing ov goes to
  // succ_py_keys, and v's predecessor row shows u, so a differing ou goes to pred_py_keys. An
  // entry already present is kept, so the first object recorded for the arc goes on being shown.
  // The caller supplies du and dv, the objects the nodes are displayed by, which saves the lookups
  // that maybe_store_row_keys makes.
  if (same_key_objs_conflict(dv, ov) && succ_py_keys.find(NamePairView(u, v)) == succ_py_keys.end())
    succ_py_keys.emplace(edge_key(u, v), py::Owned::borrow(ov));
  if (same_key_objs_conflict(du, ou) && pred_py_keys.find(NamePairView(v, u)) == pred_py_keys.end())
    pred_py_keys.emplace(edge_key(v, u), py::Owned::borrow(ou));
}

void PyDiGraph::maybe_store_row_keys(std::string_view u, std::string_view v, PyObject* ou,
                                     PyObject* ov) {
  // With no display objects kept there is nothing for the given objects to differ from. The same
  // reasoning lets conflicts answer false for a key that node_key_map lacks.
  if (node_key_map.empty()) return;
  auto conflicts = [&](std::string_view key, PyObject* obj) {
    auto it = node_key_map.find(key);
    if (it == node_key_map.end()) return false;
    py::Owned stored = it->second;  // alive across a comparison that runs Python code
    return same_key_objs_conflict(stored.get(), obj);
  };
  if (conflicts(v, ov) && succ_py_keys.find(NamePairView(u, v)) == succ_py_keys.end())
    succ_py_keys.emplace(edge_key(u, v), py::Owned::borrow(ov));
  if (conflicts(u, ou) && pred_py_keys.find(NamePairView(v, u)) == pred_py_keys.end())
    pred_py_keys.emplace(edge_key(v, u), py::Owned::borrow(ou));
}

// ---------------------------------------------------------------------------
// Counters and dirty edges

void PyDiGraph::mark_edges_dirty() {
  // From here on any live edge dict may have been changed, not just the watched ones. Clearing
  // watched_edges.only makes the next sync_attrs_to_inner convert every dict in edge_py_attrs
  // whose arc still exists, and makes edges_may_differ answer true without comparing.
  edges_dirty.store(true);
  watched_edges.only.store(false);
}

// Entries of edge_attr_index_cache are tagged with nodes_seq alone, so their tag would not reveal
// a change that touches only arcs. Emptying the cache here is what keeps a dict of an earlier arc
// from being found under the same index pair.
void PyDiGraph::bump_edges_seq(std::uint64_t by) {
  edges_seq += by;
  if (!edge_attr_index_cache.empty()) edge_attr_index_cache.clear();
}

// ---------------------------------------------------------------------------
// Live dicts

py::PyResult PyDiGraph::materialize_node_py_attrs(std::string_view key) {
  return live_dict_of(node_py_attrs, key, inner.node_attrs(key));
}

py::PyResult PyDiGraph::materialize_edge_py_attrs(std::string_view u, std::string_view v) {
  StoredDictMaker make;
  return live_pair_dict(edge_py_attrs, NamePairView(u, v), [&] { return inner.edge_attrs(u, v); }, make);
}

std::size_t PyDiGraph::arc_position(std::size_t s, std::size_t t) const {
  return edge_position(
      inner, vko_classes::IndexPair(static_cast<vko_classes::NodeIndex>(s), static_cast<vko_classes::NodeIndex>(t)));
}

// First half of a lookup by node index. A hit gives the dict and kNoEdge; a miss gives null and
// the arc's position, which hand_out_arc_dict_at takes to finish the job. An entry from another
// nodes_seq counts as a miss, because its indices may since have come to mean other nodes. The
// dict pointer is borrowed from the cache, so the caller needs its own reference before anything
// can clear it.
PyDiGraph::HeldArcDict PyDiGraph::held_arc_dict(std::size_t s, std::size_t t) {
  const TaggedDict* e = edge_attr_index_cache.find(arc_index_key(s, t));
  if (e && e->tag == nodes_seq) {
    mark_edges_dirty();
    return {e->dict.get(), kNoEdge};
  }
  return {nullptr, arc_position(s, t)};
}

py::PyResult PyDiGraph::hand_out_arc_dict_at(std::size_t s, std::size_t t, std::size_t position) {
  // A miss by index most often finds no dict made for the arc either.
  StoredDictMaker make;
  VKO_TRY(py::Owned d, live_pair_dict_stored_at(edge_py_attrs, NamePairView(inner.node_key(s), inner.node_key(t)),
                                                inner, position, make, true));
  // The dict is now held twice, by name in edge_py_attrs and by index here, and
  // sync_attrs_to_inner allows for both references. Assigning also replaces an entry left from an
  // older nodes_seq, so the next held_arc_dict call for this pair hits.
  edge_attr_index_cache.insert_or_assign(arc_index_key(s, t), TaggedDict{nodes_seq, d});
  mark_edges_dirty();
  return d;
}

py::Result<py::Owned> PyDiGraph::edge_attr_py_value(std::string_view u, std::string_view v,
                                                    std::string_view name) const {
  // A live dict comes first because it can hold changes that have not reached the store. Without
  // one the value is read straight from the stored attributes, so that a mere read neither makes a
  // dict nor marks the edges dirty.
  auto it = edge_py_attrs.find(NamePairView(u, v));
  if (it != edge_py_attrs.end()) return attr_value_of(it->second.get(), nullptr, name);
  return attr_value_of(nullptr, inner.edge_attrs(u, v), name);
}

// Whether a watched dict's arc is gone or its dict shows what the store holds.
static bool watched_arc_unchanged(const PyDiGraph& g, const NamePair& k, PyObject* d) {
  // An absent arc counts as unchanged since the store has no attributes left to write to. The
  // order matters too: the stored attributes are asked for only once the arc is known to exist.
  return !g.inner.has_edge(k.first, k.second) || live_dict_shows(d, g.inner.edge_attrs(k.first, k.second));
}

// Writes live dicts back in three stages: convert, replace in the store, then work out which edge
// dicts may still change. Node dicts are converted whenever nodes is true, as no flag tells
// whether they changed; edge dicts are converted only when edges_dirty is set.
py::Status PyDiGraph::sync_attrs_to_inner(bool nodes) {
  // Everything is converted before the first store write, so that a value the
  // store cannot take leaves the store as it was.
  std::vector<std::pair<std::string, vko_runtime::AttrMap>> node_maps;
  std::vector<std::pair<NamePair, vko_runtime::AttrMap>> edge_maps;
  if (nodes) {
    node_maps.reserve(node_py_attrs.size());
    for (const auto& [key, d] : node_py_attrs) {
      // A mirror can hold a dict whose node the store no longer has. It is passed over, and the
      // edge loop below does the same for arcs that are gone.
      if (!inner.has_node(key)) continue;
      VKO_TRY(vko_runtime::AttrMap m, py_dict_to_attr_map(d.get()));
      node_maps.emplace_back(key, std::move(m));
    }
  }
  const bool dirty = edges_dirty.load();
  const bool watch_only = dirty && watched_edges.only.load();
  // When only watched dicts can have changed, the work is bounded by the watched keys rather than
  // by all live dicts, and the callback lets those that still match the store be left out.
  if (watch_only) {
    VKO_TRY(edge_maps, converted_watched_dicts(watched_edges.keys, edge_py_attrs, [&](const NamePair& k, PyObject* d) {
              return watched_arc_unchanged(*this, k, d);
            }));
  } else if (dirty) {
    edge_maps.reserve(edge_py_attrs.size());
    for (const auto& [key, d] : edge_py_attrs) {
      if (!inner.has_edge(key.first, key.second)) continue;
      VKO_TRY(vko_runtime::AttrMap m, edge_dict_to_store_map(d.get()));
      edge_maps.emplace_back(key, std::move(m));
    }
  }
  for (auto& [key, m] : node_maps) inner.replace_node_attrs(key, std::move(m));
  for (auto& [key, m] : edge_maps) inner.replace_edge_attrs(key.first, key.second, std::move(m));
  if (!dirty) return py::success;
  // A dict that Python code still holds can be changed later without the graph being told, so
  // clearing edges_dirty depends on finding these. After a watch-only pass just the watched keys
  // need looking at, otherwise all of edge_py_attrs.
  auto held = still_held_edge_dicts(*this, edge_py_attrs, watch_only ? &watched_edges.keys : nullptr,
                                    inner.node_count() + inner.edge_count(),
                                    [&](const NamePair& k, PyObject* d) -> Py_ssize_t {
                                      // Gives the number of references the graph's own tables have
                                      // to the dict: 1 for edge_py_attrs, and 2 when the index
                                      // cache holds the same object. For a dict in both tables, a
                                      // third reference therefore comes from elsewhere. Without
                                      // both node indices there can be no index entry to look up,
                                      // hence 1.
                                      auto s = inner.node_index(k.first);
                                      auto t = inner.node_index(k.second);
                                      if (!s || !t) return 1;
                                      const TaggedDict* e = edge_attr_index_cache.find(arc_index_key(*s, *t));
                                      return e && e->dict.get() == d ? 2 : 1;
                                    },
                                    [&](visitproc close, void* census) {
                                      close(graph_dict.get(), census);
                                      if (instance_dict_gc) instance_dict_gc->traverse(close, census);
                                    });
  // The dirty flag falls only when settling reports that it may. Otherwise it stays set, and a
  // later sync looks at the edge dicts again.
  if (settle_watched_edges(watched_edges, std::move(held))) edges_dirty.store(false);
  return py::success;
}

// ---------------------------------------------------------------------------
// Row caches and the node-key mirror


RecordedRow* RecordedRows::put(std::size_t at, std::size_t node_count, RecordedRow row) {
  // Callers name a row by node index, while slots_ may still contain the slots of removed nodes
  // noted in gone_. Settling first makes slot and index the same number, so the code below can use
  // `at` directly. A null result means that memory ran out and the row was not recorded.
  settle();
  try {
    // Room for every node at once: a pass over many rows sizes the table once.
    if (slots_.size() <= at) slots_.resize(std::max(at + 1, node_count));
    gone_.reserve(kMaxGone);  // removals note their slots without allocating
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  RecordedRow& slot = slots_[at];
  // count_ is the number of slots that hold a dict, so replacing a recorded row must not raise it.
  if (!slot.dict) ++count_;
  RecordedRow old = std::exchange(slot, std::move(row));  // released after the slot holds the new row
  return &slot;
}

std::size_t RecordedRows::slot_of(std::size_t at) const noexcept {
  // The smallest slot with exactly `at` slots not noted below it: counting
  // the noted ones at or below a guess raises it until it holds.
  std::size_t slot = at;
  // With gone_ = {1, 3} and at = 2, the guess 2 has one noted slot at or below it, giving 3; that
  // has two, giving 4; 4 still has two, and 4 - 2 = 2 ends the loop. Slots 0, 2 and 4 are indeed
  // the rows of nodes 0, 1 and 2. The guess only rises and cannot pass at + gone_.size(), so the
  // loop ends.
  for (std::size_t below; (below = static_cast<std::size_t>(std::upper_bound(gone_.begin(), gone_.end(), slot) -
                                                           gone_.begin())) != slot - at;)
    slot = at + below;
  return slot;
}

// Removing a node moves every later node index down by one. Rather than shift the rows each time,
// the slot is emptied and noted in gone_, and slot_of accounts for it. Once kMaxGone notes have
// gathered, settle does all the shifts in one pass.
void RecordedRows::node_removed(std::size_t at) noexcept {
  if (gone_.size() >= kMaxGone) settle();
  const std::size_t slot = slot_of(at);
  RecordedRow dropped;  // released on return, with the table whole
  if (slot < slots_.size()) {
    if (slots_[slot].dict) --count_;
    dropped = std::move(slots_[slot]);
  }
  // Inserting only into spare capacity keeps this noexcept function from allocating. The insertion
  // point keeps gone_ sorted, which both slot_of's binary search and settle's single pass rely on.
  // A slot past the end of slots_ is noted as well.
  if (gone_.capacity() > gone_.size()) {
    gone_.insert(std::upper_bound(gone_.begin(), gone_.end(), slot), slot);
  } else if (slot < slots_.size()) {
    // No room was made for notes (no row was ever recorded): moved now.
    slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(slot));
  }
}

void RecordedRows::settle() noexcept {
  if (gone_.empty()) return;
  // The noted slots hold no row: the others move down over them.
  std::size_t w = 0, g = 0;
  // For rows a, -, c, -, e with gone_ = {1, 3}, c moves to slot 1 and e to slot 2, and the table
  // is cut to three. Each move lands on a slot that is already empty, so no row is released while
  // the table is half moved. Notes beyond the end of the table are never reached and are simply
  // dropped.
  for (std::size_t r = 0; r < slots_.size(); ++r) {
    if (g < gone_.size() && gone_[g] == r) {
      ++g;
      continue;
    }
    if (w != r) slots_[w] = std::move(slots_[r]);
    ++w;
  }
  slots_.resize(w);
  gone_.clear();
}

void RecordedRows::nodes_removed(const std::vector<char>& removed) noexcept {
  // The flags in `removed` go by node index, so outstanding notes have to be folded in before they
  // can be matched with slots. An index past the end of the flags counts as kept. For rows a, b, c
  // with only b flagged, c and b swap places and b is then popped from the end.
  settle();
  // The kept rows move forward by swaps, so the rows that go end up past
  // them; they are released one by one from the end, each out of the table
  // before its release runs. Nothing here allocates.
  std::size_t w = 0;
  for (std::size_t r = 0; r < slots_.size(); ++r) {
    if (r < removed.size() && removed[r]) {
      if (slots_[r].dict) --count_;
      continue;
    }
    if (w != r) std::swap(slots_[w], slots_[r]);
    ++w;
  }
  while (slots_.size() > w) {
    RecordedRow gone = std::move(slots_.back());
    slots_.pop_back();
  }
}

bool PyDiGraph::node_iter_mirror_active() const { return node_key_mirror_active(node_key_mirror); }

// The mirror follows the store's node order, with names read by position. unstored_display serves
// the keys for which node_key_map has no object.
py::PyResult PyDiGraph::node_iter_mirror_or_init() {
  const auto& nodes = inner.node_map().values_container();
  return node_key_mirror_in_order(
      node_key_mirror, node_key_map, nodes.size(), [&](std::size_t i) -> std::string_view { return nodes[i].first; },
      [&](std::string_view key) { return unstored_display(key); });
}

py::Status PyDiGraph::node_iter_mirror_insert(std::string_view key) {
  return node_key_mirror_insert(node_key_mirror, [&] { return py_node_key(key); });
}

void PyDiGraph::node_iter_mirror_remove_key(PyObject* obj) { node_key_mirror_remove(node_key_mirror, obj); }

// The tuple is kept under nodes_seq, so whatever changes the nodes or their order has to move that
// counter or the old tuple goes on being served. The cursor is asked for keys in store order, and
// a key it has no object for gets its display made on the spot.
py::PyResult PyDiGraph::cached_node_key_vec() {
  const auto& nodes = inner.node_map().values_container();
  DisplayCursor cursor(node_key_map);
  return cached_display_tuple(node_key_tuple_cache, nodes_seq, nodes.size(), [&](std::size_t i) -> py::PyResult {
    const std::string_view key = nodes[i].first;
    if (PyObject* stored = cursor.take(key)) return py::Owned::borrow(stored);
    return unstored_display(key);
  });
}

// ---------------------------------------------------------------------------
// Garbage collector

namespace {

int visit_list(const std::optional<TaggedList>& l, visitproc visit, void* arg) {
  // Py_VISIT returns from the enclosing function when the visitor gives a nonzero result, which is
  // why callers test what visit_list returns.
  if (l) Py_VISIT(l->list.get());
  return 0;
}

}  // namespace

// Reports the Python references held by the graph's tables and caches to the collector. A
// reference that goes unreported looks like one from outside and keeps a garbage cycle alive, so a
// new field holding Python objects needs a visit here and a release in clear. A nonzero result
// from the visitor ends the walk at once and is passed back.
int PyDiGraph::traverse(visitproc visit, void* arg) {
  if (instance_dict_gc) {
    if (int rc = instance_dict_gc->traverse(visit, arg)) return rc;
  }
  if (int rc = visit_values(node_key_map, visit, arg)) return rc;
  if (int rc = insert_displays.traverse(visit, arg)) return rc;
  if (int rc = visit_values(node_py_attrs, visit, arg)) return rc;
  if (int rc = visit_values(edge_py_attrs, visit, arg)) return rc;
  if (int rc = visit_tagged(edge_attr_index_cache, visit, arg)) return rc;
  if (int rc = node_index_cache.traverse(visit, arg)) return rc;
  if (int rc = visit_values(succ_py_keys, visit, arg)) return rc;
  if (int rc = visit_values(pred_py_keys, visit, arg)) return rc;
  for (const RecordedRows* rows : {&succ_row_cache, &pred_row_cache}) {
    // A return inside the lambda would leave only the lambda, so the first nonzero result is kept
    // in rc, the remaining dicts are passed over, and the test after the loop returns it.
    int rc = 0;
    rows->each_dict([&](PyObject* d) {
      if (!rc) rc = visit(d, arg);
    });
    if (rc) return rc;
  }
  Py_VISIT(graph_dict.get());
  {
    std::lock_guard lock(node_key_tuple_cache.mutex);
    if (node_key_tuple_cache.value) Py_VISIT(node_key_tuple_cache.value->dict.get());
  }
  {
    std::lock_guard lock(node_data_mirror.mutex);
    if (node_data_mirror.value) Py_VISIT(node_data_mirror.value->dict.get());
  }
  if (int rc = visit_list(out_edges_data_cache, visit, arg)) return rc;
  if (int rc = visit_list(out_edge_pairs_cache, visit, arg)) return rc;
  if (int rc = visit_list(in_edges_data_cache, visit, arg)) return rc;
  if (int rc = visit_list(ordered_edge_attr_dicts_cache, visit, arg)) return rc;
  for (const auto& pairs : degree_pairs_cache) {
    if (int rc = visit_list(pairs, visit, arg)) return rc;
  }
  {
    std::lock_guard lock(node_key_mirror.mutex);
    Py_VISIT(node_key_mirror.value.get());
  }
  if (dict_of_dicts_cache) {
    if (int rc = dict_of_dicts_cache->traverse(visit, arg)) return rc;
  }
  return 0;
}

void PyDiGraph::clear() {
  // Everything is moved out first and released afterwards, so that code run by
  // a release (a finaliser) never sees a half-cleared map.
  PyObject *et = nullptr, *ev = nullptr, *tb = nullptr;
  // Releasing objects can run finalisers, which may raise or disturb an exception already in
  // flight. The pending one is set aside here and put back once the inner block has ended.
  PyErr_Fetch(&et, &ev, &tb);
  {
    if (instance_dict_gc) instance_dict_gc->clear();
    auto keys = std::exchange(node_key_map, {});
    lazy_int_node_stop = 0;
    auto shown = std::exchange(insert_displays, {});
    auto node_attrs = std::exchange(node_py_attrs, new_mirror_map<std::string, py::Owned>());
    auto edge_attrs = std::exchange(edge_py_attrs, new_mirror_map<NamePair, py::Owned>());
    auto by_index = std::exchange(edge_attr_index_cache, {});
    // These containers are emptied in place and stay usable. Resetting the tag goes with that:
    // under its old tag an emptied table could pass for a current one and report existing nodes as
    // missing.
    if (node_index_cache.index_dict) PyDict_Clear(node_index_cache.index_dict.get());
    if (node_index_cache.present) PySet_Clear(node_index_cache.present.get());
    if (node_index_cache.absent_ints) PySet_Clear(node_index_cache.absent_ints.get());
    node_index_cache.tag = NodeIndexLookupCache::kNoTag;
    auto sk = std::exchange(succ_py_keys, new_mirror_map<NamePair, py::Owned>());
    auto pk = std::exchange(pred_py_keys, new_mirror_map<NamePair, py::Owned>());
    auto sr = std::exchange(succ_row_cache, {});
    auto pr = std::exchange(pred_row_cache, {});
    if (graph_dict) {
      // The extra reference keeps the dict alive while its values are released, even if a
      // finaliser replaces graph_dict. The graph keeps an empty dict rather than none.
      py::Owned attrs = graph_dict;
      PyDict_Clear(attrs.get());
    }
    auto vec = node_key_tuple_cache.take();
    auto data = node_data_mirror.take();
    auto out_l = std::exchange(out_edges_data_cache, std::nullopt);
    auto pairs = std::exchange(out_edge_pairs_cache, std::nullopt);
    auto in_l = std::exchange(in_edges_data_cache, std::nullopt);
    auto ordered = std::exchange(ordered_edge_attr_dicts_cache, std::nullopt);
    auto degree_pairs = std::exchange(degree_pairs_cache, {});
    auto mirror = node_key_mirror.take();
    auto dod = std::move(dict_of_dicts_cache);
  }
  // By now the block's locals have gone, and with them the old contents. An error left over from
  // those releases is dropped so that the exception set aside at the start is the one restored.
  if (PyErr_Occurred()) PyErr_Clear();
  PyErr_Restore(et, ev, tb);
}

// ---------------------------------------------------------------------------
// Python methods of this file

namespace {

py::PyResult set_private_dir_override(py::Self<PyDiGraph> self, py::Args&) {
  self->instance_dict_gc->private_direction = true;
  return py::none();
}

// The live dict of u->v, or None for an absent edge.
py::PyResult edge_attr_dict_fast_method(py::Self<PyDiGraph> self, py::Args& a) {
  VKO_TRY(std::string u, PyDiGraph::node_key(a[0].get()));
  VKO_TRY(std::string v, PyDiGraph::node_key(a[1].get()));
  if (!self->inner.has_edge(u, v)) return py::none();
  VKO_TRY(py::Owned d, self->materialize_edge_py_attrs(u, v));
  // The caller can write to the dict without the graph hearing of it, so the edges count as dirty
  // from the moment it is handed out.
  self->mark_edges_dirty();
  return d;
}

// Returns a fresh list on each call, whose dicts are the live ones: reordering or shortening the
// list leaves the cached one intact, while writing to a dict changes the edge. The cached list
// serves only while both counters match its tags, since a change of nodes or of edges can alter
// the order or the dicts.
py::PyResult ordered_edge_attr_dicts_method(py::Self<PyDiGraph> self, py::Args&) {
  PyDiGraph& g = *self;
  auto& cache = g.ordered_edge_attr_dicts_cache;
  if (cache && cache->nodes_tag == g.nodes_seq && cache->edges_tag == g.edges_seq) {
    return py::take(PyList_GetSlice(cache->list.get(), 0, PyList_Size(cache->list.get())));
  }
  const auto edges = g.inner.edges_ordered_borrowed();
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(edges.size()))));
  for (std::size_t i = 0; i < edges.size(); ++i) {
    VKO_TRY(py::Owned d, g.materialize_edge_py_attrs(edges[i].left, edges[i].right));
    // PyList_SetItem takes over the reference, hence release; a plain get would leave two owners
    // for one count.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), d.release());
  }
  // The dicts are handed out for change.
  g.mark_edges_dirty();
  cache = TaggedList{g.nodes_seq, g.edges_seq, list};
  return py::take(PyList_GetSlice(list.get(), 0, PyList_Size(list.get())));
}

void describe_object_methods(py::ClassBuilder<PyDiGraph>& c) {
  using py::Borrow;
  object_methods::describe(c);
  c.method<&set_private_dir_override, Borrow::Exclusive>("_vko_set_private_dir_override($self)")
      .method<&live_sync::sync_attrs_method<PyDiGraph>>("_vko_sync_attrs_to_inner($self)",
                                                     "Push the live attribute dicts into the store.")
      .method<&live_sync::sync_edge_attrs_method<PyDiGraph>>("_vko_sync_edge_attrs_to_inner($self)",
                                                          "Push the live edge dicts into the store.")
      .method<&edge_attr_dict_fast_method, Borrow::Exclusive>("_vko_edge_attr_dict_fast($self, u, v)")
      .method<&ordered_edge_attr_dicts_method, Borrow::Exclusive>("ordered_edge_attr_dicts($self)",
                                                                  "The live edge dicts in edge order.");
}

// The initialiser runs when the module's statics are set up, which puts this table's describer on
// the list. The bool exists only to give that call a place to run.
const bool registered_digraph_object = add_digraph_methods(&describe_object_methods);

}  // namespace

bool add_digraph_methods(DiGraphMethodsFn fn) noexcept { return MethodDescribers<PyDiGraph>::add(fn); }

}  // namespace _vko::digraph

namespace _vko {

// False means that the store is known to match the live edge dicts; true means only that it may
// not. A precise answer is worked out just when the watched dicts are the only candidates and
// number at most kWatchedCompared, which bounds the cost of asking. Nothing is converted into the
// store here.
bool edges_may_differ(const digraph::PyDiGraph& g) {
  if (!g.edges_dirty.load()) return false;
  const auto& w = g.watched_edges;
  if (!w.only.load() || w.keys.size() > kWatchedCompared) return true;
  return some_watched_dict_differs(w.keys, g.edge_py_attrs, [&](const NamePair& k, PyObject* d) {
    return digraph::watched_arc_unchanged(g, k, d);
  });
}

}  // namespace _vko
