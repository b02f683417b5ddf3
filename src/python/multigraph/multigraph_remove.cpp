// MultiGraph: removing edges and nodes, clearing.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "python/binding/exceptions.hpp"
#include "python/classes/adj_key_drop.hpp"
#include "python/classes/iterate.hpp"
#include "python/classes/let_go.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/multi_keys.hpp"
#include "python/classes/store_swap.hpp"
#include "python/lib/py_text.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko {

using multi_keys::edge_missing;

namespace {

// Notes the delete of v's object from u's held row, when that row is held.
py::Status note_neighbor_row_delete(const PyMultiGraph& g, std::vector<RowDelete>& out, std::string_view u,
                                    std::string_view v) {
  if (!g.has_neighbor_key_rows()) return py::success;
  auto it = g.neighbor_key_rows->rows.find(u);
  if (it == g.neighbor_key_rows->rows.end()) return py::success;
  return note_row_delete(out, it->second, g.py_adj_key(u, v));
}

// Notes the key-dict records of node k's pairs for a removal, found through
// its neighbours `nbrs` (a record exists only for a pair with an edge). With
// `listed`, a pair of two listed nodes is noted once, from the node with the
// smaller key.
py::Status note_keydict_removal(const PyMultiGraph& g, std::string_view k, const std::vector<std::string_view>& nbrs,
                                live_keydict::LiveKeydictRows::RemovalRoom& room,
                                FunctionRef<bool(std::string_view)> listed) {
  for (std::string_view w : nbrs) {
    if (w < k && listed(w)) continue;
    VKO_CHECK(k <= w ? g.live_keydict_rows.note_removal(k, w, room) : g.live_keydict_rows.note_removal(w, k, room));
  }
  return py::success;
}

// Takes the adjacency key override of (row, nbr) out, when held; the others
// keep their order.
py::Owned take_adj_key(PyMultiGraph& g, std::string_view row, std::string_view nbr) noexcept {
  auto it = g.adj_py_keys.find(NamePairView(row, nbr));
  if (it == g.adj_py_keys.end()) return py::Owned();
  py::Owned obj = std::move(it.value());
  g.adj_py_keys.erase(it);
  return obj;
}

}  // namespace

// ---------------------------------------------------------------------------
// remove_edge

