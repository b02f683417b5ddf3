// Graph: node and edge removal, clear and clear_edges.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "python/bridge/errors.hpp"
#include "python/binding/log.hpp"
#include "python/lib/node_key.hpp"
#include "python/lib/conversions.hpp"
#include "python/graph/graph_batch.hpp"
#include "python/graph/graph_query_common.hpp"
#include "python/graph/py_graph.hpp"
#include "python/classes/adj_key_drop.hpp"
#include "python/classes/let_go.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/store_swap.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/lib/py_text.hpp"

namespace _vko {

namespace {

constexpr const char* kLogTarget = "quorbel_plexanth";

py::Result<std::string> repr_of(PyObject* obj) {
  std::optional<std::string> r = repr_text(obj);
  if (!r) return py::Error::raised();
  return std::move(*r);
}

using KeySet = vko_classes::OrderedSet<std::string, SeededHash, MirrorEqual>;

// Removes the entries of `keys` from a map whose order no reader relies on
// (remove_node swaps entries out of these maps too), their values going to
// `released` (the caller made room for one value per key) to be let go once
// the counters have moved: many at once in one pass that keeps the rest in
// order; a few, or many when that pass cannot have its memory (the map is
// left whole then), one by one, which allocates nothing.
template <class Map, class Keys>
void erase_listed_keys(Map& m, const Keys& keys, LetGo& released) noexcept {
  if (m.empty() || keys.empty()) return;
  if (keys.size() * 4 >= m.size()) {
    try {
      std::vector<py::Owned> dropped;
      erase_keys(m, [&](std::string_view key) { return keys.find(key) != keys.end(); }, dropped);
      for (py::Owned& obj : dropped) released.take(std::move(obj));
      return;
    } catch (const std::bad_alloc&) {
    }
  }
  for (const std::string& key : keys) {
    auto it = m.find(key);
    if (it == m.end()) continue;
    released.take(take_entry(m, it));
  }
}

// The adjacency overrides of node `k`'s edges (to `neighbours`, which
// include k for a self-loop): every override names an edge. A few are found
// by lookups; many are taken in one walk of the map.
AdjKeyDrop node_adj_key_drop(const PyGraph& g, const std::string& k, const std::vector<std::string>& neighbours) {
  if (g.adj_py_keys.empty()) return AdjKeyDrop();
  std::vector<NamePair> found;
  for (const std::string& m : neighbours) {
    if (g.adj_py_keys.find(NamePairView(k, m)) != g.adj_py_keys.end()) found.emplace_back(k, m);
    if (m != k && g.adj_py_keys.find(NamePairView(m, k)) != g.adj_py_keys.end()) found.emplace_back(m, k);
  }
  if (found.size() <= 2) return AdjKeyDrop::few(std::move(found));
  return AdjKeyDrop::touching(g.adj_py_keys, [&](const NamePair& p) { return p.first == k || p.second == k; });
}

// What the mirrors of a removed edge let go of, released by the caller once
// the counters have moved: a finaliser may run Python code that reads the
// graph.
struct EdgeLetGo {
  py::Owned weight;
  py::Owned dict;
  py::Owned adj_keys[2];
};

// Removes the edge u-v from the store and its mirrors; false when the store
// has no such edge (nothing changes then).
bool remove_edge_entries(PyGraph& g, const std::string& ku, const std::string& kv, PyObject* u_in_v,
                         PyObject* v_in_u, EdgeLetGo& let_go) {
  // The store moves its last edge into the removed one's place; the weight
  // column follows it.
  std::optional<std::size_t> position;
  if (!g.weight_column.empty()) {
    const auto iu = g.inner.node_index(ku);
    const auto iv = g.inner.node_index(kv);
    if (iu && iv) {
      const std::size_t at = g.edge_position_between(*iu, *iv);
      if (at != kNoEdge) position = at;
    }
  }
  const std::size_t last = g.inner.edge_count() - 1;
  if (!g.inner.remove_edge(ku, kv)) return false;
  if (position) let_go.weight = g.weight_column.remove_swap(*position, last);
  let_go.dict = take_if_held(g.edge_py_attrs, PyGraph::edge_key_view(ku, kv));
  // The held rows (full and keys-only) lose the keys read before the store
  // changed; nothing here allocates.
  for (auto* held : {&g.adj_row_py, &g.neighbor_key_rows}) {
    if (held->empty()) continue;
    if (auto it = held->find(ku); it != held->end()) {
      py::Owned row = it->second;
      discard_dict_key(row.get(), v_in_u);
    }
    if (ku != kv) {
      if (auto it = held->find(kv); it != held->end()) {
        py::Owned row = it->second;
        discard_dict_key(row.get(), u_in_v);
      }
    }
  }
  let_go.adj_keys[0] = take_if_held(g.adj_py_keys, NamePairView(ku, kv));
  let_go.adj_keys[1] = take_if_held(g.adj_py_keys, NamePairView(kv, ku));
  return true;
}

// What the mirrors of a removed node let go of (its live dicts, display
// object and held rows, its edges' live dicts), held until the counters have
// moved: letting an object go can run a finaliser that reads the graph.
struct NodeLetGo {
  py::Owned display, dict, row, neighbour_keys;
  LetGo objects;  // the edges' live dicts, what held rows show for them, held rows let go whole
  AdjKeyDrop adj_keys;
};

// Holds the values the row deletes will drop (the edges' live dicts), read
// while the store is whole, with room for one object per delete. The rows
// whose key lookup fails (its __hash__ or __eq__ raises) are returned: the
// delete cannot take the key out of them, so the caller lets those rows go
// whole (in that room) and the next read builds them anew.
std::vector<PyObject*> hold_row_values(const std::vector<RowDelete>& deletes, NodeLetGo& let_go) {
  std::vector<PyObject*> unreadable;
  if (deletes.empty()) return unreadable;
  let_go.objects.make_room(deletes.size());
  for (const auto& [row, key] : deletes) {
    PyObject* value = PyDict_GetItemWithError(row.get(), key.get());
    if (!value) {
      if (PyErr_Occurred()) {
        PyErr_Clear();
        unreadable.push_back(row.get());
      }
      continue;
    }
    let_go.objects.take(py::Owned::borrow(value));
  }
  return unreadable;
}

// Takes the held rows listed in `unreadable` (those whose key for a removed
// node could not be looked up) out of the graph into `let_go`, within the
// room hold_row_values made: the next read builds them anew.
void let_go_unreadable_rows(PyGraph& g, const std::vector<PyObject*>& unreadable, NodeLetGo& let_go) noexcept {
  if (unreadable.empty()) return;
  for (auto* rows : {&g.adj_row_py, &g.neighbor_key_rows}) {
    for (auto it = rows->begin(); it != rows->end();) {
      if (std::find(unreadable.begin(), unreadable.end(), it->second.get()) == unreadable.end()) {
        ++it;
        continue;
      }
      let_go.objects.take(std::move(it.value()));
      it = rows->unordered_erase(it);  // the last entry moved here: test it next
    }
  }
}

// Notes the delete of v's key from u's held rows (adjacency and neighbour
// keys), read while the mirrors still show the edge.
py::Status note_adj_row_deletes(const PyGraph& g, std::vector<RowDelete>& out, std::string_view u, std::string_view v) {
  auto row = g.adj_row_py.find(u);
  auto nb = g.neighbor_key_rows.find(u);
  const bool row_held = row != g.adj_row_py.end();
  const bool nb_held = nb != g.neighbor_key_rows.end();
  if (!row_held && !nb_held) return py::success;
  VKO_TRY(py::Owned key, g.py_adj_key(u, v));
  if (row_held) out.emplace_back(row->second, key);
  if (nb_held) out.emplace_back(nb->second, std::move(key));
  return py::success;
}

// The weight column's part in a removal of nodes. The store drops their
// edges and moves the others down in order, so the column does the same with
// the positions of those edges (`gone`, read before the store changes); when
// it cannot afford that pass its entries become live dicts first, and a
// removal that takes no edge keeps every position.
struct ColumnRemoval {
  std::vector<std::size_t> gone;
  std::vector<py::Owned> released;  // the dropped weights, let go after the counters
  std::size_t cost = 0;             // the store positions passed over, 0 when none were looked up

