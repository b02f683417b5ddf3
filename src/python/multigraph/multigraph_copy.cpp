// MultiGraph: copies. The store is cloned natively; only the live dicts are
// touched from Python.
#include <set>
#include <utility>
#include <vector>

#include "python/bridge/errors.hpp"
#include "python/classes/copy_frame.hpp"
#include "python/classes/edge_store_map.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/lib/conversions.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko {

MirrorMap<NamePair, py::Owned> derive_copy_adj_py_keys(const PyMultiGraph& g) {
  auto out = new_mirror_map<NamePair, py::Owned>();
  if (g.adj_py_keys.empty()) return out;
  std::set<std::pair<std::string_view, std::string_view>> visited;
  for (std::string_view u : g.inner.nodes_ordered()) {
    auto nbrs = g.inner.neighbors(u);
    if (!nbrs) continue;
    for (std::string_view v : *nbrs) {
      if (visited.count({u, v})) continue;
      visited.insert({v, u});
      auto it = g.adj_py_keys.find(NamePairView(u, v));
      if (it != g.adj_py_keys.end()) out.emplace(it->first, it->second);
    }
  }
  return out;
}

namespace {

py::PyResult one_level(PyObject* d) { return py::take(PyDict_Copy(d)); }

enum class Flavor { copy, shallow };

// The copy of `g`: `copy` puts rows into copy-walk order, copies the graph
// dict one level and keeps one override per pair; `shallow` keeps rows,
// overrides and the graph dict object itself.
py::Result<PyMultiGraph> copy_of(const PyMultiGraph& g, Flavor flavor) {
  // One dict copy per live dict: the collector would walk them as they come.
  CollectorPause pause;
  const bool shallow = flavor == Flavor::shallow;
  PyMultiGraph out(shallow ? g.inner.clone_with_fresh_policy() : g.inner.clone_for_copy_walk());
  if (shallow) {
    out.graph = g.graph;
    for (const auto& [key, obj] : g.adj_py_keys) out.adj_py_keys.emplace(key, obj);
  } else {
    VKO_TRY(out.graph, one_level(g.graph.get()));
    out.adj_py_keys = derive_copy_adj_py_keys(g);
  }
  out.edge_mirrors_stale = g.edge_mirrors_stale;
  out.edges_dirty.store(g.edges_dirty.load());
  // While no edge stores an attribute, an empty edge dict is what the copy
  // makes from its store on demand (a shallow copy keeps every dict, and
  // mirror entries left by clear_edges are carried as they are).
  const bool skip_empty = !shallow && !g.edge_mirrors_stale && !g.edge_py_attrs.empty() &&
                          !g.inner.edges_carry_attrs();
  VKO_CHECK(copy_multi_mirrors(g, out, flavor != Flavor::shallow, skip_empty));
  return out;
}

// The copy rebuilt by insertion into a new store of the source's mode: every
// node insertion and the one edge batch file their decision records. Live
// dicts are pushed into the new store (edge dicts only when the source's are
// dirty), every edge gets a display key, and the copy starts clean.
py::Result<PyMultiGraph> native_copy_of(const PyMultiGraph& g) {
  CollectorPause pause;
  VKO_TRY(PyMultiGraph out, PyMultiGraph::new_empty_with_mode(g.inner.mode()));
  VKO_TRY(out.graph, one_level(g.graph.get()));
  out.adj_py_keys = derive_copy_adj_py_keys(g);
  out.has_remapped_int_key = g.has_remapped_int_key;
  out.node_key_map.reserve(g.node_key_map.size());
  for (std::string_view k : g.inner.nodes_ordered()) {
    vko_runtime::AttrMap m;
    if (auto it = g.node_py_attrs.find(k); it != g.node_py_attrs.end()) {
      VKO_TRY(AttrMapWithMirror conv, py_dict_to_attr_map_with_mirror(it->second.get()));
      m = std::move(conv.map);
      out.node_py_attrs.insert_or_assign(std::string(k), std::move(conv.mirror));
    } else if (const vko_runtime::AttrMap* stored = g.inner.node_attrs(k)) {
      m = *stored;
    }
    out.inner.add_node_with_attrs(k, std::move(m));
    VKO_TRY(py::Owned shown, g.py_node_key(k));
    out.keep_display_object(k, shown.get());
  }
  // Mirror entries that clear_edges left behind name no edge of the store.
  const bool live = !g.edge_mirrors_stale;
  const bool push = live && g.edges_dirty.load();
  const auto edges = g.inner.edges_ordered_borrowed();
  std::vector<vko_classes::KeyedEdgeAttrs<std::string_view>> rows;
  rows.reserve(edges.size());
  out.edge_py_attrs.reserve(live ? g.edge_py_attrs.size() : 0);
  // Key objects of the source's edges (null: the internal key), filed once
  // the copy's store holds the edges (by their ids there).
  std::vector<PyObject*> shown_keys;
  shown_keys.reserve(edges.size());
  for (const auto& e : edges) {
    const EdgeTriple t = PyMultiGraph::edge_key(e.left, e.right, e.key);
    vko_runtime::AttrMap m;
    auto it = live ? g.edge_py_attrs.find(t) : g.edge_py_attrs.end();
    if (it != g.edge_py_attrs.end() && push) {
      VKO_TRY(AttrMapWithMirror conv, py_dict_to_attr_map_with_mirror(it->second.get()));
      VKO_CHECK(refuse_incompatible_edge_map(conv.map));
      m = std::move(conv.map);
      out.edge_py_attrs.emplace(t, std::move(conv.mirror));
    } else {
      if (it != g.edge_py_attrs.end()) {
        VKO_TRY(py::Owned c, one_level(it->second.get()));
        out.edge_py_attrs.emplace(t, std::move(c));
      }
      if (e.attrs) m = *e.attrs;
    }
    rows.push_back({e.left, e.right, e.key, std::move(m)});
    shown_keys.push_back(live ? g.edge_key_object(e.left, e.right, e.key) : nullptr);
  }
  out.inner.extend_keyed_edges_with_attrs_unrecorded(std::move(rows));
  out.edge_py_keys.reserve(out.inner.edge_id_bound());
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const auto& e = edges[i];
    VKO_TRY(py::Owned key, out.remember_edge_key(e.left, e.right, e.key, shown_keys[i]));
  }
  out.inner.reorder_rows_for_pz_copy_walk();
  return out;
}

