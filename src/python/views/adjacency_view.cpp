// AdjacencyView (G.adj) and AtlasView (G[u], G.adj[u]) of a Graph.
//
// An AtlasView answers length and membership from the store. The first
// operation that needs the whole row pins the graph's live row dict
// (neighbour key object -> live edge dict, in row order), which the graph
// patches in place on edge insertion and removal, so a pinned view keeps
// following the graph until the row node is removed or the graph cleared.
// Both views hold their graph as optional: the collector's clear hook drops
// it, after which they answer length 0 and raise the cleared error.
#include <string>

#include "python/binding/binding.hpp"
#include "python/bridge/errors.hpp"
#include "python/classes/int_nodes.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/graph/graph_query_common.hpp"
#include "python/graph/py_graph.hpp"
#include "python/lib/edge_key.hpp"
#include "python/lib/node_key.hpp"
#include "python/views/graph_views.hpp"

namespace _vko::views {

namespace {
using py::Borrow;

// ---------------------------------------------------------------------------
// AdjacencyView

py::Result<Py_ssize_t> adj_len(py::Self<AdjacencyView> self) {
  if (!self->graph) return 0;
  VKO_TRY(auto g, share_graph<PyGraph>(self->graph.get()));
  return static_cast<Py_ssize_t>(g->inner.node_count());
}

py::PyResult adj_iter(py::Self<AdjacencyView> self) {
  if (!self->graph) return cleared_error();
  py::Owned list;
  {
    VKO_TRY(auto g, share_graph<PyGraph>(self->graph.get()));
    VKO_TRY(py::Owned nodes, g->cached_node_key_vec());
    VKO_TRY(list, py::take(PySequence_List(nodes.get())));
  }
  return NodeIterator::make(std::move(list));
}

py::Result<bool> adj_contains(py::Self<AdjacencyView> self, py::Borrowed n) {
  if (!self->graph) return cleared_error();
  VKO_TRY(auto g, share_graph<PyGraph>(self->graph.get()));
  InlineKeyBuffer buf;
  std::optional<NodeKeyRef> key = canonical_node_key_in(n.get(), buf);
  if (!key) return py::Error::raised();
  return g->inner.node_index(key->view()).has_value();
}

py::PyResult adj_getitem(PyObject* self, PyObject* n) {
  AdjacencyView& v = py::value_of<AdjacencyView>(self);
  if (!v.graph) return cleared_error();
  return graph_row_view(v.graph.get(), n);
}

py::PyResult adj_repr(py::Self<AdjacencyView> self) {
  if (!self->graph) return new_str("AdjacencyView(<cleared>)");
  VKO_TRY(auto g, share_graph<PyGraph>(self->graph.get()));
  return new_str("AdjacencyView(" + std::to_string(g->inner.node_count()) + " nodes)");
}

// ---------------------------------------------------------------------------
// AtlasView

AtlasView& atlas_of(PyObject* self) { return py::value_of<AtlasView>(self); }

// The row node's canonical key, written from the exact int the view holds
// when it has not been yet.
py::Result<std::string_view> row_key(const AtlasView& v) {
  if (v.node) {
    py::Owned node = std::move(v.node);
    const long long value = PyLong_AsLongLong(node.get());
    if (value == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      std::optional<std::string> key = node_key_to_string(node.get());
      if (!key) {
        v.node = std::move(node);  // still unwritten: the next read tries again
        return py::Error::raised();
      }
      v.node_key = std::move(*key);
    } else {
      InlineKeyBuffer buf;
      v.node_key.assign(write_int_decimal(buf, static_cast<std::int64_t>(value)));
    }
  }
  return std::string_view(v.node_key);
}

bool is_basic(PyObject* o) { return is_exact_str_or_int(o) || is_exact_bool(o) || is_exact_float(o); }

// The pinned row, pinning it first.
py::PyResult materialize(AtlasView& v) {
  if (v.row) return v.row;
  if (!v.graph) return cleared_error();
  VKO_TRY(const std::string_view u, row_key(v));
  VKO_TRY(auto g, own_graph<PyGraph>(v.graph.get()));
  const auto at = g->inner.node_index(u);
  if (!at) {
    VKO_TRY(py::Owned k, new_str(u));
    return missing_key_error(k.get());
  }
  py::Owned row;
  if (auto hit = g->adj_row_py.find(u); hit != g->adj_row_py.end()) {
    row = hit->second;
  } else {
    if (!g->inner.adjacency()[*at].empty()) g->mark_edges_dirty();
    VKO_TRY(row, graph_query::new_row_dict(*g, *at));
    g->adj_row_py.insert_or_assign(std::string(u), row);
  }
  v.row = row;
  return row;
}

// The store row's length of the view's node while its pinned row is the one
// the graph holds for it (nothing once the graph or the node is gone, or the
// graph holds another row for the node; nothing too while a change holds the
// graph: the pinned row, which the change patches, answers then, as it always
// did).
py::Result<std::optional<std::size_t>> held_row_length(AtlasView& v) {
  if (!v.graph) return std::optional<std::size_t>();
  auto shared = share_graph<PyGraph>(v.graph.get());
  if (!shared) return std::optional<std::size_t>();  // the refusal is dropped unraised
  auto& g = *shared;
  // While no node came or went since the view found its node, the graph
  // still holds the row the view pinned.
  if (v.node_index_cache && v.node_index_cache->first == g->nodes_seq)
    return std::optional<std::size_t>(g->inner.adjacency()[v.node_index_cache->second].size());
  VKO_TRY(const std::string_view u, row_key(v));
  const auto i = g->inner.node_index(u);
  const auto hit = g->adj_row_py.find(u);
  if (!i || hit == g->adj_row_py.end() || hit->second.get() != v.row.get()) return std::optional<std::size_t>();
  v.node_index_cache = std::make_pair(g->nodes_seq, static_cast<std::uint64_t>(*i));
  return std::optional<std::size_t>(g->inner.adjacency()[*i].size());
}

// Whether the pinned row answers for the view: it holds one key per
// neighbour, unless two neighbours are equal in Python (3 and 3+0j are two
// nodes but one dict key); such a row is answered from the store.
py::Result<bool> pinned_row_whole(AtlasView& v) {
  VKO_TRY(const auto length, held_row_length(v));
  return !length || PyDict_Size(v.row.get()) == static_cast<Py_ssize_t>(*length);
}

// The neighbours' key objects in row order, each neighbour once.
py::PyResult store_row_list(const AtlasView& v) {
  VKO_TRY(const std::string_view u, row_key(v));
  VKO_TRY(auto g, share_graph<PyGraph>(v.graph.get()));
  const auto i = g->inner.node_index(u);
  if (!i) return py::take(PyList_New(0));
  // Copied first: making a key object may run Python code.
  const std::vector<vko_classes::NodeIndex> row(g->inner.adjacency()[*i].begin(), g->inner.adjacency()[*i].end());
  const std::string key(u);
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(row.size()))));
  for (std::size_t k = 0; k < row.size(); ++k) {
    if (row[k] >= g->inner.node_count()) return bridge::graph_changed_size();
    VKO_TRY(py::Owned obj, g->py_adj_key(key, g->inner.node_name(row[k])));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), obj.release());
  }
  return list;
}

