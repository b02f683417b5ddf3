// DiGraph: copies, pickle state, the reversed copy, the undirected copy and
// induced subgraphs. Each starts from a clone of the store into which the
// live dicts have been pushed, so no stored or Python-side attribute is lost,
// then carries the display objects, row display keys and one-level copies of
// the live dicts.
#include <utility>
#include <vector>

#include "python/classes/live_dicts.hpp"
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
  VKO_CHECK(push_live_dicts(store, g.node_py_attrs, g.edge_py_attrs, g.edges_dirty.load()));
  return store;
}

// Which row display keys a new graph carries.
enum class RowKeys { both, succ_only };

template <class Keep>
py::Status copy_mirrors(const PyDiGraph& g, PyDiGraph& out, bool reversed, RowKeys row_keys, Keep keep) {
  for (const auto& [key, obj] : g.node_key_map)
    if (keep(key)) out.node_key_map.emplace(key, obj);
  for (const auto& [key, d] : g.node_py_attrs) {
    if (!keep(key)) continue;
    // The new store holds what such a dict holds (the live dicts were pushed
    // into it): its own dict is built from there at first need.
    if (dict_rebuilds_from_store(d.get())) continue;
    VKO_TRY(py::Owned c, py::take(PyDict_Copy(d.get())));
    out.node_py_attrs.emplace(key, std::move(c));
  }
  for (const auto& [key, d] : g.edge_py_attrs) {
    if (!keep(key.first) || !keep(key.second)) continue;
    if (dict_rebuilds_from_store(d.get())) continue;
    VKO_TRY(py::Owned c, py::take(PyDict_Copy(d.get())));
    out.edge_py_attrs.emplace(reversed ? PyDiGraph::edge_key(key.second, key.first) : key, std::move(c));
  }
  auto& succ = reversed ? out.pred_py_keys : out.succ_py_keys;
  auto& pred = reversed ? out.succ_py_keys : out.pred_py_keys;
  for (const auto& [key, obj] : g.succ_py_keys)
    if (keep(key.first) && keep(key.second)) succ.emplace(key, obj);
  if (row_keys == RowKeys::both) {
    for (const auto& [key, obj] : g.pred_py_keys)
      if (keep(key.first) && keep(key.second)) pred.emplace(key, obj);
  }
  return py::success;
}

constexpr auto keep_all = [](std::string_view) { return true; };

// `copy`: predecessor rows in copy-walk order (every row lists its sources by
// index), no predecessor display keys, a one-level copy of the graph dict.
// `__copy__` (verbatim): rows and both key maps as they are, the graph dict
// shared.
py::Result<PyDiGraph> copy_of(const PyDiGraph& g, bool verbatim) {
  VKO_TRY(PyDiGraph::Store store, synced_clone(g));
  if (!verbatim) store.reorder_pred_rows_for_pz_copy_walk();
  PyDiGraph out(std::move(store));
  if (verbatim) {
    out.graph_dict = g.graph_dict;
  } else {
    VKO_TRY(out.graph_dict, py::take(PyDict_Copy(g.graph_dict.get())));
  }
  VKO_TRY(out.node_index_cache, NodeIndexLookupCache::create());
  VKO_CHECK(copy_mirrors(g, out, false, verbatim ? RowKeys::both : RowKeys::succ_only, keep_all));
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
  VKO_CHECK(copy_mirrors(g, out, true, RowKeys::both, keep_all));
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
  for (const auto& [k, d] : g.node_py_attrs) {
    if (!out.inner.has_node(k)) continue;
    VKO_TRY(AttrMapWithMirror conv, py_dict_to_attr_map_with_mirror(d.get()));
    out.inner.replace_node_attrs(k, std::move(conv.map));
    out.node_py_attrs.insert_or_assign(k, std::move(conv.mirror));
  }
  for (const auto& [k, d] : g.edge_py_attrs) {
    if (!out.inner.has_edge(k.first, k.second)) continue;
    VKO_TRY(AttrMapWithMirror conv, py_dict_to_attr_map_with_mirror(d.get()));
    out.inner.replace_edge_attrs(k.first, k.second, std::move(conv.map));
    out.edge_py_attrs.insert_or_assign(k, std::move(conv.mirror));
  }
  for (const auto& [k, obj] : g.succ_py_keys)
    if (out.inner.has_edge(k.first, k.second)) out.succ_py_keys.emplace(k, obj);
  return out;
}

