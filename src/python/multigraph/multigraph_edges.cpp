// MultiGraph: edge lists in the reference edge order, the nbunch edge lists
// and degree pairs of a node subset.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "python/classes/iterate.hpp"
#include "python/classes/multi_edge_items.hpp"
#include "python/classes/multi_keys.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/nbunch.hpp"
#include "python/lib/node_key.hpp"
#include "python/lib/py_text.hpp"
#include "python/multigraph/py_multigraph.hpp"
#include "python/views/view_common.hpp"

namespace _vko {

namespace {

// The value of attribute `name` of edge u-v-k: the live dict's entry (a
// failing lookup counts as missing), else the stored value for a str name,
// else the default.
py::PyResult named_value(PyMultiGraph& g, std::string_view u, std::string_view v, std::uint64_t k,
                         const EdgeItems& items) {
  if (!g.edge_py_attrs.empty()) {
    auto it = g.edge_py_attrs.find(PyMultiGraph::edge_key(u, v, k));
    if (it != g.edge_py_attrs.end()) {
      PyObject* value = PyDict_GetItemWithError(it->second.get(), items.name);
      if (value) return py::Owned::borrow(value);
      PyErr_Clear();
      return py::Owned::borrow(items.fallback);
    }
  }
  if (!PyUnicode_Check(items.name)) return py::Owned::borrow(items.fallback);
  Py_ssize_t len = 0;
  const char* text = PyUnicode_AsUTF8AndSize(items.name, &len);
  if (!text) return py::Error::raised();
  const std::string_view attr(text, static_cast<std::size_t>(len));
  const vko_runtime::AttrMap* stored = g.inner.edge_attrs(u, v, k);
  VKO_TRY(py::Owned value, attr_value_of(nullptr, stored, attr));
  if (!value) return py::Owned::borrow(items.fallback);
  if (items.live_maps && PyDict_Check(value.get())) {
    VKO_TRY(py::Owned live, g.ensure_edge_py_attrs(u, v, k));
    PyObject* held = PyDict_GetItemWithError(live.get(), items.name);
    if (held) return py::Owned::borrow(held);
    PyErr_Clear();
    return py::Owned::borrow(items.fallback);
  }
  return value;
}

// Appends one edge tuple (first, second[, key][, data]); `stored`, when
// given, is the edge's stored map as the caller found it.
py::Status append_edge(PyMultiGraph& g, PyObject* out, PyObject* first, PyObject* second, std::string_view u,
                       std::string_view v, std::uint64_t k, const EdgeItems& items,
                       std::optional<const vko_runtime::AttrMap*> stored = std::nullopt) {
  const Py_ssize_t size = 2 + (items.keys ? 1 : 0) + (items.kind == DataKind::none ? 0 : 1);
  VKO_TRY(py::Owned t, py::take(PyTuple_New(size)));
  Py_ssize_t i = 0;
  PyTuple_SetItem(t.get(), i++, py::Owned::borrow(first).release());
  PyTuple_SetItem(t.get(), i++, py::Owned::borrow(second).release());
  if (items.keys) {
    VKO_TRY(py::Owned key, g.py_edge_key(u, v, k));
    PyTuple_SetItem(t.get(), i++, key.release());
  }
  if (items.kind == DataKind::live_dict) {
    auto find = [&] { return stored ? *stored : g.inner.edge_attrs(u, v, k); };
    VKO_TRY(py::Owned d, multi_keys::ensure_edge_py_attrs(g, u, v, k, find, items.make));
    PyTuple_SetItem(t.get(), i++, d.release());
  } else if (items.kind == DataKind::named) {
    VKO_TRY(py::Owned value, named_value(g, u, v, k, items));
    PyTuple_SetItem(t.get(), i++, value.release());
  }
  return py::check(PyList_Append(out, t.get()));
}

// Every edge once, from the endpoint first in node order (the store's
// reference walk, whose pairs come in byte order of the names: the endpoint
// with the smaller position is the one the walk came from).
py::PyResult all_edges(PyMultiGraph& g, const EdgeItems& items) {
  const std::vector<std::string_view> nodes = g.inner.nodes_ordered();
  VKO_TRY(py::Owned shown, g.cached_node_key_vec());
  const auto edges = g.inner.edges_ordered_indices_borrowed();
  if (items.kind == DataKind::live_dict) g.edge_py_attrs.reserve(edges.size());
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  const bool plain_rows = g.adj_py_keys.empty();
  for (const auto& e : edges) {
    const std::uint64_t a = std::min(e.left, e.right);
    const std::uint64_t b = std::max(e.left, e.right);
    const std::string_view u = nodes[a];
    const std::string_view v = nodes[b];
    PyObject* first = PyTuple_GetItem(shown.get(), static_cast<Py_ssize_t>(a));
    py::Owned second;
    if (plain_rows) {
      second = py::Owned::borrow(PyTuple_GetItem(shown.get(), static_cast<Py_ssize_t>(b)));
    } else {
      VKO_TRY(second, g.py_adj_key(u, v));
    }
    VKO_CHECK(append_edge(g, out.get(), first, second.get(), u, v, e.key, items, e.attrs));
  }
  return out;
}

// The edges at the nodes of nbunch, each once, from the item met first; the
// first item of each tuple is the caller's own object.
py::PyResult nbunch_edges(PyMultiGraph& g, PyObject* nbunch, const EdgeItems& items) {
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  std::unordered_set<std::string> done;
  VKO_CHECK(for_each_item(nbunch, [&](PyObject* n) -> py::Status {
    VKO_CHECK(require_valid_nbunch_node(n));
    VKO_TRY(std::string c, PyMultiGraph::node_key(n));
    if (!g.inner.contains(c) || done.count(c)) return py::success;
    auto nbrs = g.inner.neighbors(c);
    for (std::string_view v : *nbrs) {
      if (done.count(std::string(v))) continue;
      VKO_TRY(py::Owned second, g.py_node_key(v));
      for (std::uint64_t k : g.inner.edge_keys_vec(c, v))
        VKO_CHECK(append_edge(g, out.get(), n, second.get(), c, v, k, items));
    }
    done.insert(std::move(c));
    return py::success;
  }));
  return out;
}

// The named-value edge list, kept while the graph stands still. A live edge
// dict changes from Python without moving a counter, so the list is kept only
// while none has been handed out and no new one has been made since.
py::PyResult named_edge_list(PyMultiGraph& g, const EdgeItems& items) {
  const bool cacheable = !g.edges_dirty.load() && !g.edge_dicts_exposed && PyUnicode_Check(items.name);
  if (!cacheable) return all_edges(g, items);
  std::optional<std::string> name = str_to_string(items.name);
  if (!name) return py::Error::raised();
  auto& cache = g.edge_data_list_cache;
  if (cache && cache->nodes_tag == g.nodes_seq && cache->edges_tag == g.edges_seq && cache->keys == items.keys &&
      cache->live_dicts == g.edge_py_attrs.size() && cache->name == *name) {
    py::Owned stored = cache->fallback;
    py::Owned list = cache->list;
    const int same = PyObject_RichCompareBool(stored.get(), items.fallback, Py_EQ);
    if (same < 0) return py::Error::raised();
    if (same) return py::take(PyList_GetSlice(list.get(), 0, PyList_Size(list.get())));
  }
  VKO_TRY(py::Owned list, all_edges(g, items));
  g.edge_data_list_cache =
      NamedEdgeList{g.nodes_seq, g.edges_seq, items.keys, g.edge_py_attrs.size(), std::move(*name), py::Owned::borrow(items.fallback), list};
  return py::take(PyList_GetSlice(list.get(), 0, PyList_Size(list.get())));
}

py::PyResult edge_view_list_method(py::Self<PyMultiGraph> self, py::Args& a) {
  PyMultiGraph& g = *self;
  PyObject* data = a[0].get();
  VKO_TRY(bool keys, a.get<py::Bool>(1));
  EdgeItems items;
  items.keys = keys;
  // The key tuples, and the tuples holding live dicts, are kept while the
  // graph stands still; each call hands out a new list of the same tuples.
  std::optional<TaggedEdgeList>* cache = nullptr;
  if (data == Py_True) {
    if (g.inner.edge_count() > 0) g.mark_edges_dirty();
    items.kind = DataKind::live_dict;
    cache = &g.edge_list_cache;
  } else if (data != Py_False) {
    items.kind = DataKind::named;
    items.name = data;
    items.fallback = a.has(2) ? a[2].get() : Py_None;
  } else {
    // The pairs or the key triples (the flag tells which one is kept).
    cache = &g.edge_key_tuple_cache;
  }
  if (cache && *cache && (*cache)->nodes_tag == g.nodes_seq && (*cache)->edges_tag == g.edges_seq &&
      (*cache)->keys == keys) {
    PyObject* list = (*cache)->list.get();
    return py::take(PyList_GetSlice(list, 0, PyList_Size(list)));
  }
  if (items.kind == DataKind::named) return named_edge_list(g, items);
  VKO_TRY(py::Owned list, all_edges(g, items));
  if (!cache) return list;
  *cache = TaggedEdgeList{g.nodes_seq, g.edges_seq, keys, list};
  return py::take(PyList_GetSlice(list.get(), 0, PyList_Size(list.get())));
}

py::PyResult nbunch_no_data_method(py::Self<PyMultiGraph> self, py::Args& a) {
  VKO_TRY(bool keys, a.get<py::Bool>(1));
  if (!self->adj_py_keys.empty()) return py::none();
  EdgeItems items;
  items.keys = keys;
  return nbunch_edges(*self, a[0].get(), items);
}

py::PyResult nbunch_data_method(py::Self<PyMultiGraph> self, py::Args& a) {
  VKO_TRY(bool keys, a.get<py::Bool>(1));
  if (!self->adj_py_keys.empty()) return py::none();
  EdgeItems items;
  items.keys = keys;
  items.kind = DataKind::live_dict;
  // The live dicts are handed out for change.
  if (self->inner.edge_count() > 0) self->mark_edges_dirty();
  return nbunch_edges(*self, a[0].get(), items);
}

py::PyResult nbunch_data_key_method(py::Self<PyMultiGraph> self, py::Args& a) {
  VKO_TRY(bool keys, a.get<py::Bool>(3));
  if (!self->adj_py_keys.empty()) return py::none();
  EdgeItems items;
  items.keys = keys;
  items.kind = DataKind::named;
  items.name = a[1].get();
  items.fallback = a[2].get();
  items.live_maps = !(self->edge_py_attrs.empty() && PyUnicode_Check(items.name));
  return nbunch_edges(*self, a[0].get(), items);
}

// (node, degree) for each item of nbunch that is a node; a self-loop counts twice.
py::PyResult degree_pairs_subset_method(py::Self<PyMultiGraph> self, py::Args& a) {
  const PyMultiGraph& g = *self;
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  VKO_CHECK(for_each_item(a[0].get(), [&](PyObject* n) -> py::Status {
    VKO_CHECK(require_valid_nbunch_node(n));
    VKO_TRY(std::string c, PyMultiGraph::node_key(n));
    std::optional<std::uint64_t> degree = g.inner.degree(c);
    if (!degree) return py::success;
    VKO_TRY(py::Owned d, py::take(PyLong_FromUnsignedLongLong(*degree)));
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, n, d.get())));
    return py::check(PyList_Append(out.get(), t.get()));
  }));
  return out;
}