py::Result<Py_ssize_t> atlas_len(py::Self<AtlasView> self) {
  if (self->row) {
    VKO_TRY(const auto length, held_row_length(*self));
    if (length) return static_cast<Py_ssize_t>(*length);
    return PyDict_Size(self->row.get());
  }
  if (!self->graph) return 0;
  VKO_TRY(const std::string_view u, row_key(*self));
  VKO_TRY(auto g, share_graph<PyGraph>(self->graph.get()));
  auto i = g->inner.node_index(u);
  if (!i) return 0;
  return static_cast<Py_ssize_t>(g->inner.adjacency()[*i].size());
}

py::PyResult atlas_iter(py::Self<AtlasView> self) {
  VKO_TRY(py::Owned row, materialize(*self));
  VKO_TRY(const bool whole, pinned_row_whole(*self));
  if (!whole) {
    VKO_TRY(py::Owned list, store_row_list(*self));
    return py::take(PyObject_GetIter(list.get()));
  }
  return py::take(PyObject_GetIter(row.get()));
}

py::PyResult as_dict(PyObject* value) {
  if (!PyDict_Check(value)) return error_to_py(ErrorKind::type, py::cannot_convert(value, "PyDict"));
  return py::Owned::borrow(value);
}

py::PyResult atlas_lookup(AtlasView& v, PyObject* key) {
  if (!is_basic(key) && !hash_key_as_dict_would(key)) return py::Error::raised();
  bool whole = false;
  if (v.row) {
    VKO_TRY(whole, pinned_row_whole(v));
  }
  if (whole) {
    py::Owned row = v.row;
    PyObject* found = PyDict_GetItemWithError(row.get(), key);
    if (!found) {
      if (PyErr_Occurred()) return py::Error::raised();
      return missing_key_error(key);
    }
    py::Owned value = py::Owned::borrow(found);
    if (!v.graph) return cleared_error();
    {
      VKO_TRY(auto g, share_graph<PyGraph>(v.graph.get()));
      g->mark_edges_dirty();
    }
    return as_dict(value.get());
  }
  if (!v.graph) return cleared_error();
  // Under the graph's exclusive borrow (the view holds the graph).
  return with_graph<PyGraph, py::Borrow::Exclusive>(v.graph.get(), [&](PyGraph& held) -> py::PyResult {
    PyGraph* g = &held;
    std::optional<std::uint64_t> row_index;
    if (v.node_index_cache && v.node_index_cache->first == g->nodes_seq) {
      row_index = v.node_index_cache->second;
    } else {
      VKO_TRY(const std::string_view u, row_key(v));
      if (auto i = g->inner.node_index(u)) {
        v.node_index_cache = std::make_pair(g->nodes_seq, static_cast<std::uint64_t>(*i));
        row_index = *i;
      }
    }
    const bool fast = is_exact_str_or_int(key);
    if (row_index && fast) {
      VKO_TRY(auto j, g->cached_exact_string_node_index(key));
      if (j) {
        if (PyObject* d = g->hand_out_edge_py_attrs_by_index(*row_index, *j)) return py::Owned::borrow(d);
        // Both endpoints known by index: the edge, its exposure mark and its live
        // dict go by the index pair, as the lookups by key below would find them.
        VKO_TRY(py::Owned d, g->hand_out_edge_dict_at(*row_index, *j));
        if (!d) return missing_key_error(key);
        return d;
      }
    }
    InlineKeyBuffer buf;
    std::optional<NodeKeyRef> kref = canonical_node_key_in(key, buf);
    if (!kref) return py::Error::raised();
    const std::string_view kv = kref->view();
    VKO_TRY(const std::string_view ku, row_key(v));
    if (PyObject* d = g->cached_edge_py_attrs(ku, kv)) {
      py::Owned dict = py::Owned::borrow(d);
      g->mark_edge_exposed_by_name(ku, kv);
      return dict;
    }
    if (!g->inner.has_edge(ku, kv)) return missing_key_error(key);
    g->mark_edge_exposed_by_name(ku, kv);
    VKO_TRY(py::Owned d, g->materialize_edge_py_attrs(ku, kv));
    if (row_index && fast) {
      VKO_TRY(auto j, g->cached_exact_string_node_index(key));
      if (j) g->remember_edge_py_attrs_by_index(*row_index, *j, d.get());
    }
    return d;
  });
}

