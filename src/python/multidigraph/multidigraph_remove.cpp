// MultiDiGraph: removing arcs and nodes, clear and clear_edges. What the
// mirrors need of the store is read before it changes; held rows, key dicts
// and the node-key mirror are patched after it changed, while the display
// keys they need still exist, and the mirrors are dropped last.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "python/classes/iterate.hpp"
#include "python/classes/let_go.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/multi_keys.hpp"
#include "python/classes/row_key_drop.hpp"
#include "python/classes/store_swap.hpp"
#include "python/multidigraph/multidigraph_sections.hpp"
#include "python/multidigraph/py_multidigraph.hpp"

namespace _vko::digraph {

namespace {

// Notes the delete of v's key from u's held row of one direction, when held.
py::Status note_direction_row_delete(const PyMultiDiGraph& g, std::vector<RowDelete>& out, std::string_view u,
                                     std::string_view v, bool pred) {
  const std::optional<DirectionRowCache>& cache = pred ? g.pred_row_cache : g.succ_row_cache;
  if (!cache || cache->by_key.empty()) return py::success;
  auto it = cache->by_key.find(u);
  if (it == cache->by_key.end()) return py::success;
  return note_row_delete(out, it->second, pred ? g.py_pred_key(u, v) : g.py_succ_key(u, v));
}

// Notes the deletes that take node n out of the held rows of its successors
// and predecessors.
py::Status note_node_row_deletes(const PyMultiDiGraph& g, std::vector<RowDelete>& out, std::string_view n,
                                 const std::vector<std::string>& succs, const std::vector<std::string>& preds) {
  if (!g.succ_row_cache && !g.pred_row_cache) return py::success;
  for (const std::string& s : succs) VKO_CHECK(note_direction_row_delete(g, out, s, n, true));
  for (const std::string& p : preds) VKO_CHECK(note_direction_row_delete(g, out, p, n, false));
  return py::success;
}

// Takes the mirror entries of arc `t` (its key texts made beforehand: they
// may allocate) out of the mirrors: its live dict and key object, for the
// caller to release once its counters have moved.
std::pair<py::Owned, py::Owned> drop_arc_mirrors(PyMultiDiGraph& g, const EdgeTriple& t) noexcept {
  return {take_if_held(g.edge_py_attrs, t), take_if_held(g.edge_py_keys, t)};
}

// What node n's mirrors need of the store, read while the store holds n: the
// removal may fail (MemoryError on a store that shares its maps), and the
// mirrors change only after it. Its successors and predecessors in row order
// when `names` (held rows, arc mirrors), each arc's triple when `keys`.
struct NodeArcs {
  std::string node;
  std::vector<std::string> succs, preds;
  std::vector<EdgeTriple> arcs;  // out-arcs in successor-row order, then in-arcs
  bool had = false;              // whether n has any arc
};

NodeArcs read_node_arcs(const PyMultiDiGraph& g, std::string_view n, bool names, bool keys) {
  NodeArcs a{std::string(n), {}, {}, {}, false};
  for (bool pred : {false, true}) {
    // Read as the store lies: the removals before may have left entries
    // marked (the callers hold the graph exclusively).
    const PyMultiDiGraph::Store::NeighbourRow* row = g.inner.row_now(n, !pred);
    if (!row || row->empty()) continue;
    a.had = true;
    if (!names) continue;
    auto& out = pred ? a.preds : a.succs;
    out.reserve(row->size());
    for (const auto& entry : *row) out.push_back(entry.first);
    if (!keys) continue;
    // Each arc's keys as the successor row of its source holds them.
    for (const std::string& w : out) {
      const std::string_view source = pred ? std::string_view(w) : n;
      const std::string_view target = pred ? n : std::string_view(w);
      const PyMultiDiGraph::Store::NeighbourRow* source_row = g.inner.row_now(source, true);
      // Rows that disagree give the arc no keys rather than a read past them.
      if (source_row == nullptr) continue;
      const auto entry = source_row->find(target);
      if (entry == source_row->end()) continue;
      for (std::uint64_t k : entry->second.keys())
        a.arcs.push_back(pred ? PyMultiDiGraph::edge_key(w, n, k) : PyMultiDiGraph::edge_key(n, w, k));
    }
  }
  return a;
}

// Notes the key-dict records of the pairs of the node `a` was read for (its
// neighbours named), for a removal: a record exists only for a pair with an
// arc, so the node's rows name them all. An in-arc from a `listed` node is
// noted from that node's out-arcs.
py::Status note_keydict_removal(const PyMultiDiGraph& g, const NodeArcs& a,
                                live_keydict::LiveKeydictRows::RemovalRoom& room,
                                FunctionRef<bool(std::string_view)> listed) {
  for (const std::string& w : a.succs) VKO_CHECK(g.live_keydict_rows.note_removal(a.node, w, room));
  for (const std::string& w : a.preds) {
    if (!listed(w)) VKO_CHECK(g.live_keydict_rows.note_removal(w, a.node, room));
  }
  return py::success;
}

// The arc mirrors of the node `a` was read for, with room for two objects
// per arc.
void drop_node_arc_mirrors(PyMultiDiGraph& g, const NodeArcs& a, LetGo& let_go) noexcept {
  for (const EdgeTriple& t : a.arcs) {
    auto [attrs, key] = drop_arc_mirrors(g, t);
    let_go.take(std::move(attrs));
    let_go.take(std::move(key));
  }
}

// Drops the node-key mirror entry of node k and hands over its display
// object and live dict; `shown` is its display object, read before the store
// let it go while the mirror is held (else null).
std::pair<py::Owned, py::Owned> drop_node_mirrors(PyMultiDiGraph& g, const std::string& k, PyObject* shown) noexcept {
  if (shown) g.node_iter_mirror_remove_key(shown);
  return {take_if_held(g.node_key_map, k), take_if_held(g.node_py_attrs, k)};
}

// What a removal of nodes lets go of, held until the counters have moved: the
// objects its mirrors drop (a single node's display object and dict apart),
// the held rows (dropped whole), the key dicts of the nodes' pairs (emptied,
// their entries held) and the row display keys.
struct NodesLetGo {
  std::pair<py::Owned, py::Owned> node;
  LetGo objects;
  std::optional<DirectionRowCache> rows[2];
  live_keydict::LiveKeydictRows::RemovalRoom keydicts;
  RowKeyDrop row_keys;

