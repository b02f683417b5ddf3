// MultiDiGraph: pickling state. The state names nodes, arcs (with display
// keys), both row orders and both row display key maps; a restore replays the
// nodes through add_node and the arcs through the shared edge restore, then
// puts every row back into its order.
#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "python/binding/exceptions.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/multi_state.hpp"
#include "python/classes/state_frame.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/multidigraph/multidigraph_read.hpp"
#include "python/multidigraph/multidigraph_sections.hpp"

namespace _vko::digraph {

namespace {

// The rows of one side of the compressed rows, by node index.
struct CsrSide {
  const vko_classes::digraph::MultiDiCsr& csr;
  bool pred;
  std::span<const std::uint32_t> operator[](std::size_t i) const {
    return pred ? csr.predecessors(i) : csr.successors(i);
  }
};

py::PyResult getstate_method(py::Self<PyMultiDiGraph> self, py::Args&) {
  PyMultiDiGraph& g = *self;
  // The state holds one dict per node and arc: the collector need not run
  // while they are made.
  CollectorPause pause;
  VKO_TRY(py::Owned state, py::take(PyDict_New()));
  VKO_CHECK(put_policy_state(state.get(), g.inner.runtime_policy(), g.inner.mode()));

  // The display objects by node index, shared by the node and arc lists.
  VKO_TRY(py::Owned shown, g.cached_node_key_vec());
  const auto& listed = g.inner.nodes().values_container();
  VKO_TRY(py::Owned nodes,
          nodes_state(
              listed.size(), g.node_py_attrs,
              [&](std::size_t i) { return PyTuple_GetItem(shown.get(), static_cast<Py_ssize_t>(i)); },
              [&](std::size_t i) -> const std::string& { return listed[i].first; },
              [&](std::size_t i) { return &listed[i].second; }));
  VKO_CHECK(set_item(state.get(), "nodes", nodes.get()));

  // The compressed rows of this revision give both saved row lists, and the
  // arc walk below reads its side from them.
  const auto csr = g.inner.csr();
  if (!csr) return error_to_py(ErrorKind::runtime, csr.error().message());

  VKO_TRY(EdgesState edges, EdgesState::of(g.inner.edge_count()));
  // A store that never held an edge attribute has only empty maps to read.
  const bool stored_attrs = g.inner.edges_may_carry_attrs();
  // Key objects and live dicts filed by a full listing stand in this order.
  MirrorCursor key_objects(g.edge_py_keys);
  MirrorCursor live_dicts(g.edge_py_attrs);
  const bool keyed = !g.edge_py_keys.empty();
  const bool with_live = !g.edge_py_attrs.empty();
  VKO_CHECK(walk_rows(g, false, [&](const RowArcs& r) -> py::Status {
    PyObject* u = PyTuple_GetItem(shown.get(), static_cast<Py_ssize_t>(r.owner));
    PyObject* v = PyTuple_GetItem(shown.get(), static_cast<Py_ssize_t>(r.other));
    auto pair = stored_attrs
                    ? g.inner.edges().find(vko_classes::digraph::DirectedEdgeKeyRef{r.owner_key, r.other_key})
                    : g.inner.edges().end();
    for (std::uint64_t k : *r.keys) {
      const vko_runtime::AttrMap* stored = nullptr;
      if (pair != g.inner.edges().end()) {
        auto keyed = pair->second.find(k);
        if (keyed != pair->second.end()) stored = &keyed->second;
      }
      py::Owned key;
      if (keyed) key = py::Owned::borrow(key_objects.find(r.owner_key, r.other_key, k));
      if (!key) {
        VKO_TRY(key, py::take(PyLong_FromUnsignedLongLong(k)));
      }
      PyObject* live = with_live ? live_dicts.find(r.owner_key, r.other_key, k) : nullptr;
      // A live dict goes out itself, so it counts as handed out.
      if (live) g.mark_edge_dirty(r.owner_key, r.other_key, k);
      VKO_TRY(py::Owned attrs, state_attrs(live, stored));
      VKO_TRY(py::Owned t, py::take(PyTuple_Pack(4, u, v, key.get(), attrs.get())));
      VKO_CHECK(edges.push(std::move(t)));
    }
    return py::success;
  }));
  VKO_TRY(py::Owned edge_items, edges.finish());
  VKO_CHECK(set_item(state.get(), "edges", edge_items.get()));
  VKO_CHECK(set_item(state.get(), "graph", g.graph.get()));
  VKO_TRY(std::vector<py::Owned> names,
          key_strs(listed.size(), [&](std::size_t i) { return std::string_view(listed[i].first); }));
  // Rows in row order by node index, as the compressed rows list them.
  VKO_TRY(py::Owned succ_rows, rows_state(names, CsrSide{*csr, false}));
  VKO_CHECK(set_item(state.get(), "succ_rows", succ_rows.get()));
  VKO_TRY(py::Owned pred_rows, rows_state(names, CsrSide{*csr, true}));
  VKO_CHECK(set_item(state.get(), "pred_rows", pred_rows.get()));
  if (!g.succ_py_keys.empty()) {
    VKO_TRY(py::Owned keys, row_keys_state(g.succ_py_keys));
    VKO_CHECK(set_item(state.get(), "succ_py_keys", keys.get()));
  }
  if (!g.pred_py_keys.empty()) {
    VKO_TRY(py::Owned keys, row_keys_state(g.pred_py_keys));
    VKO_CHECK(set_item(state.get(), "pred_py_keys", keys.get()));
  }
  return state;
}

// What the shared edge restore needs to know of this class.
struct RestoreTraits {
  static bool quiet(const PyMultiDiGraph& g) {
    return !g.has_remapped_int_key && !g.direction_rows_warm() && g.live_keydict_rows.empty();
  }
  static void counted(PyMultiDiGraph& g) { g.after_edge_change(); }
  static std::string_view name_at(const PyMultiDiGraph& g, std::size_t i) {
    return g.inner.nodes().values_container()[i].first;
  }
  static std::optional<std::uint64_t> add_at(PyMultiDiGraph& g, std::size_t u, std::size_t v, std::uint64_t k,
                                             vko_runtime::AttrMap& m) {
    return g.inner.add_restored_key_at(u, v, k, m);
  }
  // The store restores the leading run at once and builds its rows once.
  using RunItem = vko_classes::digraph::MultiDiGraph::RestoredKey;
  static auto restore_run(PyMultiDiGraph& g, std::span<RunItem> items,
                          const std::vector<vko_classes::IndexRowOrder>* succ,
                          const std::vector<vko_classes::IndexRowOrder>* pred) {
    return g.inner.restore_fresh_keys_at(items, succ, pred);
  }
};

// Puts the saved rows of one side back into their order. The whole entry is
// read before the first row changes; a row that has its saved order already
// (as the arcs replayed in saved order leave most of them) is left alone, the
// others are rearranged in the saved sequence, so a node listed twice ends in
// its last order.
py::Status restore_side_rows(PyMultiDiGraph& g, PyObject* state, bool pred) {
  VKO_TRY(auto entry_rows, entry(state, pred ? "pred_rows" : "succ_rows"));
  if (!entry_rows) return py::success;
  VKO_TRY(const std::vector<vko_classes::IndexRowOrder> orders,
          multi_state::saved_row_orders(entry_rows->get(), g.inner.node_count(),
                                        [&](std::string_view key) { return g.inner.node_index(key); }));
  g.inner.apply_row_orders_at(orders, pred);
  return py::success;
}

// A restore starts from an empty graph: mirrors, dicts handed out (emptied),
// dirty records and caches of the previous contents go; the counters move
// on, never back, and the instance id stays. Refused display keys leave the
// graph as it was.
py::PyResult setstate_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed state_b, a.get<py::Dict>(0));
  py::Owned state = py::Owned::borrow(state_b.get());
  VKO_TRY(vko_runtime::RuntimePolicy policy, state_policy(state.get()));
  CollectorPause pause;
  const std::uint64_t id = self->instance_id;
  auto fill = [&](PyMultiDiGraph& g) -> py::Status {
    g.instance_id = id;
    VKO_TRY(auto nodes, entry(state.get(), "nodes"));
    if (nodes) {
      // The leading run of plain new nodes at once, each then given the live
      // dict add_node gives every node; the rest one by one. Room for what the
      // state lists first (a size hint only: nothing observable).
      g.inner.reserve_nodes(listed_size(nodes));
      VKO_TRY(const std::size_t taken, restore_node_run(g, nodes->get()));
      const std::size_t n = g.inner.node_count();
      for (std::size_t i = n - std::min(taken, n); i < n; ++i) {
        VKO_TRY(py::Owned live, g.materialize_node_py_attrs(g.inner.node_key(i)));
      }
      VKO_CHECK(replay(g, nodes->get(), false, taken));
    }
    VKO_TRY(auto edges, entry(state.get(), "edges"));
    multi_state::OrdersAhead succ_orders, pred_orders;
    if (edges) {
      // Room for the pairs the state lists (a size hint only: nothing
      // observable); the rows are built at their full size.
      const std::size_t n = g.inner.node_count();
      g.inner.reserve_for_restore(listed_size(edges), {}, {});
      const auto index_of = [&](std::string_view key) { return g.inner.node_index(key); };
      succ_orders = multi_state::read_orders_ahead(state.get(), "succ_rows", n, index_of);
      pred_orders = multi_state::read_orders_ahead(state.get(), "pred_rows", n, index_of);
      VKO_CHECK((multi_state::restore_keyed_edges<PyMultiDiGraph, RestoreTraits>(g, edges->get(), &succ_orders,
                                                                                 &pred_orders)));
    }
    if (!succ_orders.settled) VKO_CHECK(restore_side_rows(g, state.get(), false));
    if (!pred_orders.settled) VKO_CHECK(restore_side_rows(g, state.get(), true));
    return py::success;
  };
  auto keys = [&](PyMultiDiGraph& g) { return restore_direction_row_keys(g, state.get()); };
  VKO_CHECK(restore_from_state(*self, state.get(), std::move(policy), &PyMultiDiGraph::graph, fill, keys,
                               [](PyMultiDiGraph& old) {
                                 old.live_keydict_rows.clear_in_place();
                                 node_key_mirror_drop(old.node_iter_mirror);
                               }));
  return py::none();
}

}  // namespace

void describe_pickle_methods(MultiDiGraphBuilder& c) {
  using py::Borrow;
  c.method<&getstate_method>("__getstate__($self)")
      .method<&setstate_method, Borrow::Exclusive>("__setstate__($self, state)");
}

}  // namespace _vko::digraph
