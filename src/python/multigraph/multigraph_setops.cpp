// MultiGraph: difference, symmetric difference and disjoint union, built
// natively. The differences compare edges by internal key and decline (None)
// when display keys might differ from internal keys.
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "python/bridge/errors.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko {

namespace {

using TripleSet = std::set<std::tuple<std::string_view, std::string_view, std::uint64_t>>;

// Every edge of g in both orientations.
TripleSet edge_set(const PyMultiGraph& g) {
  TripleSet out;
  for (const auto& e : g.inner.edges_ordered_borrowed()) {
    // Both orders are stored so that one lookup matches however the other graph orients the pair:
    // an edge walked as (a, b, 0) in one and (b, a, 0) in the other counts as the same. A
    // self-loop gives the same triple twice and the set keeps one. The names are views into g's
    // store, so g must stay unchanged while the set is used.
    out.emplace(e.left, e.right, e.key);
    out.emplace(e.right, e.left, e.key);
  }
  return out;
}

// A new graph of the receiver's nodes (display objects, no attributes) and
// the given edges.
py::PyResult difference_graph(const PyMultiGraph& g,
                              std::vector<vko_classes::KeyedEdgeAttrs<std::string_view>> edges) {
  VKO_TRY(PyMultiGraph out, PyMultiGraph::new_empty_with_mode(g.inner.mode()));
  const std::vector<std::string_view> nodes = g.inner.nodes_ordered();
  std::vector<std::pair<std::string_view, vko_runtime::AttrMap>> queued;
  queued.reserve(nodes.size());
  for (std::string_view k : nodes) {
    VKO_TRY(py::Owned shown, g.py_node_key(k));
    out.keep_display_object(k, shown.get());
    queued.emplace_back(k, vko_runtime::AttrMap());
  }
  // Nodes go in before edges, which keeps the receiver's node order and its isolated nodes.
  out.inner.extend_nodes_with_attrs_unrecorded(std::move(queued));
  out.nodes_seq = nodes.size();
  // The count is read here because the next call moves the vector away.
  out.edges_seq = edges.size();
  out.inner.extend_keyed_edges_with_attrs_unrecorded(std::move(edges));
  return py::Class<PyMultiGraph>::create(std::move(out));
}

// Runs `body` with h borrowed when both graphs pass the gate; None otherwise.
template <class Body>
py::PyResult gated(const PyMultiGraph& g, PyObject* h_obj, Body&& body) {
  if (!is_multigraph(h_obj)) return py::none();
  // The borrow is held until body returns, since the triples body compares are views into h. A
  // borrow that fails declines with None instead of raising.
  auto held = py::Ref<PyMultiGraph>::take(h_obj);
  if (!held) return py::none();
  const PyMultiGraph& h = **held;
  // With a remapped key, equal internal keys need not show as equal keys, so comparing triples
  // could match different edges.
  if (g.has_remapped_int_key || h.has_remapped_int_key) return py::none();
  // difference_graph carries one display object per node and no row overrides, so a graph holding
  // such overrides declines.
  if (!g.adj_py_keys.empty() || !h.adj_py_keys.empty()) return py::none();
  return body(h);
}

py::PyResult difference_method(py::Self<PyMultiGraph> self, py::Args& a) {
  const PyMultiGraph& g = *self;
  // With keys 0 and 1 on a-b in g and only key 0 in h, the edge (a, b, 1) is left and is passed on
  // with key 1.
  return gated(g, a[0].get(), [&](const PyMultiGraph& h) -> py::PyResult {
    const TripleSet in_h = edge_set(h);
    std::vector<vko_classes::KeyedEdgeAttrs<std::string_view>> edges;
    for (const auto& e : g.inner.edges_ordered_borrowed()) {
      if (!in_h.count({e.left, e.right, e.key})) edges.push_back({e.left, e.right, e.key, {}});
    }
    return difference_graph(g, std::move(edges));
  });
}

// An h edge at a node the receiver lacks declines: the result would hold a
// node without display object.
py::PyResult symmetric_difference_method(py::Self<PyMultiGraph> self, py::Args& a) {
  const PyMultiGraph& g = *self;
  return gated(g, a[0].get(), [&](const PyMultiGraph& h) -> py::PyResult {
    const TripleSet in_h = edge_set(h);
    const TripleSet in_g = edge_set(g);
    std::vector<vko_classes::KeyedEdgeAttrs<std::string_view>> edges;
    for (const auto& e : g.inner.edges_ordered_borrowed()) {
      if (!in_h.count({e.left, e.right, e.key})) edges.push_back({e.left, e.right, e.key, {}});
    }
    // h's own edges follow g's, so the result's edge order is g's remainder first.
    for (const auto& e : h.inner.edges_ordered_borrowed()) {
      if (in_g.count({e.left, e.right, e.key})) continue;
      // Only edges absent from g reach this test. A node that h alone has and that carries no edge
      // does not decline; it is simply missing from the result.
      if (!g.inner.contains(e.left) || !g.inner.contains(e.right)) return py::none();
      edges.push_back({e.left, e.right, e.key, {}});
    }
    return difference_graph(g, std::move(edges));
  });
}

// The nodes of both graphs relabelled 0 .. n1+n2-1, with their attributes,
// live dicts and edge display keys.
py::PyResult disjoint_union_method(py::Self<PyMultiGraph> self, py::Args& a) {
  const PyMultiGraph& g = *self;
  VKO_TRY(py::Borrowed other_obj, a.get<py::InstanceOf<PyMultiGraph>>(0));
  auto held = py::Ref<PyMultiGraph>::take(other_obj);
  if (!held) return bridge::argument_mutably_borrowed("other");
  const PyMultiGraph& other = **held;
  VKO_TRY(PyMultiGraph out, PyMultiGraph::new_empty_with_mode(g.inner.mode()));
  VKO_CHECK(py::check(PyDict_Update(out.graph.get(), g.graph.get())));
  // The second update overwrites, so for a graph attribute both graphs name, the value of other
  // wins.
  VKO_CHECK(py::check(PyDict_Update(out.graph.get(), other.graph.get())));
  std::uint64_t first = 0;
  std::uint64_t edge_total = 0;
  for (const PyMultiGraph* part : {&g, &other}) {
    const std::vector<std::string_view> nodes = part->inner.nodes_ordered();
    // The map is made anew for each part, so a node present in both graphs gets two labels. With 3
    // and 2 nodes the parts take 0 to 2 and 3 to 4.
    vko_classes::NameMap<std::string> label;
    std::vector<std::pair<std::string, vko_runtime::AttrMap>> queued;
    queued.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      std::string t = std::to_string(first + i);
      label.emplace(std::string(nodes[i]), t);
      // The live dict is copied shallowly, so the attribute values are shared with the source. The
      // stored attributes are copied further down as well, as a node without a live dict has them
      // only there.
      if (auto it = part->node_py_attrs.find(nodes[i]); it != part->node_py_attrs.end()) {
        VKO_TRY(py::Owned c, py::take(PyDict_Copy(it->second.get())));
        out.node_py_attrs.insert_or_assign(t, std::move(c));
      }
      VKO_TRY(py::Owned obj, py::take(PyLong_FromUnsignedLongLong(first + i)));
      out.node_key_map.emplace(t, std::move(obj));
      const vko_runtime::AttrMap* stored = part->inner.node_attrs(nodes[i]);
      // The label is moved last because the maps above still read it.
      queued.emplace_back(std::move(t), stored ? *stored : vko_runtime::AttrMap());
    }
    out.inner.extend_nodes_with_attrs_unrecorded(std::move(queued));
    std::vector<vko_classes::KeyedEdgeAttrs<std::string>> edges;
    std::vector<std::pair<EdgeTriple, py::Owned>> keys;
    for (const auto& e : part->inner.edges_ordered_borrowed()) {
      const std::string& u = label.find(e.left)->second;
      const std::string& v = label.find(e.right)->second;
      // The triple is rebuilt from the new labels since their byte order can differ from the old
      // keys': nodes a and b at positions 9 and 10 become "9" and "10", and "10" is the
      // byte-smaller one.
      const EdgeTriple t = PyMultiGraph::edge_key(u, v, e.key);
      if (auto it = part->edge_py_attrs.find(PyMultiGraph::edge_key(e.left, e.right, e.key));
          it != part->edge_py_attrs.end()) {
        VKO_TRY(py::Owned c, py::take(PyDict_Copy(it->second.get())));
        out.edge_py_attrs.insert_or_assign(t, std::move(c));
      }
      VKO_TRY(py::Owned key, part->py_edge_key(e.left, e.right, e.key));
      keys.emplace_back(t, std::move(key));
      edges.push_back({u, v, e.key, e.attrs ? *e.attrs : vko_runtime::AttrMap()});
    }
    edge_total += edges.size();
    out.inner.extend_keyed_edges_with_attrs_unrecorded(std::move(edges));
    // Key objects are filed by the store's edge id, so they wait in keys until the edges have been
    // inserted.
    for (auto& [t, key] : keys) out.remember_edge_key_object(t.lo, t.hi, t.key, key.get());
    first += nodes.size();
  }
  out.nodes_seq = first;
  out.edges_seq = edge_total;
  return py::Class<PyMultiGraph>::create(std::move(out));
}

void describe_setop_methods(py::ClassBuilder<PyMultiGraph>& c) {
  c.method<&difference_method>("_native_difference($self, h)")
      .method<&symmetric_difference_method>("_native_symmetric_difference($self, h)")
      .method<&disjoint_union_method>("_native_disjoint_union($self, other)");
}

// The initialiser runs the registration at load time, before the class object is built.
const bool registered_multigraph_setops = add_multigraph_methods(&describe_setop_methods);

}  // namespace

}  // namespace _vko
