// MultiDiGraph: difference, symmetric difference and disjoint union, built
// natively. The differences compare arcs as (source, target, internal key)
// and decline (None) when display keys might differ from internal keys.
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "python/lib/conversions.hpp"
#include "python/multidigraph/multidigraph_read.hpp"
#include "python/multidigraph/multidigraph_sections.hpp"

namespace _vko::digraph {

namespace {

// One arc as views of its endpoints' canonical keys plus the internal key. The strings are
// borrowed from a graph's store, so an ArcRef, and any set of them, is valid only while that graph
// stays borrowed and unchanged.
struct ArcRef {
  std::string_view u, v;
  std::uint64_t k;
  // All three members count and direction matters: (a, b, 0) equals neither (b, a, 0) nor (a, b,
  // 1).
  bool operator==(const ArcRef&) const = default;
};

struct ArcRefHash {
  // Drawn once per hasher object. A set keeps its hasher, so hashes are stable within one set but
  // must not be compared between two sets.
  std::uint64_t seed = draw_map_seed();
  std::size_t operator()(const ArcRef& a) const noexcept {
    const SeededHash h{seed};
    // Parallel arcs share the pair part and are told apart by the key part. Multiplying by an odd
    // constant loses nothing modulo 2^64, so different key hashes stay different before the xor.
    return h(NamePairView(a.u, a.v)) ^ (h(a.k) * 0x9e3779b97f4a7c15ull);
  }
};

using ArcSet = std::unordered_set<ArcRef, ArcRefHash>;

ArcSet arc_set(const PyMultiDiGraph& g) {
  ArcSet out;
  out.reserve(g.inner.edge_count());
  for (const auto& e : g.inner.edges_ordered_borrowed()) out.insert({e.source, e.target, e.key});
  return out;
}

// A new graph of the receiver's nodes (display objects, no attributes) and
// the given arcs with their own keys.
py::PyResult difference_graph(const PyMultiDiGraph& g, std::vector<vko_classes::digraph::KeyedEdgeItem> arcs) {
  // Only the mode is taken over; the receiver's graph attributes stay behind.
  VKO_TRY(PyMultiDiGraph out, PyMultiDiGraph::new_empty_with_mode(g.inner.mode()));
  std::vector<vko_classes::digraph::MultiDiGraph::NodeItem> nodes;
  nodes.reserve(g.inner.node_count());
  for (const auto& node : g.inner.nodes()) {
    VKO_TRY(py::Owned shown, g.py_node_key(node.first));
    out.keep_display_object(node.first, shown.get());
    nodes.emplace_back(node.first, vko_runtime::AttrMap());
  }
  // The unrecorded bulk inserts go straight to the store, so the counters are set by hand: 3 nodes
  // and 2 arcs give 3 and 2. Both sizes must be read before the vectors are moved from below.
  out.nodes_seq = nodes.size();
  out.edges_seq = arcs.size();
  // Nodes go in before arcs, which fixes the receiver's node order and keeps nodes that have no
  // arc left.
  out.inner.extend_nodes_with_attrs_unrecorded(std::move(nodes));
  out.inner.extend_keyed_edges_with_attrs_unrecorded(std::move(arcs));
  return py::Class<PyMultiDiGraph>::create(std::move(out));
}

// Runs `body` with h borrowed when both graphs pass the gate; None otherwise.
template <class Body>
py::PyResult gated(const PyMultiDiGraph& g, PyObject* h_obj, Body&& body) {
  if (!is_multidigraph(h_obj)) return py::none();
  // The borrow lasts until body returns, because the arc sets built there point into h's store.
  auto held = py::Ref<PyMultiDiGraph>::take(h_obj);
  if (!held) return py::none();
  const PyMultiDiGraph& h = **held;
  // With both flags clear, every recorded key object is the int equal to its internal key, so
  // equal internal keys mean equal display keys. Otherwise two arcs shown as "x" and "y" could
  // both be internal key 0 and match by mistake.
  if (g.has_remapped_int_key || h.has_remapped_int_key) return py::none();
  return body(h);
}

vko_classes::digraph::KeyedEdgeItem bare_arc(std::string_view u, std::string_view v, std::uint64_t k) {
  return {std::string(u), std::string(v), k, {}};
}

py::PyResult difference_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  const PyMultiDiGraph& g = *self;
  return gated(g, a[0].get(), [&](const PyMultiDiGraph& h) -> py::PyResult {
    const ArcSet in_h = arc_set(h);
    std::vector<vko_classes::digraph::KeyedEdgeItem> arcs;
    for (const auto& e : g.inner.edges_ordered_borrowed()) {
      // Keys are kept, not renumbered: with (a, b, 0) and (a, b, 1) in g and (a, b, 0) in h, the
      // result holds (a, b, 1).
      if (!in_h.count({e.source, e.target, e.key})) arcs.push_back(bare_arc(e.source, e.target, e.key));
    }
    return difference_graph(g, std::move(arcs));
  });
}

// An h arc at a node the receiver lacks declines: the result would hold a
// node without display object.
py::PyResult symmetric_difference_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  const PyMultiDiGraph& g = *self;
  return gated(g, a[0].get(), [&](const PyMultiDiGraph& h) -> py::PyResult {
    const ArcSet in_h = arc_set(h);
    const ArcSet in_g = arc_set(g);
    std::vector<vko_classes::digraph::KeyedEdgeItem> arcs;
    for (const auto& e : g.inner.edges_ordered_borrowed()) {
      if (!in_h.count({e.source, e.target, e.key})) arcs.push_back(bare_arc(e.source, e.target, e.key));
    }
    // The receiver's arcs come first, then those found only in h, each group in its own graph's
    // arc order.
    for (const auto& e : h.inner.edges_ordered_borrowed()) {
      if (in_g.count({e.source, e.target, e.key})) continue;
      if (!g.inner.node_index(e.source) || !g.inner.node_index(e.target)) return py::none();
      arcs.push_back(bare_arc(e.source, e.target, e.key));
    }
    return difference_graph(g, std::move(arcs));
  });
}

