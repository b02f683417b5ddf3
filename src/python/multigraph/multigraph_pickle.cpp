// MultiGraph: pickling state. The state names nodes, edges (with display
// keys), row orders and row display overrides; a restore replays the nodes
// through add_node and the edges through the shared edge restore.
#include <algorithm>
#include <ranges>
#include <span>
#include <utility>
#include <vector>

#include "python/binding/exceptions.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/multi_state.hpp"
#include "python/classes/state_frame.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/modes.hpp"
#include "python/lib/policy_state.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko {

namespace {

py::PyResult getstate_method(py::Self<PyMultiGraph> self, py::Args&) {
  PyMultiGraph& g = *self;
  // The state is made of fresh containers only: the collector has nothing
  // to find among them while they are built.
  CollectorPause pause;
  VKO_TRY(py::Owned state, py::take(PyDict_New()));
  VKO_CHECK(put_policy_state(state.get(), g.inner.runtime_policy(), g.inner.mode()));

  const std::vector<std::string_view> order = g.inner.nodes_ordered();
  VKO_TRY(py::Owned shown, self->cached_node_key_vec());
  VKO_TRY(py::Owned nodes,
          nodes_state(
              order.size(), g.node_py_attrs,
              [&](std::size_t i) { return PyTuple_GetItem(shown.get(), static_cast<Py_ssize_t>(i)); },
              [&](std::size_t i) { return order[i]; }, [&](std::size_t i) { return g.inner.node_attrs(order[i]); }));
  VKO_CHECK(set_item(state.get(), "nodes", nodes.get()));

  // Edges in reference order (nodes in node order, each row in row order
  // past the neighbours walked before, each pair's keys in key order), each
  // pair's two nodes in the byte order of their names. The store lists the
  // pairs by position, so no pair is looked up by its nodes.
  const vko_classes::MgSlabStorage& store = g.inner.storage();
  const std::vector<std::uint64_t> pos = store.slot_positions();
  const auto& slots = store.node_slots().values_container();
  const std::vector<vko_classes::MgPairRef> pairs = g.inner.pairs_in_reference_order();
  VKO_TRY(EdgesState edges, EdgesState::of(g.inner.edge_count()));
  // Key objects are found by the id beside each key; live dicts by triple,
  // where a map filed by a full listing holds them in this very order, so
  // each is first looked for at the entry after the one found last (no hash,
  // no triple built).
  MirrorCursor live_dicts(g.edge_py_attrs);
  const bool keyed = !g.edge_py_keys.empty();
  const bool with_live = !g.edge_py_attrs.empty();
  for (const vko_classes::MgPairRef& pair : pairs) {
    std::size_t lo = pair.first;
    std::size_t hi = pair.second;
    if (order[hi] < order[lo]) std::swap(lo, hi);
    // The endpoints and key objects are borrowed (from `shown`, the pair's
    // override held in `v_held`, the key mirror); each item is packed from
    // them and one new dict.
    PyObject* u = PyTuple_GetItem(shown.get(), static_cast<Py_ssize_t>(lo));
    PyObject* v = nullptr;
    py::Owned v_held;
    if (g.adj_py_keys.empty()) {
      v = PyTuple_GetItem(shown.get(), static_cast<Py_ssize_t>(hi));
    } else {
      VKO_TRY(v_held, g.py_adj_key(order[lo], order[hi]));
      v = v_held.get();
    }
    const std::size_t count = pair.single ? 1 : pair.bucket->size();
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t k = pair.single ? pair.key : pair.bucket->key_at(i);
      const vko_runtime::AttrMap* stored = pair.single ? pair.attrs : &pair.bucket->attrs_at(i);
      PyObject* key = keyed ? g.edge_py_keys.get(pair.id_at(i)) : nullptr;
      PyObject* live = with_live ? live_dicts.find(order[lo], order[hi], k) : nullptr;
      // A live dict goes out itself, so it counts as handed out.
      if (live) g.mark_edges_dirty();
      py::Owned made_key;
      if (!key) {
        VKO_TRY(made_key, py::take(PyLong_FromUnsignedLongLong(k)));
        key = made_key.get();
      }
      VKO_TRY(py::Owned attrs, state_attrs(live, stored));
      PyObject* t4 = PyTuple_Pack(4, u, v, key, attrs.get());
      if (!t4) return py::Error::raised();
      VKO_CHECK(edges.push(py::Owned::steal(t4)));
    }
  }
  VKO_TRY(py::Owned edge_items, edges.finish());
  VKO_CHECK(set_item(state.get(), "edges", edge_items.get()));
  VKO_CHECK(set_item(state.get(), "graph", g.graph.get()));

