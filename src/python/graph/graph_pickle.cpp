// Graph: the pickling state.
//
// The state is a plain dict: "mode", "runtime_policy" (the policy as JSON),
// "nodes" [(node, attrs)], "edges" [(u, v, attrs)] in the store's edge walk,
// "graph", "adj_rows" [(key, [neighbour keys])] and, when the graph has any,
// "adj_py_keys" [(row key, neighbour key, object)]. Restoring replays the
// nodes through the ordinary insertion path and the edges in one pass that
// leaves what single insertion leaves (edges it cannot take go through
// add_edge itself), then puts every row back into its saved order and
// restores the adjacency display keys. A state refused half-way leaves the
// graph as it was.
#include <new>
#include <string>
#include <vector>

#include "python/binding/binding.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/state_frame.hpp"
#include "python/binding/exceptions.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/plain_attr_dict.hpp"
#include "python/graph/graph_query_common.hpp"
#include "python/lib/modes.hpp"
#include "python/lib/policy_state.hpp"
#include "python/lib/node_key.hpp"
#include "python/lib/py_text.hpp"
#include "python/binding/log.hpp"

namespace _vko {

namespace {

using namespace graph_query;
using py::Borrow;


py::PyResult getstate_method(py::Self<PyGraph> self, py::Args&) {
  PyGraph& g = *self;
  CollectorPause pause;
  VKO_TRY(py::Owned state, py::take(PyDict_New()));
  VKO_CHECK(put_policy_state(state.get(), g.inner.runtime_policy(), g.inner.mode()));

  const auto& nodes = g.inner.node_map().values_container();
  VKO_TRY(NodeDisplays displays, NodeDisplays::of(g));
  VKO_TRY(py::Owned node_list,
          nodes_state(
              nodes.size(), g.node_py_attrs, [&](std::size_t i) { return displays.node(i); },
              [&](std::size_t i) -> const std::string& { return nodes[i].first; },
              [&](std::size_t i) { return &nodes[i].second; }));
  VKO_CHECK(set_item(state.get(), "nodes", node_list.get()));

  // The store's edge walk (rows in order, each edge from its first row), by
  // node index.
  const std::vector<vko_classes::IndexPair> pairs = g.inner.edges_ordered_indices();
  VKO_TRY(py::Owned edge_list, py::take(PyList_New(static_cast<Py_ssize_t>(pairs.size()))));
  // Every edge's dict goes out itself: the weight column becomes live dicts first.
  VKO_CHECK(g.settle_weight_column());
  const bool any_live = !g.edge_py_attrs.empty();
  // Without any stored edge attribute an edge without a live dict gets an
  // empty dict: no lookup in the edge map is needed.
  const bool any_stored = g.inner.any_edge_attrs();
  // The display objects by index, borrowed from the tuple `displays` holds.
  std::vector<PyObject*> shown(nodes.size());
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (!(shown[i] = displays.node(i))) return py::Error::raised();
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const std::size_t i = pairs[k].first;
    const std::size_t j = pairs[k].second;
    PyObject* attrs = nullptr;  // a new reference
    auto live = any_live ? g.edge_py_attrs.find(PyGraph::edge_key_view(nodes[i].first, nodes[j].first))
                         : g.edge_py_attrs.end();
    if (live != g.edge_py_attrs.end()) {
      // The live dict itself goes out, so it counts as handed out: what the
      // caller writes into it is what every reader sees.
      attrs = Py_NewRef(live->second.get());
      g.mark_edge_exposed(i, j);
    } else if (!any_stored) {
      attrs = PyDict_New();
    } else {
      const vko_runtime::AttrMapRef stored = g.inner.edge_attrs_between(static_cast<vko_classes::NodeIndex>(i),
                                                                      static_cast<vko_classes::NodeIndex>(j));
      if (!stored || stored->empty()) {
        attrs = PyDict_New();
      } else {
        VKO_TRY(py::Owned made, attr_map_to_pydict(*stored));
        attrs = made.release();
      }
    }
    if (!attrs) return py::Error::raised();
    PyObject* t = PyTuple_Pack(3, shown[i], shown[j], attrs);
    Py_DECREF(attrs);
    if (!t) return py::Error::raised();
    PyList_SetItem(edge_list.get(), static_cast<Py_ssize_t>(k), t);
  }
  VKO_CHECK(set_item(state.get(), "edges", edge_list.get()));
  VKO_CHECK(set_item(state.get(), "graph", g.graph_attrs.get()));

