// DiGraph: copies, pickle state, the reversed copy, the undirected copy and
// induced subgraphs. Each starts from a clone of the store into which the
// live dicts have been pushed, so no stored or Python-side attribute is lost,
// then carries the display objects, row display keys and one-level copies of
// the live dicts.
#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/classes/edge_store_map.hpp"
#include "python/classes/kept_entries.hpp"
#include "python/classes/copy_frame.hpp"
#include "python/classes/live_dicts.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/iterate.hpp"
#include "python/classes/word_set.hpp"
#include "python/bridge/errors.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/classes/class_models.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/plain_attr_dict.hpp"
#include "python/lib/modes.hpp"
#include "python/lib/policy_state.hpp"
#include "python/classes/state_frame.hpp"
#include "python/lib/node_key.hpp"
#include "python/classes/collector_hold.hpp"

namespace _vko::digraph {

namespace {

// The store with the live dicts of `g` pushed into it; with `push_edges`
// false only the node dicts (the caller then carries the edge dicts and the
// dirty flag instead).
// `walk_order`: predecessor rows in copy-walk order.
py::Result<PyDiGraph::Store> synced_clone(const PyDiGraph& g, bool push_edges = true, bool walk_order = false) {
  PyDiGraph::Store store = walk_order ? g.inner.clone_for_copy_walk() : g.inner.clone_with_fresh_policy();
  VKO_CHECK(push_live_dicts(store, g.node_py_attrs, g.edge_py_attrs, push_edges && g.edges_dirty.load()));
  return store;
}

constexpr auto keep_all = [](std::string_view) { return true; };

// Which row display keys a new graph carries.
enum class RowKeys { both, succ_only };

// `carried_edges`: the edge dicts were not pushed into the new store, so every
// one is copied (the new graph takes over the dirty flag).
template <class Keep>
py::Status copy_mirrors(const PyDiGraph& g, PyDiGraph& out, bool reversed, RowKeys row_keys, Keep keep,
                        bool carried_edges = false) {
  // Nodes the copy keeps show as they show in `g`.
  out.lazy_int_node_stop = g.lazy_int_node_stop;
  if constexpr (std::is_same_v<Keep, std::remove_cv_t<decltype(keep_all)>>) {
    out.node_key_map = g.node_key_map;  // whole: no key hashed again
  } else {
    for (const auto& [key, obj] : g.node_key_map)
      if (keep(key)) out.node_key_map.emplace(key, obj);
  }
  for (const auto& [key, d] : g.node_py_attrs) {
    if (!keep(key)) continue;
    // The new store holds what such a dict holds (the live dicts were pushed
    // into it): its own dict is built from there at first need.
    if (dict_rebuilds_from_store(d.get())) continue;
    VKO_TRY(py::Owned c, py::take(PyDict_Copy(d.get())));
    out.node_py_attrs.emplace(key, std::move(c));
  }
  // An empty dict needs no copy while no edge stores attributes: the new
  // graph builds the same empty dict from its store.
  const bool any_stored = carried_edges && g.inner.edges_carry_attrs();
  const auto passed_over = [&](PyObject* d) {
    return carried_edges ? !any_stored && PyDict_Size(d) == 0 : dict_rebuilds_from_store(d);
  };
  if (std::is_same_v<Keep, std::remove_cv_t<decltype(keep_all)>> && !reversed) {
    VKO_CHECK(copy_dict_map_except(g.edge_py_attrs, out.edge_py_attrs, passed_over));
  } else {
    for (const auto& [key, d] : g.edge_py_attrs) {
      if (!keep(key.first) || !keep(key.second) || passed_over(d.get())) continue;
      VKO_TRY(py::Owned c, py::take(PyDict_Copy(d.get())));
      out.edge_py_attrs.emplace(reversed ? PyDiGraph::edge_key(key.second, key.first) : key, std::move(c));
    }
  }
  auto& succ = reversed ? out.pred_py_keys : out.succ_py_keys;
  auto& pred = reversed ? out.succ_py_keys : out.pred_py_keys;
  if constexpr (std::is_same_v<Keep, std::remove_cv_t<decltype(keep_all)>>) {
    // Whole maps: no key hashed again.
    succ = g.succ_py_keys;
    if (row_keys == RowKeys::both) pred = g.pred_py_keys;
    return py::success;
  }
  for (const auto& [key, obj] : g.succ_py_keys)
    if (keep(key.first) && keep(key.second)) succ.emplace(key, obj);
  if (row_keys == RowKeys::both) {
    for (const auto& [key, obj] : g.pred_py_keys)
      if (keep(key.first) && keep(key.second)) pred.emplace(key, obj);
  }
  return py::success;
}

// `copy`: predecessor rows in copy-walk order (every row lists its sources by
// index), no predecessor display keys, a one-level copy of the graph dict.
// `__copy__` (verbatim): rows and both key maps as they are, the graph dict
// shared.
py::Result<PyDiGraph> copy_of(const PyDiGraph& g, bool verbatim) {
  // Dirty edge dicts are copied with the flag rather than converted into the
  // new store: a dict copy costs less than a conversion and a store merge.
  const bool carry = g.edges_dirty.load();
  CollectorPause pause;
  VKO_TRY(PyDiGraph::Store store, synced_clone(g, !carry, !verbatim));
  PyDiGraph out(std::move(store));
  if (verbatim) {
    out.graph_dict = g.graph_dict;
  } else {
    VKO_TRY(out.graph_dict, py::take(PyDict_Copy(g.graph_dict.get())));
  }
  VKO_TRY(out.node_index_cache, NodeIndexLookupCache::create());
  VKO_CHECK(copy_mirrors(g, out, false, verbatim ? RowKeys::both : RowKeys::succ_only, keep_all, carry));
  if (carry) out.edges_dirty.store(true);
  return out;
}

}  // namespace

py::Result<PyDiGraph> PyDiGraph::copy(const PyDiGraph& g) { return copy_of(g, false); }

namespace {

py::PyResult copy_method(py::Self<PyDiGraph> self, py::Args&) {
  VKO_TRY(PyDiGraph out, copy_of(*self, false));
  return py::Class<PyDiGraph>::create(std::move(out));
}

py::PyResult to_directed_method(py::Self<PyDiGraph> self, py::Args& a) { return copy_method(self, a); }
py::PyResult native_copy_method(py::Self<PyDiGraph> self, py::Args& a) { return copy_method(self, a); }

py::PyResult dunder_copy_method(py::Self<PyDiGraph> self, py::Args&) {
  VKO_TRY(PyDiGraph out, copy_of(*self, true));
  return py::Class<PyDiGraph>::create(std::move(out));
}

py::PyResult dunder_deepcopy_method(py::Self<PyDiGraph> self, py::Args&) {
  VKO_TRY(PyDiGraph out, copy_of(*self, false));
  for (const auto& [key, obj] : self->pred_py_keys) out.pred_py_keys.emplace(key, obj);
  return py::Class<PyDiGraph>::create(std::move(out));
}

py::PyResult native_deepcopy_method(py::Self<PyDiGraph> self, py::Args& a) {
  py::Owned memo = a.has(0) ? py::Owned::borrow(a[0].get()) : py::Owned::steal(PyDict_New());
  if (!memo) return py::Error::raised();
  VKO_TRY(PyDiGraph out, copy_of(*self, true));
  VKO_TRY(py::Owned module, py::take(PyImport_ImportModule("copy")));
  VKO_TRY(py::Owned deepcopy, py::take(PyObject_GetAttrString(module.get(), "deepcopy")));
  // Every live dict of the receiver, also those the copy left to its store.
  for (const auto& [key, d] : self->node_py_attrs) {
    VKO_TRY(py::Owned c, deepcopy_py_dict_memo(deepcopy.get(), d.get(), memo.get()));
    out.node_py_attrs.insert_or_assign(key, std::move(c));
  }
  for (const auto& [key, d] : self->edge_py_attrs) {
    VKO_TRY(py::Owned c, deepcopy_py_dict_memo(deepcopy.get(), d.get(), memo.get()));
    out.edge_py_attrs.insert_or_assign(key, std::move(c));
  }
  return py::Class<PyDiGraph>::create(std::move(out));
}

py::PyResult reverse_method(py::Self<PyDiGraph> self, py::Args&) {
  const PyDiGraph& g = *self;
  VKO_TRY(PyDiGraph::Store store, synced_clone(g));
  PyDiGraph out(store.reversed());
  VKO_TRY(out.graph_dict, py::take(PyDict_Copy(g.graph_dict.get())));
  VKO_TRY(out.node_index_cache, NodeIndexLookupCache::create());
  VKO_CHECK(copy_mirrors(g, out, true, RowKeys::succ_only, keep_all));
  return py::Class<PyDiGraph>::create(std::move(out));
}

py::PyResult to_undirected_method(py::Self<PyDiGraph> self, py::Args&) {
  const PyDiGraph& g = *self;
  VKO_TRY(PyDiGraph::Store store, synced_clone(g));
  PyGraph out(store.to_undirected());
  VKO_TRY(out.graph_attrs, py::take(PyDict_Copy(g.graph_dict.get())));
  VKO_TRY(out.node_index_lookup, NodeIndexLookupCache::create());
  for (const auto& [key, obj] : g.node_key_map) out.node_key_map.emplace(key, obj);
  out.lazy_int_node_stop = g.lazy_int_node_stop;
  for (const auto& [key, d] : g.node_py_attrs) {
    VKO_TRY(py::Owned c, py::take(PyDict_Copy(d.get())));
    out.node_py_attrs.emplace(key, std::move(c));
  }
  // The store merged each pair of arcs, the later arc in out-edge order
  // winning key by key. Where an arc's live dict holds what the store cannot,
  // the edge's live dict is merged the same way from the arcs' dicts (or
  // their stored attributes).
  vko_classes::OrderedSet<NamePair, SeededHash, MirrorEqual> lossy{0, SeededHash{draw_map_seed()}};
  for (const auto& [key, d] : g.edge_py_attrs)
    if (!dict_rebuilds_from_store(d.get())) lossy.insert(PyGraph::edge_key(key.first, key.second));
  if (!lossy.empty()) {
    for (const vko_classes::BorrowedEdge& e : g.inner.edges_ordered_borrowed()) {
      const NamePairView k = PyGraph::edge_key_view(e.left, e.right);
      if (lossy.find(k) == lossy.end()) continue;
      py::Owned part;
      if (auto it = g.edge_py_attrs.find(NamePairView(e.left, e.right)); it != g.edge_py_attrs.end()) {
        part = it->second;
      } else {
        VKO_TRY(part, attr_map_to_pydict(*e.attrs));
      }
      auto it = out.edge_py_attrs.find(k);
      if (it == out.edge_py_attrs.end()) {
        VKO_TRY(py::Owned c, py::take(PyDict_Copy(part.get())));
        out.edge_py_attrs.emplace(NamePair(std::string(k.first), std::string(k.second)), std::move(c));
      } else {
        py::Owned target = it->second;
        VKO_CHECK(py::check(PyDict_Update(target.get(), part.get())));
      }
    }
  }
  return py::Class<PyGraph>::create(std::move(out));
}

// The undirected graph in which every arc yields an edge, with deep copies of
// the live dicts (the reference conversion of a directed graph). Stored
// attributes of nodes and arcs without live dicts are carried; where only one
// arc of a pair has a live dict, the edge's dict shows the merged attributes.
py::PyResult to_undirected_deepcopy_method(py::Self<PyDiGraph> self, py::Args&) {
  PyDiGraph& g = *self;
  VKO_TRY(py::Owned module, py::take(PyImport_ImportModule("copy")));
  VKO_TRY(py::Owned deepcopy, py::take(PyObject_GetAttrString(module.get(), "deepcopy")));
  VKO_TRY(PyGraph out, PyGraph::new_empty_with_mode(g.inner.mode()));
  VKO_TRY(out.graph_attrs, deepcopy_py_dict(deepcopy.get(), g.graph_dict.get()));
  const auto& nodes = g.inner.node_map().values_container();
  std::vector<std::pair<std::string_view, vko_runtime::AttrMap>> node_batch;
  node_batch.reserve(nodes.size());
  for (const auto& [k, stored] : nodes) {
    vko_runtime::AttrMap m = stored;
    if (auto it = g.node_py_attrs.find(k); it != g.node_py_attrs.end()) {
      VKO_TRY(AttrMapWithMirror conv, deepcopy_py_dict_with_attr_map(deepcopy.get(), it->second.get()));
      m = std::move(conv.map);
      out.node_py_attrs.insert_or_assign(k, std::move(conv.mirror));
    }
    VKO_TRY(py::Owned obj, g.py_node_key(k));
    out.node_key_map.emplace(k, std::move(obj));
    node_batch.emplace_back(k, std::move(m));
  }
  out.inner.extend_nodes_with_attrs_unrecorded(std::move(node_batch));
  vko_classes::OrderedSet<NamePair, SeededHash, MirrorEqual> touched{0, SeededHash{draw_map_seed()}};
  std::vector<vko_classes::NamedEdgeAttrs<std::string_view>> arcs;
  arcs.reserve(g.inner.edge_count());
  const auto& rows = g.inner.succ_rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string_view u = nodes[i].first;
    for (auto j : rows[i]) {
      const std::string_view v = nodes[j].first;
      const NamePairView pair = PyGraph::edge_key_view(u, v);
      const bool first_touch = touched.find(pair) == touched.end();
      if (first_touch) {
        touched.insert(NamePair(std::string(pair.first), std::string(pair.second)));
        VKO_TRY(py::Owned su, g.py_succ_key(u, v));
        out.maybe_store_adj_key(u, v, su.get());
        VKO_TRY(py::Owned nu, g.py_node_key(u));
        out.maybe_store_adj_key(v, u, nu.get());
      }
      const vko_runtime::AttrMap* stored = g.inner.edge_attrs(u, v);
      vko_runtime::AttrMap m = stored ? *stored : vko_runtime::AttrMap{};
      auto held = out.edge_py_attrs.find(pair);
      if (auto it = g.edge_py_attrs.find(NamePairView(u, v)); it != g.edge_py_attrs.end()) {
        VKO_TRY(AttrMapWithMirror conv, deepcopy_py_dict_with_attr_map(deepcopy.get(), it->second.get()));
        m = std::move(conv.map);
        if (held != out.edge_py_attrs.end()) {
          py::Owned d = held->second;
          VKO_CHECK(py::check(PyDict_Update(d.get(), conv.mirror.get())));
        } else {
          py::Owned d = std::move(conv.mirror);
          if (!first_touch) {
            // The other arc came first without a live dict: its stored
            // attributes are under this one's.
            const vko_runtime::AttrMap* before = g.inner.edge_attrs(v, u);
            VKO_TRY(py::Owned seed, attr_map_to_pydict(before ? *before : vko_runtime::AttrMap{}));
            VKO_CHECK(py::check(PyDict_Update(seed.get(), d.get())));
            d = std::move(seed);
          }
          out.edge_py_attrs.insert_or_assign(NamePair(std::string(pair.first), std::string(pair.second)), std::move(d));
        }
      } else if (held != out.edge_py_attrs.end() && !m.empty()) {
        py::Owned d = held->second;
        VKO_TRY(py::Owned part, attr_map_to_pydict(m));
        VKO_CHECK(py::check(PyDict_Update(d.get(), part.get())));
      }
      arcs.push_back({u, v, std::move(m)});
    }
  }
  out.inner.extend_edges_with_attrs_unrecorded(std::move(arcs));
  return py::Class<PyGraph>::create(std::move(out));
}

// The subgraph induced by the nodes at `order` (receiver indices, each once),
// in that order: stored maps copied store to store, live dicts converted into
// the new store and copied one level, successor display keys of kept edges.
py::Result<PyDiGraph> induced_copy(const PyDiGraph& g, const std::vector<std::size_t>& order) {
  PyDiGraph out(g.inner.induced_subgraph_ordered(order, g.inner.runtime_policy()));
  VKO_TRY(out.graph_dict, py::take(PyDict_Copy(g.graph_dict.get())));
  VKO_TRY(out.node_index_cache, NodeIndexLookupCache::create());
  for (std::size_t i : order) {
    const std::string_view k = g.inner.node_key(i);
    VKO_TRY(py::Owned obj, g.py_node_key(k));
    out.node_key_map.emplace(std::string(k), std::move(obj));
  }
  // The receiver's dicts and display keys of the kept nodes and arcs, in
  // the receiver's order.
  const auto each_node = [&](auto&& find) {
    for (std::size_t i = 0; i < out.inner.node_count(); ++i) find(out.inner.node_key(i));
  };
  const auto each_arc = [&](auto&& find) {
    const auto& succ = out.inner.succ_rows();
    for (std::size_t i = 0; i < succ.size(); ++i)
      for (auto j : succ[i]) find(NamePairView(out.inner.node_key(i), out.inner.node_key(j)));
  };
  const auto kept_node = [&](const std::string& k) { return out.inner.has_node(k); };
  const auto kept_arc = [&](const NamePair& k) { return out.inner.has_edge(k.first, k.second); };
  const auto node_places = kept_entry_places(g.node_py_attrs, out.inner.node_count(), kept_node, each_node);
  const auto arc_places = kept_entry_places(g.edge_py_attrs, out.inner.edge_count(), kept_arc, each_arc);
  const auto key_places = kept_entry_places(g.succ_py_keys, out.inner.edge_count(), kept_arc, each_arc);
  for (std::size_t p : node_places) {
    const auto& [k, d] = g.node_py_attrs.values_container()[p];
    VKO_TRY(AttrMapWithMirror conv, py_dict_to_attr_map_with_mirror(d.get()));
    out.inner.replace_node_attrs(k, std::move(conv.map));
    out.node_py_attrs.insert_or_assign(k, std::move(conv.mirror));
  }
  for (std::size_t p : arc_places) {
    const auto& [k, d] = g.edge_py_attrs.values_container()[p];
    VKO_TRY(AttrMapWithMirror conv, py_dict_to_attr_map_with_mirror(d.get()));
    VKO_CHECK(refuse_incompatible_edge_map(conv.map));
    out.inner.replace_edge_attrs(k.first, k.second, std::move(conv.map));
    out.edge_py_attrs.insert_or_assign(k, std::move(conv.mirror));
  }
  for (std::size_t p : key_places) {
    const auto& [k, obj] = g.succ_py_keys.values_container()[p];
    out.succ_py_keys.emplace(k, obj);
  }
  return out;
}

// `subgraph`: the listed nodes that exist, in store order.
py::PyResult subgraph_method(py::Self<PyDiGraph> self, py::Args& a) {
  const PyDiGraph& g = *self;
  std::vector<std::size_t> order;
  VKO_CHECK(for_each_item(a[0].get(), [&](PyObject* n) -> py::Status {
    VKO_TRY(std::string k, PyDiGraph::node_key(n));
    if (auto i = g.inner.node_index(k)) order.push_back(*i);
    return py::success;
  }));
  std::sort(order.begin(), order.end());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  VKO_TRY(PyDiGraph out, induced_copy(g, order));
  return py::Class<PyDiGraph>::create(std::move(out));
}

py::PyResult induced_subgraph_copy_method(py::Self<PyDiGraph> self, py::Args& a) {
  const PyDiGraph& g = *self;
  std::vector<char> seen(g.inner.node_count(), 0);
  std::vector<std::size_t> order;
  VKO_CHECK(for_each_item(a[0].get(), [&](PyObject* n) -> py::Status {
    std::optional<std::string> k = node_key_to_string(n);
    if (!k) return py::Error::raised();
    auto i = g.inner.node_index(*k);
    // A node listed twice is refused like an absent one: each node is placed once.
    if (!i || seen[*i]) return error_to_py(ErrorKind::value, "induced subgraph order contains a node absent from the graph");
    seen[*i] = 1;
    order.push_back(*i);
    return py::success;
  }));
  VKO_TRY(PyDiGraph out, induced_copy(g, order));
  return py::Class<PyDiGraph>::create(std::move(out));
}

py::PyResult edge_subgraph_method(py::Self<PyDiGraph> self, py::Args& a) {
  const PyDiGraph& g = *self;
  std::vector<std::pair<std::string, std::string>> picked;
  VKO_CHECK(for_each_item(a[0].get(), [&](PyObject* e) -> py::Status {
    if (!PyTuple_Check(e)) return error_to_py(ErrorKind::type, "each edge must be a (u, v) tuple");
    VKO_TRY(py::Owned u, py::take(PySequence_GetItem(e, 0)));
    VKO_TRY(py::Owned v, py::take(PySequence_GetItem(e, 1)));
    std::optional<std::string> ku = node_key_to_string(u.get());
    if (!ku) return py::Error::raised();
    std::optional<std::string> kv = node_key_to_string(v.get());
    if (!kv) return py::Error::raised();
    if (g.inner.has_edge(*ku, *kv)) picked.emplace_back(std::move(*ku), std::move(*kv));
    return py::success;
  }));
  PyDiGraph out(PyDiGraph::Store::with_runtime_policy(g.inner.runtime_policy()));
  VKO_TRY(out.graph_dict, py::take(PyDict_Copy(g.graph_dict.get())));
  VKO_TRY(out.node_index_cache, NodeIndexLookupCache::create());
  // Nodes in order of first appearance, each with its attributes.
  auto add_node = [&](const std::string& k) -> py::Status {
    if (out.inner.has_node(k)) return py::success;
    vko_runtime::AttrMap m;
    if (auto it = g.node_py_attrs.find(k); it != g.node_py_attrs.end()) {
      VKO_TRY(AttrMapWithMirror conv, py_dict_to_attr_map_with_mirror(it->second.get()));
      m = std::move(conv.map);
      out.node_py_attrs.insert_or_assign(k, std::move(conv.mirror));
    } else if (const vko_runtime::AttrMap* stored = g.inner.node_attrs(k)) {
      m = *stored;
    }
    out.inner.add_node_with_attrs(k, std::move(m));
    VKO_TRY(py::Owned obj, g.py_node_key(k));
    out.node_key_map.emplace(k, std::move(obj));
    return py::success;
  };
  for (const auto& [u, v] : picked) {
    VKO_CHECK(add_node(u));
    VKO_CHECK(add_node(v));
  }
  for (const auto& [u, v] : picked) {
    vko_runtime::AttrMap m;
    if (auto it = g.edge_py_attrs.find(NamePairView(u, v)); it != g.edge_py_attrs.end()) {
      VKO_TRY(AttrMapWithMirror conv, py_dict_to_attr_map_with_mirror(it->second.get()));
      m = std::move(conv.map);
      out.edge_py_attrs.insert_or_assign(PyDiGraph::edge_key(u, v), std::move(conv.mirror));
    } else if (const vko_runtime::AttrMap* stored = g.inner.edge_attrs(u, v)) {
      m = *stored;
    }
    auto added = out.inner.add_edge_with_attrs(u, v, std::move(m));
    if (!added) out.edge_py_attrs.unordered_erase(NamePairView(u, v));
  }
  for (const auto& [k, obj] : g.succ_py_keys)
    if (out.inner.has_edge(k.first, k.second)) out.succ_py_keys.emplace(k, obj);
  return py::Class<PyDiGraph>::create(std::move(out));
}

// ---------------------------------------------------------------------------
// Pickle state: a plain dict ("mode", "runtime_policy", "nodes", "edges",
// "graph", "succ_rows", "pred_rows" and, when the graph has any,
// "succ_py_keys" / "pred_py_keys"). Restoring replays the nodes and edges
// through the insertion paths, then puts every row back into its saved order
// and restores the row display keys.

py::PyResult getstate_method(py::Self<PyDiGraph> self, py::Args&) {
  PyDiGraph& g = *self;
  CollectorPause pause;
  VKO_TRY(py::Owned state, py::take(PyDict_New()));
  VKO_CHECK(put_policy_state(state.get(), g.inner.runtime_policy(), g.inner.mode()));
  const auto& nodes = g.inner.node_map().values_container();
  VKO_TRY(py::Owned keys, g.cached_node_key_vec());
  const auto shown = [&](std::size_t i) { return PyTuple_GetItem(keys.get(), static_cast<Py_ssize_t>(i)); };
  VKO_TRY(py::Owned node_list,
          nodes_state(
              nodes.size(), g.node_py_attrs, shown, [&](std::size_t i) -> const std::string& { return nodes[i].first; },
              [&](std::size_t i) { return &nodes[i].second; }));
  VKO_CHECK(set_item(state.get(), "nodes", node_list.get()));
  const auto& rows = g.inner.succ_rows();
  const auto& edges = g.inner.edge_map();
  VKO_TRY(EdgesState edge_list, EdgesState::of(g.inner.edge_count()));
  // Without any stored edge attribute an edge without a live dict gets an
  // empty dict: no lookup in the edge map is needed.
  const bool any_stored = g.inner.edges_carry_attrs();
  // The display objects by index, borrowed from the tuple `keys`.
  std::vector<PyObject*> objs(nodes.size());
  for (std::size_t i = 0; i < objs.size(); ++i)
    if (!(objs[i] = shown(i))) return py::Error::raised();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (auto j : rows[i]) {
      auto live = g.edge_py_attrs.empty() ? g.edge_py_attrs.end()
                                          : g.edge_py_attrs.find(NamePairView(nodes[i].first, nodes[j].first));
      const vko_runtime::AttrMap* stored = nullptr;  // read where it stands
      if (live == g.edge_py_attrs.end() && any_stored) {
        auto it = edges.find(vko_classes::IndexPair(static_cast<vko_classes::NodeIndex>(i), j));
        if (it != edges.end()) stored = &it->second.get();
      }
      // A live dict goes out itself, so it counts as handed out: what the
      // caller writes into it is what every reader sees.
      if (live != g.edge_py_attrs.end()) g.mark_edges_dirty();
      VKO_TRY(py::Owned attrs, state_attrs(live != g.edge_py_attrs.end() ? live->second.get() : nullptr, stored));
      PyObject* t = PyTuple_Pack(3, objs[i], objs[j], attrs.get());
      if (!t) return py::Error::raised();
      VKO_CHECK(edge_list.push(py::Owned::steal(t)));
    }
  }
  VKO_TRY(py::Owned edge_items, edge_list.finish());
  VKO_CHECK(set_item(state.get(), "edges", edge_items.get()));
  VKO_CHECK(set_item(state.get(), "graph", g.graph_dict.get()));
  VKO_TRY(std::vector<py::Owned> row_keys,
          key_strs(nodes.size(), [&](std::size_t i) { return std::string_view(nodes[i].first); }));
  VKO_TRY(py::Owned succ_rows, rows_state(row_keys, g.inner.succ_rows()));
  VKO_CHECK(set_item(state.get(), "succ_rows", succ_rows.get()));
  VKO_TRY(py::Owned pred_rows, rows_state(row_keys, g.inner.pred_rows()));
  VKO_CHECK(set_item(state.get(), "pred_rows", pred_rows.get()));
  if (!g.succ_py_keys.empty()) {
    VKO_TRY(py::Owned l, row_keys_state(g.succ_py_keys));
    VKO_CHECK(set_item(state.get(), "succ_py_keys", l.get()));
  }
  if (!g.pred_py_keys.empty()) {
    VKO_TRY(py::Owned l, row_keys_state(g.pred_py_keys));
    VKO_CHECK(set_item(state.get(), "pred_py_keys", l.get()));
  }
  return state;
}