py::Result<bool> PyMultiGraph::remove_edge(PyObject* u, PyObject* v, PyObject* key) {
  if (key == Py_None) key = nullptr;
  VKO_TRY(std::string ku, node_key(u));
  VKO_TRY(std::string kv, node_key(v));
  std::optional<std::uint64_t> k;
  if (!key) {
    if (const auto* bucket = inner.storage().bucket(ku, kv)) k = bucket->last_key();
  } else {
    VKO_TRY(k, resolve_internal_edge_key(ku, kv, key));
  }
  if (!k) return false;
  // The edge's id, read once while the store holds the edge: it finds the key
  // object shown now and the one dropped once the store let the edge go.
  const std::optional<EdgeKeyObjects::EdgeId> id =
      edge_py_keys.empty() ? std::nullopt : inner.edge_id(ku, kv, *k);
  VKO_TRY(py::Owned shown, py_edge_key_at(id, *k));
  const bool rows_fresh = neighbor_key_rows_fresh();
  const bool snapshot_rows_current = snapshot_current(adj_snapshot, nodes_seq, edges_seq);
  // The held rows lose the pair with its last edge: their keys are read now,
  // so nothing after the store change allocates.
  std::vector<RowDelete> row_deletes;
  const auto* bucket = inner.storage().bucket(ku, kv);
  const bool last = bucket && bucket->size() == 1;
  if (last) {
    VKO_CHECK(note_neighbor_row_delete(*this, row_deletes, ku, kv));
    if (kv != ku) VKO_CHECK(note_neighbor_row_delete(*this, row_deletes, kv, ku));
  }
  // Made first, as its key texts may allocate: the edge's triple (its live
  // dict's entry, the key dict's pair) and the room of the key dict's patch.
  const EdgeTriple t = edge_key(ku, kv, *k);
  live_keydict::LiveKeydictRows::EdgeRoom keydict_room;
  if (!live_keydict_rows.empty()) {
    VKO_TRY(keydict_room, live_keydict_rows.edge_room(t.lo, t.hi, last));
  }
  if (!inner.remove_edge(ku, kv, *k)) return false;
  // Released after the counters: the edge's live dict and key object, the
  // key dict's entries and the pair's adjacency key overrides.
  std::pair<py::Owned, py::Owned> edge_mirrors, adj_keys;
  // The live key dict's patch may run user __eq__/__hash__ and fail: the
  // counters and held rows settle all the same, so no cache serves the edge.
  py::Status patched = py::success;
  then_step_counters(
      [&] {
        edge_mirrors = take_edge_metadata(t, id);
        if (inner.has_edge(ku, kv)) {
          patched = live_keydict_rows.drop_key(t.lo, t.hi, shown.get(), keydict_room);
        } else {
          // The pair's only edge went: its mirrors went with it above.
          live_keydict_rows.remove_in_place(t.lo, t.hi, keydict_room);
          apply_row_deletes(row_deletes);
          if (!adj_py_keys.empty()) {
            adj_keys = {take_adj_key(*this, ku, kv), take_adj_key(*this, kv, ku)};
          }
        }
      },
      [&] {
        ++edges_seq;
        neighbor_key_rows_settle(rows_fresh);
        if (snapshot_rows_current)
          settle_snapshot(adj_snapshot, true, nodes_seq, edges_seq, {inner.node_position(ku), inner.node_position(kv)});
      });
  VKO_CHECK(std::move(patched));
  return true;
}

// ---------------------------------------------------------------------------
// Node removal