  // Drops the held rows of both directions (built anew on the next read).
  void take_rows(PyMultiDiGraph& g) noexcept {
    rows[0] = std::exchange(g.succ_row_cache, std::nullopt);
    rows[1] = std::exchange(g.pred_row_cache, std::nullopt);
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// remove_edge

py::Result<bool> PyMultiDiGraph::remove_edge(PyObject* u, PyObject* v, PyObject* key) {
  if (key == Py_None) key = nullptr;
  VKO_TRY(std::string ku, node_key(u));
  VKO_TRY(std::string kv, node_key(v));
  std::optional<std::uint64_t> k;
  if (!key) {
    auto keys = inner.edge_keys_iter(ku, kv);
    if (keys && !keys->empty()) k = keys->back();
  } else {
    VKO_TRY(k, resolve_internal_edge_key(ku, kv, key));
  }
  if (!k) return false;
  VKO_TRY(py::Owned shown, py_edge_key(ku, kv, *k));
  const bool warm = direction_rows_warm();
  const bool succ_current = row_cache_current(succ_row_cache);
  const bool pred_current = row_cache_current(pred_row_cache);
  const bool succ_rows_current = snapshot_current(succ_snapshot, nodes_seq, edges_seq);
  const bool pred_rows_current = snapshot_current(pred_snapshot, nodes_seq, edges_seq);
  // The held rows lose the pair with its last arc: their keys are read now,
  // so nothing after the store change allocates.
  std::vector<RowDelete> row_deletes;
  bool last = false;  // whether the arc is its pair's last, read where it is needed
  if (warm || !live_keydict_rows.empty()) {
    const auto keys = inner.edge_keys_iter(ku, kv);
    last = keys && keys->size() == 1;
  }
  if (warm && last) {
    VKO_CHECK(note_direction_row_delete(*this, row_deletes, ku, kv, false));
    VKO_CHECK(note_direction_row_delete(*this, row_deletes, kv, ku, true));
  }
  const EdgeTriple t = edge_key(ku, kv, *k);  // its key texts may allocate: made first
  // Released after the counters with the rest: what the key dict's patch lets go of.
  live_keydict::LiveKeydictRows::EdgeRoom keydict_room;
  if (!live_keydict_rows.empty()) {
    VKO_TRY(keydict_room, live_keydict_rows.edge_room(ku, kv, last));
  }
  if (!inner.remove_edge(ku, kv, *k)) return false;
  // Released after the counters: the arc's live dict and key object, and the
  // row display keys of the pair when it goes with its last arc.
  std::pair<py::Owned, py::Owned> arc_mirrors, row_keys;
  // The live key dict's patch may run user __eq__/__hash__ and fail: the
  // counters and held rows settle all the same, so no cache serves the arc.
  py::Status patched = py::success;
  then_step_counters(
      [&] {
        arc_mirrors = drop_arc_mirrors(*this, t);
        if (inner.has_edge(ku, kv)) {
          patched = live_keydict_rows.drop_key(ku, kv, shown.get(), keydict_room);
          return;
        }
        live_keydict_rows.remove_in_place(ku, kv, keydict_room);
        apply_row_deletes(row_deletes);
        row_keys = {take_if_held(succ_py_keys, NamePairView(ku, kv)), take_if_held(pred_py_keys, NamePairView(kv, ku))};
      },
      [&] {
        after_edge_change();
        if (warm) direction_rows_settle(succ_current, pred_current);
        if (succ_rows_current) settle_snapshot(succ_snapshot, true, nodes_seq, edges_seq, {inner.node_index(ku)});
        if (pred_rows_current) settle_snapshot(pred_snapshot, true, nodes_seq, edges_seq, {inner.node_index(kv)});
      });
  VKO_CHECK(std::move(patched));
  return true;
}

// ---------------------------------------------------------------------------
// Clearing

py::Status PyMultiDiGraph::clear_all() {
  // The new graph dict is made first: failing, it leaves the graph whole.
  VKO_TRY(py::Owned fresh, py::take(PyDict_New()));
  // So are the copies of the key dicts' entries, let go after the counters.
  VKO_TRY(auto keydicts, live_keydict_rows.clear_room());
  drop_direction_rows();
  Store old_store = replace_store(inner, Store::with_runtime_policy(vko_runtime::RuntimePolicy(inner.runtime_policy())));
  // The mirrors let go when this returns, after the counters (a finaliser sees the graph whole).
  auto keys = std::exchange(node_key_map, {});
  auto node_attrs = std::exchange(node_py_attrs, new_mirror_map<std::string, py::Owned>());
  auto edge_attrs = std::exchange(edge_py_attrs, new_triple_map());
  auto sk = std::exchange(succ_py_keys, new_mirror_map<NamePair, py::Owned>());
  auto pk = std::exchange(pred_py_keys, new_mirror_map<NamePair, py::Owned>());
  auto edge_keys = std::exchange(edge_py_keys, new_triple_map());
  live_keydict_rows.clear_in_place(keydicts);
  py::Owned old_graph = std::exchange(graph, std::move(fresh));
  node_key_mirror_clear(node_iter_mirror);
  ++nodes_seq;
  after_edge_change();
  return py::success;
}

py::Status PyMultiDiGraph::clear_edges() {
  // The held rows to empty are listed, and the key dicts' entries copied,
  // before the store changes (all that allocates): emptying maps the store
  // shares with a copy may fail, and the rows then stay as they were.
  VKO_TRY(auto keydicts, live_keydict_rows.clear_room());
  std::vector<py::Owned> rows;
  for (std::optional<DirectionRowCache>* cache : {&succ_row_cache, &pred_row_cache}) {
    if (!*cache) continue;
    for (const auto& [key, row] : (*cache)->by_key) rows.push_back(row);
    for (const auto& [index, row] : (*cache)->by_index) rows.push_back(row);
  }
  inner.clear_edges();
  // The arc mirrors, let go when this returns, after the counters (a
  // finaliser may read the graph).
  EdgeTripleMap edge_attrs, edge_keys;
  MirrorMap<NamePair, py::Owned> sk, pk;
  then_step_counters(
      [&] {
        for (const py::Owned& row : rows) PyDict_Clear(row.get());
        drop_direction_rows();
        edge_attrs = std::exchange(edge_py_attrs, new_triple_map());
        sk = std::exchange(succ_py_keys, new_mirror_map<NamePair, py::Owned>());
        pk = std::exchange(pred_py_keys, new_mirror_map<NamePair, py::Owned>());
        edge_keys = std::exchange(edge_py_keys, new_triple_map());
        live_keydict_rows.clear_in_place(keydicts);
      },
      [&] { after_edge_change(); });
  return py::success;
}

// ---------------------------------------------------------------------------
// Methods

namespace {

py::PyResult remove_edge_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  VKO_TRY(const bool removed, self->remove_edge(a[0].get(), a[1].get(), a.has(2) ? a[2].get() : nullptr));
  if (!removed) return multi_keys::edge_missing(a[0].get(), a[1].get());
  return py::none();
}

py::PyResult remove_node_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  PyMultiDiGraph& g = *self;
  VKO_TRY(std::string k, PyMultiDiGraph::node_key(a[0].get()));
  if (!g.inner.has_node_now(k)) return multi_keys::node_missing(a[0].get());
  const bool mirrors = !g.edge_py_attrs.empty() || !g.edge_py_keys.empty();
  const bool rows = g.succ_row_cache || g.pred_row_cache;
  const bool keydicts = !g.live_keydict_rows.empty();
  const NodeArcs arcs = read_node_arcs(g, k, rows || mirrors || keydicts, mirrors);
  py::Owned shown;
  if (g.node_iter_mirror_active()) {
    VKO_TRY(shown, g.py_node_key(k));
  }
  std::vector<RowDelete> row_deletes;
  VKO_CHECK(note_node_row_deletes(g, row_deletes, k, arcs.succs, arcs.preds));
  // Released after the counters: what the mirrors let go of, with room made
  // now, before anything changes (a failure leaves the graph as it was).
  auto touches = [&](std::string_view x) noexcept { return x == k; };
  NodesLetGo let_go;
  if (keydicts) VKO_CHECK(note_keydict_removal(g, arcs, let_go.keydicts, touches));
  let_go.row_keys = RowKeyDrop::of_nodes(g.succ_py_keys, g.pred_py_keys, touches);
  let_go.objects.make_room(2 * arcs.arcs.size());
  g.node_key_map.own_table();  // a table shared with a copy: its entry goes below without allocating
  g.inner.remove_node(k);
  then_step_counters(
      [&] {
        // What must follow the store first, allocating nothing: held rows and
        // the node-key mirror (their keys and display objects were read
        // above), the arcs' key objects (their keys go to the next arcs).
        apply_row_deletes(row_deletes);
        let_go.take_rows(g);
        let_go.node = drop_node_mirrors(g, k, shown.get());
        drop_node_arc_mirrors(g, arcs, let_go.objects);
        g.live_keydict_rows.remove_noted_in_place(touches, let_go.keydicts);
        let_go.row_keys.apply(g.succ_py_keys, g.pred_py_keys);
      },
      [&] {
        ++g.nodes_seq;
        if (arcs.had) g.after_edge_change();
      });
  return py::none();
}

// remove_nodes_from: the whole argument is read before anything changes;
// absent and repeated nodes are skipped.
py::PyResult remove_nodes_from_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  PyMultiDiGraph& g = *self;
  std::vector<std::string> doomed;
  // Looked up by view: `gone` below allocates nothing (it runs where no
  // allocation may fail).
  vko_classes::NameMap<bool> seen;
  VKO_CHECK(for_each_item(a[0].get(), [&](PyObject* n) -> py::Status {
    VKO_TRY(std::string k, PyMultiDiGraph::node_key(n));
    if (g.inner.node_index(k) && seen.emplace(k, true).second) doomed.push_back(std::move(k));
    return py::success;
  }));
  if (doomed.empty()) {
    ++g.nodes_seq;
    return py::none();
  }
  const std::size_t n_before = g.inner.node_count();
  const bool filter = 4 * doomed.size() > n_before;
  auto gone = [&](std::string_view x) noexcept { return seen.find(x) != seen.end(); };
  const bool mirrors = !g.edge_py_attrs.empty() || !g.edge_py_keys.empty();
  const bool rows = g.succ_row_cache || g.pred_row_cache;
  const bool keydicts = !g.live_keydict_rows.empty();
  // The arcs the mirrors need, read before the store lets the nodes go.
  std::vector<NodeArcs> arcs;
  std::size_t arc_count = 0;
  if (rows || keydicts || (mirrors && !filter)) {
    arcs.reserve(doomed.size());
    for (const std::string& x : doomed) {
      arcs.push_back(read_node_arcs(g, x, true, mirrors && !filter));
      arc_count += arcs.back().arcs.size();
    }
  }
  // Released after the counters: what the mirrors let go of, with room made
  // now, before anything changes (a failure leaves the graph as it was).
  NodesLetGo let_go;
  if (keydicts) {
    for (const NodeArcs& x : arcs) VKO_CHECK(note_keydict_removal(g, x, let_go.keydicts, gone));
  }
  let_go.row_keys = RowKeyDrop::of_nodes(g.succ_py_keys, g.pred_py_keys, gone);
  const std::size_t arc_objects = !mirrors ? 0 : filter ? g.edge_py_attrs.size() + g.edge_py_keys.size() : 2 * arc_count;
  let_go.objects.make_room(2 * doomed.size() + arc_objects);
  g.node_key_map.own_table();  // a table shared with a copy: its entries go below without allocating
  VKO_TRY(std::vector<py::Owned> shown, mirror_displays(g.node_iter_mirror_active(), doomed.size(),
                                                        [&](std::size_t i) { return g.py_node_key(doomed[i]); }));
  std::vector<RowDelete> row_deletes;
  for (const NodeArcs& x : arcs) VKO_CHECK(note_node_row_deletes(g, row_deletes, x.node, x.succs, x.preds));
  const std::uint64_t removed = g.inner.remove_nodes(doomed);
  then_step_counters(
      [&] {
        // What must follow the store first, allocating nothing, in the order
        // of the removal list: held rows and the node-key mirror (their keys
        // and display objects were read above), the arcs' key objects (their
        // keys go to the next arcs).
        apply_row_deletes(row_deletes);
        let_go.take_rows(g);
        for (std::size_t i = 0; i < doomed.size(); ++i) {
          auto [display, dict] = drop_node_mirrors(g, doomed[i], shown.empty() ? nullptr : shown[i].get());
          let_go.objects.take(std::move(display));
          let_go.objects.take(std::move(dict));
        }
        if (mirrors) {
          if (filter) {
            for (EdgeTripleMap* map : {&g.edge_py_attrs, &g.edge_py_keys}) {
              for (auto it = map->begin(); it != map->end();) {
                if (gone(it->first.lo) || gone(it->first.hi)) {
                  let_go.objects.take(std::move(it.value()));
                  it = map->unordered_erase(it);  // the last entry moved here: test it next
                } else {
                  ++it;
                }
              }
            }
          } else {
            for (const NodeArcs& x : arcs) drop_node_arc_mirrors(g, x, let_go.objects);
          }
        }
        g.live_keydict_rows.remove_noted_in_place(gone, let_go.keydicts);
        let_go.row_keys.apply(g.succ_py_keys, g.pred_py_keys);
      },
      [&] {
        ++g.nodes_seq;
        if (removed > 0) g.after_edge_change();
      });
  return py::none();
}

py::PyResult clear_method(py::Self<PyMultiDiGraph> self, py::Args&) {
  VKO_CHECK(self->clear_all());
  return py::none();
}

py::PyResult clear_edges_method(py::Self<PyMultiDiGraph> self, py::Args&) {
  VKO_CHECK(self->clear_edges());
  return py::none();
}

}  // namespace

void describe_remove_methods(MultiDiGraphBuilder& c) {
  using py::Borrow;
  c.method<&remove_edge_method, Borrow::Exclusive>("remove_edge($self, u, v, key=None)",
                                                   "Remove one arc (without a key: the pair's last).")
      .method<&remove_node_method, Borrow::Exclusive>("remove_node($self, n)", "Remove a node and its arcs.")
      .method<&remove_nodes_from_method, Borrow::Exclusive>("remove_nodes_from($self, nodes)",
                                                            "Remove nodes, skipping missing ones.")
      .method<&multi_keys::remove_edges_from_method<PyMultiDiGraph>, Borrow::Exclusive>(
          "remove_edges_from($self, ebunch)", "Remove arcs, skipping missing ones.")
      .method<&clear_method, Borrow::Exclusive>("clear($self)", "Remove every node, arc and graph attribute.")
      .method<&clear_edges_method, Borrow::Exclusive>("clear_edges($self)", "Remove every arc.");
}

}  // namespace _vko::digraph