// The leading run of an exact list of "edges" that the direct route below
// takes by index into a store without edges (both endpoints the display
// objects of nodes, an exact dict the store gives back as it is, each edge
// new and admitted): placed at once in order, with the revision steps, add_edge
// records and counter steps of the single route. Returns how many items it
// took.
py::Result<std::size_t> restore_edge_run(PyDiGraph& g, const DisplayIndex& shown, PyObject* items) {
  if (g.inner.edge_count() != 0 || !g.succ_row_cache.empty() || !g.pred_row_cache.empty()) return 0;
  auto admitted = [&](bool self_loop) {
    return g.inner.runtime_policy().evaluate(false, vko_classes::edge_probability(false, self_loop)) ==
           vko_runtime::DecisionAction::allow;
  };
  const bool edges_admitted = admitted(false);
  const bool loops_admitted = admitted(true);
  const std::size_t listed = PyList_CheckExact(items) ? static_cast<std::size_t>(PyList_Size(items)) : 0;
  std::vector<vko_classes::IndexEdgeAttrs> edges;
  std::vector<vko_classes::NewEdgeFacts> facts;
  edges.reserve(listed);
  facts.reserve(listed);
  FlatWordSet seen(listed);
  const std::size_t taken = take_leading_items(items, 3, [&](PyObject* item) {
    std::optional<PlainEdgeItem> e = plain_edge_item(item, shown);
    if (!e || !e->in_store_order || vko_classes::has_incompatible_attr(e->attrs)) return false;
    const bool self_loop = e->u == e->v;
    if (!(self_loop ? loops_admitted : edges_admitted)) return false;
    if (!seen.insert((static_cast<std::uint64_t>(e->u) << 32) | e->v)) return false;
    facts.push_back(vko_classes::NewEdgeFacts{static_cast<std::uint32_t>(e->attrs.size()), self_loop});
    edges.push_back(vko_classes::IndexEdgeAttrs{e->u, e->v, std::move(e->attrs)});
    return true;
  });
  if (taken == 0) return 0;
  // The run's edges are new and go in in order: should the store run out of
  // memory, the edges it placed before are the first ones, and they get
  // their records and counter steps before the failure is answered.
  const std::size_t before = g.inner.edge_count();
  std::size_t placed = taken;
  try {
    g.inner.extend_existing_index_edges_with_attrs_unrecorded(std::move(edges));
  } catch (const std::bad_alloc&) {
    placed = g.inner.edge_count() - before;
  }
  g.inner.runtime_policy_mut().record_decision_run(
      vko_classes::kAddEdgeOp, vko_classes::NewEdgeRecords(std::span(facts).first(placed), true));
  if (placed > 0) g.bump_edges_seq(placed);
  if (placed < taken) return py::Error::no_memory();
  return taken;
}