  // Once the store has let the nodes go.
  void apply(WeightColumn& column) noexcept {
    if (cost != 0) column.remove_stable(gone, released, cost);
  }
};

// Whether the column's part needs the removed nodes' neighbours.
bool column_needs_neighbours(const PyGraph& g) { return !g.weight_column.empty(); }

// `neighbours_of(i)`: the neighbours of names[i] (read while the store holds
// the nodes).
template <class NeighboursOf>
py::Result<ColumnRemoval> column_removal(PyGraph& g, std::span<const std::string> names, NeighboursOf&& neighbours_of) {
  ColumnRemoval out;
  if (g.weight_column.empty()) return out;
  bool takes_edges = false;
  for (std::size_t n = 0; n < names.size() && !takes_edges; ++n) takes_edges = !neighbours_of(n).empty();
  if (!takes_edges) return out;
  // Finding the positions renumbers the whole store once: that is what a
  // pass costs.
  const std::size_t cost = g.inner.node_count() + g.inner.edge_count();
  if (!g.weight_column.affords_remove_stable(cost)) {
    VKO_CHECK(g.settle_weight_column());
    return out;
  }
  try {
    // Indices first (looked up without renumbering the store), then the
    // positions (which renumber it once).
    std::vector<std::pair<std::size_t, std::size_t>> ends;
    for (std::size_t n = 0; n < names.size(); ++n) {
      const auto ik = g.inner.node_index(names[n]);
      if (!ik) continue;
      for (const std::string& m : neighbours_of(n))
        if (const auto im = g.inner.node_index(m)) ends.emplace_back(*ik, *im);
    }
    for (const auto& [i, j] : ends)
      if (const std::size_t at = g.edge_position_between(i, j); at != kNoEdge) out.gone.push_back(at);
    std::sort(out.gone.begin(), out.gone.end());
    out.gone.erase(std::unique(out.gone.begin(), out.gone.end()), out.gone.end());
    // A weight at most for each position that goes.
    out.released.reserve(std::min(out.gone.size(), g.weight_column.count()));
  } catch (const std::bad_alloc&) {
    return py::Error::no_memory();
  }
  out.cost = cost;
  return out;
}

py::PyResult remove_node_method(py::Self<PyGraph> self, py::Args& a) {
  PyGraph& g = *self;
  PyObject* n = a[0].get();
  VKO_TRY(std::string k, canonical_key(n));
  if (!g.inner.has_node(k)) {
    VKO_TRY(std::string r, repr_of(n));
    return bridge::node_not_in_graph(ErrorKind::general, r);
  }
  VKO_LOG(py::log::Level::Debug, kLogTarget, "remove_node: " + k);
  // The display object is needed only to take the node out of a held node-key mirror.
  py::Owned display;
  if (node_key_mirror_active(g.node_iter_mirror)) {
    VKO_TRY(py::Owned shown, g.py_node_key(k));
    display = std::move(shown);
  }
  // The node's edges are looked at one by one only when a mirror holds
  // entries of edges: edge dicts, held rows, adjacency overrides, weights.
  const bool rows_held = !g.adj_row_py.empty() || !g.neighbor_key_rows.empty();
  std::vector<std::string> neighbours;
  if (rows_held || !g.edge_py_attrs.empty() || !g.adj_py_keys.empty() || column_needs_neighbours(g)) {
    if (auto nb = g.inner.neighbors(k))
      for (std::string_view m : *nb) neighbours.emplace_back(m);
  }
  VKO_TRY(ColumnRemoval column, column_removal(g, std::span(&k, 1), [&](std::size_t) -> const auto& { return neighbours; }));
  std::vector<RowDelete> row_deletes;
  if (rows_held)
    for (const std::string& m : neighbours) VKO_CHECK(note_adj_row_deletes(g, row_deletes, m, k));
  // Released after the counters: everything the mirrors let go of, with room
  // made now.
  NodeLetGo let_go;
  std::vector<PyObject*> unreadable_rows;
  try {
    unreadable_rows = hold_row_values(row_deletes, let_go);
    let_go.adj_keys = node_adj_key_drop(g, k, neighbours);
    if (!g.edge_py_attrs.empty()) let_go.objects.make_room(neighbours.size());
  } catch (const std::bad_alloc&) {
    return py::Error::no_memory();
  }
  // The mirrors change once the store has let the node go: a removal that
  // fails (MemoryError) leaves live dicts and held rows as they were.
  const std::optional<std::size_t> edges_gone = g.inner.remove_node_with_edges(k);
  then_step_counters(
      [&] {
        column.apply(g.weight_column);
        for (const std::string& m : neighbours)
          let_go.objects.take(take_if_held(g.edge_py_attrs, PyGraph::edge_key_view(k, m)));
        apply_row_deletes(row_deletes);
        let_go_unreadable_rows(g, unreadable_rows, let_go);
        if (display) g.node_iter_mirror_remove_key(display.get());
        let_go.display = take_if_held(g.node_key_map, k);
        let_go.dict = take_if_held(g.node_py_attrs, k);
        let_go.adj_keys.apply(g.adj_py_keys);
        let_go.row = take_if_held(g.adj_row_py, k);
        let_go.neighbour_keys = take_if_held(g.neighbor_key_rows, k);
      },
      [&] {
        g.bump_nodes_seq();
        if (edges_gone.value_or(0) > 0) g.bump_edges_seq();
      });
  return py::none();
}

py::PyResult remove_nodes_from_method(py::Self<PyGraph> self, py::Args& a) {
  PyGraph& g = *self;
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(a[0].get())));
  KeySet keys(0, SeededHash{draw_map_seed()});
  while (true) {
    py::Owned item = py::Owned::steal(PyIter_Next(it.get()));
    if (!item) {
      if (PyErr_Occurred()) return py::Error::raised();
      break;
    }
    VKO_TRY(std::string k, canonical_key(item.get()));
    if (g.inner.has_node(k)) keys.insert(std::move(k));
  }
  // Held rows lose the removed nodes' keys, and the weight column the
  // positions of their edges; without either there is nothing to patch. The
  // neighbours are read once, while the store holds the nodes, the rows
  // patched once it has let them go.
  std::vector<std::vector<std::string>> neighbours;
  const bool rows_held = !g.adj_row_py.empty() || !g.neighbor_key_rows.empty();
  if (rows_held || column_needs_neighbours(g)) {
    neighbours.reserve(keys.size());
    for (const std::string& k : keys) {
      std::vector<std::string>& row = neighbours.emplace_back();
      if (auto nb = g.inner.neighbors(k))
        for (std::string_view m : *nb) row.emplace_back(m);
    }
  }
  auto in_set = [&](const std::string& key) { return keys.find(key) != keys.end(); };
  // The edge dicts that go with the nodes, listed before anything changes
  // (with room to release them), dropped once the store let the nodes go.
  std::vector<NamePair> doomed;
  VKO_TRY(ColumnRemoval column,
          column_removal(g, keys.values_container(), [&](std::size_t i) -> const auto& { return neighbours[i]; }));
  if (!g.edge_py_attrs.empty()) {
    for (const auto& [key, d] : g.edge_py_attrs)
      if (in_set(key.first) || in_set(key.second)) doomed.push_back(key);
  }
  const std::vector<std::string>& names = keys.values_container();
  // The display objects the node-key mirror, when one is held, loses.
  VKO_TRY(std::vector<py::Owned> displays, mirror_displays(node_key_mirror_active(g.node_iter_mirror), names.size(),
                                                           [&](std::size_t i) { return g.py_node_key(names[i]); }));
  std::vector<RowDelete> row_deletes;
  if (rows_held)
    for (std::size_t i = 0; i < neighbours.size(); ++i)
      for (const std::string& m : neighbours[i]) VKO_CHECK(note_adj_row_deletes(g, row_deletes, m, names[i]));
  // Released after the counters, with room made now: the edge dicts, a value
  // per node from each of four maps, and what the held rows drop.
  NodeLetGo let_go;
  std::vector<PyObject*> unreadable_rows;
  try {
    unreadable_rows = hold_row_values(row_deletes, let_go);
    let_go.objects.make_room(doomed.size() + 4 * keys.size());
    let_go.adj_keys = AdjKeyDrop::touching(g.adj_py_keys, [&](const NamePair& p) { return in_set(p.first) || in_set(p.second); });
  } catch (const std::bad_alloc&) {
    return py::Error::no_memory();
  }
  const std::size_t removed_edges = names.empty() ? 0 : g.inner.remove_nodes_from(names);
  then_step_counters(
      [&] {
        column.apply(g.weight_column);
        apply_row_deletes(row_deletes);
        let_go_unreadable_rows(g, unreadable_rows, let_go);
        for (const NamePair& k : doomed) {
          if (auto at = g.edge_py_attrs.find(k); at != g.edge_py_attrs.end()) let_go.objects.take(take_entry(g.edge_py_attrs, at));
        }
        for (const py::Owned& obj : displays) g.node_iter_mirror_remove_key(obj.get());
        erase_listed_keys(g.node_key_map, keys, let_go.objects);
        erase_listed_keys(g.node_py_attrs, keys, let_go.objects);
        erase_listed_keys(g.adj_row_py, keys, let_go.objects);
        erase_listed_keys(g.neighbor_key_rows, keys, let_go.objects);
        let_go.adj_keys.apply(g.adj_py_keys);
      },
      [&] {
        g.bump_nodes_seq();
        if (removed_edges > 0 || !doomed.empty()) g.bump_edges_seq();
      });
  return py::none();
}

