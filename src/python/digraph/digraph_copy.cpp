// DiGraph: copies, pickle state, the reversed copy, the undirected copy and
// induced subgraphs. Each starts from a clone of the store into which the
// live dicts have been pushed, so no stored or Python-side attribute is lost,
// then carries the display objects, row display keys and one-level copies of
// the live dicts.
#include <utility>
#include <vector>

#include "python/digraph/py_digraph.hpp"
#include "python/graph/py_graph.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/modes.hpp"
#include "python/lib/node_key.hpp"

namespace _vko::digraph {

namespace {

// The store with the live dicts of `g` pushed into it.
py::Result<PyDiGraph::Store> synced_clone(const PyDiGraph& g) {
  PyDiGraph::Store store = g.inner.clone_with_fresh_policy();
  for (const auto& [key, d] : g.node_py_attrs) {
    VKO_TRY(vko_runtime::AttrMap m, py_dict_to_attr_map(d.get()));
    store.replace_node_attrs(key, std::move(m));
  }
  if (g.edges_dirty.load()) {
    for (const auto& [key, d] : g.edge_py_attrs) {
      VKO_TRY(vko_runtime::AttrMap m, py_dict_to_attr_map(d.get()));
      store.replace_edge_attrs(key.first, key.second, std::move(m));
    }
  }
  return store;
}

template <class Keep>
py::Status copy_mirrors(const PyDiGraph& g, PyDiGraph& out, bool reversed, Keep keep) {
  for (const auto& [key, obj] : g.node_key_map)
    if (keep(key)) out.node_key_map.emplace(key, obj);
  for (const auto& [key, d] : g.node_py_attrs) {
    if (!keep(key)) continue;
    VKO_TRY(py::Owned c, py::take(PyDict_Copy(d.get())));
    out.node_py_attrs.emplace(key, std::move(c));
  }
  for (const auto& [key, d] : g.edge_py_attrs) {
    if (!keep(key.first) || !keep(key.second)) continue;
    VKO_TRY(py::Owned c, py::take(PyDict_Copy(d.get())));
    out.edge_py_attrs.emplace(reversed ? PyDiGraph::edge_key(key.second, key.first) : key, std::move(c));
  }
  auto& succ = reversed ? out.pred_py_keys : out.succ_py_keys;
  auto& pred = reversed ? out.succ_py_keys : out.pred_py_keys;
  for (const auto& [key, obj] : g.succ_py_keys)
    if (keep(key.first) && keep(key.second)) succ.emplace(key, obj);
  for (const auto& [key, obj] : g.pred_py_keys)
    if (keep(key.first) && keep(key.second)) pred.emplace(key, obj);
  return py::success;
}

}  // namespace

py::Result<PyDiGraph> PyDiGraph::copy(const PyDiGraph& g) {
  VKO_TRY(Store store, synced_clone(g));
  PyDiGraph out(std::move(store));
  VKO_TRY(out.graph_dict, py::take(PyDict_Copy(g.graph_dict.get())));
  VKO_TRY(out.node_index_cache, NodeIndexLookupCache::create());
  VKO_CHECK(copy_mirrors(g, out, false, [](std::string_view) { return true; }));
  return out;
}

namespace {

py::PyResult copy_method(py::Self<PyDiGraph> self, py::Args&) {
  VKO_TRY(PyDiGraph out, PyDiGraph::copy(*self));
  return py::Class<PyDiGraph>::create(std::move(out));
}

py::PyResult dunder_copy_method(py::Self<PyDiGraph> self, py::Args& a) { return copy_method(self, a); }

py::PyResult reverse_method(py::Self<PyDiGraph> self, py::Args&) {
  const PyDiGraph& g = *self;
  VKO_TRY(PyDiGraph::Store store, synced_clone(g));
  PyDiGraph out(store.reversed());
  VKO_TRY(out.graph_dict, py::take(PyDict_Copy(g.graph_dict.get())));
  VKO_TRY(out.node_index_cache, NodeIndexLookupCache::create());
  VKO_CHECK(copy_mirrors(g, out, true, [](std::string_view) { return true; }));
  return py::Class<PyDiGraph>::create(std::move(out));
}

py::PyResult to_undirected_method(py::Self<PyDiGraph> self, py::Args&) {
  const PyDiGraph& g = *self;
  VKO_TRY(PyDiGraph::Store store, synced_clone(g));
  PyGraph out(store.to_undirected());
  VKO_TRY(out.graph_attrs, py::take(PyDict_Copy(g.graph_dict.get())));
  VKO_TRY(out.node_index_lookup, NodeIndexLookupCache::create());
  for (const auto& [key, obj] : g.node_key_map) out.node_key_map.emplace(key, obj);
  for (const auto& [key, d] : g.node_py_attrs) {
    VKO_TRY(py::Owned c, py::take(PyDict_Copy(d.get())));
    out.node_py_attrs.emplace(key, std::move(c));
  }
  return py::Class<PyGraph>::create(std::move(out));
}

py::PyResult subgraph_method(py::Self<PyDiGraph> self, py::Args& a) {
  const PyDiGraph& g = *self;
  // The listed nodes that exist, in store order.
  std::vector<char> chosen(g.inner.node_count(), 0);
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(a[0].get())));
  while (true) {
    py::Owned n = py::Owned::steal(PyIter_Next(it.get()));
    if (!n) {
      if (PyErr_Occurred()) return py::Error::raised();
      break;
    }
    std::optional<std::string> k = node_key_to_string(n.get());
    if (!k) {
      PyErr_Clear();
      continue;
    }
    if (auto i = g.inner.node_index(*k)) chosen[*i] = 1;
  }
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < chosen.size(); ++i)
    if (chosen[i]) order.push_back(i);
  VKO_TRY(PyDiGraph::Store store, synced_clone(g));
  PyDiGraph out(store.induced_subgraph_ordered(order, vko_runtime::RuntimePolicy::new_policy(g.inner.mode())));
  VKO_TRY(out.graph_dict, py::take(PyDict_Copy(g.graph_dict.get())));
  VKO_TRY(out.node_index_cache, NodeIndexLookupCache::create());
  VKO_CHECK(copy_mirrors(g, out, false, [&](std::string_view k) { return out.inner.has_node(k); }));
  return py::Class<PyDiGraph>::create(std::move(out));
}