// The store attributes of an item of a part: its live dict converted (whose
// one-level copy goes to `copy`) when it has one, so that the result's store
// matches its dicts; else the stored map.
py::Result<vko_runtime::AttrMap> part_attrs(PyObject* live, const vko_runtime::AttrMap* stored, py::Owned& copy) {
  if (live) {
    VKO_TRY(AttrMapWithMirror m, py_dict_to_attr_map_with_mirror(live));
    // Set only when a live dict exists; the caller tests it to decide whether the new item gets a
    // live dict too.
    copy = std::move(m.mirror);
    return std::move(m.map);
  }
  return stored ? *stored : vko_runtime::AttrMap();
}

// Both graphs side by side, their nodes relabelled 0 .. n1+n2-1.
py::PyResult disjoint_union_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  const PyMultiDiGraph& g = *self;
  VKO_TRY(py::Borrowed other_obj, a.get<py::InstanceOf<PyMultiDiGraph>>(0));
  auto held = py::Ref<PyMultiDiGraph>::take(other_obj);
  // Unlike the differences, a busy argument raises here instead of returning None.
  if (!held) return py::Error::already_mutably_borrowed();
  const PyMultiDiGraph& other = **held;
  VKO_TRY(PyMultiDiGraph out, PyMultiDiGraph::new_empty_with_mode(g.inner.mode()));
  VKO_CHECK(py::check(PyDict_Update(out.graph.get(), g.graph.get())));
  // Applied second, so the other graph's value wins where both have the same attribute.
  VKO_CHECK(py::check(PyDict_Update(out.graph.get(), other.graph.get())));
  std::uint64_t first = 0;
  for (const PyMultiDiGraph* part : {&g, &other}) {
    // Made anew for each part, since the same canonical key may occur in both graphs and must get
    // two different labels.
    vko_classes::NameMap<std::string> label;
    std::vector<vko_classes::digraph::MultiDiGraph::NodeItem> nodes;
    nodes.reserve(part->inner.node_count());
    // Numbering continues across the parts: with 3 and 2 nodes, the first gets 0 to 2 and the
    // second 3 to 4.
    std::uint64_t i = first;
    for (const auto& node : part->inner.nodes()) {
      std::string t = std::to_string(i);
      label.emplace(node.first, t);
      auto it = part->node_py_attrs.find(node.first);
      py::Owned copy;
      VKO_TRY(vko_runtime::AttrMap m,
              part_attrs(it == part->node_py_attrs.end() ? nullptr : it->second.get(), &node.second, copy));
      if (copy) out.node_py_attrs.insert_or_assign(t, std::move(copy));
      VKO_TRY(py::Owned obj, py::take(PyLong_FromUnsignedLongLong(i)));
      // The canonical key is the decimal text of i, while the object shown to Python is the int
      // itself.
      out.node_key_map.emplace(t, std::move(obj));
      nodes.emplace_back(std::move(t), std::move(m));
      ++i;
    }
    out.inner.extend_nodes_with_attrs_unrecorded(std::move(nodes));
    std::vector<vko_classes::digraph::KeyedEdgeItem> arcs;
    std::vector<std::pair<EdgeTriple, py::Owned>> keys;
    for (const auto& e : part->inner.edges_ordered_borrowed()) {
      // Dereferenced without a check: every endpoint of a part's arc is among its nodes, which
      // were all labelled above.
      const std::string& u = label.find(e.source)->second;
      const std::string& v = label.find(e.target)->second;
      py::Owned copy;
      VKO_TRY(vko_runtime::AttrMap m, part_attrs(edge_live_dict(*part, e.source, e.target, e.key), e.attrs, copy));
      // Only the endpoints change. If a and b became 3 and 4, arc (a, b, 5) becomes ("3", "4", 5).
      const EdgeTriple t = PyMultiDiGraph::edge_key(u, v, e.key);
      if (copy) out.edge_py_attrs.insert_or_assign(t, std::move(copy));
      // An arc without a recorded key object shows its internal key, which is kept, so nothing
      // needs carrying over.
      if (auto it = part->edge_py_keys.find(PyMultiDiGraph::edge_key(e.source, e.target, e.key));
          it != part->edge_py_keys.end())
        keys.emplace_back(t, it->second);
      arcs.push_back({u, v, e.key, std::move(m)});
    }
    out.inner.extend_keyed_edges_with_attrs_unrecorded(std::move(arcs));
    for (auto& [t, key] : keys) out.remember_edge_key_object(t.lo, t.hi, t.key, key.get());
    first = i;
  }
  return py::Class<PyMultiDiGraph>::create(std::move(out));
}

}  // namespace

void describe_setop_methods(MultiDiGraphBuilder& c) {
  c.method<&difference_method>("_native_difference($self, h)")
      .method<&symmetric_difference_method>("_native_symmetric_difference($self, h)")
      .method<&disjoint_union_method>("_native_disjoint_union($self, other)");
}

}  // namespace _vko::digraph