  VKO_TRY(std::vector<py::Owned> names, key_strs(order.size(), [&](std::size_t i) { return order[i]; }));
  // Each row by node position, its slots mapped to positions.
  const auto row_at = [&](std::size_t i) {
    return store.row(slots[i].second) |
           std::views::transform([&](vko_classes::multigraph_storage::SlotIndex t) { return pos[t]; });
  };
  struct PositionRows {
    decltype(row_at)& at;
    auto operator[](std::size_t i) const { return at(i); }
  };
  VKO_TRY(py::Owned rows, rows_state(names, PositionRows{row_at}));
  VKO_CHECK(set_item(state.get(), "adj_rows", rows.get()));

  if (!g.adj_py_keys.empty()) {
    VKO_TRY(py::Owned keys, row_keys_state(g.adj_py_keys));
    VKO_CHECK(set_item(state.get(), "adj_py_keys", keys.get()));
  }
  return state;
}

// What the shared edge restore needs to know of this class.
struct RestoreTraits {
  static bool quiet(const PyMultiGraph& g) {
    return !g.edge_mirrors_stale && !g.has_remapped_int_key && !g.neighbor_key_rows && g.live_keydict_rows.empty();
  }
  static void counted(PyMultiGraph& g) { ++g.edges_seq; }
  static std::string_view name_at(const PyMultiGraph& g, std::size_t i) { return *g.inner.storage().name_at(i); }
  static std::optional<std::uint64_t> add_at(PyMultiGraph& g, std::size_t u, std::size_t v, std::uint64_t k,
                                             vko_runtime::AttrMap& m) {
    return g.inner.add_restored_edge_at(u, v, k, m);
  }
  // The store restores the leading run at once; its rows take the saved
  // orders afterwards, as after the item-by-item route.
  using RunItem = vko_classes::RestoredKey;
  static vko_classes::RestoredRun restore_run(PyMultiGraph& g, std::span<RunItem> items,
                                              const std::vector<vko_classes::IndexRowOrder>*,
                                              const std::vector<vko_classes::IndexRowOrder>*) {
    return g.inner.restore_fresh_keys_at(items);
  }
};

// A restore starts from an empty graph: mirrors, key dicts handed out
// (emptied), the node-key mirror (emptied), flags and caches of the previous
// contents go; the counters move on, never back. Refused display keys leave
// the graph as it was.
py::PyResult setstate_method(py::Self<PyMultiGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed state_b, a.get<py::Dict>(0));
  py::Owned state = py::Owned::borrow(state_b.get());
  VKO_TRY(vko_runtime::RuntimePolicy policy, state_policy(state.get()));
  CollectorPause pause;
  auto fill = [&](PyMultiGraph& g) -> py::Status {
    VKO_TRY(auto nodes, entry(state.get(), "nodes"));
    if (nodes) VKO_CHECK(replay(g, nodes->get(), false));
    VKO_TRY(auto edges, entry(state.get(), "edges"));
    if (edges) {
      // Room for what the state lists (size hints only: nothing observable).
      vko_classes::MgSlabStorage& store = g.inner.storage_mut();
      store.reserve_buckets(listed_size(edges));
      const auto& slots = store.node_slots().values_container();
      const std::vector<std::size_t> sizes = multi_state::listed_row_sizes(state.get(), "adj_rows", slots.size());
      for (std::size_t i = 0; i < std::min(sizes.size(), slots.size()); ++i)
        if (sizes[i] != 0) store.reserve_row(slots[i].second, sizes[i]);
      VKO_CHECK((multi_state::restore_keyed_edges<PyMultiGraph, RestoreTraits>(g, edges->get())));
    }
    VKO_TRY(auto rows, entry(state.get(), "adj_rows"));
    if (rows) {
      // The whole entry is read before the first row changes.
      VKO_TRY(const std::vector<vko_classes::IndexRowOrder> orders,
              multi_state::saved_row_orders(rows->get(), g.inner.node_count(),
                                            [&](std::string_view key) { return g.inner.node_position(key); }));
      g.inner.apply_row_orders_at(orders);
    }
    return py::success;
  };
  auto keys = [&](PyMultiGraph& g) {
    return restore_row_keys(state.get(), "adj_py_keys", g.adj_py_keys,
                            [&](std::string_view u, std::string_view v) { return g.inner.has_edge(u, v); });
  };
  VKO_CHECK(restore_from_state(*self, state.get(), std::move(policy), &PyMultiGraph::graph, fill, keys,
                               [](PyMultiGraph& old) {
                                 old.live_keydict_rows.clear_in_place();
                                 node_key_mirror_drop(old.node_iter_mirror);
                               }));
  return py::none();
}

void describe_pickle_methods(py::ClassBuilder<PyMultiGraph>& c) {
  using py::Borrow;
  c.method<&getstate_method>("__getstate__($self)")
      .method<&setstate_method, Borrow::Exclusive>("__setstate__($self, state)");
}

const bool registered_multigraph_pickle = add_multigraph_methods(&describe_pickle_methods);

}  // namespace

}  // namespace _vko