// ---------------------------------------------------------------------------
// Pickle state: (graph dict, [(node, attr dict)], [(u, v, attr dict)] in
// out-edge order with u and v as their row keys show them, predecessor row
// orders as lists of node positions).

py::PyResult getstate_method(py::Self<PyDiGraph> self, py::Args&) {
  PyDiGraph& g = *self;
  VKO_TRY(py::Owned keys, g.cached_node_key_vec());
  const std::size_t n = g.inner.node_count();
  VKO_TRY(py::Owned nodes, py::take(PyList_New(static_cast<Py_ssize_t>(n))));
  VKO_TRY(py::Owned preds, py::take(PyList_New(static_cast<Py_ssize_t>(n))));
  for (std::size_t i = 0; i < n; ++i) {
    VKO_TRY(py::Owned d, g.materialize_node_py_attrs(g.inner.node_key(i)));
    VKO_TRY(py::Owned item, py::take(PyTuple_Pack(2, PyTuple_GetItem(keys.get(), static_cast<Py_ssize_t>(i)), d.get())));
    PyList_SetItem(nodes.get(), static_cast<Py_ssize_t>(i), item.release());
    const auto& row = g.inner.pred_rows()[i];
    VKO_TRY(py::Owned pl, py::take(PyList_New(static_cast<Py_ssize_t>(row.size()))));
    for (std::size_t j = 0; j < row.size(); ++j) {
      VKO_TRY(py::Owned idx, py::take(PyLong_FromSize_t(row[j])));
      PyList_SetItem(pl.get(), static_cast<Py_ssize_t>(j), idx.release());
    }
    PyList_SetItem(preds.get(), static_cast<Py_ssize_t>(i), pl.release());
  }
  const auto& rows = g.inner.succ_rows();
  VKO_TRY(py::Owned edges, py::take(PyList_New(0)));
  for (std::size_t p = 0; p < rows.size(); ++p) {
    const std::string u(g.inner.node_key(p));
    for (auto q : rows[p]) {
      const std::string v(g.inner.node_key(q));
      VKO_TRY(py::Owned ou, g.py_pred_key(v, u));
      VKO_TRY(py::Owned ov, g.py_succ_key(u, v));
      VKO_TRY(py::Owned d, g.materialize_edge_py_attrs(u, v));
      VKO_TRY(py::Owned item, py::take(PyTuple_Pack(3, ou.get(), ov.get(), d.get())));
      VKO_CHECK(py::check(PyList_Append(edges.get(), item.get())));
    }
  }
  g.mark_edges_dirty();
  return py::take(PyTuple_Pack(4, g.graph_dict.get(), nodes.get(), edges.get(), preds.get()));
}