// Replays "nodes" or "edges" of a state. Items of exact int or str nodes
// whose attribute dicts the store keeps exactly take a direct route with the
// effects, counters and decision records of add_node / add_edge (no live dict
// is built for them: the store holds the same values); every other item goes
// through add_node / add_edge themselves.
py::Status replay_state_items(PyDiGraph& g, PyObject* items, bool edges) {
  auto plain = [](PyObject* o) { return PyLong_CheckExact(o) || PyUnicode_CheckExact(o); };
  auto live_of = [&](std::string_view u, std::string_view v) -> PyObject* {
    if (g.edge_py_attrs.empty()) return nullptr;
    auto it = g.edge_py_attrs.find(NamePairView(u, v));
    return it == g.edge_py_attrs.end() ? nullptr : it->second.get();
  };
  // Endpoints that are display objects of nodes the state brought already.
  DisplayIndex shown;
  if (edges && g.inner.node_count() != 0) {
    VKO_TRY(py::Owned tuple, g.cached_node_key_vec());
    VKO_TRY(shown, DisplayIndex::of(std::move(tuple)));
  }
  // A leading run at once where it can be, then item by item.
  VKO_TRY(std::size_t skip, edges ? restore_edge_run(g, shown, items) : restore_node_run(g, items));
  // A run is taken from an exact list only.
  if (skip > 0 && skip >= static_cast<std::size_t>(PyList_Size(items))) return py::success;
  return for_each_item(items, [&](PyObject* item) -> py::Status {
    if (skip > 0) {
      --skip;
      return py::success;
    }
    VKO_CHECK(require_tuple(item));
    VKO_TRY(PyObject* first, tuple_item(item, 0));
    VKO_TRY(PyObject* second, tuple_item(item, 1));
    if (!edges) {
      VKO_TRY(py::Borrowed attrs, py::Dict::convert(second));
      PyObject* n = first;
      if (!plain(n) || !dict_rebuilds_from_store(attrs.get())) return g.add_node(n, attrs.get());
      InlineKeyBuffer buf;
      std::optional<NodeKeyRef> k = canonical_node_key_in(n, buf);
      if (!k) return py::Error::raised();
      const std::string_view key = k->view();
      vko_runtime::AttrMap m;
      const bool with_attrs = PyDict_Size(attrs.get()) > 0;
      if (with_attrs) {
        VKO_TRY(m, py_dict_to_attr_map(attrs.get()));
      }
      const bool is_new = !g.inner.has_node(key);
      g.keep_display_object(key, n);
      if (with_attrs) {
        if (auto it = g.node_py_attrs.find(key); it != g.node_py_attrs.end()) {
          py::Owned live = it->second;
          VKO_CHECK(py::check(PyDict_Update(live.get(), attrs.get())));
        }
      }
      if (is_new) VKO_CHECK(g.node_iter_mirror_insert(key));
      g.inner.add_node_with_attrs(key, std::move(m));
      ++g.nodes_seq;
      return py::success;
    }
    VKO_TRY(PyObject* third, tuple_item(item, 2));
    VKO_TRY(py::Borrowed attrs, py::Dict::convert(third));
    PyObject* u = first;
    PyObject* v = second;
    if (!plain(u) || !plain(v) || !g.succ_row_cache.empty() || !g.pred_row_cache.empty())
      return g.add_edge(u, v, attrs.get());
    // A plain dict is read once: its map and whether the store gives it back.
    std::optional<PlainAttrDict> plain_attrs = plain_attr_dict(attrs.get());
    if (!(plain_attrs ? plain_attrs->in_store_order : dict_rebuilds_from_store(attrs.get())))
      return g.add_edge(u, v, attrs.get());
    const bool with_attrs = PyDict_Size(attrs.get()) > 0;
    auto attr_map = [&]() -> py::Result<vko_runtime::AttrMap> {
      if (plain_attrs) return std::move(plain_attrs->map);
      return py_dict_to_attr_map(attrs.get());
    };
    const auto shown_u = shown.find(u);
    const auto shown_v = shown_u ? shown.find(v) : std::nullopt;
    if (shown_u && shown_v) {
      // Both endpoints are the display objects of their nodes: no new node,
      // no row display key, nothing for the node-key mirror.
      vko_runtime::AttrMap m;
      if (with_attrs) {
        VKO_TRY(m, attr_map());
      }
      // By index; a refused edge takes the named way, which records the
      // refusal.
      if (!g.inner.add_index_edge_with_attrs(*shown_u, *shown_v, m)) {
        auto added = g.inner.add_edge_with_attrs(g.inner.node_key(*shown_u), g.inner.node_key(*shown_v), std::move(m));
        if (!added) return bridge::store_refused(added.error());
      }
      if (with_attrs) {
        const std::string_view su = g.inner.node_key(*shown_u), sv = g.inner.node_key(*shown_v);
        if (PyObject* live = live_of(su, sv)) {
          py::Owned hold = py::Owned::borrow(live);
          VKO_CHECK(py::check(PyDict_Update(hold.get(), attrs.get())));
        }
      }
      g.bump_edges_seq();
      return py::success;
    }
    InlineKeyBuffer bu, bv;
    std::optional<NodeKeyRef> ku = canonical_node_key_in(u, bu);
    if (!ku) return py::Error::raised();
    std::optional<NodeKeyRef> kv = canonical_node_key_in(v, bv);
    if (!kv) return py::Error::raised();
    const std::string_view su = ku->view(), sv = kv->view();
    vko_runtime::AttrMap m;
    if (with_attrs) {
      VKO_TRY(m, attr_map());
    }
    const auto iu = g.inner.node_index(su);
    const auto iv = g.inner.node_index(sv);
    const bool existed =
        iu && iv &&
        g.inner.edge_map().find(vko_classes::IndexPair(static_cast<vko_classes::NodeIndex>(*iu),
                                                       static_cast<vko_classes::NodeIndex>(*iv))) != g.inner.edge_map().end();
    auto added = g.inner.add_edge_with_attrs(su, sv, std::move(m));
    if (!added) return bridge::store_refused(added.error());
    PyObject* du = g.keep_display_object(su, u);
    PyObject* dv = g.keep_display_object(sv, v);
    if (!iu || !iv) ++g.nodes_seq;
    if (!existed) g.store_row_keys_against(su, sv, u, v, du, dv);
    if (with_attrs) {
      if (PyObject* live = live_of(su, sv)) {
        py::Owned hold = py::Owned::borrow(live);
        VKO_CHECK(py::check(PyDict_Update(hold.get(), attrs.get())));
      }
    }
    if (!iu) VKO_CHECK(g.node_iter_mirror_insert(su));
    if (!iv && su != sv) VKO_CHECK(g.node_iter_mirror_insert(sv));
    g.bump_edges_seq();
    return py::success;
  });
}