// `subgraph`: the listed nodes that exist, in store order.
py::PyResult subgraph_method(py::Self<PyDiGraph> self, py::Args& a) {
  const PyDiGraph& g = *self;
  std::vector<char> chosen(g.inner.node_count(), 0);
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(a[0].get())));
  while (true) {
    py::Owned n = py::Owned::steal(PyIter_Next(it.get()));
    if (!n) {
      if (PyErr_Occurred()) return py::Error::raised();
      break;
    }
    VKO_TRY(std::string k, PyDiGraph::node_key(n.get()));
    if (auto i = g.inner.node_index(k)) chosen[*i] = 1;
  }
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < chosen.size(); ++i)
    if (chosen[i]) order.push_back(i);
  VKO_TRY(PyDiGraph out, induced_copy(g, order));
  return py::Class<PyDiGraph>::create(std::move(out));
}

py::PyResult induced_subgraph_copy_method(py::Self<PyDiGraph> self, py::Args& a) {
  const PyDiGraph& g = *self;
  std::vector<char> seen(g.inner.node_count(), 0);
  std::vector<std::size_t> order;
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(a[0].get())));
  while (true) {
    py::Owned n = py::Owned::steal(PyIter_Next(it.get()));
    if (!n) {
      if (PyErr_Occurred()) return py::Error::raised();
      break;
    }
    std::optional<std::string> k = node_key_to_string(n.get());
    if (!k) return py::Error::raised();
    auto i = g.inner.node_index(*k);
    // A node listed twice is refused like an absent one: each node is placed once.
    if (!i || seen[*i]) return py::Error::value_error("induced subgraph order contains a node absent from the graph");
    seen[*i] = 1;
    order.push_back(*i);
  }
  VKO_TRY(PyDiGraph out, induced_copy(g, order));
  return py::Class<PyDiGraph>::create(std::move(out));
}

py::PyResult edge_subgraph_method(py::Self<PyDiGraph> self, py::Args& a) {
  const PyDiGraph& g = *self;
  std::vector<std::pair<std::string, std::string>> picked;
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(a[0].get())));
  while (true) {
    py::Owned e = py::Owned::steal(PyIter_Next(it.get()));
    if (!e) {
      if (PyErr_Occurred()) return py::Error::raised();
      break;
    }
    if (!PyTuple_Check(e.get())) return py::Error::type_error("each edge must be a (u, v) tuple");
    VKO_TRY(py::Owned u, py::take(PySequence_GetItem(e.get(), 0)));
    VKO_TRY(py::Owned v, py::take(PySequence_GetItem(e.get(), 1)));
    std::optional<std::string> ku = node_key_to_string(u.get());
    if (!ku) return py::Error::raised();
    std::optional<std::string> kv = node_key_to_string(v.get());
    if (!kv) return py::Error::raised();
    if (g.inner.has_edge(*ku, *kv)) picked.emplace_back(std::move(*ku), std::move(*kv));
  }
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
// Pickle state: a tuple
//   (format 1, mode, graph dict, display objects in node order,
//    [(node index, attribute dict)] of the nodes with attributes,
//    flat [source, target, ...] indices in out-edge order,
//    [(edge position, attribute dict)] of the edges with attributes,
//    [(source, target, object)] successor row keys, the same for predecessor
//    rows (row owner first), and the predecessor rows as index lists, or None
//    when every one lists its sources in index order).

constexpr long kStateFormat = 1;

py::Result<py::Owned> attrs_of(PyDiGraph& g, const PyObject* live, const vko_runtime::AttrMap* stored) {
  if (live) return py::Owned::borrow(const_cast<PyObject*>(live));
  if (stored && !stored->empty()) return attr_map_to_pydict(*stored);
  return py::Owned();
}

py::PyResult index_list(const std::vector<std::uint32_t>& v) {
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(v.size()))));
  for (std::size_t i = 0; i < v.size(); ++i) {
    VKO_TRY(py::Owned x, py::take(PyLong_FromUnsignedLong(v[i])));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), x.release());
  }
  return list;
}

py::Status append3(PyObject* list, PyObject* a, PyObject* b, PyObject* c) {
  VKO_TRY(py::Owned t, py::take(c ? PyTuple_Pack(3, a, b, c) : PyTuple_Pack(2, a, b)));
  return py::check(PyList_Append(list, t.get()));
}