py::PyResult atlas_getitem(PyObject* self, PyObject* key) { return atlas_lookup(atlas_of(self), key); }

int atlas_ass_subscript(PyObject*, PyObject*, PyObject* value) noexcept {
  if (value)
    PyErr_SetString(PyExc_TypeError, "'AtlasView' object does not support item assignment");
  else
    PyErr_SetString(PyExc_NotImplementedError, "can't delete item");
  return -1;
}

py::Result<bool> atlas_contains(py::Self<AtlasView> self, py::Borrowed key) {
  PyObject* k = key.get();
  if (!is_basic(k) && !hash_key_as_dict_would(k)) return py::Error::raised();
  bool whole = false;
  if (self->row) {
    VKO_TRY(whole, pinned_row_whole(*self));
  }
  if (whole) {
    const int r = PyDict_Contains(self->row.get(), k);
    if (r < 0) return py::Error::raised();
    return r == 1;
  }
  if (!self->graph) return cleared_error();
  VKO_TRY(auto g, share_graph<PyGraph>(self->graph.get()));
  InlineKeyBuffer buf;
  std::optional<NodeKeyRef> kref = canonical_node_key_in(k, buf);
  if (!kref) return py::Error::raised();
  VKO_TRY(const std::string_view u, row_key(*self));
  return g->inner.has_edge(u, kref->view());
}

py::PyResult atlas_get(py::Self<AtlasView> self, py::Args& a) {
  VKO_TRY(py::Borrowed key, a.get<py::Object>(0));
  py::PyResult r = atlas_lookup(*self, key.get());
  if (r || !r.error().matches(PyExc_KeyError)) return r;
  if (PyErr_Occurred()) PyErr_Clear();
  if (a.has(1)) return py::Owned::borrow(a[1].get());
  return py::none();
}