py::PyResult setstate_method(py::Self<PyDiGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed state_b, a.get<py::Dict>(0));
  py::Owned state = py::Owned::borrow(state_b.get());
  VKO_TRY(vko_runtime::RuntimePolicy policy, state_policy(state.get()));
  CollectorPause pause;
  // Start from an empty graph: mirrors, row caches, tagged caches and the
  // dirty flag of the previous contents go (refused display keys leave them).
  auto fill = [&](PyDiGraph& g) -> py::Status {
    VKO_TRY(auto nodes, entry(state.get(), "nodes"));
    VKO_TRY(auto edges, entry(state.get(), "edges"));
    // Room for what the state lists (only a size hint: nothing observable).
    g.inner.reserve_capacity(listed_size(nodes), listed_size(edges));
    if (nodes) VKO_CHECK(replay_state_items(g, nodes->get(), false));
    if (edges) VKO_CHECK(replay_state_items(g, edges->get(), true));
    return restore_direction_rows(g, state.get());
  };
  auto keys = [&](PyDiGraph& g) { return restore_direction_row_keys(g, state.get()); };
  VKO_CHECK(restore_from_state(*self, state.get(), std::move(policy), &PyDiGraph::graph_dict, fill, keys,
                               [](PyDiGraph& old) { node_key_mirror_drop(old.node_key_mirror); }));
  return py::none();
}