py::PyResult setstate_method(py::Self<PyDiGraph> self, py::Args& a) {
  PyObject* state = a[0].get();
  if (!PyTuple_Check(state) || PyTuple_Size(state) != 4)
    return py::Error::type_error("DiGraph state must be a 4-tuple");
  PyObject* gd = PyTuple_GetItem(state, 0);
  PyObject* nodes = PyTuple_GetItem(state, 1);
  PyObject* edges = PyTuple_GetItem(state, 2);
  PyObject* preds = PyTuple_GetItem(state, 3);
  if (!PyDict_Check(gd) || !PyList_Check(nodes) || !PyList_Check(edges) || !PyList_Check(preds))
    return py::Error::type_error("DiGraph state must hold a dict and three lists");
  // A fresh object, filled through the single operations, replaces the old one
  // as a whole (mirrors, row caches, tagged caches and the dirty flag reset).
  VKO_TRY(PyDiGraph g, PyDiGraph::new_empty_with_mode(self->inner.mode()));
  VKO_TRY(g.graph_dict, py::take(PyDict_Copy(gd)));
  for (Py_ssize_t i = 0; i < PyList_Size(nodes); ++i) {
    PyObject* item = PyList_GetItem(nodes, i);
    if (!PyTuple_Check(item) || PyTuple_Size(item) != 2 || !PyDict_Check(PyTuple_GetItem(item, 1)))
      return py::Error::type_error("DiGraph state: bad node entry");
    VKO_CHECK(g.add_node(PyTuple_GetItem(item, 0), PyTuple_GetItem(item, 1)));
  }
  for (Py_ssize_t i = 0; i < PyList_Size(edges); ++i) {
    PyObject* item = PyList_GetItem(edges, i);
    if (!PyTuple_Check(item) || PyTuple_Size(item) != 3 || !PyDict_Check(PyTuple_GetItem(item, 2)))
      return py::Error::type_error("DiGraph state: bad edge entry");
    VKO_CHECK(g.add_edge(PyTuple_GetItem(item, 0), PyTuple_GetItem(item, 1), PyTuple_GetItem(item, 2)));
  }
  // Predecessor rows in their saved order.
  const std::size_t n = g.inner.node_count();
  if (static_cast<std::size_t>(PyList_Size(preds)) == n) {
    std::vector<vko_classes::RowOrder> orders;
    for (std::size_t i = 0; i < n; ++i) {
      PyObject* row = PyList_GetItem(preds, static_cast<Py_ssize_t>(i));
      if (!PyList_Check(row)) continue;
      vko_classes::RowOrder order{std::string(g.inner.node_key(i)), {}};
      for (Py_ssize_t j = 0; j < PyList_Size(row); ++j) {
        const std::size_t q = PyLong_AsSize_t(PyList_GetItem(row, j));
        if (PyErr_Occurred()) return py::Error::raised();
        if (q < n) order.order.emplace_back(g.inner.node_key(q));
      }
      orders.push_back(std::move(order));
    }
    g.inner.apply_row_orders(orders, true);
  }
  g.inner.runtime_policy_mut().drain_records();
  g.instance_dict_gc = std::move(self->instance_dict_gc);
  PyDiGraph old = std::exchange(*self, std::move(g));
  return py::none();
}

void describe_copy_methods(py::ClassBuilder<PyDiGraph>& c) {
  using py::Borrow;
  c.method<&copy_method>("copy($self)", "A copy with its own attribute dicts.")
      .method<&dunder_copy_method>("__copy__($self)")
      .method<&reverse_method>("reverse($self)", "A copy with every edge turned round.")
      .method<&to_undirected_method>("to_undirected($self)", "An undirected copy.")
      .method<&subgraph_method>("subgraph($self, nodes)", "A copy of the subgraph induced by nodes.")
      .method<&getstate_method, Borrow::Exclusive>("__getstate__($self)")
      .method<&setstate_method, Borrow::Exclusive>("__setstate__($self, state)");
}

const bool registered = add_digraph_methods(&describe_copy_methods);

}  // namespace

}  // namespace _vko::digraph
