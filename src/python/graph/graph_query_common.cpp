// Helpers shared by the read-side files of the Graph class.
#include "python/graph/graph_query_common.hpp"

#include <mutex>
#include <utility>

#include "python/lib/node_key.hpp"

namespace _vko::graph_query {

// Resolves nodes, edge dicts and display objects for the read side. The lookups keep three
// outcomes apart: an error for a raised Python exception, an empty optional for something absent,
// and a value. NodeDisplays wraps the cached tuple of display objects, indexed like the store's
// nodes and current only while its tag equals the graph's nodes_seq. Overrides in adj_py_keys go
// before that tuple, and they are keyed by an ordered pair of names.
py::Result<std::optional<py::Owned>> cached_exact_edge_dict(PyGraph& g, PyObject* u, PyObject* v) {
  VKO_TRY(auto iu, g.cached_exact_string_node_index(u));
  VKO_TRY(auto iv, g.cached_exact_string_node_index(v));
  if (!iu || !iv) return std::optional<py::Owned>();
  PyObject* d = g.hand_out_edge_py_attrs_by_index(*iu, *iv);
  if (!d) return std::optional<py::Owned>();
  return std::optional<py::Owned>(py::Owned::borrow(d));
}

py::Result<std::optional<std::size_t>> index_by_key(const PyGraph& g, PyObject* obj) {
  InlineKeyBuffer buf;
  std::optional<NodeKeyRef> key = canonical_node_key_in(obj, buf);
  if (!key) return py::Error::raised();
  return g.inner.node_index(key->view());
}

py::Result<std::optional<py::Owned>> registered_dict_entry(const PyGraph& g, const char* name) {
  if (!g.instance_dict || !g.instance_dict->registered) return std::optional<py::Owned>();
  // A reference of its own keeps the dict alive during the lookup.
  py::Owned dict = g.instance_dict->registered;
  PyObject* v = PyDict_GetItemString(dict.get(), name);
  if (!v) {
    if (PyErr_Occurred()) return py::Error::raised();
    return std::optional<py::Owned>();
  }
  return std::optional<py::Owned>(py::Owned::borrow(v));
}

py::Result<std::optional<py::Owned>> private_node_container(const PyGraph& g) {
  // The flag is tested first, so a graph without an override pays for no dict lookup. A set flag
  // with no entry also yields an empty optional.
  if (!g.instance_dict || !g.instance_dict->private_nodes) return std::optional<py::Owned>();
  return registered_dict_entry(g, "_vko_private_node_override");
}

py::Result<NodeDisplays> NodeDisplays::of(PyGraph& g) {
  VKO_TRY(py::Owned t, g.cached_node_key_vec());
  return NodeDisplays(std::move(t));
}

std::optional<NodeDisplays> NodeDisplays::if_current(const PyGraph& g) {
  // The tag and the tuple must be read under one lock, or a tuple could be paired with another's
  // tag.
  std::lock_guard lock(g.node_key_vec_cache.mutex);
  const auto& cached = g.node_key_vec_cache.value;
  if (!cached || cached->tag != g.nodes_seq) return std::nullopt;
  return NodeDisplays(cached->dict);
}

py::Result<std::optional<NodeDisplays>> NodeDisplays::for_reads(PyGraph& g, std::size_t count) {
  if (auto current = if_current(g)) return current;
  // An empty result is no failure: it tells the caller to look up its few objects singly.
  if (!g.display_reads.tuple_pays(g.nodes_seq, count, g.inner.node_count())) return std::optional<NodeDisplays>();
  VKO_TRY(NodeDisplays built, of(g));
  return std::optional<NodeDisplays>(std::move(built));
}

py::PyResult NodeDisplays::adj(const PyGraph& g, std::size_t i, std::size_t j) const {
  if (!g.adj_py_keys.empty()) {
    // An override for (u, v) says nothing about (v, u).
    auto it = g.adj_py_keys.find(NamePairView(g.inner.node_name(i), g.inner.node_name(j)));
    if (it != g.adj_py_keys.end()) return it->second;
  }
  return py::Owned::borrow(node(j));
}

bool plainly_same_display(PyObject* shown, PyObject* obj) {
  if (shown == obj) return true;
  PyTypeObject* t = Py_TYPE(shown);
  // Equality alone is too weak: 1 == 1.0, yet they display differently, so the exact types must
  // match. For these three types the comparison runs no user code.
  if (t != Py_TYPE(obj) || !(t == &PyLong_Type || t == &PyUnicode_Type || t == &PyFloat_Type)) return false;
  return PyObject_RichCompareBool(shown, obj, Py_EQ) == 1;
}

MirrorMap<NamePair, py::Owned> derive_copy_adj_py_keys(const PyGraph& src, const vko_classes::Graph& store) {
  MirrorMap<NamePair, py::Owned> out = new_mirror_map<NamePair, py::Owned>();
  if (src.adj_py_keys.empty()) return out;
  // An edge is first met from its endpoint of smaller index (a self-loop from
  // its own row), so (u, v) is the first-touch orientation exactly when u's
  // index is not larger than v's.
  const auto& adj = store.adjacency();
  for (std::size_t u = 0; u < adj.size(); ++u) {
    std::string_view un = store.node_name(u);
    for (vko_classes::NodeIndex v : adj[u]) {
      // For an edge between indices 2 and 5, the override of (2, 5) is kept and that of (5, 2) is
      // dropped. Indices come from `store` and overrides from `src`, so names link the two.
      if (v < u) continue;
      std::string_view vn = store.node_name(v);
      auto it = src.adj_py_keys.find(NamePairView(un, vn));
      if (it != src.adj_py_keys.end()) out.insert_or_assign(NamePair(std::string(un), std::string(vn)), it->second);
    }
  }
  return out;
}

}  // namespace _vko::graph_query
