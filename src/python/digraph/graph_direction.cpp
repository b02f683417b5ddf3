// Graph: the direction conversions, to_directed() and the two deep-copying
// forms the Python layer's conversion wrappers call. They live beside the
// DiGraph class they build and join the Graph method table from here.
#include <utility>
#include <vector>

#include "python/bridge/errors.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/classes/class_models.hpp"
#include "python/lib/conversions.hpp"

namespace _vko::digraph {

namespace {

// Returns a new reference to copy.deepcopy. Callers fetch it once and pass it to every dict copy,
// so the import and attribute lookup are not repeated for each node or edge.
py::PyResult import_deepcopy() {
  VKO_TRY(py::Owned module, py::take(PyImport_ImportModule("copy")));
  return py::take(PyObject_GetAttrString(module.get(), "deepcopy"));
}

// The source's live dict of an edge (borrowed), null when it has none.
PyObject* edge_dict_of(const PyGraph& g, std::string_view u, std::string_view v) {
  // A null result does not mean that the edge has no attributes: callers go on to the weight
  // column and then to the store.
  if (g.edge_py_attrs.empty()) return nullptr;
  auto it = g.edge_py_attrs.find(PyGraph::edge_key_view(u, v));
  return it == g.edge_py_attrs.end() ? nullptr : it->second.get();
}

// Borrowed from g like edge_dict_of; null sends the caller to the stored map.
PyObject* node_dict_of(const PyGraph& g, std::string_view k) {
  if (g.node_py_attrs.empty()) return nullptr;
  auto it = g.node_py_attrs.find(k);
  return it == g.node_py_attrs.end() ? nullptr : it->second.get();
}

// Builds the DiGraph one element at a time. Nodes go in first, so the result keeps the source's
// node order whatever order the edges come in. Attribute values are shared with the source, unlike
// in the deep-copying form below.
py::PyResult to_directed_method(py::Self<PyGraph> self, py::Args&) {
  const PyGraph& g = *self;
  VKO_TRY(PyDiGraph d, PyDiGraph::new_empty_with_policy(g.inner.runtime_policy()));
  for (const auto& [k, stored] : g.inner.node_map().values_container()) {
    vko_runtime::AttrMap m;
    if (PyObject* dict = node_dict_of(g, k)) {
      // One conversion yields both the map for the store and the Python dict for the result, so
      // the two sides of the node start from the same reading.
      VKO_TRY(AttrMapWithMirror conv, py_dict_to_attr_map_with_mirror(dict));
      m = std::move(conv.map);
      d.node_py_attrs.insert_or_assign(k, std::move(conv.mirror));
    } else {
      m = stored;  // no live dict yet: the store's map is the node's data
    }
    d.inner.add_node_with_attrs(k, std::move(m));
    VKO_TRY(py::Owned obj, g.py_node_key(k));
    d.node_key_map.emplace(k, std::move(obj));
  }
  for (const vko_classes::BorrowedAttrEdge& e : g.inner.edges_ordered_borrowed()) {
    // Stays empty when the edge has neither a live dict nor a weight column entry. The arcs then
    // get no Python dict, only the stored map.
    py::Owned copy;
    vko_runtime::AttrMap m;
    if (PyObject* dict = edge_dict_of(g, e.left, e.right)) {
      VKO_TRY(copy, py::take(PyDict_Copy(dict)));
      // The live dict is authoritative: the store may lag behind it.
      VKO_TRY(m, py_dict_to_attr_map(dict));
    } else if (g.weight_column.has(e.position)) {
      // The copy of the dict {name: w} the entry stands for; the store holds w's value.
      VKO_TRY(copy, g.weight_column.dict_at(e.position));
      if (const vko_runtime::AttrMapRef stored = g.inner.edge_attrs_at(e.position)) m = *stored;
    } else if (const vko_runtime::AttrMapRef stored = g.inner.edge_attrs_at(e.position)) {
      m = *stored;
    }
    // A self-loop is a single arc, so its map can be moved at once. Any other edge needs the map
    // twice: a–b becomes a→b with a copy and b→a with the original moved in. Moving it the first
    // time would leave nothing to rely on for the way back.
    const bool loop = e.left == e.right;
    auto there = d.inner.add_edge_with_attrs(e.left, e.right, loop ? std::move(m) : m);
    // A refusal by the store becomes a Python error, and the partly built graph is dropped.
    if (!there) return bridge::store_refused(there.error());
    if (!loop) {
      auto back = d.inner.add_edge_with_attrs(e.right, e.left, std::move(m));
      if (!back) return bridge::store_refused(back.error());
    }
    if (copy) {
      // Both arcs refer to the same new dict, which is separate from the source's, so a change
      // made through one arc's dict shows through the other.
      d.edge_py_attrs.insert_or_assign(PyDiGraph::edge_key(e.left, e.right), copy);
      if (!loop) d.edge_py_attrs.insert_or_assign(PyDiGraph::edge_key(e.right, e.left), copy);
    }
  }
  VKO_TRY(d.graph_dict, py::take(PyDict_Copy(g.graph_attrs.get())));
  return py::Class<PyDiGraph>::create(std::move(d));
}

// Collects nodes and arcs in two batches while deep-copying, then stores them in bulk. Each arc
// gets its own deep copy, so the two directions of an edge do not share a dict as they do in
// to_directed.
py::PyResult to_directed_deepcopy_method(py::Self<PyGraph> self, py::Args&) {
  const PyGraph& g = *self;
  VKO_TRY(py::Owned deepcopy, import_deepcopy());
  VKO_TRY(PyDiGraph d, PyDiGraph::new_empty_with_mode(g.inner.mode()));
  VKO_TRY(d.graph_dict, deepcopy_py_dict(deepcopy.get(), g.graph_attrs.get()));
  const auto& nodes = g.inner.node_map().values_container();
  // The names are views into the source's node map, so the source must stay unchanged until both
  // batches are stored at the end.
  std::vector<std::pair<std::string_view, vko_runtime::AttrMap>> node_list;
  node_list.reserve(nodes.size());
  for (const auto& [k, stored] : nodes) {
    vko_runtime::AttrMap m;
    if (PyObject* dict = node_dict_of(g, k)) {
      VKO_TRY(AttrMapWithMirror conv, deepcopy_py_dict_with_attr_map(deepcopy.get(), dict));
      m = std::move(conv.map);
      d.node_py_attrs.insert_or_assign(k, std::move(conv.mirror));
    } else {
      m = stored;  // no live dict yet: the store's map is the node's data
    }
    VKO_TRY(py::Owned obj, g.py_node_key(k));
    d.node_key_map.emplace(k, std::move(obj));
    node_list.emplace_back(k, std::move(m));
  }
  std::vector<vko_classes::NamedEdgeAttrs<std::string_view>> arcs;
  arcs.reserve(2 * g.inner.edge_count());
  // The adjacency rows list an edge from each end: 0–1 appears as 1 in row 0 and as 0 in row 1.
  // One walk therefore yields both arcs and no reversed arc has to be added.
  const auto& rows = g.inner.adjacency();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string_view u = nodes[i].first;
    for (vko_classes::NodeIndex j : rows[i]) {
      const std::string_view v = nodes[j].first;
      vko_runtime::AttrMap m;
      PyObject* dict = edge_dict_of(g, u, v);
      // A column entry is deep-copied as the dict {name: w} it stands for
      // (made for the copy only).
      py::Owned entry;
      if (!dict) {
        if (const auto position = g.column_position_between(i, j)) {
          VKO_TRY(entry, g.weight_column.dict_at(*position));
          // dict only borrows from entry, so entry is declared outside this block to keep the
          // temporary dict alive until the deep copy below has finished.
          dict = entry.get();
        }
      }
      if (dict) {
        VKO_TRY(AttrMapWithMirror conv, deepcopy_py_dict_with_attr_map(deepcopy.get(), dict));
        m = std::move(conv.map);
        d.edge_py_attrs.insert_or_assign(PyDiGraph::edge_key(u, v), std::move(conv.mirror));
      } else {
        // With no dict from either source, the stored map is copied and the arc gets no Python
        // dict.
        if (const vko_runtime::AttrMapRef stored = g.inner.edge_attrs_between(
                static_cast<vko_classes::NodeIndex>(i), static_cast<vko_classes::NodeIndex>(j)))
          m = *stored;
      }
      arcs.push_back({u, v, std::move(m)});
    }
  }
  // Nodes go in before arcs, so both ends of each arc exist when the arc batch arrives.
  d.inner.extend_nodes_with_attrs_unrecorded(std::move(node_list));
  d.inner.extend_edges_with_attrs_unrecorded(std::move(arcs));
  return py::Class<PyDiGraph>::create(std::move(d));
}

// Starts from an ordinary copy of the graph, which brings the structure and stored attributes,
// then replaces the graph dict and each entry that has a live dict with a deep copy.
py::PyResult to_undirected_deepcopy_method(py::Self<PyGraph> self, py::Args&) {
  const PyGraph& src = *self;
  // Every live dict is deep-copied: the weight column becomes live dicts first.
  VKO_CHECK(src.settle_weight_column());
  VKO_TRY(py::Owned deepcopy, import_deepcopy());
  VKO_TRY(PyGraph g, PyGraph::copy(src));
  VKO_TRY(g.graph_attrs, deepcopy_py_dict(deepcopy.get(), src.graph_attrs.get()));
  // The loop walks the source's dicts and writes only to the copy, so replacing entries does not
  // disturb the iteration.
  for (const auto& [k, dict] : src.node_py_attrs) {
    VKO_TRY(AttrMapWithMirror conv, deepcopy_py_dict_with_attr_map(deepcopy.get(), dict.get()));
    // The store's map and the Python dict are replaced as a pair from one conversion, so they
    // agree in the result.
    g.inner.replace_node_attrs(k, std::move(conv.map));
    g.node_py_attrs.insert_or_assign(k, std::move(conv.mirror));
  }
  VKO_CHECK(for_each_live_dict(src.edge_py_attrs, [&](const NamePair& k, const py::Owned& dict) -> py::Status {
    // A failing deep copy leaves the callback as an error status, which the surrounding check
    // hands on to the caller.
    VKO_TRY(AttrMapWithMirror conv, deepcopy_py_dict_with_attr_map(deepcopy.get(), dict.get()));
    g.inner.replace_edge_attrs(k.first, k.second, std::move(conv.map));
    g.edge_py_attrs.insert_or_assign(k, std::move(conv.mirror));
    return py::success;
  }));
  return py::Class<PyGraph>::create(std::move(g));
}

void describe_direction_methods(py::ClassBuilder<PyGraph>& c) {
  c.method<&to_directed_method>("to_directed($self)", "A DiGraph with both arcs of every edge.")
      .method<&to_directed_deepcopy_method>("_native_to_directed_deepcopy($self)")
      .method<&to_undirected_deepcopy_method>("_native_to_undirected_deepcopy($self)");
}

// As with the DiGraph methods, initializing this constant makes the call that adds these methods
// to the Graph table.
const bool registered_graph_direction = add_graph_methods(&describe_direction_methods);

}  // namespace

}  // namespace _vko::digraph