  VKO_TRY(std::vector<py::Owned> keys,
          key_strs(nodes.size(), [&](std::size_t i) { return std::string_view(nodes[i].first); }));
  VKO_TRY(py::Owned rows, rows_state(keys, g.inner.adjacency()));
  VKO_CHECK(set_item(state.get(), "adj_rows", rows.get()));

  if (!g.adj_py_keys.empty()) {
    VKO_TRY(py::Owned keys, row_keys_state(g.adj_py_keys));
    VKO_CHECK(set_item(state.get(), "adj_py_keys", keys.get()));
  }
  return state;
}

// Files a copy of the state's dict `attrs` as the live dict of the edge
// (u, v): the dict the store cannot give back exactly.
py::Status keep_restored_dict(PyGraph& g, std::string_view u, std::string_view v, PyObject* attrs) {
  VKO_TRY(py::Owned live, py::take(PyDict_New()));
  VKO_CHECK(py::check(PyDict_Update(live.get(), attrs)));
  g.edge_py_attrs.insert_or_assign(PyGraph::edge_key(u, v), std::move(live));
  return py::success;
}

// One edge of the state between two nodes the graph holds already, when it
// is new and its attributes are accepted: what add_edge does for it
// (adjacency overrides, the store's insertion and its record, one step of the
// edge counter, a live dict where the store cannot give the attribute dict
// back exactly), without its general bookkeeping. The graph
// under restoration holds no cached rows. False: take add_edge.
// `displays`: the display objects by node index, when they are current;
// `shown`: node indices by display object (exact ints and strs only).
py::Result<bool> replay_new_edge(PyGraph& g, const NodeDisplays* displays, const DisplayIndex& shown, PyObject* u,
                                 PyObject* v, PyObject* attrs) {
  if (u == Py_None || v == Py_None) return false;
  auto exact = [](PyObject* o) { return PyLong_CheckExact(o) || PyUnicode_CheckExact(o); };
  std::optional<std::size_t> iu, iv;
  std::string_view su, sv;
  InlineKeyBuffer ubuf, vbuf;
  std::optional<NodeKeyRef> ku, kv;  // own the keys `su`, `sv` view when formed here
  // An endpoint that is its node's display object needs neither a key nor
  // an override.
  bool by_identity = false;
  if (exact(u) && exact(v)) {
    iu = shown.find(u);
    iv = iu ? shown.find(v) : std::nullopt;
    by_identity = iu && iv;
  }
  if (!by_identity) {
    if (!hash_key_as_dict_would(u) || !hash_key_as_dict_would(v)) {
      PyErr_Clear();
      return false;
    }
    ku = canonical_node_key_in(u, ubuf);
    if (!ku) {
      PyErr_Clear();
      return false;
    }
    kv = canonical_node_key_in(v, vbuf);
    if (!kv) {
      PyErr_Clear();
      return false;
    }
    su = ku->view();
    sv = kv->view();
    iu = g.inner.node_index(su);
    iv = iu ? g.inner.node_index(sv) : std::nullopt;
    if (!iu || !iv) return false;
  }
  // A dict the store gives back exactly needs no live dict: the first reader
  // builds an equal one from the store, as for an edge a batch added.
  vko_runtime::AttrMap m;
  bool live_dict = false;
  if (PyDict_Size(attrs) > 0) {
    if (std::optional<PlainAttrDict> plain = plain_attr_dict(attrs)) {
      m = std::move(plain->map);
      live_dict = !plain->in_store_order;
    } else {
      VKO_TRY(m, py_dict_to_attr_map(attrs));
      live_dict = !dict_rebuilds_from_store(attrs);
    }
  }
  // The store takes the edge by index (an existing or refused one goes the
  // named way, through add_edge).
  if (!g.inner.add_new_index_edge_with_attrs(*iu, *iv, m)) return false;
  if (by_identity && live_dict) {
    su = g.inner.node_name(*iu);
    sv = g.inner.node_name(*iv);
  }
  if (!by_identity) {
    // Every node of the graph under restoration has its display object, so
    // an endpoint given as that object (or an equal plain value) needs no
    // override.
    if (!displays || !plainly_same_display(displays->node(*iv), v)) g.maybe_store_adj_key(su, sv, v);
    if (*iu != *iv && (!displays || !plainly_same_display(displays->node(*iu), u)))
      g.maybe_store_adj_key(sv, su, u);
  }
  if (live_dict) VKO_CHECK(keep_restored_dict(g, su, sv, attrs));
  ++g.edges_seq;
  return true;
}

// The leading run of an exact list of "edges" that replay_new_edge takes by
// index (both endpoints the display objects of nodes, an exact dict of plain
// values): added at once, with what replay_new_edge leaves for each.
// Returns how many items it took.
py::Result<std::size_t> restore_edge_run(PyGraph& g, const DisplayIndex& shown, PyObject* items) {
  std::vector<vko_classes::IndexPair> pairs;
  std::vector<vko_runtime::AttrMap> maps;
  std::vector<std::size_t> live;  // positions in the run of dicts the store gives back in another order
  take_leading_items(items, 3, [&](PyObject* item) {
    std::optional<PlainEdgeItem> e = plain_edge_item(item, shown);
    if (!e) return false;
    if (!e->in_store_order) live.push_back(pairs.size());
    pairs.emplace_back(static_cast<vko_classes::NodeIndex>(e->u), static_cast<vko_classes::NodeIndex>(e->v));
    maps.push_back(std::move(e->attrs));
    return true;
  });
  // Should the store run out of memory, the edges it placed before stand
  // (finished there) and get their part here too before the failure is
  // answered.
  const std::size_t before = g.inner.edge_count();
  std::size_t taken = 0;
  bool out_of_memory = false;
  try {
    taken = g.inner.add_new_index_edges(pairs, maps);
  } catch (const std::bad_alloc&) {
    taken = g.inner.edge_count() - before;
    out_of_memory = true;
  }
  if (taken > 0) {
    g.edges_seq += taken;
    g.after_edges_seq_change();
  }
  for (std::size_t k : live) {
    if (k >= taken) break;
    PyObject* attrs = PyTuple_GetItem(PyList_GetItem(items, static_cast<Py_ssize_t>(k)), 2);
    VKO_CHECK(keep_restored_dict(g, g.inner.node_name(pairs[k].first), g.inner.node_name(pairs[k].second), attrs));
  }
  if (out_of_memory) return py::Error::no_memory();
  return taken;
}

// Replays "nodes" (arity 2) or "edges" (arity 3) through the insertion paths:
// a leading run at once where it can be, then item by item.
py::Status replay_graph_items(PyGraph& g, PyObject* items, bool edges) {
  std::optional<NodeDisplays> displays;
  DisplayIndex shown;
  if (edges) {
    VKO_TRY(displays, NodeDisplays::of(g));
    if (g.inner.node_count() != 0) {
      VKO_TRY(py::Owned tuple, g.cached_node_key_vec());
      VKO_TRY(shown, DisplayIndex::of(std::move(tuple)));
    }
  }
  std::size_t taken = 0;
  if (edges) {
    VKO_TRY(taken, restore_edge_run(g, shown, items));
  } else if (!py::log::enabled(py::log::Level::Debug, "quorbel_plexanth")) {
    // Not while add_node's own log line (one per node) is wanted.
    VKO_TRY(taken, restore_node_run(g, items));
  }
  // A run is taken from an exact list only.
  if (taken > 0 && taken >= static_cast<std::size_t>(PyList_Size(items))) return py::success;
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(items)));
  for (std::size_t i = 0; i < taken; ++i) {
    PyObject* raw = PyIter_Next(it.get());
    if (!raw) break;
    Py_DECREF(raw);
  }
  bool counted = false;
  while (PyObject* raw = PyIter_Next(it.get())) {
    py::Owned item = py::Owned::steal(raw);
    VKO_CHECK(require_tuple(item.get()));
    VKO_TRY(PyObject* first, tuple_item(item.get(), 0));
    VKO_TRY(PyObject* second, tuple_item(item.get(), 1));
    if (!edges) {
      VKO_TRY(py::Borrowed attrs, py::Dict::convert(second));
      VKO_CHECK(g.add_node(first, attrs.get()));
      continue;
    }
    VKO_TRY(PyObject* third, tuple_item(item.get(), 2));
    VKO_TRY(py::Borrowed attrs, py::Dict::convert(third));
    VKO_TRY(bool done, replay_new_edge(g, displays ? &*displays : nullptr, shown, first, second, attrs.get()));
    if (done) {
      counted = true;
      continue;
    }
    if (counted) {
      g.after_edges_seq_change();
      counted = false;
    }
    const std::uint64_t nodes_before = g.nodes_seq;
    VKO_CHECK(g.add_edge(first, second, attrs.get()));
    // New nodes leave the display tuple behind: the rest goes without it.
    if (g.nodes_seq != nodes_before) displays.reset();
  }
  if (counted) g.after_edges_seq_change();
  if (PyErr_Occurred()) return py::Error::raised();
  return py::success;
}