namespace {

// What dropping a node's mirrors needs of the store, read while it holds the
// node: the neighbours (for held rows), each edge's triple and id in row and
// key order while edge mirrors are held, and the neighbours' held row entries
// that show the node. Reading allocates and may run user __hash__.
struct NodeRemoval {
  struct GoneEdge {
    EdgeTriple triple;  // empty while no edge dict is held
    EdgeKeyObjects::EdgeId id;
  };
  std::string key;  // our own copy: a caller's view may point at a store name
  std::vector<std::string> nbrs;
  std::vector<GoneEdge> gone;
  std::vector<RowDelete> row_deletes;
};

// Reads what the removal of node `k` (in the store) needs, with its
// neighbours `known` when read already (else null); nothing changes, so a
// failure (a held row's key that cannot be read, MemoryError) leaves the
// graph and its counters as they were.
py::Result<NodeRemoval> prepare_node_removal(const PyMultiGraph& g, std::string_view k,
                                             const std::optional<std::vector<std::string_view>>* known) {
  NodeRemoval r;
  r.key.assign(k);
  const bool edge_mirrors = !g.edge_py_attrs.empty() || !g.edge_py_keys.empty();
  if (edge_mirrors || g.has_neighbor_key_rows()) {
    std::optional<std::vector<std::string_view>> read;
    if (!known) read = g.inner.neighbors(r.key);
    if (const auto& ns = known ? *known : read) {
      r.nbrs.assign(ns->begin(), ns->end());
      for (std::size_t i = 0; edge_mirrors && i < r.nbrs.size(); ++i) {
        const auto* bucket = g.inner.storage().bucket(r.key, r.nbrs[i]);
        for (std::size_t j = 0; bucket && j < bucket->size(); ++j) {
          const EdgeTriple t = g.edge_py_attrs.empty() ? EdgeTriple{} : g.edge_key(r.key, r.nbrs[i], bucket->key_at(j));
          r.gone.push_back({t, bucket->id_at(j)});
        }
      }
    }
  }
  for (const std::string& w : r.nbrs) VKO_CHECK(note_neighbor_row_delete(g, r.row_deletes, w, r.key));
  return r;
}

// What a removal of nodes lets go of, held until the counters have moved (a
// finaliser may read the graph): the objects the mirrors drop (room made for
// each node before the store lets it go), the held rows (dropped whole), the
// key dicts of the nodes' pairs (emptied, their entries held) and the
// adjacency key overrides.
struct NodesLetGo {
  std::pair<py::Owned, py::Owned> node;  // a single node's display object and dict
  LetGo objects;
  std::optional<NeighborKeyRows> rows;
  live_keydict::LiveKeydictRows::RemovalRoom keydicts;
  AdjKeyDrop adj_keys;
};

// Drops the mirrors of the node the store has just let go, allocating
// nothing: the edges' key objects (their ids go to the next edges), held
// rows, the node-key mirror and the node's display object (the rows and the
// mirror need it). `shown` is the node's display object, read beforehand
// while the node-key mirror is held (else null). What they drop goes to
// `let_go` (room made for two objects per edge of `r`), the node's display
// object and dict are handed over. The key dicts and adjacency key overrides
// of the node's pairs stay recorded: the caller lets them go (one that
// removes many nodes in one pass, after closing up the store's node map).
std::pair<py::Owned, py::Owned> drop_removed_node_mirrors(PyMultiGraph& g, const NodeRemoval& r, PyObject* shown,
                                                          NodesLetGo& let_go) noexcept {
  for (const NodeRemoval::GoneEdge& e : r.gone) {
    auto [attrs, key] = g.take_edge_metadata(e.triple, e.id);
    let_go.objects.take(std::move(attrs));
    let_go.objects.take(std::move(key));
  }
  apply_row_deletes(r.row_deletes);
  if (g.neighbor_key_rows) let_go.rows = std::exchange(g.neighbor_key_rows, std::nullopt);
  if (shown) g.node_iter_mirror_remove_key(shown);
  // The display map's order is no reader's: the last entry fills the place.
  return {take_if_held(g.node_key_map, r.key), take_if_held(g.node_py_attrs, r.key)};
}

}  // namespace

using multi_keys::node_missing;

// ---------------------------------------------------------------------------
// Clearing

py::Status PyMultiGraph::clear_all() {
  // The new graph dict is made first: failing, it leaves the graph whole.
  VKO_TRY(py::Owned fresh, py::take(PyDict_New()));
  // So are the copies of the key dicts' entries, let go after the counters.
  VKO_TRY(auto keydicts, live_keydict_rows.clear_room());
  Store old_store = replace_store(inner, Store::with_runtime_policy(vko_runtime::RuntimePolicy(inner.runtime_policy())));
  auto keys = std::exchange(node_key_map, {});
  auto node_attrs = std::exchange(node_py_attrs, new_mirror_map<std::string, py::Owned>());
  auto edge_attrs = std::exchange(edge_py_attrs, EdgeTripleMap(0, EdgeTripleHash{draw_map_seed()}));
  edge_dicts_exposed = false;
  auto edge_keys = std::exchange(edge_py_keys, {});
  auto adj = std::exchange(adj_py_keys, new_mirror_map<NamePair, py::Owned>());
  live_keydict_rows.clear_in_place(keydicts);
  auto rows = std::exchange(neighbor_key_rows, std::nullopt);
  edge_mirrors_stale = false;
  py::Owned old_graph = std::exchange(graph, std::move(fresh));
  node_key_mirror_clear(node_iter_mirror);
  ++nodes_seq;
  ++edges_seq;
  return py::success;
}