py::PyResult abc_wrap(py::Self<AtlasView> self, const char* name) {
  VKO_CHECK(materialize(*self));
  VKO_TRY(PyObject * cls, abc_view_type(name));
  return py::take(PyObject_CallFunctionObjArgs(cls, self.object(), nullptr));
}
py::PyResult atlas_keys(py::Self<AtlasView> self, py::Args&) { return abc_wrap(self, "KeysView"); }
py::PyResult atlas_items(py::Self<AtlasView> self, py::Args&) { return abc_wrap(self, "ItemsView"); }
py::PyResult atlas_values(py::Self<AtlasView> self, py::Args&) { return abc_wrap(self, "ValuesView"); }

py::PyResult atlas_copy_of(AtlasView& v) {
  VKO_TRY(py::Owned row, materialize(v));
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t pos = 0;
  const Py_ssize_t size = PyDict_Size(row.get());
  while (PyDict_Next(row.get(), &pos, &key, &value)) {
    py::Owned k = py::Owned::borrow(key);
    VKO_TRY(py::Owned d, as_dict(value));
    VKO_TRY(py::Owned c, py::take(PyDict_Copy(d.get())));
    VKO_CHECK(py::check(PyDict_SetItem(out.get(), k.get(), c.get())));
    if (PyDict_Size(row.get()) != size) return bridge::dict_changed_size();
  }
  return out;
}

py::PyResult atlas_copy(py::Self<AtlasView> self, py::Args&) { return atlas_copy_of(*self); }

py::PyResult atlas_reduce(py::Self<AtlasView> self, py::Args&) {
  VKO_TRY(py::Owned module, py::take(PyImport_ImportModule("quorbel_plexanth")));
  VKO_TRY(py::Owned fn, py::take(PyObject_GetAttrString(module.get(), "_reconstruct_atlas_view")));
  VKO_TRY(py::Owned copy, atlas_copy_of(*self));
  return py::take(Py_BuildValue("(O(O))", fn.get(), copy.get()));
}

py::PyResult atlas_str(py::Self<AtlasView> self) {
  VKO_TRY(py::Owned row, materialize(*self));
  return py::take(PyObject_Str(row.get()));
}

py::PyResult atlas_repr(py::Self<AtlasView> self) {
  VKO_TRY(py::Owned row, materialize(*self));
  VKO_TRY(py::Owned text, py::take(PyObject_Repr(row.get())));
  return py::take(PyUnicode_FromFormat("AtlasView(%U)", text.get()));
}

py::PyResult atlas_richcompare(py::Self<AtlasView> self, py::Borrowed other, int op) {
  if (op != Py_EQ && op != Py_NE) return py::Owned::borrow(Py_NotImplemented);
  bool equal = true;
  if (other.get() != self.object()) {
    VKO_TRY(py::Owned row, materialize(*self));
    py::Owned rhs = py::Owned::borrow(other.get());
    if (py::Class<AtlasView>::check(other.get())) {
      auto held = py::RefMut<AtlasView>::take(other);
      if (!held) return std::move(held).error();
      VKO_TRY(rhs, materialize(**held));
    }
    const int r = PyObject_RichCompareBool(row.get(), rhs.get(), Py_EQ);
    if (r < 0) return py::Error::raised();
    equal = r == 1;
  }
  return py::boolean(op == Py_EQ ? equal : !equal);
}

}  // namespace

// ---------------------------------------------------------------------------

py::PyResult graph_row_view(PyObject* graph, PyObject* n) {
  if (is_exact_str_or_int(n)) {
    // Through the node-index cache: no canonical key is formed, and the new
    // view starts with the row node's index. An int found by value in the int
    // table is its own key (its decimal text, written when first needed):
    // the store's node entry is not read.
    AtlasView v;
    VKO_CHECK(read_graph<PyGraph>(graph, [&](PyGraph& g) -> py::Status {
      std::int64_t index = NodeIndexLookupCache::kIntUnknown;
      if (PyLong_CheckExact(n)) {
        VKO_TRY(index, int_node_index(g, n));
        if (index == NodeIndexLookupCache::kIntAbsent) return missing_key_error(n);
        if (index >= 0) v.node = py::Owned::borrow(n);
      }
      if (index < 0) {
        VKO_TRY(auto found, g.cached_exact_string_node_index(n));
        if (!found) return missing_key_error(n);
        index = static_cast<std::int64_t>(*found);
        v.node_key = std::string(g.inner.node_name(*found));
      }
      v.node_index_cache = std::make_pair(g.nodes_seq, static_cast<std::uint64_t>(index));
      return py::success;
    }));
    v.graph = py::Owned::borrow(graph);
    return py::Class<AtlasView>::create(std::move(v));
  }
  std::optional<std::string> key = node_key_to_string(n);
  if (!key) return py::Error::raised();
  {
    VKO_TRY(auto g, share_graph<PyGraph>(graph));
    if (!g->inner.node_index(*key)) return missing_key_error(n);
  }
  return AtlasView::make(graph, std::move(*key));
}

