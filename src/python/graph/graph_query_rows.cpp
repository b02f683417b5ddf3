// Graph: adjacency rows, neighbour iteration and edge data handed to Python.
// Rows are cached under the canonical key and, for exact fast-type arguments,
// under the node index tagged with nodes_seq; the mutations patch them in place.
#include <optional>
#include <string>
#include <vector>

#include "python/binding/binding.hpp"
#include "python/bridge/errors.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/lib/edge_key.hpp"
#include "python/graph/graph_query_common.hpp"
#include "python/lib/node_key.hpp"

namespace _vko {

py::PyResult graph_adjacency_key_lists(PyGraph& g);

namespace graph_query {

// Builds the dict anew on each call and files it nowhere. It also marks no edge exposed, so
// whoever hands the row to Python must do both, as adjacency_row_dict does. The edge dicts inside
// are the live ones, shared with other views of the same edge.
py::PyResult new_row_dict(PyGraph& g, std::size_t i) {
  // The row is copied first: a key's hash or equality runs Python code.
  const std::vector<vko_classes::NodeIndex> row(g.inner.adjacency()[i].begin(), g.inner.adjacency()[i].end());
  // The index-based tuple is taken only when it is current or its cost is already earned by
  // earlier walks. A short row in a large graph otherwise pays one key lookup per neighbour.
  VKO_TRY(std::optional<NodeDisplays> displays, NodeDisplays::for_reads(g, row.size()));
  const std::string u(g.inner.node_name(i));
  StoredDictMaker make;
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  for (const vko_classes::NodeIndex j : row) {
    py::Owned k;
    if (displays) {
      VKO_TRY(k, displays->adj(g, i, j));
    } else {
      VKO_TRY(k, g.py_adj_key(u, g.inner.node_name(j)));
    }
    VKO_TRY(py::Owned d, g.live_edge_dict_at(i, j, make));
    VKO_CHECK(py::check(PyDict_SetItem(out.get(), k.get(), d.get())));
  }
  return out;
}

}  // namespace graph_query

namespace {

using namespace graph_query;
using py::Borrow;

// Borrowed pointer, or null when nothing is filed or the tag is stale. A row tagged 7 is refused
// once nodes_seq is 8, since the index may by then belong to another node. The stale entry stays
// until a later insert_or_assign replaces it.
PyObject* tagged_row(const MirrorMap<std::uint64_t, TaggedDict>& m, std::uint64_t index, std::uint64_t seq) {
  auto it = m.find(index);
  if (it == m.end() || it->second.tag != seq) return nullptr;
  return it->second.dict.get();
}

// The index of an exact str (or int, when `ints` is set) argument; nothing for
// other arguments and for absent nodes.
py::Result<std::optional<std::uint64_t>> fast_index(PyGraph& g, PyObject* node, bool ints) {
  if (is_exact_str(node) || (ints && is_exact_int(node))) return g.cached_exact_string_node_index(node);
  // An empty result means only that the index caches cannot be used. The caller must still try the
  // canonical key before calling the node missing.
  return std::optional<std::uint64_t>();
}

// Tries the index cache, then the canonical-key cache, then builds the row. Both caches hold the
// same dict object, so repeated calls return one identical row while it stays cached.
py::PyResult adjacency_row_dict(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed nb, a.get<py::Node>(0));
  PyObject* node = nb.get();
  PyGraph& g = *self;
  py::Owned row;
  VKO_TRY(auto index, fast_index(g, node, false));
  if (index) {
    if (PyObject* r = tagged_row(g.adj_row_by_index, *index, g.nodes_seq)) row = py::Owned::borrow(r);
  }
  if (!row) {
    InlineKeyBuffer buf;
    std::optional<NodeKeyRef> key = canonical_node_key_in(node, buf);
    if (!key) return py::Error::raised();
    auto hit = g.adj_row_py.find(key->view());
    if (hit != g.adj_row_py.end()) {
      row = hit->second;
    } else {
      std::string u(key->view());
      const auto at = g.inner.node_index(u);
      if (!at) {
        return missing_key_error(node);
      }
      // The row is filed only once it is complete, so an error while building leaves no partial
      // row in the cache.
      VKO_TRY(row, new_row_dict(g, *at));
      g.adj_row_py.insert_or_assign(std::move(u), row);
    }
    // Index and tag are read together here, after any building, so the pair filed is consistent.
    // An int argument gets no index on this road and is served by its canonical key.
    VKO_TRY(auto again, fast_index(g, node, false));
    if (again) g.adj_row_by_index.insert_or_assign(*again, TaggedDict{g.nodes_seq, row});
  }
  // Needed on cache hits too: each return gives Python live edge dicts it may write to. An empty
  // row exposes none, so the flag is left alone.
  if (PyDict_Size(row.get()) > 0) g.mark_edges_dirty();
  return row;
}

// The outer dict and its rows are new on each call, while the edge dicts are the live ones. An
// edge a-b is reached twice, once from each endpoint's row.
py::PyResult adjacency_dict(py::Self<PyGraph> self, py::Args&) {
  PyGraph& g = *self;
  // Marked before any dict is made, so the mark stands even if a later step fails.
  if (g.inner.edge_count() > 0) g.mark_edges_dirty();
  const auto& nodes = g.inner.node_map().values_container();
  const auto& adj = g.inner.adjacency();
  // Many dicts are allocated and kept alive here, which would otherwise set off repeated collector
  // passes.
  CollectorPause pause;
  // Built outright rather than through for_reads, because every node is read at least once as an
  // outer key.
  VKO_TRY(NodeDisplays displays, NodeDisplays::of(g));
  VKO_TRY(py::Owned outer, py::take(PyDict_New()));
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::string& u = nodes[i].first;
    VKO_TRY(py::Owned inner_row, py::take(PyDict_New()));
    for (vko_classes::NodeIndex j : adj[i]) {
      py::Owned k = py::Owned::borrow(displays.node(j));
      VKO_TRY(py::Owned d, g.materialize_edge_py_attrs(u, nodes[j].first));
      VKO_CHECK(py::check(PyDict_SetItem(inner_row.get(), k.get(), d.get())));
    }
    py::Owned uk = py::Owned::borrow(displays.node(i));
    VKO_CHECK(py::check(PyDict_SetItem(outer.get(), uk.get(), inner_row.get())));
  }
  return outer;
}