py::Status PyMultiGraph::clear_edges() {
  // The copies of the key dicts' entries, made before anything changes and
  // let go after the counters.
  VKO_TRY(auto keydicts, live_keydict_rows.clear_room());
  inner.clear_edges();
  live_keydict_rows.clear_in_place(keydicts);
  neighbor_key_rows_clear_in_place();
  if (!edge_py_keys.empty() || !edge_py_attrs.empty()) edge_mirrors_stale = true;
  auto adj = std::exchange(adj_py_keys, new_mirror_map<NamePair, py::Owned>());
  ++edges_seq;
  return py::success;
}

// ---------------------------------------------------------------------------
// Methods

namespace {

py::PyResult remove_edge_method(py::Self<PyMultiGraph> self, py::Args& a) {
  VKO_TRY(const bool removed, self->remove_edge(a[0].get(), a[1].get(), a.has(2) ? a[2].get() : nullptr));
  if (!removed) return edge_missing(a[0].get(), a[1].get());
  return py::none();
}

py::PyResult remove_node_method(py::Self<PyMultiGraph> self, py::Args& a) {
  PyMultiGraph& g = *self;
  VKO_TRY(std::string k, PyMultiGraph::node_key(a[0].get()));
  if (!g.inner.contains(k)) return node_missing(a[0].get());
  const auto nbrs = g.inner.neighbors(k);
  const bool had_edges = nbrs && !nbrs->empty();
  py::Owned shown;
  if (g.node_iter_mirror_active()) {
    VKO_TRY(shown, g.py_node_key(k));
  }
  // Released after the counters: what the mirrors let go of, with room made
  // now, before anything changes (a failure leaves the graph and its
  // counters as they were).
  auto touches = [&](std::string_view x) noexcept { return x == k; };
  NodesLetGo let_go;
  if (nbrs && !g.live_keydict_rows.empty()) VKO_CHECK(note_keydict_removal(g, k, *nbrs, let_go.keydicts, touches));
  // Nothing has changed yet: a std::bad_alloc here becomes MemoryError.
  let_go.adj_keys =
      AdjKeyDrop::touching(g.adj_py_keys, [&](const NamePair& p) { return touches(p.first) || touches(p.second); });
  VKO_TRY(const NodeRemoval removal, prepare_node_removal(g, k, &nbrs));
  let_go.objects.make_room(2 * removal.gone.size());
  // A failed store removal (MemoryError on a store that shares its parts)
  // changes nothing, counters included.
  g.inner.remove_node(removal.key);
  then_step_counters(
      [&]() noexcept {
        let_go.node = drop_removed_node_mirrors(g, removal, shown.get(), let_go);
        g.live_keydict_rows.remove_noted_in_place(touches, let_go.keydicts);
        let_go.adj_keys.apply(g.adj_py_keys);
      },
      [&]() noexcept {
        ++g.nodes_seq;
        if (had_edges) ++g.edges_seq;
      });
  return py::none();
}

py::PyResult remove_nodes_from_method(py::Self<PyMultiGraph> self, py::Args& a) {
  PyMultiGraph& g = *self;
  std::vector<std::string> keys;
  vko_classes::NameMap<bool> seen;
  VKO_CHECK(for_each_item(a[0].get(), [&](PyObject* n) -> py::Status {
    VKO_TRY(std::string k, PyMultiGraph::node_key(n));
    if (g.inner.contains(k) && seen.find(k) == seen.end()) {
      seen.emplace(k, true);
      keys.push_back(std::move(k));
    }
    return py::success;
  }));
  const std::uint64_t edges_before = g.inner.edge_count();
  // A removal that fails (MemoryError) keeps the nodes removed before it.
  VKO_TRY(std::vector<py::Owned> shown, mirror_displays(g.node_iter_mirror_active(), keys.size(),
                                                        [&](std::size_t i) { return g.py_node_key(keys[i]); }));
  // Released after the counters: what the mirrors let go of. The key dicts
  // and adjacency key overrides of the removed nodes' pairs go at the end,
  // with room made now: dropping them cannot fail.
  auto listed = [&](std::string_view x) noexcept { return seen.find(x) != seen.end(); };
  NodesLetGo let_go;
  if (!g.live_keydict_rows.empty()) {
    for (const std::string& k : keys) {
      if (const auto nbrs = g.inner.neighbors(k)) VKO_CHECK(note_keydict_removal(g, k, *nbrs, let_go.keydicts, listed));
    }
  }
  // Nothing has changed yet: a std::bad_alloc here becomes MemoryError.
  let_go.adj_keys =
      AdjKeyDrop::touching(g.adj_py_keys, [&](const NamePair& p) { return listed(p.first) || listed(p.second); });
  py::Status done = py::success;
  then_step_counters(
      [&] {
        // The store's node map closes up, and the mirrors of the removed nodes'
        // pairs go, in one pass each at the end, also after a failed removal (the
        // nodes removed before it stay removed, the others keep theirs).
        auto drop_mirrors = [&](bool all) noexcept {
          // A single node's entry stays marked, as remove_node leaves it: a
          // run of single-node calls closes the map up once, not once per call.
          if (keys.size() > 1) g.inner.close_up_nodes();
          // Only listed nodes can have gone: the room holds their records.
          auto gone = [&](std::string_view x) noexcept { return listed(x) && !g.inner.contains(x); };
          g.live_keydict_rows.remove_noted_in_place(gone, let_go.keydicts);
          if (all)
            let_go.adj_keys.apply(g.adj_py_keys);
          else
            let_go.adj_keys.apply_if(g.adj_py_keys, gone);
        };
        try {
          for (std::size_t i = 0; i < keys.size() && done; ++i) {
            py::Result<NodeRemoval> removal = prepare_node_removal(g, keys[i], nullptr);
            if (!removal) {
              done = std::move(removal).error();
              break;
            }
            let_go.objects.make_room(2 + 2 * removal->gone.size());
            g.inner.remove_node(removal->key);
            auto [display, dict] = drop_removed_node_mirrors(g, *removal, shown.empty() ? nullptr : shown[i].get(), let_go);
            let_go.objects.take(std::move(display));
            let_go.objects.take(std::move(dict));
          }
        } catch (...) {
          drop_mirrors(false);
          throw;
        }
        drop_mirrors(static_cast<bool>(done));
      },
                     [&]() noexcept {
                       ++g.nodes_seq;
                       if (g.inner.edge_count() != edges_before) ++g.edges_seq;
                     });
  VKO_CHECK(std::move(done));
  return py::none();
}

py::PyResult clear_method(py::Self<PyMultiGraph> self, py::Args&) {
  VKO_CHECK(self->clear_all());
  return py::none();
}

py::PyResult clear_edges_method(py::Self<PyMultiGraph> self, py::Args&) {
  VKO_CHECK(self->clear_edges());
  return py::none();
}

void describe_remove_methods(py::ClassBuilder<PyMultiGraph>& c) {
  using py::Borrow;
  c.method<&remove_edge_method, Borrow::Exclusive>("remove_edge($self, u, v, key=None)",
                                                   "Remove one edge (without a key: the pair's last).")
      .method<&multi_keys::remove_edges_from_method<PyMultiGraph>, Borrow::Exclusive>("remove_edges_from($self, ebunch)",
                                                            "Remove edges, skipping missing ones.")
      .method<&remove_node_method, Borrow::Exclusive>("remove_node($self, n)", "Remove a node and its edges.")
      .method<&remove_nodes_from_method, Borrow::Exclusive>("remove_nodes_from($self, nodes)",
                                                            "Remove nodes, skipping missing ones.")
      .method<&clear_method, Borrow::Exclusive>("clear($self)", "Remove every node, edge and graph attribute.")
      .method<&clear_edges_method, Borrow::Exclusive>("clear_edges($self)", "Remove every edge.");
}

const bool registered_multigraph_remove = add_multigraph_methods(&describe_remove_methods);

}  // namespace

}  // namespace _vko
