// MultiDiGraph: the undirected conversions and the deep directed one. Items
// whose attributes stand only in the store keep them; an insertion the new
// store refuses raises.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/bridge/errors.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/edge_key.hpp"
#include "python/multidigraph/multidigraph_read.hpp"
#include "python/multidigraph/multidigraph_sections.hpp"
#include "python/classes/class_models.hpp"

namespace _vko::digraph {

namespace {

py::PyResult import_deepcopy() {
  VKO_TRY(py::Owned module, py::take(PyImport_ImportModule("copy")));
  return py::take(PyObject_GetAttrString(module.get(), "deepcopy"));
}

// The dict a converted item shows: the live dict's copy (deep with
// `deepcopy`, else one level), else a new dict of the stored map.
py::PyResult carried_dict(PyObject* live, const vko_runtime::AttrMap* stored, PyObject* deepcopy) {
  if (live) return deepcopy ? deepcopy_py_dict(deepcopy, live) : py::take(PyDict_Copy(live));
  if (stored && !stored->empty()) return attr_map_to_pydict(*stored);
  return py::take(PyDict_New());
}

PyObject* node_live_dict(const PyMultiDiGraph& g, std::string_view k) {
  auto it = g.node_py_attrs.find(k);
  return it == g.node_py_attrs.end() ? nullptr : it->second.get();
}

// One undirected edge being built from the arcs that merge into it: the
// merged attributes (later arcs win, as the store merges them) and the dict
// shown for it once some arc brought a live dict.
struct Merged {
  vko_runtime::AttrMap attrs;
  py::Owned dict;
};

// Merges one arc's attributes (and its dict, when it has one) into `m`.
py::Status merge_arc(Merged& m, vko_runtime::AttrMap attrs, py::Owned dict) {
  if (dict && !m.dict && !m.attrs.empty()) {
    VKO_TRY(m.dict, attr_map_to_pydict(m.attrs));
  }
  for (auto& [name, value] : attrs) m.attrs.insert_or_assign(name, value);
  if (dict) {
    if (!m.dict) {
      m.dict = std::move(dict);
    } else {
      VKO_CHECK(py::check(PyDict_Update(m.dict.get(), dict.get())));
    }
  } else if (m.dict && !attrs.empty()) {
    VKO_TRY(py::Owned extra, attr_map_to_pydict(attrs));
    VKO_CHECK(py::check(PyDict_Update(m.dict.get(), extra.get())));
  }
  return py::success;
}

// The arc's attributes: its store map updated with its live dict (copied one
// level or deep), and the dict itself when it has one.
py::Result<std::pair<vko_runtime::AttrMap, py::Owned>> arc_attrs(const PyMultiDiGraph& g, std::string_view u,
                                                                 std::string_view v, std::uint64_t k,
                                                                 const vko_runtime::AttrMap* stored,
                                                                 PyObject* deepcopy) {
  vko_runtime::AttrMap m = stored ? *stored : vko_runtime::AttrMap();
  py::Owned dict;
  if (PyObject* live = edge_live_dict(g, u, v, k)) {
    VKO_TRY(dict, deepcopy ? deepcopy_py_dict(deepcopy, live) : py::take(PyDict_Copy(live)));
    VKO_TRY(vko_runtime::AttrMap conv, py_dict_to_attr_map(dict.get()));
    for (auto& [name, value] : conv) m.insert_or_assign(name, value);
  }
  return std::make_pair(std::move(m), std::move(dict));
}

// The nodes of the receiver in its order, each with its display object and
// its dict (live dicts copied one level or deep; none for a store-only node).
py::Status carry_nodes_undirected(const PyMultiDiGraph& g, PyMultiGraph& out, PyObject* deepcopy) {
  std::vector<std::pair<std::string_view, vko_runtime::AttrMap>> nodes;
  nodes.reserve(g.inner.node_count());
  for (const auto& node : g.inner.nodes()) {
    vko_runtime::AttrMap m = node.second;
    if (PyObject* live = node_live_dict(g, node.first)) {
      VKO_TRY(py::Owned d, deepcopy ? deepcopy_py_dict(deepcopy, live) : py::take(PyDict_Copy(live)));
      VKO_TRY(m, py_dict_to_attr_map(d.get()));
      out.node_py_attrs.insert_or_assign(std::string(node.first), std::move(d));
    }
    VKO_TRY(py::Owned shown, g.py_node_key(node.first));
    out.keep_display_object(node.first, shown.get());
    nodes.emplace_back(node.first, std::move(m));
  }
  out.inner.extend_nodes_with_attrs_unrecorded(std::move(nodes));
  return py::success;
}

// A new MultiGraph: u->v and v->u with the same internal key become one edge
// (the later arc's values and display key win); nodes in the receiver's order.
py::PyResult to_undirected_method(py::Self<PyMultiDiGraph> self, py::Args&) {
  const PyMultiDiGraph& g = *self;
  VKO_TRY(PyMultiGraph out, PyMultiGraph::new_empty_with_policy(vko_runtime::RuntimePolicy(g.inner.runtime_policy())));
  VKO_TRY(out.graph, py::take(PyDict_Copy(g.graph.get())));
  out.has_remapped_int_key = true;
  for (const auto& node : g.inner.nodes()) {
    vko_runtime::AttrMap m = node.second;
    if (PyObject* live = node_live_dict(g, node.first)) {
      VKO_TRY(py::Owned d, py::take(PyDict_Copy(live)));
      VKO_TRY(m, py_dict_to_attr_map(d.get()));
      out.node_py_attrs.insert_or_assign(std::string(node.first), std::move(d));
    }
    out.inner.add_node_with_attrs(node.first, std::move(m));
    VKO_TRY(py::Owned shown, g.py_node_key(node.first));
    out.keep_display_object(node.first, shown.get());
  }
  std::unordered_map<EdgeTriple, Merged, EdgeTripleHash> merged(0, EdgeTripleHash{draw_map_seed()});
  for (const auto& e : g.inner.edges_ordered_borrowed()) {
    VKO_TRY(auto carried, arc_attrs(g, e.source, e.target, e.key, e.attrs, nullptr));
    auto added = out.inner.add_edge_impl(e.source, e.target, e.key, carried.first);
    if (!added) return bridge::store_refused(added.error());
    const EdgeTriple t = PyMultiGraph::edge_key(e.source, e.target, e.key);
    VKO_CHECK(merge_arc(merged[t], std::move(carried.first), std::move(carried.second)));
    VKO_TRY(py::Owned key, g.py_edge_key(e.source, e.target, e.key));
    if (const auto id = out.inner.edge_id(e.source, e.target, e.key))
      py::Owned old = out.edge_py_keys.put(*id, std::move(key));
  }
  for (auto& [t, m] : merged) {
    if (m.dict) out.edge_py_attrs.insert_or_assign(t, std::move(m.dict));
  }
  return py::Class<PyMultiGraph>::create(std::move(out));
}

// One keyed edge named by views.
struct EdgeRef {
  std::string_view left;
  std::string_view right;
  std::uint64_t key;
};

// A new MultiGraph with deep copies of the dicts; arcs of one node pair whose
// display keys look up alike merge into one edge, keys renumbered 0, 1, ...
// per pair in order of first appearance.
py::PyResult to_undirected_deepcopy_method(py::Self<PyMultiDiGraph> self, py::Args&) {
  const PyMultiDiGraph& g = *self;
  VKO_TRY(py::Owned deepcopy, import_deepcopy());
  VKO_TRY(PyMultiGraph out, PyMultiGraph::new_empty_with_mode(g.inner.mode()));
  VKO_TRY(out.graph, deepcopy_py_dict(deepcopy.get(), g.graph.get()));
  out.has_remapped_int_key = true;
  VKO_CHECK(carry_nodes_undirected(g, out, deepcopy.get()));
  // Per unordered pair: lookup text -> new key.
  std::unordered_map<NamePair, std::unordered_map<std::string, std::uint64_t>, SeededHash, MirrorEqual> groups(
      0, SeededHash{draw_map_seed()});
  std::unordered_map<EdgeTriple, Merged, EdgeTripleHash> merged(0, EdgeTripleHash{draw_map_seed()});
  std::vector<vko_classes::KeyedEdgeAttrs<std::string_view>> edges;
  edges.reserve(g.inner.edge_count());
  std::vector<py::Owned> shown_keys;  // by item of `edges`, filed once the store holds the edges
  shown_keys.reserve(g.inner.edge_count());
  for (const auto& e : g.inner.edges_ordered_borrowed()) {
    VKO_TRY(auto carried, arc_attrs(g, e.source, e.target, e.key, e.attrs, deepcopy.get()));
    VKO_TRY(py::Owned shown, g.py_edge_key(e.source, e.target, e.key));
    std::optional<std::string> text = edge_key_lookup_string(shown.get());
    if (!text) return py::Error::raised();
    const EdgeTriple pair = PyMultiGraph::edge_key(e.source, e.target, 0);
    auto& group = groups[NamePair(pair.lo, pair.hi)];
    auto found = group.find(*text);
    const std::uint64_t k = found != group.end() ? found->second : group.size();
    if (found == group.end()) group.emplace(std::move(*text), k);
    const EdgeTriple t = PyMultiGraph::edge_key(e.source, e.target, k);
    VKO_CHECK(merge_arc(merged[t], carried.first, std::move(carried.second)));
    shown_keys.push_back(std::move(shown));
    edges.push_back({e.source, e.target, k, std::move(carried.first)});
  }
  for (auto& [t, m] : merged) {
    if (m.dict) out.edge_py_attrs.insert_or_assign(t, std::move(m.dict));
  }
  // The edges' names view the source's store, which stays as it is.
  std::vector<EdgeRef> arcs;
  arcs.reserve(edges.size());
  for (const auto& e : edges) arcs.push_back({e.left, e.right, e.key});
  out.inner.extend_keyed_edges_with_attrs_unrecorded(std::move(edges));
  // The later arc's display key wins, as filing in arc order gives.
  for (std::size_t i = 0; i < arcs.size(); ++i) {
    if (const auto id = out.inner.edge_id(arcs[i].left, arcs[i].right, arcs[i].key))
      py::Owned old = out.edge_py_keys.put(*id, std::move(shown_keys[i]));
  }
  return py::Class<PyMultiGraph>::create(std::move(out));
}

// A new MultiDiGraph with deep copies of every dict (a dict for every node
// and arc); keys renumbered by the store per pair, display keys kept.
py::PyResult to_directed_deepcopy_method(py::Self<PyMultiDiGraph> self, py::Args&) {
  const PyMultiDiGraph& g = *self;
  VKO_TRY(py::Owned deepcopy, import_deepcopy());
  VKO_TRY(PyMultiDiGraph out,
          PyMultiDiGraph::new_empty_with_policy(vko_runtime::RuntimePolicy(g.inner.runtime_policy())));
  VKO_TRY(out.graph, deepcopy_py_dict(deepcopy.get(), g.graph.get()));
  out.has_remapped_int_key = g.has_remapped_int_key;
  for (const auto& node : g.inner.nodes()) {
    VKO_TRY(py::Owned d, carried_dict(node_live_dict(g, node.first), &node.second, deepcopy.get()));
    VKO_TRY(vko_runtime::AttrMap m, py_dict_to_attr_map(d.get()));
    out.inner.add_node_with_attrs(node.first, std::move(m));
    VKO_TRY(py::Owned shown, g.py_node_key(node.first));
    out.keep_display_object(node.first, shown.get());
    out.node_py_attrs.insert_or_assign(std::string(node.first), std::move(d));
  }
  for (const auto& e : g.inner.edges_ordered_borrowed()) {
    VKO_TRY(py::Owned d, carried_dict(edge_live_dict(g, e.source, e.target, e.key), e.attrs, deepcopy.get()));
    VKO_TRY(vko_runtime::AttrMap m, py_dict_to_attr_map(d.get()));
    auto added = out.inner.add_edge_impl(e.source, e.target, std::nullopt, std::move(m));
    if (!added) return bridge::store_refused(added.error());
    const std::uint64_t k = added.value();
    out.edge_py_attrs.insert_or_assign(PyMultiDiGraph::edge_key(e.source, e.target, k), std::move(d));
    VKO_TRY(py::Owned shown, g.py_edge_key(e.source, e.target, e.key));
    out.remember_edge_key_object(e.source, e.target, k, shown.get());
  }
  return py::Class<PyMultiDiGraph>::create(std::move(out));
}

}  // namespace

void describe_convert_methods(MultiDiGraphBuilder& c) {
  c.method<&to_undirected_method>("to_undirected($self)", "An undirected MultiGraph of the arcs.")
      .method<&to_undirected_deepcopy_method>("_native_to_undirected_deepcopy($self)")
      .method<&to_directed_deepcopy_method>("_native_to_directed_deepcopy($self)");
}

}  // namespace _vko::digraph