py::PyResult remove_edge_method(py::Self<PyGraph> self, py::Args& a) {
  PyGraph& g = *self;
  PyObject* u = a[0].get();
  PyObject* v = a[1].get();
  VKO_TRY(std::string ku, canonical_key(u));
  VKO_TRY(std::string kv, canonical_key(v));
  VKO_TRY(py::Owned u_in_v, g.py_adj_key(kv, ku));
  VKO_TRY(py::Owned v_in_u, g.py_adj_key(ku, kv));
  VKO_LOG(py::log::Level::Debug, kLogTarget, "remove_edge: " + ku + " -- " + kv);
  EdgeLetGo let_go;  // released after the counters
  if (!remove_edge_entries(g, ku, kv, u_in_v.get(), v_in_u.get(), let_go)) {
    VKO_TRY(std::string ru, repr_of(u));
    VKO_TRY(std::string rv, repr_of(v));
    return bridge::edge_not_in_graph(ru, rv);
  }
  g.bump_edges_seq();
  return py::none();
}

// Removes the listed edges one by one. What their mirrors let go of is
// gathered in `let_go`, for the caller to release once it has moved the edge
// counter (once per call, however many edges went).
py::Status remove_edges_loop(PyGraph& g, PyObject* it, std::vector<EdgeLetGo>& let_go) {
  while (true) {
    py::Owned item = py::Owned::steal(PyIter_Next(it));
    if (!item) {
      if (PyErr_Occurred()) return py::Error::raised();
      return py::success;
    }
    if (!PyTuple_Check(item.get())) return error_to_py(ErrorKind::type, "each element must be a (u, v) tuple");
    if (PyTuple_Size(item.get()) < 2) continue;
    py::Owned u = py::Owned::borrow(PyTuple_GetItem(item.get(), 0));
    py::Owned v = py::Owned::borrow(PyTuple_GetItem(item.get(), 1));
    VKO_TRY(std::string ku, canonical_key(u.get()));
    VKO_TRY(std::string kv, canonical_key(v.get()));
    VKO_TRY(py::Owned u_in_v, g.py_adj_key(kv, ku));
    VKO_TRY(py::Owned v_in_u, g.py_adj_key(ku, kv));
    try {
      let_go.emplace_back();  // room first: the removal itself allocates nothing
    } catch (const std::bad_alloc&) {
      return py::Error::no_memory();
    }
    EdgeLetGo& slot = let_go.back();
    remove_edge_entries(g, ku, kv, u_in_v.get(), v_in_u.get(), slot);
    if (!slot.weight && !slot.dict && !slot.adj_keys[0] && !slot.adj_keys[1]) let_go.pop_back();
  }
}

