// Row views of a MultiGraph: G[u] (MultiAtlasView), a mapping from each
// neighbour to the MultiKeyDictView of the edges joining u and it; and
// G[u][v] (MultiKeyDictView), a mapping from each edge key to the graph's own
// live attribute dict of that edge.
//
// Both are live: they keep the graph and the canonical node keys only and
// read the store on every call. Members that hand out live attribute dicts
// mark the edge mirror dirty first so the next sync pushes edits into the
// store. Comparisons and text forms build a plain dict that is never handed
// out.
#include <string>
#include <utility>
#include <vector>

#include "python/binding/binding.hpp"
#include "python/graph/graph_query_common.hpp"
#include "python/lib/edge_key.hpp"
#include "python/lib/node_key.hpp"
#include "python/multigraph/py_multigraph.hpp"
#include "python/views/multigraph_views.hpp"

namespace _vko::views {

namespace {

using graph_query::is_exact_bool;
using graph_query::is_exact_float;
using graph_query::is_exact_str_or_int;
using py::Borrow;

bool is_basic(PyObject* o) { return is_exact_str_or_int(o) || is_exact_bool(o) || is_exact_float(o); }

// get(x, default=None): the lookup's result, the default on a KeyError.
py::PyResult or_default(py::PyResult r, py::Args& a) {
  if (r || !r.error().matches(PyExc_KeyError)) return r;
  if (PyErr_Occurred()) PyErr_Clear();
  if (a.has(1)) return py::Owned::borrow(a[1].get());
  return py::none();
}

// str() of a materialised dict, or its repr wrapped as "<wrapper>(...)".
py::PyResult text_of(py::PyResult dict, const char* wrapper) {
  VKO_TRY(py::Owned d, std::move(dict));
  if (!wrapper) return py::take(PyObject_Str(d.get()));
  VKO_TRY(py::Owned text, py::take(PyObject_Repr(d.get())));
  return py::take(PyUnicode_FromFormat("%s(%U)", wrapper, text.get()));
}

// ---------------------------------------------------------------------------
// MultiKeyDictView

// The live dict of the edge `key` names on the pair; KeyError(key) when none.
py::PyResult keydict_lookup(MultiKeyDictView& v, PyObject* key) {
  VKO_TRY(auto g, own_graph<PyMultiGraph>(v.graph.get()));
  VKO_TRY(auto k, g->resolve_internal_edge_key(v.u, v.v, key));
  if (!k || g->inner.edge_attrs(v.u, v.v, *k) == nullptr) return missing_key_error(key);
  g->mark_edges_dirty();
  return g->ensure_edge_py_attrs(v.u, v.v, *k);
}

py::PyResult keydict_getitem(PyObject* self, PyObject* key) {
  return keydict_lookup(py::value_of<MultiKeyDictView>(self), key);
}

py::PyResult keydict_get(py::Self<MultiKeyDictView> self, py::Args& a) {
  VKO_TRY(py::Borrowed key, a.get<py::Object>(0));
  return or_default(keydict_lookup(*self, key.get()), a);
}

py::Result<bool> keydict_contains(py::Self<MultiKeyDictView> self, py::Borrowed key) {
  VKO_TRY(auto g, share_graph<PyMultiGraph>(self->graph.get()));
  VKO_TRY(auto k, g->resolve_internal_edge_key(self->u, self->v, key.get()));
  return k && g->inner.edge_attrs(self->u, self->v, *k) != nullptr;
}

py::Result<Py_ssize_t> keydict_len(py::Self<MultiKeyDictView> self) {
  VKO_TRY(auto g, share_graph<PyMultiGraph>(self->graph.get()));
  return static_cast<Py_ssize_t>(g->inner.edge_keys_vec(self->u, self->v).size());
}

py::PyResult keydict_key_list(MultiKeyDictView& v) {
  VKO_TRY(auto g, share_graph<PyMultiGraph>(v.graph.get()));
  VKO_TRY(py::Owned list, py::take(PyList_New(0)));
  for (std::uint64_t k : g->inner.edge_keys_vec(v.u, v.v)) {
    VKO_TRY(py::Owned key, g->py_edge_key(v.u, v.v, k));
    VKO_CHECK(py::check(PyList_Append(list.get(), key.get())));
  }
  return list;
}

py::PyResult keydict_iter(py::Self<MultiKeyDictView> self) {
  VKO_TRY(py::Owned list, keydict_key_list(*self));
  return NodeIterator::make(std::move(list));
}

py::PyResult keydict_keys(py::Self<MultiKeyDictView> self, py::Args&) { return keydict_iter(self); }

// (display key, live dict) pairs in key order; `values_only` keeps the dicts.
py::PyResult keydict_pairs(MultiKeyDictView& v, bool values_only) {
  VKO_TRY(auto g, own_graph<PyMultiGraph>(v.graph.get()));
  const auto keys = g->inner.edge_keys_vec(v.u, v.v);
  if (!keys.empty()) g->mark_edges_dirty();
  VKO_TRY(py::Owned list, py::take(PyList_New(0)));
  for (std::uint64_t k : keys) {
    VKO_TRY(py::Owned attrs, g->ensure_edge_py_attrs(v.u, v.v, k));
    py::Owned item = attrs;
    if (!values_only) {
      VKO_TRY(py::Owned key, g->py_edge_key(v.u, v.v, k));
      VKO_TRY(item, py::take(PyTuple_Pack(2, key.get(), attrs.get())));
    }
    VKO_CHECK(py::check(PyList_Append(list.get(), item.get())));
  }
  return list;
}

py::PyResult keydict_items(py::Self<MultiKeyDictView> self, py::Args&) { return keydict_pairs(*self, false); }
py::PyResult keydict_values(py::Self<MultiKeyDictView> self, py::Args&) { return keydict_pairs(*self, true); }

py::PyResult keydict_copy_of(MultiKeyDictView& v) {
  VKO_TRY(auto g, share_graph<PyMultiGraph>(v.graph.get()));
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  for (std::uint64_t k : g->inner.edge_keys_vec(v.u, v.v)) {
    VKO_TRY(py::Owned key, g->py_edge_key(v.u, v.v, k));
    py::Owned attrs;
    auto hit = g->edge_py_attrs.find(PyMultiGraph::edge_key(v.u, v.v, k));
    if (hit != g->edge_py_attrs.end()) {
      VKO_TRY(attrs, py::take(PyDict_Copy(hit->second.get())));
    } else {
      VKO_TRY(attrs, py::take(PyDict_New()));
    }
    VKO_CHECK(py::check(PyDict_SetItem(out.get(), key.get(), attrs.get())));
  }
  return out;
}

py::PyResult keydict_copy(py::Self<MultiKeyDictView> self, py::Args&) { return keydict_copy_of(*self); }

// {display key: live dict}, for comparison and text only.
py::PyResult keydict_materialize(MultiKeyDictView& v) {
  VKO_TRY(auto g, own_graph<PyMultiGraph>(v.graph.get()));
  return g->build_keydict(v.u, v.v);
}

py::PyResult keydict_str(py::Self<MultiKeyDictView> self) { return text_of(keydict_materialize(*self), nullptr); }
py::PyResult keydict_repr(py::Self<MultiKeyDictView> self) {
  return text_of(keydict_materialize(*self), "AtlasView");
}

// Equality by the materialised dict; the other operators are refused.
template <class V, py::PyResult (*Materialize)(V&)>
py::PyResult dict_richcompare(V& v, PyObject* other, int op) {
  if (op != Py_EQ && op != Py_NE) return py::Owned::borrow(Py_NotImplemented);
  VKO_TRY(py::Owned d, Materialize(v));
  const int r = PyObject_RichCompareBool(d.get(), other, Py_EQ);
  if (r < 0) return py::Error::raised();
  return py::boolean(op == Py_EQ ? r == 1 : r != 1);
}

py::PyResult keydict_richcompare(py::Self<MultiKeyDictView> self, py::Borrowed other, int op) {
  return dict_richcompare<MultiKeyDictView, &keydict_materialize>(*self, other.get(), op);
}

// ---------------------------------------------------------------------------
// MultiAtlasView

py::PyResult make_cell(const MultiAtlasView& row, std::string_view nbr) {
  return py::Class<MultiKeyDictView>::create(MultiKeyDictView{row.u, std::string(nbr), row.graph});
}

py::PyResult atlas_getitem(PyObject* self, PyObject* n) {
  MultiAtlasView& v = py::value_of<MultiAtlasView>(self);
  std::optional<std::string> key = node_key_to_string(n);
  if (!key) return py::Error::raised();
  {
    VKO_TRY(auto g, share_graph<PyMultiGraph>(v.graph.get()));
    if (!g->inner.has_edge(v.u, *key)) return missing_key_error(n);
  }
  return make_cell(v, *key);
}

py::PyResult atlas_get(py::Self<MultiAtlasView> self, py::Args& a) {
  VKO_TRY(py::Borrowed n, a.get<py::Object>(0));
  return or_default(atlas_getitem(self.object(), n.get()), a);
}

py::Result<bool> atlas_contains(py::Self<MultiAtlasView> self, py::Borrowed n) {
  if (!is_basic(n.get()) && !hash_key_as_dict_would(n.get())) return py::Error::raised();
  std::optional<std::string> key = node_key_to_string(n.get());
  if (!key) return py::Error::raised();
  VKO_TRY(auto g, share_graph<PyMultiGraph>(self->graph.get()));
  return g->inner.has_edge(self->u, *key);
}

py::Result<Py_ssize_t> atlas_len(py::Self<MultiAtlasView> self) {
  VKO_TRY(auto g, share_graph<PyMultiGraph>(self->graph.get()));
  auto nbrs = g->inner.neighbors(self->u);
  return nbrs ? static_cast<Py_ssize_t>(nbrs->size()) : 0;
}

// (display object, neighbour key) of the row, in row order.
py::Result<std::vector<std::pair<py::Owned, std::string>>> row_entries(MultiAtlasView& v) {
  VKO_TRY(auto g, share_graph<PyMultiGraph>(v.graph.get()));
  std::vector<std::pair<py::Owned, std::string>> out;
  if (auto nbrs = g->inner.neighbors(v.u)) {
    out.reserve(nbrs->size());
    for (std::string_view w : *nbrs) {
      VKO_TRY(py::Owned obj, g->py_adj_key(v.u, w));
      out.emplace_back(std::move(obj), std::string(w));
    }
  }
  return out;
}

py::PyResult atlas_iter(py::Self<MultiAtlasView> self) {
  VKO_TRY(auto entries, row_entries(*self));
  VKO_TRY(py::Owned list, py::take(PyList_New(0)));
  for (auto& [obj, w] : entries) VKO_CHECK(py::check(PyList_Append(list.get(), obj.get())));
  return NodeIterator::make(std::move(list));
}

py::PyResult atlas_keys(py::Self<MultiAtlasView> self, py::Args&) { return atlas_iter(self); }

py::PyResult atlas_pairs(MultiAtlasView& v, bool values_only) {
  VKO_TRY(auto entries, row_entries(v));
  VKO_TRY(py::Owned list, py::take(PyList_New(0)));
  for (auto& [obj, w] : entries) {
    VKO_TRY(py::Owned cell, make_cell(v, w));
    py::Owned item = cell;
    if (!values_only) {
      VKO_TRY(item, py::take(PyTuple_Pack(2, obj.get(), cell.get())));
    }
    VKO_CHECK(py::check(PyList_Append(list.get(), item.get())));
  }
  return list;
}

py::PyResult atlas_items(py::Self<MultiAtlasView> self, py::Args&) { return atlas_pairs(*self, false); }
py::PyResult atlas_values(py::Self<MultiAtlasView> self, py::Args&) { return atlas_pairs(*self, true); }

// {display object: f(cell view)} in row order. The row's borrow is released
// before the cells run, since they may take the graph exclusively.
template <py::PyResult (*F)(MultiKeyDictView&)>
py::PyResult atlas_build(MultiAtlasView& v) {
  VKO_TRY(auto entries, row_entries(v));
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  for (auto& [obj, w] : entries) {
    MultiKeyDictView cell{v.u, w, v.graph};
    VKO_TRY(py::Owned d, F(cell));
    VKO_CHECK(py::check(PyDict_SetItem(out.get(), obj.get(), d.get())));
  }
  return out;
}

py::PyResult atlas_materialize(MultiAtlasView& v) { return atlas_build<&keydict_materialize>(v); }

py::PyResult atlas_copy(py::Self<MultiAtlasView> self, py::Args&) { return atlas_build<&keydict_copy_of>(*self); }

py::PyResult atlas_str(py::Self<MultiAtlasView> self) { return text_of(atlas_materialize(*self), nullptr); }
py::PyResult atlas_repr(py::Self<MultiAtlasView> self) {
  return text_of(atlas_materialize(*self), "AdjacencyView");
}

py::PyResult atlas_richcompare(py::Self<MultiAtlasView> self, py::Borrowed other, int op) {
  return dict_richcompare<MultiAtlasView, &atlas_materialize>(*self, other.get(), op);
}

// ---------------------------------------------------------------------------
// MultiGraph hooks

py::PyResult graph_getitem(PyObject* self, PyObject* n) { return multigraph_row_view(self, n); }

py::PyResult native_adjacency_row(py::Self<PyMultiGraph> self, py::Args& a) {
  return multigraph_row_view(self.object(), a[0].get());
}

void describe_row_view_hooks(py::ClassBuilder<PyMultiGraph>& c) {
  c.method<&native_adjacency_row, Borrow::None>("_native_adjacency_row($self, n)")
      .slot(Py_mp_subscript, reinterpret_cast<void*>(&binary_slot<&graph_getitem, Borrow::None>));
}

const bool registered = add_multigraph_methods(&describe_row_view_hooks);

}  // namespace

py::PyResult multigraph_row_view(PyObject* graph, PyObject* n) {
  std::optional<std::string> key = node_key_to_string(n);
  if (!key) return py::Error::raised();
  {
    VKO_TRY(auto g, share_graph<PyMultiGraph>(graph));
    if (!g->inner.contains(*key)) return missing_key_error(n);
  }
  return py::Class<MultiAtlasView>::create(MultiAtlasView{std::move(*key), py::Owned::borrow(graph)});
}

int MultiKeyDictView::traverse(visitproc visit, void* arg) {
  Py_VISIT(graph.get());
  return 0;
}

void MultiKeyDictView::describe(py::ClassBuilder<MultiKeyDictView>& c) {
  c.name("quorbel_plexanth.MultiKeyDictView")
      .doc("The edges between two nodes of a MultiGraph: {key: attribute dict}.")
      .len<&keydict_len>()
      .contains<&keydict_contains>()
      .iter<&keydict_iter>()
      .str<&keydict_str, Borrow::Shared>()
      .repr<&keydict_repr, Borrow::Shared>()
      .richcompare<&keydict_richcompare>()
      .slot(Py_mp_subscript, reinterpret_cast<void*>(&binary_slot<&keydict_getitem, Borrow::Shared>))
      .method<&keydict_keys>("keys($self)")
      .method<&keydict_items>("items($self)")
      .method<&keydict_values>("values($self)")
      .method<&keydict_get>("get($self, key, default=None)")
      .method<&keydict_copy>("copy($self)");
}

int MultiAtlasView::traverse(visitproc visit, void* arg) {
  Py_VISIT(graph.get());
  return 0;
}

void MultiAtlasView::describe(py::ClassBuilder<MultiAtlasView>& c) {
  c.name("quorbel_plexanth.MultiAtlasView")
      .doc("One adjacency row of a MultiGraph: {neighbour: MultiKeyDictView}.")
      .len<&atlas_len>()
      .contains<&atlas_contains>()
      .iter<&atlas_iter>()
      .str<&atlas_str, Borrow::Shared>()
      .repr<&atlas_repr, Borrow::Shared>()
      .richcompare<&atlas_richcompare>()
      .slot(Py_mp_subscript, reinterpret_cast<void*>(&binary_slot<&atlas_getitem, Borrow::Shared>))
      .method<&atlas_keys>("keys($self)")
      .method<&atlas_items>("items($self)")
      .method<&atlas_values>("values($self)")
      .method<&atlas_get>("get($self, v, default=None)")
      .method<&atlas_copy>("copy($self)");
}

}  // namespace _vko::views