py::PyResult adjacency_keys(py::Self<PyGraph> self, py::Args&) { return graph_adjacency_key_lists(*self); }

// The neighbour-key row of `n` (exclusive borrow held by the caller).
py::PyResult neighbor_key_row(PyGraph& g, PyObject* n) {
  // The row is a dict of neighbour to None, serving as an ordered set. It carries no edge dicts,
  // so nothing is marked dirty on this road.
  VKO_TRY(auto index, fast_index(g, n, true));
  if (index) {
    if (PyObject* r = tagged_row(g.neighbor_key_rows_by_index, *index, g.nodes_seq)) return py::Owned::borrow(r);
  }
  InlineKeyBuffer buf;
  std::optional<NodeKeyRef> key = canonical_node_key_in(n, buf);
  if (!key) return py::Error::raised();
  py::Owned row;
  auto hit = g.neighbor_key_rows.find(key->view());
  if (hit != g.neighbor_key_rows.end()) {
    row = hit->second;
  } else {
    std::string u(key->view());
    auto names = g.inner.neighbors(u);
    if (!names) {
      return missing_key_error(n);
    }
    VKO_TRY(row, py::take(PyDict_New()));
    for (std::string_view v : *names) {
      VKO_TRY(py::Owned k, g.py_adj_key(u, v));
      VKO_CHECK(py::check(PyDict_SetItem(row.get(), k.get(), Py_None)));
    }
    if (index) g.neighbor_key_rows_by_index.insert_or_assign(*index, TaggedDict{g.nodes_seq, row});
    g.neighbor_key_rows.insert_or_assign(std::move(u), row);
    return row;
  }
  // Reached when the key cache has the row but the index entry is absent or stale. A row tagged 7
  // is refiled under the current nodes_seq, say 8, and the next call stops at the index lookup.
  if (index) g.neighbor_key_rows_by_index.insert_or_assign(*index, TaggedDict{g.nodes_seq, row});
  return row;
}

py::PyResult neighbors_iter_lookup(py::Borrowed self, PyObject* n) {
  bool overridden = false;
  {
    auto shared = py::Ref<PyGraph>::take(self);
    if (!shared) return std::move(shared).error();
    const auto& gc = (*shared)->instance_dict;
    overridden = gc && (gc->private_nodes || gc->private_adjacency);
  }
  // The shared borrow has ended by now, and must have: reading `adj` runs Python code that may
  // need to borrow the graph itself.
  if (overridden) {
    VKO_TRY(py::Owned adj, py::take(PyObject_GetAttrString(self.get(), "adj")));
    VKO_TRY(py::Owned row, py::take(PyObject_GetItem(adj.get(), n)));
    return py::take(PyObject_GetIter(row.get()));
  }
  auto excl = py::RefMut<PyGraph>::take(self);
  if (!excl) return std::move(excl).error();
  VKO_TRY(py::Owned row, neighbor_key_row(**excl, n));
  // The iterator runs over the cached row itself, not a copy. If a mutation patches the row and
  // changes its size, the next step raises RuntimeError, as for any dict.
  return py::take(PyObject_GetIter(row.get()));
}