py::PyResult remove_edges_from_method(py::Self<PyGraph> self, py::Args& a) {
  PyGraph& g = *self;
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(a[0].get())));
  std::vector<EdgeLetGo> let_go;  // released after the counter
  py::Status done = remove_edges_loop(g, it.get(), let_go);
  g.bump_edges_seq();
  VKO_CHECK(std::move(done));
  return py::none();
}

// ---------------------------------------------------------------------------
// Clearing

py::PyResult clear_method(py::Self<PyGraph> self, py::Args&) {
  PyGraph& g = *self;
  // The new graph dict is made first: failing, it leaves the graph whole.
  VKO_TRY(py::Owned fresh, py::take(PyDict_New()));
  drop_nodes_and_edges(g);
  py::Owned old_attrs = std::exchange(g.graph_attrs, std::move(fresh));
  return py::none();
}

py::PyResult clear_edges_method(py::Self<PyGraph> self, py::Args&) {
  PyGraph& g = *self;
  // The held rows to empty are listed before the store changes (the list is
  // all that allocates), then emptied after it.
  std::vector<py::Owned> rows;
  rows.reserve(g.adj_row_py.size() + g.neighbor_key_rows.size());
  for (const auto* held : {&g.adj_row_py, &g.neighbor_key_rows})
    for (const auto& entry : *held) rows.push_back(entry.second);
  g.inner.clear_edges();
  then_step_counters(
      [&] {
        {
          auto edge_attrs = std::exchange(g.edge_py_attrs, new_mirror_map<NamePair, py::Owned>());
          WeightColumn weights = std::move(g.weight_column);
          auto adj_keys = std::exchange(g.adj_py_keys, new_mirror_map<NamePair, py::Owned>());
        }
        // The rows are our own dicts: emptying them allocates nothing.
        for (const py::Owned& row : rows) PyDict_Clear(row.get());
      },
      [&] { g.bump_edges_seq(); });
  return py::none();
}