py::PyResult row_keys_state(PyDiGraph& g, const MirrorMap<NamePair, py::Owned>& keys) {
  VKO_TRY(py::Owned list, py::take(PyList_New(0)));
  for (const auto& [k, obj] : keys) {
    auto i = g.inner.node_index(k.first);
    auto j = g.inner.node_index(k.second);
    if (!i || !j) continue;
    VKO_TRY(py::Owned a, py::take(PyLong_FromSize_t(*i)));
    VKO_TRY(py::Owned b, py::take(PyLong_FromSize_t(*j)));
    VKO_CHECK(append3(list.get(), a.get(), b.get(), obj.get()));
  }
  return list;
}

py::PyResult getstate_method(py::Self<PyDiGraph> self, py::Args&) {
  PyDiGraph& g = *self;
  VKO_TRY(py::Owned keys, g.cached_node_key_vec());
  const std::size_t n = g.inner.node_count();
  VKO_TRY(py::Owned node_attrs, py::take(PyList_New(0)));
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view key = g.inner.node_key(i);
    PyObject* live = nullptr;
    if (!g.node_py_attrs.empty()) {
      auto it = g.node_py_attrs.find(key);
      if (it != g.node_py_attrs.end()) live = it->second.get();
    }
    VKO_TRY(py::Owned d, attrs_of(g, live, g.inner.node_attrs(key)));
    if (!d || PyDict_Size(d.get()) == 0) continue;
    VKO_TRY(py::Owned idx, py::take(PyLong_FromSize_t(i)));
    VKO_CHECK(append3(node_attrs.get(), idx.get(), d.get(), nullptr));
  }
  const auto& rows = g.inner.succ_rows();
  const std::size_t m = g.inner.edge_count();
  VKO_TRY(py::Owned flat, py::take(PyList_New(static_cast<Py_ssize_t>(2 * m))));
  VKO_TRY(py::Owned edge_attrs, py::take(PyList_New(0)));
  const auto& edge_map = g.inner.edge_map();
  Py_ssize_t pos = 0;
  for (std::size_t p = 0; p < rows.size(); ++p) {
    for (auto q : rows[p]) {
      VKO_TRY(py::Owned a, py::take(PyLong_FromSize_t(p)));
      VKO_TRY(py::Owned b, py::take(PyLong_FromUnsignedLong(q)));
      const Py_ssize_t e = pos / 2;
      PyList_SetItem(flat.get(), pos++, a.release());
      PyList_SetItem(flat.get(), pos++, b.release());
      PyObject* live = nullptr;
      if (!g.edge_py_attrs.empty()) {
        auto it = g.edge_py_attrs.find(NamePairView(g.inner.node_key(p), g.inner.node_key(q)));
        if (it != g.edge_py_attrs.end()) live = it->second.get();
      }
      const vko_runtime::AttrMap* stored = nullptr;
      if (!live) {
        auto it = edge_map.find(vko_classes::IndexPair(static_cast<vko_classes::NodeIndex>(p), q));
        if (it != edge_map.end() && !it->second.empty()) stored = &it->second.get();
      }
      VKO_TRY(py::Owned d, attrs_of(g, live, stored));
      if (!d || PyDict_Size(d.get()) == 0) continue;
      VKO_TRY(py::Owned idx, py::take(PyLong_FromSsize_t(e)));
      VKO_CHECK(append3(edge_attrs.get(), idx.get(), d.get(), nullptr));
    }
  }
  VKO_TRY(py::Owned succ_keys, row_keys_state(g, g.succ_py_keys));
  VKO_TRY(py::Owned pred_keys, row_keys_state(g, g.pred_py_keys));
  // Rebuilt in out-edge order, every predecessor row lists its sources by index.
  py::Owned pred_rows = py::Owned::borrow(Py_None);
  const auto& preds = g.inner.pred_rows();
  bool sorted = true;
  for (const auto& row : preds) {
    for (std::size_t j = 1; j < row.size() && sorted; ++j) sorted = row[j - 1] < row[j];
    if (!sorted) break;
  }
  if (!sorted) {
    VKO_TRY(pred_rows, py::take(PyList_New(static_cast<Py_ssize_t>(preds.size()))));
    for (std::size_t i = 0; i < preds.size(); ++i) {
      VKO_TRY(py::Owned l, index_list(preds[i]));
      PyList_SetItem(pred_rows.get(), static_cast<Py_ssize_t>(i), l.release());
    }
  }
  VKO_TRY(py::Owned fmt, py::take(PyLong_FromLong(kStateFormat)));
  VKO_TRY(py::Owned mode, py::take(PyLong_FromLong(static_cast<long>(g.inner.mode()))));
  // Live dicts were handed out: they may be changed from now on.
  if (!g.edge_py_attrs.empty()) g.mark_edges_dirty();
  return py::take(PyTuple_Pack(10, fmt.get(), mode.get(), g.graph_dict.get(), keys.get(), node_attrs.get(),
                               flat.get(), edge_attrs.get(), succ_keys.get(), pred_keys.get(), pred_rows.get()));
}