void describe_copy_methods(py::ClassBuilder<PyDiGraph>& c) {
  using py::Borrow;
  c.method<&copy_method>("copy($self)", "A copy with its own attribute dicts.")
      .method<&dunder_copy_method>("__copy__($self)")
      .method<&to_directed_method>("to_directed($self)", "A copy (the graph is directed already).")
      .method<&native_copy_method>("_native_copy($self)")
      .method<&dunder_deepcopy_method>("__deepcopy__($self, _memo=None)")
      .method<&native_deepcopy_method>("_native_deepcopy($self, memo=None)")
      .method<&reverse_method>("reverse($self)", "A copy with every edge turned round.")
      .method<&to_undirected_method>("to_undirected($self)", "An undirected copy.")
      .method<&to_undirected_deepcopy_method>("_native_to_undirected_deepcopy($self)")
      .method<&subgraph_method>("subgraph($self, nodes)", "A copy of the subgraph induced by nodes.")
      .method<&induced_subgraph_copy_method>("_native_induced_subgraph_copy($self, order)")
      .method<&edge_subgraph_method>("edge_subgraph($self, edges)", "A copy of the subgraph of the given edges.")
      .method<&getstate_method>("__getstate__($self)")
      .method<&setstate_method, Borrow::Exclusive>("__setstate__($self, state)");
}

const bool registered_digraph_copy = add_digraph_methods(&describe_copy_methods);

}  // namespace

}  // namespace _vko::digraph
