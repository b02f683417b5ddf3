// MultiGraph: subgraph and edge_subgraph, built as new graphs. Items whose
// attributes stand only in the receiver's store keep them; an insertion the
// new store refuses raises.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "python/binding/exceptions.hpp"
#include "python/classes/iterate.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/node_key.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko {

namespace {

// An empty result around a clone of the receiver's policy.
py::Result<PyMultiGraph> empty_like(const PyMultiGraph& g) {
  VKO_TRY(PyMultiGraph out, PyMultiGraph::new_empty_with_policy(vko_runtime::RuntimePolicy(g.inner.runtime_policy())));
  VKO_TRY(out.graph, py::take(PyDict_Copy(g.graph.get())));
  out.has_remapped_int_key = g.has_remapped_int_key;
  return out;
}

// The attribute map of an item of the receiver: from its live dict (whose
// one-level copy is filed in `live_out`), else from the store.
py::Result<vko_runtime::AttrMap> carried_attrs(PyObject* live, const vko_runtime::AttrMap* stored,
                                               py::Owned& live_out) {
  if (live) {
    VKO_TRY(AttrMapWithMirror m, py_dict_to_attr_map_with_mirror(live));
    live_out = std::move(m.mirror);
    return std::move(m.map);
  }
  return stored ? *stored : vko_runtime::AttrMap();
}

py::Status carry_node(const PyMultiGraph& g, PyMultiGraph& out, std::string_view k, bool merge) {
  auto it = g.node_py_attrs.find(k);
  py::Owned copy;
  VKO_TRY(vko_runtime::AttrMap m,
          carried_attrs(it == g.node_py_attrs.end() ? nullptr : it->second.get(), g.inner.node_attrs(k), copy));
  if (!merge || !m.empty()) out.inner.add_node_with_attrs(k, std::move(m));
  if (copy) out.node_py_attrs.insert_or_assign(std::string(k), std::move(copy));
  if (auto d = g.node_key_map.find(k); d != g.node_key_map.end()) out.keep_display_object(k, d->second.get());
  return py::success;
}

py::Status carry_edge(const PyMultiGraph& g, PyMultiGraph& out, std::string_view u, std::string_view v,
                      std::uint64_t k) {
  const EdgeTriple t = PyMultiGraph::edge_key(u, v, k);
  PyObject* live = nullptr;
  if (auto it = g.edge_py_attrs.find(t); it != g.edge_py_attrs.end()) live = it->second.get();
  py::Owned copy;
  VKO_TRY(vko_runtime::AttrMap m, carried_attrs(live, g.inner.edge_attrs(u, v, k), copy));
  auto added = out.inner.add_edge_impl(u, v, k, std::move(m));
  if (!added) return PlexanthError::new_err(added.error().message());
  if (copy) out.edge_py_attrs.insert_or_assign(t, std::move(copy));
  if (auto it = g.edge_py_keys.find(t); it != g.edge_py_keys.end()) {
    out.remember_edge_key_object(u, v, k, it->second.get());
  } else {
    VKO_TRY(py::Owned key, out.remember_edge_key(u, v, k, nullptr));
  }
  return py::success;
}

void carry_adj_keys(const PyMultiGraph& g, PyMultiGraph& out) {
  if (g.adj_py_keys.empty()) return;
  for (auto& [pair, obj] : derive_copy_adj_py_keys(g)) {
    if (out.inner.has_edge(pair.first, pair.second)) out.adj_py_keys.emplace(pair, obj);
  }
}

py::PyResult subgraph_method(py::Self<PyMultiGraph> self, py::Args& a) {
  const PyMultiGraph& g = *self;
  vko_classes::NameMap<bool> keep;
  VKO_CHECK(for_each_item(a[0].get(), [&](PyObject* n) -> py::Status {
    std::optional<std::string> k = node_key_to_string(n);
    if (!k) {
      // Unhashable items are no nodes.
      if (PyErr_ExceptionMatches(PyExc_TypeError)) {
        PyErr_Clear();
        return py::success;
      }
      return py::Error::raised();
    }
    if (g.inner.contains(*k)) keep.emplace(std::move(*k), true);
    return py::success;
  }));
  VKO_TRY(PyMultiGraph out, empty_like(g));
  // The kept nodes in the receiver's node order.
  for (std::string_view k : g.inner.nodes_ordered()) {
    if (keep.find(k) != keep.end()) VKO_CHECK(carry_node(g, out, k, false));
  }
  for (const auto& e : g.inner.edges_ordered_borrowed()) {
    if (keep.find(e.left) == keep.end() || keep.find(e.right) == keep.end()) continue;
    VKO_CHECK(carry_edge(g, out, e.left, e.right, e.key));
  }
  carry_adj_keys(g, out);
  return py::Class<PyMultiGraph>::create(std::move(out));
}

struct Selection {
  std::string u, v;
  std::optional<std::uint64_t> key;  // none: every key of the pair
};

py::PyResult edge_subgraph_method(py::Self<PyMultiGraph> self, py::Args& a) {
  const PyMultiGraph& g = *self;
  std::vector<Selection> picked;
  VKO_CHECK(for_each_item(a[0].get(), [&](PyObject* e) -> py::Status {
    if (!PyTuple_Check(e)) return py::Error::type_error("each edge must be a tuple");
    const Py_ssize_t n = PyTuple_Size(e);
    if (n < 2) return py::Error::index_error("tuple index out of range");
    VKO_TRY(std::string u, PyMultiGraph::node_key(PyTuple_GetItem(e, 0)));
    VKO_TRY(std::string v, PyMultiGraph::node_key(PyTuple_GetItem(e, 1)));
    std::optional<std::uint64_t> key;
    if (n >= 3) {
      VKO_TRY(key, g.resolve_internal_edge_key(u, v, PyTuple_GetItem(e, 2)));
    }
    picked.push_back({std::move(u), std::move(v), key});
    return py::success;
  }));
  VKO_TRY(PyMultiGraph out, empty_like(g));
  std::vector<std::string> nodes;
  vko_classes::NameMap<bool> seen;
  auto note = [&](const std::string& k) {
    if (seen.find(k) == seen.end()) {
      seen.emplace(k, true);
      nodes.push_back(k);
    }
  };
  for (const Selection& s : picked) {
    for (std::uint64_t k : g.inner.edge_keys_vec(s.u, s.v)) {
      if (s.key && *s.key != k) continue;
      note(s.u);
      note(s.v);
      VKO_CHECK(carry_edge(g, out, s.u, s.v, k));
    }
  }
  for (const std::string& k : nodes) VKO_CHECK(carry_node(g, out, k, true));
  carry_adj_keys(g, out);
  return py::Class<PyMultiGraph>::create(std::move(out));
}

void describe_subgraph_methods(py::ClassBuilder<PyMultiGraph>& c) {
  c.method<&subgraph_method>("subgraph($self, nodes)", "A new graph of the given nodes and the edges among them.")
      .method<&edge_subgraph_method>("edge_subgraph($self, edges)", "A new graph of the given edges.");
}

const bool registered = add_multigraph_methods(&describe_subgraph_methods);

}  // namespace

}  // namespace _vko