py::Status restore_row_orders(PyGraph& g, PyObject* rows_obj) {
  VKO_TRY(std::vector<vko_classes::IndexRowOrder> orders,
          noted_row_orders_by_index(
              rows_obj, g.inner.node_count(), [&](std::size_t r) { return g.inner.node_name(r); },
              [&](std::string_view key) { return g.inner.node_index(key); }, g.inner.adjacency()));
  g.inner.apply_row_orders(std::span<const vko_classes::IndexRowOrder>(orders));
  return py::success;
}

py::PyResult setstate_method(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed state_b, a.get<py::Dict>(0));
  py::Owned state = py::Owned::borrow(state_b.get());
  VKO_TRY(vko_runtime::RuntimePolicy policy, state_policy(state.get()));

  // The state is restored into a new value, which replaces the graph only
  // once all of it was taken: a state refused half-way leaves the graph as it
  // was. Every mirror, cache and flag of the previous contents goes, so
  // nothing removed survives in iteration or lookups. The counters move on
  // (never back), so caches held elsewhere go stale, and the instance's own
  // registration stays.
  CollectorPause pause;
  VKO_TRY(PyGraph fresh, PyGraph::new_empty_with_policy(std::move(policy)));
  PyGraph& g = *self;
  fresh.nodes_seq = g.nodes_seq + 1;
  fresh.edges_seq = g.edges_seq + 1;

  VKO_TRY(auto graph_entry, entry(state.get(), "graph"));
  if (graph_entry) {
    VKO_TRY(py::Borrowed attrs, py::Dict::convert(graph_entry->get()));
    VKO_TRY(fresh.graph_attrs, py::take(PyDict_Copy(attrs.get())));
  }
  VKO_TRY(auto nodes, entry(state.get(), "nodes"));
  VKO_TRY(auto edges, entry(state.get(), "edges"));
  // Room for what the state lists (only a size hint: nothing observable).
  fresh.inner.reserve_capacity(listed_size(nodes), listed_size(edges));
  if (nodes) VKO_CHECK(replay_graph_items(fresh, nodes->get(), false));
  if (edges) VKO_CHECK(replay_graph_items(fresh, edges->get(), true));
  VKO_TRY(auto rows, entry(state.get(), "adj_rows"));
  if (rows) VKO_CHECK(restore_row_orders(fresh, rows->get()));
  VKO_CHECK(restore_row_keys(state.get(), "adj_py_keys", fresh.adj_py_keys,
                             [&](std::string_view u, std::string_view v) { return fresh.inner.has_edge(u, v); }));

  fresh.instance_dict = std::move(g.instance_dict);
  PyGraph old = std::exchange(g, std::move(fresh));
  old.bump_nodes_seq();
  node_key_mirror_drop(old.node_iter_mirror);
  return py::none();
}

void describe_pickle_methods(py::ClassBuilder<PyGraph>& c) {
  c.method<&getstate_method>("__getstate__($self)")
      .method<&setstate_method, Borrow::Exclusive>("__setstate__($self, state)");
}

const bool registered_graph_pickle = add_graph_methods(&describe_pickle_methods);

}  // namespace

}  // namespace _vko