py::PyResult neighbors_iter(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed nb, a.get<py::Node>(0));
  PyObject* n = nb.get();
  // Exact bools, floats, strs and ints are known to be hashable, so the check is spared for them.
  if (!is_exact_bool(n) && !is_exact_float(n) && !is_exact_str_or_int(n)) VKO_CHECK(require_hashable(n));
  py::PyResult r = neighbors_iter_lookup(self.object(), n);
  // Only KeyError is turned into the graph's own error, whether it came from the cached road or
  // from an overridden `adj`. Others, such as TypeError, pass through unchanged.
  if (!r && r.error().matches(PyExc_KeyError)) {
    // str(n) may run Python code, which must not start with an exception pending.
    if (PyErr_Occurred()) PyErr_Clear();
    py::Owned text = py::Owned::steal(PyObject_Str(n));
    if (!text) return py::Error::raised();
    auto utf8 = py::Str::convert(text.get());
    if (!utf8) return std::move(utf8).error();
    return bridge::node_not_in_graph(ErrorKind::general, std::string(*utf8));
  }
  return r;
}

py::PyResult get_edge_data(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed ub, a.get<py::Node>(0));
  VKO_TRY(py::Borrowed vb, a.get<py::Node>(1));
  PyObject* u = ub.get();
  PyObject* v = vb.get();
  PyGraph& g = *self;
  // Both endpoints are checked before any lookup, so an unhashable one raises even when the other
  // is no node.
  VKO_CHECK(require_hashable(u));
  VKO_CHECK(require_hashable(v));
  const bool fast = is_exact_str_or_int(u) && is_exact_str_or_int(v);
  if (fast) {
    VKO_TRY(auto cached, cached_exact_edge_dict(g, u, v));
    if (cached) return std::move(*cached);
  }
  InlineKeyBuffer ubuf, vbuf;
  std::optional<NodeKeyRef> uk = canonical_node_key_in(u, ubuf);
  if (!uk) return py::Error::raised();
  std::optional<NodeKeyRef> vk = canonical_node_key_in(v, vbuf);
  if (!vk) return py::Error::raised();
  // An absent node counts as an absent edge: the default, or None, is returned and no KeyError
  // raised.
  if (!g.inner.has_edge(uk->view(), vk->view())) {
    if (a.has(2)) return py::Owned::borrow(a[2].get());
    return py::none();
  }
  auto iu = g.inner.node_index(uk->view());
  auto iv = g.inner.node_index(vk->view());
  // The caller may write to the dict, so the edge is marked before it is handed out. Marking the
  // one slot spares the other edges; without both indices the whole graph is marked.
  if (iu && iv)
    g.mark_edge_exposed(*iu, *iv);
  else
    g.mark_edges_dirty();
  VKO_TRY(py::Owned d, g.materialize_edge_py_attrs(uk->view(), vk->view()));
  // Filing the dict by index lets the next call with the same pair end at cached_exact_edge_dict,
  // before any key is formed.
  if (fast) {
    VKO_TRY(auto ci, g.cached_exact_string_node_index(u));
    VKO_TRY(auto cj, g.cached_exact_string_node_index(v));
    if (ci && cj) g.remember_edge_py_attrs_by_index(*ci, *cj, d.get());
  }
  return d;
}

// Methods that fill caches or mark edges borrow exclusively. neighbors_iter is registered with no
// borrow because its lookup takes a shared and then an exclusive one itself.
void describe_row_methods(py::ClassBuilder<PyGraph>& c) {
  c.method<&adjacency_row_dict, Borrow::Exclusive>("_native_adjacency_row_dict($self, node)")
      .method<&adjacency_dict, Borrow::Exclusive>("_native_adjacency_dict($self)")
      .method<&adjacency_keys>("_native_adjacency_keys($self)")
      .method<&neighbors_iter, Borrow::None>("_native_neighbors_iter($self, n)")
      .method<&get_edge_data, Borrow::Exclusive>("get_edge_data($self, u, v, default=None)",
                                                 "The live attribute dict of the edge u-v, or default.");
}

// Initialising this constant is what registers the methods; its value is not read here.
const bool registered_graph_query_rows = add_graph_methods(&describe_row_methods);

}  // namespace

}  // namespace _vko