py::PyResult copy_method(py::Self<PyMultiGraph> self, py::Args&) {
  VKO_TRY(PyMultiGraph out, copy_of(*self, Flavor::copy));
  return py::Class<PyMultiGraph>::create(std::move(out));
}

// copy.deepcopy(G) gives what copy() gives.
py::PyResult dunder_deepcopy_method(py::Self<PyMultiGraph> self, py::Args& a) { return copy_method(self, a); }

py::PyResult dunder_copy_method(py::Self<PyMultiGraph> self, py::Args&) {
  VKO_TRY(PyMultiGraph out, copy_of(*self, Flavor::shallow));
  return py::Class<PyMultiGraph>::create(std::move(out));
}

py::PyResult native_copy_method(py::Self<PyMultiGraph> self, py::Args&) {
  VKO_TRY(PyMultiGraph out, native_copy_of(*self));
  return py::Class<PyMultiGraph>::create(std::move(out));
}

py::PyResult native_deepcopy_method(py::Self<PyMultiGraph> self, py::Args& a) {
  py::Owned memo = a.has(0) && a[0].get() != Py_None ? py::Owned::borrow(a[0].get()) : py::Owned::steal(PyDict_New());
  if (!memo) return py::Error::raised();
  VKO_TRY(PyMultiGraph out, copy_of(*self, Flavor::shallow));
  VKO_CHECK(deepcopy_multi_dicts(out, memo.get()));
  return py::Class<PyMultiGraph>::create(std::move(out));
}

py::PyResult to_undirected_method(py::Self<PyMultiGraph> self, py::Args&) {
  VKO_TRY(PyMultiGraph out, copy_of(*self, Flavor::copy));
  return py::Class<PyMultiGraph>::create(std::move(out));
}