// ---------------------------------------------------------------------------
// Self-loops

py::PyResult selfloop_nodes_method(py::Self<PyMultiGraph> self, py::Args&) {
  const PyMultiGraph& g = *self;
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  if (g.inner.number_of_selfloops() == 0) return out;
  for (std::string_view n : g.inner.nodes_ordered()) {
    if (!g.inner.has_edge(n, n)) continue;
    VKO_TRY(py::Owned obj, g.py_node_key(n));
    VKO_CHECK(py::check(PyList_Append(out.get(), obj.get())));
  }
  return out;
}

// An iterator over (n, n[, key][, data]) tuples of every self-loop, nodes in
// node order, keys in key order.
py::PyResult selfloop_edges_method(py::Self<PyMultiGraph> self, py::Args& a) {
  PyMultiGraph& g = *self;
  VKO_TRY(EdgeItems items, selfloop_items(a, [&] {
            if (g.inner.edge_count() > 0) g.mark_edges_dirty();
          }));
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  if (g.inner.number_of_selfloops() > 0) {
    for (std::string_view n : g.inner.nodes_ordered()) {
      if (!g.inner.has_edge(n, n)) continue;
      VKO_TRY(py::Owned obj, g.py_node_key(n));
      for (std::uint64_t k : g.inner.edge_keys_vec(n, n))
        VKO_CHECK(append_edge(g, out.get(), obj.get(), obj.get(), n, n, k, items));
    }
  }
  return views::NodeIterator::make(std::move(out));
}

void describe_edge_methods(py::ClassBuilder<PyMultiGraph>& c) {
  using py::Borrow;
  c.method<&edge_view_list_method, Borrow::Exclusive>("_native_edge_view_list($self, data, keys, default)")
      .method<&nbunch_no_data_method>("_native_mg_edges_nbunch_no_data($self, nbunch, keys)")
      .method<&nbunch_data_method, Borrow::Exclusive>("_native_mg_edges_nbunch_data($self, nbunch, keys)")
      .method<&nbunch_data_key_method, Borrow::Exclusive>(
          "_native_mg_edges_nbunch_data_key($self, nbunch, data, default, keys)")
      .method<&degree_pairs_subset_method>("_native_degree_pairs_subset($self, nbunch)")
      .method<&selfloop_nodes_method>("_native_selfloop_nodes($self)")
      .method<&selfloop_edges_method, Borrow::Exclusive>(
          "_native_selfloop_edges($self, data, keys=False, default=None)");
}

const bool registered = add_multigraph_methods(&describe_edge_methods);

}  // namespace

}  // namespace _vko