// Reads a non-negative index below `limit`.
py::Result<std::size_t> state_index(PyObject* o, std::size_t limit) {
  const std::size_t i = PyLong_Check(o) ? PyLong_AsSize_t(o) : static_cast<std::size_t>(-1);
  if (i == static_cast<std::size_t>(-1) && PyErr_Occurred()) PyErr_Clear();
  if (i >= limit) return py::Error::value_error("DiGraph state: index out of range");
  return i;
}

py::Status state_pair_list(PyObject* list, Py_ssize_t width) {
  if (!PyList_Check(list)) return py::Error::type_error("DiGraph state: malformed");
  for (Py_ssize_t i = 0; i < PyList_Size(list); ++i) {
    PyObject* t = PyList_GetItem(list, i);
    if (!PyTuple_Check(t) || PyTuple_Size(t) != width) return py::Error::type_error("DiGraph state: malformed");
  }
  return py::success;
}

py::PyResult setstate_method(py::Self<PyDiGraph> self, py::Args& a) {
  PyObject* state = a[0].get();
  if (!PyTuple_Check(state) || PyTuple_Size(state) != 10)
    return py::Error::type_error("DiGraph state must be a tuple of 10 items");
  auto item = [&](Py_ssize_t i) { return PyTuple_GetItem(state, i); };
  PyObject* gd = item(2);
  PyObject* nodes = item(3);
  PyObject* flat = item(5);
  PyObject* pred_rows = item(9);
  if (!PyLong_Check(item(0)) || PyLong_AsLong(item(0)) != kStateFormat || !PyLong_Check(item(1)) ||
      !PyDict_Check(gd) || !PyTuple_Check(nodes) || !PyList_Check(flat) || PyList_Size(flat) % 2 != 0 ||
      (pred_rows != Py_None && !PyList_Check(pred_rows)))
    return py::Error::type_error("DiGraph state: malformed");
  VKO_CHECK(state_pair_list(item(4), 2));
  VKO_CHECK(state_pair_list(item(6), 2));
  VKO_CHECK(state_pair_list(item(7), 3));
  VKO_CHECK(state_pair_list(item(8), 3));
  const long mode_value = PyLong_AsLong(item(1));
  if (mode_value != 0 && mode_value != 1) {
    PyErr_Clear();
    return py::Error::value_error("DiGraph state: unknown mode");
  }
  // A fresh object replaces the old one as a whole: mirrors, row caches,
  // tagged caches and the dirty flag start anew.
  VKO_TRY(PyDiGraph g, PyDiGraph::new_empty_with_mode(static_cast<vko_runtime::CompatibilityMode>(mode_value)));
  VKO_TRY(g.graph_dict, py::take(PyDict_Copy(gd)));
  const std::size_t n = static_cast<std::size_t>(PyTuple_Size(nodes));
  std::vector<std::string> keys;
  keys.reserve(n);
  vko_classes::NameSet seen;
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* obj = PyTuple_GetItem(nodes, static_cast<Py_ssize_t>(i));
    if (!hash_key_as_dict_would(obj)) return py::Error::raised();
    VKO_TRY(std::string k, PyDiGraph::node_key(obj));
    if (!seen.insert(k).second) return py::Error::value_error("DiGraph state: repeated node");
    g.node_key_map.emplace(k, py::Owned::borrow(obj));
    keys.push_back(std::move(k));
  }
  const std::size_t m = static_cast<std::size_t>(PyList_Size(flat)) / 2;
  std::vector<vko_classes::IndexEdgeAttrs> edges;
  edges.reserve(m);
  for (std::size_t e = 0; e < m; ++e) {
    VKO_TRY(std::size_t s, state_index(PyList_GetItem(flat, static_cast<Py_ssize_t>(2 * e)), n));
    VKO_TRY(std::size_t t, state_index(PyList_GetItem(flat, static_cast<Py_ssize_t>(2 * e + 1)), n));
    edges.push_back({s, t, {}});
  }
  PyObject* edge_attrs = item(6);
  std::vector<std::pair<NamePair, py::Owned>> live_edges;
  for (Py_ssize_t i = 0; i < PyList_Size(edge_attrs); ++i) {
    PyObject* t = PyList_GetItem(edge_attrs, i);
    VKO_TRY(std::size_t e, state_index(PyTuple_GetItem(t, 0), m));
    PyObject* d = PyTuple_GetItem(t, 1);
    if (!PyDict_Check(d)) return py::Error::type_error("DiGraph state: malformed");
    VKO_TRY(edges[e].attrs, py_dict_to_attr_map(d));
    if (!dict_rebuilds_from_store(d))
      live_edges.emplace_back(NamePair(keys[edges[e].left], keys[edges[e].right]), py::Owned::borrow(d));
  }
  std::vector<std::pair<std::size_t, py::Owned>> node_dicts;
  PyObject* node_attrs = item(4);
  for (Py_ssize_t i = 0; i < PyList_Size(node_attrs); ++i) {
    PyObject* t = PyList_GetItem(node_attrs, i);
    VKO_TRY(std::size_t v, state_index(PyTuple_GetItem(t, 0), n));
    PyObject* d = PyTuple_GetItem(t, 1);
    if (!PyDict_Check(d)) return py::Error::type_error("DiGraph state: malformed");
    node_dicts.emplace_back(v, py::Owned::borrow(d));
  }
  std::vector<std::pair<std::string, vko_runtime::AttrMap>> node_maps;
  for (auto& [v, d] : node_dicts) {
    VKO_TRY(vko_runtime::AttrMap map, py_dict_to_attr_map(d.get()));
    node_maps.emplace_back(keys[v], std::move(map));
  }
  for (int which = 0; which < 2; ++which) {
    PyObject* list = item(7 + which);
    auto& target = which == 0 ? g.succ_py_keys : g.pred_py_keys;
    for (Py_ssize_t i = 0; i < PyList_Size(list); ++i) {
      PyObject* t = PyList_GetItem(list, i);
      VKO_TRY(std::size_t x, state_index(PyTuple_GetItem(t, 0), n));
      VKO_TRY(std::size_t y, state_index(PyTuple_GetItem(t, 1), n));
      target.insert_or_assign(NamePair(keys[x], keys[y]), py::Owned::borrow(PyTuple_GetItem(t, 2)));
    }
  }
  std::vector<vko_classes::RowOrder> orders;
  if (pred_rows != Py_None) {
    if (static_cast<std::size_t>(PyList_Size(pred_rows)) != n)
      return py::Error::value_error("DiGraph state: predecessor rows do not match the nodes");
    for (std::size_t i = 0; i < n; ++i) {
      PyObject* row = PyList_GetItem(pred_rows, static_cast<Py_ssize_t>(i));
      if (!PyList_Check(row)) return py::Error::type_error("DiGraph state: malformed");
      vko_classes::RowOrder order{keys[i], {}};
      for (Py_ssize_t j = 0; j < PyList_Size(row); ++j) {
        VKO_TRY(std::size_t q, state_index(PyList_GetItem(row, j), n));
        order.order.push_back(keys[q]);
      }
      orders.push_back(std::move(order));
    }
  }
  g.inner.extend_fresh_index_edges_with_attrs_unrecorded(std::move(keys), std::move(edges));
  for (auto& [key, map] : node_maps) g.inner.replace_node_attrs(key, std::move(map));
  if (!orders.empty()) g.inner.apply_row_orders(orders, true);
  g.inner.runtime_policy_mut().drain_records();
  for (auto& [v, d] : node_dicts)
    if (!dict_rebuilds_from_store(d.get())) g.node_py_attrs.insert_or_assign(std::string(g.inner.node_key(v)), d);
  for (auto& [k, d] : live_edges) g.edge_py_attrs.insert_or_assign(std::move(k), std::move(d));
  g.instance_dict_gc = std::move(self->instance_dict_gc);
  PyDiGraph old = std::exchange(*self, std::move(g));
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
      .method<&subgraph_method>("subgraph($self, nodes)", "A copy of the subgraph induced by nodes.")
      .method<&induced_subgraph_copy_method>("_native_induced_subgraph_copy($self, order)")
      .method<&edge_subgraph_method>("edge_subgraph($self, edges)", "A copy of the subgraph of the given edges.")
      .method<&getstate_method, Borrow::Exclusive>("__getstate__($self)")
      .method<&setstate_method, Borrow::Exclusive>("__setstate__($self, state)");
}

const bool registered = add_digraph_methods(&describe_copy_methods);

}  // namespace

}  // namespace _vko::digraph