py::Result<AdjacencyView> AdjacencyView::create(py::Args& a) {
  VKO_TRY(py::Borrowed graph, a.get<py::InstanceOf<PyGraph>>(0));
  return AdjacencyView{py::Owned::borrow(graph)};
}

int AdjacencyView::traverse(visitproc visit, void* arg) {
  Py_VISIT(graph.get());
  return 0;
}

void AdjacencyView::clear() { py::Owned dropped = std::move(graph); }

void AdjacencyView::describe(py::ClassBuilder<AdjacencyView>& c) {
  c.name("quorbel_plexanth.AdjacencyView")
      .doc("A view of the graph's adjacency structure. ``G.adj[n]`` returns a dict of neighbors.")
      .flags(py::Subclassable)
      .constructor<&AdjacencyView::create>("AdjacencyView(graph)")
      .len<&adj_len>()
      .contains<&adj_contains>()
      .iter<&adj_iter>()
      .repr<&adj_repr>()
      .slot(Py_mp_subscript, reinterpret_cast<void*>(&binary_slot<&adj_getitem, Borrow::Shared>));
}

py::PyResult AtlasView::make(PyObject* graph, std::string key) {
  return py::Class<AtlasView>::create(AtlasView{std::nullopt, std::move(key), py::Owned::borrow(graph), py::Owned()});
}

py::Result<AtlasView> AtlasView::create(py::Args& a) {
  VKO_TRY(py::Borrowed graph, a.get<py::InstanceOf<PyGraph>>(0));
  VKO_TRY(py::Borrowed node, a.get<py::Node>(1));
  std::optional<std::string> key = node_key_to_string(node.get());
  if (!key) return py::Error::raised();
  {
    VKO_TRY(auto g, share_graph<PyGraph>(graph.get()));
    if (!g->inner.node_index(*key)) return missing_key_error(node.get());
  }
  return AtlasView{std::nullopt, std::move(*key), py::Owned::borrow(graph), py::Owned()};
}

int AtlasView::traverse(visitproc visit, void* arg) {
  Py_VISIT(graph.get());
  Py_VISIT(row.get());
  return 0;
}

void AtlasView::clear() {
  py::Owned g = std::move(graph);
  py::Owned r = std::move(row);
}

void AtlasView::describe(py::ClassBuilder<AtlasView>& c) {
  c.name("quorbel_plexanth.AtlasView")
      .flags(py::Subclassable | py::ReuseInstances)  // one made and dropped per G[u][v]
      .constructor<&AtlasView::create>("AtlasView(graph, node)")
      .len<&atlas_len>()
      .contains<&atlas_contains>()
      .iter<&atlas_iter, Borrow::Exclusive>()
      .str<&atlas_str, Borrow::Exclusive>()
      .repr<&atlas_repr, Borrow::Exclusive>()
      .richcompare<&atlas_richcompare, Borrow::Exclusive>()
      .slot(Py_mp_subscript, reinterpret_cast<void*>(&binary_slot<&atlas_getitem, Borrow::Exclusive>))
      .slot(Py_mp_ass_subscript, reinterpret_cast<void*>(&atlas_ass_subscript))
      .method<&atlas_keys, Borrow::Exclusive>("keys($self)")
      .method<&atlas_items, Borrow::Exclusive>("items($self)")
      .method<&atlas_values, Borrow::Exclusive>("values($self)")
      .method<&atlas_get, Borrow::Exclusive>("get($self, v, default=None)")
      .method<&atlas_copy, Borrow::Exclusive>("copy($self)")
      .method<&atlas_reduce, Borrow::Exclusive>("__reduce__($self)");
}

}  // namespace _vko::views