// A new MultiGraph with deep copies (one copy.deepcopy per dict) of the
// graph dict and of every attribute dict; items whose attributes stand only
// in the store keep them.
py::PyResult to_undirected_deepcopy_method(py::Self<PyMultiGraph> self, py::Args&) {
  const PyMultiGraph& g = *self;
  VKO_TRY(py::Owned module, py::take(PyImport_ImportModule("copy")));
  VKO_TRY(py::Owned deepcopy, py::take(PyObject_GetAttrString(module.get(), "deepcopy")));
  VKO_TRY(PyMultiGraph out,
          PyMultiGraph::new_empty_with_policy(vko_runtime::RuntimePolicy(g.inner.runtime_policy())));
  VKO_TRY(out.graph, deepcopy_py_dict(deepcopy.get(), g.graph.get()));
  out.has_remapped_int_key = g.has_remapped_int_key;
  for (std::string_view k : g.inner.nodes_ordered()) {
    vko_runtime::AttrMap m;
    if (auto it = g.node_py_attrs.find(k); it != g.node_py_attrs.end()) {
      VKO_TRY(py::Owned d, deepcopy_py_dict(deepcopy.get(), it->second.get()));
      VKO_TRY(m, py_dict_to_attr_map(d.get()));
      out.node_py_attrs.insert_or_assign(std::string(k), std::move(d));
    } else if (const vko_runtime::AttrMap* stored = g.inner.node_attrs(k)) {
      m = *stored;
    }
    out.inner.add_node_with_attrs(k, std::move(m));
    VKO_TRY(py::Owned shown, g.py_node_key(k));
    out.keep_display_object(k, shown.get());
  }
  for (const auto& e : g.inner.edges_ordered_borrowed()) {
    const EdgeTriple t = PyMultiGraph::edge_key(e.left, e.right, e.key);
    vko_runtime::AttrMap m;
    py::Owned d;
    if (auto it = g.edge_py_attrs.find(t); it != g.edge_py_attrs.end()) {
      VKO_TRY(d, deepcopy_py_dict(deepcopy.get(), it->second.get()));
      VKO_TRY(m, py_dict_to_attr_map(d.get()));
    } else if (e.attrs) {
      m = *e.attrs;
    }
    auto added = out.inner.add_edge_impl(e.left, e.right, e.key, std::move(m));
    if (!added) return bridge::store_refused(added.error());
    if (d) out.edge_py_attrs.insert_or_assign(t, std::move(d));
    VKO_TRY(py::Owned key, g.py_edge_key(e.left, e.right, e.key));
    out.remember_edge_key_object(e.left, e.right, e.key, key.get());
  }
  return py::Class<PyMultiGraph>::create(std::move(out));
}

py::PyResult absorb_copy_method(py::Self<PyMultiGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed other, a.get<py::InstanceOf<PyMultiGraph>>(0));
  auto held = py::Ref<PyMultiGraph>::take(other);
  if (!held) return py::Error::already_mutably_borrowed();
  VKO_TRY(PyMultiGraph copied, copy_of(**held, Flavor::copy));
  PyMultiGraph old = std::exchange(*self, std::move(copied));
  return py::none();
}

void describe_copy_methods(py::ClassBuilder<PyMultiGraph>& c) {
  using py::Borrow;
  c.method<&copy_method>("copy($self)", "A copy with one-level copies of the attribute dicts.")
      .method<&dunder_copy_method>("__copy__($self)")
      .method<&dunder_deepcopy_method>("__deepcopy__($self, _memo=None)")
      .method<&native_copy_method>("_native_copy($self)")
      .method<&native_deepcopy_method>("_native_deepcopy($self, memo=None)")
      .method<&to_undirected_method>("to_undirected($self)", "A copy (the graph is undirected already).")
      .method<&to_undirected_deepcopy_method>("_native_to_undirected_deepcopy($self)")
      .method<&absorb_copy_method, Borrow::Exclusive>("_vko_absorb_copy($self, other)",
                                                      "Take over a copy of another MultiGraph.");
}

const bool registered_multigraph_copy = add_multigraph_methods(&describe_copy_methods);

}  // namespace

}  // namespace _vko
