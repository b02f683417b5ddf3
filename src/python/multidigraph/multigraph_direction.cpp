// MultiGraph: to_directed() and the deep-copying directed form the Python
// layer's conversion wrapper calls. They live beside the MultiDiGraph class
// they build and join the MultiGraph method table from here. Nodes come in
// the source's node order; items whose attributes stand only in the store
// keep them.
#include <string>
#include <utility>
#include <vector>

#include "python/bridge/errors.hpp"
#include "python/lib/conversions.hpp"
#include "python/multidigraph/py_multidigraph.hpp"
#include "python/classes/class_models.hpp"

namespace _vko::digraph {

namespace {

PyObject* node_dict_of(const PyMultiGraph& g, std::string_view k) {
  if (g.node_py_attrs.empty()) return nullptr;
  auto it = g.node_py_attrs.find(k);
  return it == g.node_py_attrs.end() ? nullptr : it->second.get();
}

PyObject* edge_dict_of(const PyMultiGraph& g, std::string_view u, std::string_view v, std::uint64_t k) {
  if (g.edge_py_attrs.empty()) return nullptr;
  auto it = g.edge_py_attrs.find(PyMultiGraph::edge_key(u, v, k));
  return it == g.edge_py_attrs.end() ? nullptr : it->second.get();
}

const vko_runtime::AttrMap* stored_or_empty(const vko_runtime::AttrMap* m) {
  static const vko_runtime::AttrMap empty;
  return m ? m : &empty;
}

// Every edge as u->v and, unless a self-loop, v->u, keys chosen afresh per
// arc pair (0, 1, ... in key order) and the display keys kept; one plain
// copy of an edge's live dict serves both arcs.
py::PyResult to_directed_method(py::Self<PyMultiGraph> self, py::Args&) {
  const PyMultiGraph& g = *self;
  VKO_TRY(PyMultiDiGraph d,
          PyMultiDiGraph::new_empty_with_policy(vko_runtime::RuntimePolicy(g.inner.runtime_policy())));
  VKO_TRY(d.graph, py::take(PyDict_Copy(g.graph.get())));
  d.has_remapped_int_key = g.has_remapped_int_key;
  for (std::string_view k : g.inner.nodes_ordered()) {
    vko_runtime::AttrMap m = *stored_or_empty(g.inner.node_attrs(k));
    if (PyObject* dict = node_dict_of(g, k)) {
      VKO_TRY(AttrMapWithMirror conv, py_dict_to_attr_map_with_mirror(dict));
      m = std::move(conv.map);
      d.node_py_attrs.insert_or_assign(std::string(k), std::move(conv.mirror));
    }
    d.inner.add_node_with_attrs(k, std::move(m));
    VKO_TRY(py::Owned shown, g.py_node_key(k));
    d.keep_display_object(k, shown.get());
  }
  for (const auto& e : g.inner.edges_ordered_borrowed()) {
    py::Owned copy;
    vko_runtime::AttrMap m = *stored_or_empty(e.attrs);
    if (PyObject* dict = edge_dict_of(g, e.left, e.right, e.key)) {
      // The live dict is authoritative: the store may lag behind it.
      VKO_TRY(AttrMapWithMirror conv, py_dict_to_attr_map_with_mirror(dict));
      m = std::move(conv.map);
      copy = std::move(conv.mirror);
    }
    VKO_TRY(py::Owned shown, g.py_edge_key(e.left, e.right, e.key));
    const bool loop = e.left == e.right;
    for (int side = 0; side < (loop ? 1 : 2); ++side) {
      const std::string_view u = side == 0 ? e.left : e.right;
      const std::string_view v = side == 0 ? e.right : e.left;
      auto added = d.inner.add_edge_impl(u, v, std::nullopt, m);
      if (!added) return bridge::store_refused(added.error());
      if (copy) d.edge_py_attrs.insert_or_assign(PyMultiDiGraph::edge_key(u, v, added.value()), copy);
      d.remember_edge_key_object(u, v, added.value(), shown.get());
    }
  }
  return py::Class<PyMultiDiGraph>::create(std::move(d));
}

// Every edge in both directions with the source's internal key, each arc with
// its own deep copy of the live dict; two bulk insertions.
py::PyResult to_directed_deepcopy_method(py::Self<PyMultiGraph> self, py::Args&) {
  const PyMultiGraph& g = *self;
  VKO_TRY(py::Owned module, py::take(PyImport_ImportModule("copy")));
  VKO_TRY(py::Owned deepcopy, py::take(PyObject_GetAttrString(module.get(), "deepcopy")));
  VKO_TRY(PyMultiDiGraph d, PyMultiDiGraph::new_empty_with_mode(g.inner.mode()));
  VKO_TRY(d.graph, deepcopy_py_dict(deepcopy.get(), g.graph.get()));
  d.has_remapped_int_key = g.has_remapped_int_key;
  const std::vector<std::string_view> order = g.inner.nodes_ordered();
  std::vector<vko_classes::digraph::MultiDiGraph::NodeItem> nodes;
  nodes.reserve(order.size());
  for (std::string_view k : order) {
    vko_runtime::AttrMap m = *stored_or_empty(g.inner.node_attrs(k));
    if (PyObject* dict = node_dict_of(g, k)) {
      VKO_TRY(AttrMapWithMirror conv, deepcopy_py_dict_with_attr_map(deepcopy.get(), dict));
      m = std::move(conv.map);
      d.node_py_attrs.insert_or_assign(std::string(k), std::move(conv.mirror));
    }
    VKO_TRY(py::Owned shown, g.py_node_key(k));
    d.keep_display_object(k, shown.get());
    nodes.emplace_back(std::string(k), std::move(m));
  }
  std::vector<vko_classes::digraph::KeyedEdgeItem> arcs;
  arcs.reserve(2 * g.inner.edge_count());
  for (std::string_view u : order) {
    auto nbrs = g.inner.neighbors(u);
    if (!nbrs) continue;
    for (std::string_view v : *nbrs) {
      for (std::uint64_t k : g.pair_keys(u, v)) {
        vko_runtime::AttrMap m = *stored_or_empty(g.inner.edge_attrs(u, v, k));
        if (PyObject* dict = edge_dict_of(g, u, v, k)) {
          VKO_TRY(AttrMapWithMirror conv, deepcopy_py_dict_with_attr_map(deepcopy.get(), dict));
          m = std::move(conv.map);
          d.edge_py_attrs.insert_or_assign(PyMultiDiGraph::edge_key(u, v, k), std::move(conv.mirror));
        }
        VKO_TRY(py::Owned shown, g.py_edge_key(u, v, k));
        d.remember_edge_key_object(u, v, k, shown.get());
        arcs.push_back({std::string(u), std::string(v), k, std::move(m)});
      }
    }
  }
  d.inner.extend_nodes_with_attrs_unrecorded(std::move(nodes));
  d.inner.extend_keyed_edges_with_attrs_unrecorded(std::move(arcs));
  return py::Class<PyMultiDiGraph>::create(std::move(d));
}

void describe_direction_methods(py::ClassBuilder<PyMultiGraph>& c) {
  c.method<&to_directed_method>("to_directed($self)", "A MultiDiGraph with both arcs of every edge.")
      .method<&to_directed_deepcopy_method>("_native_to_directed_deepcopy($self)");
}

const bool registered_multigraph_direction = add_multigraph_methods(&describe_direction_methods);

}  // namespace

}  // namespace _vko::digraph
