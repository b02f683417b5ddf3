// MultiDiGraph: pickling state. The state names nodes, arcs (with display
// keys), both row orders and both row display key maps; a restore replays it
// through add_node and add_edge, then puts every row back into its order.
#include <utility>
#include <vector>

#include "python/classes/state_frame.hpp"
#include "python/lib/modes.hpp"
#include "python/lib/policy_state.hpp"
#include "python/multidigraph/multidigraph_read.hpp"
#include "python/multidigraph/multidigraph_sections.hpp"

namespace _vko::digraph {

namespace {

// (name, [row names]) per node in node order; `names` holds one str per node.
py::PyResult rows_state(const PyMultiDiGraph& g, bool succ) {
  const auto& rows = succ ? g.inner.succ() : g.inner.pred();
  VKO_TRY(py::Owned list, py::take(PyList_New(0)));
  for (const auto& node : g.inner.nodes()) {
    VKO_TRY(py::Owned name, state_text(node.first));
    VKO_TRY(py::Owned row, py::take(PyList_New(0)));
    if (auto it = rows.find(node.first); it != rows.end()) {
      for (const auto& entry : it->second) {
        VKO_TRY(py::Owned text, state_text(entry.first));
        VKO_CHECK(py::check(PyList_Append(row.get(), text.get())));
      }
    }
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, name.get(), row.get())));
    VKO_CHECK(py::check(PyList_Append(list.get(), t.get())));
  }
  return list;
}

py::PyResult getstate_method(py::Self<PyMultiDiGraph> self, py::Args&) {
  const PyMultiDiGraph& g = *self;
  VKO_TRY(py::Owned state, py::take(PyDict_New()));
  VKO_CHECK(put_policy_state(state.get(), g.inner.runtime_policy(), g.inner.mode()));

  VKO_TRY(py::Owned nodes, py::take(PyList_New(0)));
  for (const auto& node : g.inner.nodes()) {
    VKO_TRY(py::Owned obj, g.py_node_key(node.first));
    auto it = g.node_py_attrs.find(node.first);
    VKO_TRY(py::Owned attrs, state_attrs(it == g.node_py_attrs.end() ? nullptr : it->second.get(), &node.second));
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, obj.get(), attrs.get())));
    VKO_CHECK(py::check(PyList_Append(nodes.get(), t.get())));
  }
  VKO_CHECK(set_item(state.get(), "nodes", nodes.get()));

  const auto arcs = g.inner.edges_ordered_borrowed();
  VKO_TRY(py::Owned edges, py::take(PyList_New(static_cast<Py_ssize_t>(arcs.size()))));
  Py_ssize_t at = 0;
  py::Owned u, v;
  std::string_view last_u, last_v;
  for (const auto& e : arcs) {
    if (!u || e.source != last_u) {
      VKO_TRY(u, g.py_node_key(e.source));
      last_u = e.source;
    }
    if (!v || e.target != last_v) {
      VKO_TRY(v, g.py_node_key(e.target));
      last_v = e.target;
    }
    VKO_TRY(py::Owned key, shown_edge_key(g, e.source, e.target, e.key));
    VKO_TRY(py::Owned attrs, state_attrs(edge_live_dict(g, e.source, e.target, e.key), e.attrs));
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(4, u.get(), v.get(), key.get(), attrs.get())));
    PyList_SetItem(edges.get(), at++, t.release());
  }
  VKO_CHECK(set_item(state.get(), "edges", edges.get()));
  VKO_CHECK(set_item(state.get(), "graph", g.graph.get()));
  VKO_TRY(py::Owned succ_rows, rows_state(g, true));
  VKO_CHECK(set_item(state.get(), "succ_rows", succ_rows.get()));
  VKO_TRY(py::Owned pred_rows, rows_state(g, false));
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

// A restore starts from an empty graph: mirrors, dicts handed out (emptied),
// dirty records and caches of the previous contents go; the counters move
// on, never back.
py::PyResult setstate_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed state_b, a.get<py::Dict>(0));
  py::Owned state = py::Owned::borrow(state_b.get());
  VKO_TRY(auto mode_entry, entry(state.get(), "mode"));
  VKO_TRY(vko_runtime::CompatibilityMode mode, compatibility_mode_from_py(mode_entry ? mode_entry->get() : nullptr));
  VKO_TRY(vko_runtime::RuntimePolicy policy, runtime_policy_from_state(state.get(), mode));
  VKO_TRY(PyMultiDiGraph fresh, PyMultiDiGraph::new_empty_with_policy(std::move(policy)));
  PyMultiDiGraph& g = *self;
  fresh.instance_dict_gc = std::move(g.instance_dict_gc);
  fresh.instance_id = g.instance_id;
  fresh.nodes_seq = g.nodes_seq + 1;
  fresh.edges_seq = g.edges_seq + 1;
  {
    PyMultiDiGraph old = std::exchange(g, std::move(fresh));
    old.live_keydict_rows.clear_in_place();
    if (py::Owned mirror = old.node_iter_mirror.take()) PyDict_Clear(mirror.get());
  }
  VKO_TRY(auto graph_entry, entry(state.get(), "graph"));
  if (graph_entry) {
    VKO_TRY(py::Borrowed attrs, py::Dict::convert(graph_entry->get()));
    VKO_TRY(g.graph, py::take(PyDict_Copy(attrs.get())));
  }
  VKO_TRY(auto nodes, entry(state.get(), "nodes"));
  if (nodes) VKO_CHECK(replay(g, nodes->get(), false));
  VKO_TRY(auto edges, entry(state.get(), "edges"));
  if (edges) VKO_CHECK(replay(g, edges->get(), true));
  for (int which = 0; which < 2; ++which) {
    VKO_TRY(auto rows, entry(state.get(), which == 0 ? "succ_rows" : "pred_rows"));
    if (!rows) continue;
    VKO_TRY(std::vector<vko_classes::RowOrder> orders, state_row_orders(rows->get()));
    g.inner.apply_row_orders(orders, which == 1);
  }
  VKO_CHECK(restore_row_keys(state.get(), "succ_py_keys", g.succ_py_keys));
  VKO_CHECK(restore_row_keys(state.get(), "pred_py_keys", g.pred_py_keys));
  return py::none();
}

}  // namespace

void describe_pickle_methods(MultiDiGraphBuilder& c) {
  using py::Borrow;
  c.method<&getstate_method>("__getstate__($self)")
      .method<&setstate_method, Borrow::Exclusive>("__setstate__($self, state)");
}

}  // namespace _vko::digraph