void describe_remove_methods(py::ClassBuilder<PyGraph>& c) {
  c.method<&remove_node_method, py::Borrow::Exclusive>("remove_node($self, n)", "Remove a node and its edges.")
      .method<&remove_nodes_from_method, py::Borrow::Exclusive>("remove_nodes_from($self, nodes)",
                                                                "Remove the nodes that are present.")
      .method<&remove_edge_method, py::Borrow::Exclusive>("remove_edge($self, u, v)", "Remove an edge.")
      .method<&remove_edges_from_method, py::Borrow::Exclusive>("remove_edges_from($self, ebunch)",
                                                                "Remove the edges that are present.")
      .method<&clear_method, py::Borrow::Exclusive>("clear($self)", "Remove all nodes, edges and graph attributes.")
      .method<&clear_edges_method, py::Borrow::Exclusive>("clear_edges($self)", "Remove all edges.");
}

const bool registered_graph_remove = add_graph_methods(&describe_remove_methods);

}  // namespace

void drop_nodes_and_edges(PyGraph& g) {
  {
    // Old contents are released after the graph holds its new state.
    vko_classes::Graph old_store = replace_store(
        g.inner, vko_classes::Graph::with_runtime_policy(vko_runtime::RuntimePolicy(g.inner.runtime_policy())));
    auto keys = std::exchange(g.node_key_map, {});
    g.lazy_int_node_stop = 0;
    auto node_attrs = std::exchange(g.node_py_attrs, new_mirror_map<std::string, py::Owned>());
    auto edge_attrs = std::exchange(g.edge_py_attrs, new_mirror_map<NamePair, py::Owned>());
    WeightColumn weights = std::move(g.weight_column);
    auto adj_keys = std::exchange(g.adj_py_keys, new_mirror_map<NamePair, py::Owned>());
    auto rows = std::exchange(g.adj_row_py, new_mirror_map<std::string, py::Owned>());
    auto rows_i = std::exchange(g.adj_row_by_index, new_mirror_map<std::uint64_t, TaggedDict>());
    auto nb = std::exchange(g.neighbor_key_rows, new_mirror_map<std::string, py::Owned>());
    auto nb_i = std::exchange(g.neighbor_key_rows_by_index, new_mirror_map<std::uint64_t, TaggedDict>());
  }
  node_key_mirror_clear(g.node_iter_mirror);
  g.bump_nodes_seq();
  g.bump_edges_seq();
}

}  // namespace _vko
