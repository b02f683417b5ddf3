// Graph: the native set operations of two plain graphs (compose, difference,
// symmetric difference, disjoint union, node disjointness).
//
// Results are filled store to store with one bulk node insertion and one bulk
// edge insertion per operand part. Edges are taken in the edge walk of their
// graph: nodes in node order, rows in row order, each edge once from its
// endpoint of smaller index (a self-loop once).
//
// An operand's store may lag behind its live dicts (node dicts until the next
// synchronisation, edge dicts while its edges are dirty). Where a live dict
// exists and may differ, its converted values stand in for the stored map, so
// the result's store is current and the result starts clean.
#include <string>
#include <vector>

#include "python/binding/binding.hpp"
#include "python/classes/mirror.hpp"
#include "python/lib/conversions.hpp"
#include "python/graph/graph_query_common.hpp"

namespace _vko {

namespace {

using namespace graph_query;
using vko_runtime::AttrMap;
using vko_classes::NodeIndex;

// Calls f(u, v) for every edge of `g` in its edge walk (u walked, v neighbour).
template <class F>
void for_each_walk_edge(const vko_classes::Graph& g, F&& f) {
  const auto& adj = g.adjacency();
  for (std::size_t u = 0; u < adj.size(); ++u)
    for (NodeIndex v : adj[u])
      if (v >= u) f(u, static_cast<std::size_t>(v));
}

using PairSet = vko_classes::OrderedSet<vko_classes::IndexPair, vko_classes::IndexPairHash>;

py::Result<PyGraph> start_with_new_policy(const PyGraph& g) {
  return PyGraph::new_empty_with_policy(vko_runtime::RuntimePolicy::new_policy(g.inner.mode()));
}

// The graph passed as the other operand, held shared for the call.
py::Result<py::Ref<PyGraph>> other_operand(py::Args& a) {
  VKO_TRY(py::Borrowed other, a.get<py::InstanceOf<PyGraph>>(0));
  return py::Ref<PyGraph>::take(other);
}

// ---------------------------------------------------------------------------
// Disjointness

py::PyResult nodes_disjoint(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(py::Ref<PyGraph> other, other_operand(a));
  const vko_classes::Graph& g = self->inner;
  const vko_classes::Graph& h = other->inner;
  const bool walk_h = g.node_count() > h.node_count();
  const vko_classes::Graph& walked = walk_h ? h : g;
  const vko_classes::Graph& probed = walk_h ? g : h;
  for (const auto& entry : walked.node_map().values_container())
    if (probed.node_index(entry.first)) return py::boolean(false);
  return py::boolean(true);
}

// ---------------------------------------------------------------------------
// Difference and symmetric difference

// H's edges as pairs of G indices; nothing when H holds a node G lacks.
std::optional<PairSet> edges_in_g_space(const PyGraph& g, const PyGraph& h, std::vector<std::size_t>& h_to_g) {
  const auto& hn = h.inner.node_map().values_container();
  h_to_g.assign(hn.size(), 0);
  for (std::size_t i = 0; i < hn.size(); ++i) {
    auto gi = g.inner.node_index(hn[i].first);
    if (!gi) return std::nullopt;
    h_to_g[i] = *gi;
  }
  PairSet set;
  const auto& adj = h.inner.adjacency();
  for (std::size_t i = 0; i < adj.size(); ++i)
    for (NodeIndex j : adj[i]) set.insert(index_pair(h_to_g[i], h_to_g[j]));
  return set;
}

py::PyResult difference_like(py::Self<PyGraph> self, py::Args& a, bool symmetric) {
  VKO_TRY(py::Borrowed h_obj, a.get<py::Object>(0));
  if (!is_graph(h_obj.get())) return py::none();
  auto held = py::Ref<PyGraph>::take(h_obj);
  if (!held) return py::none();
  const PyGraph& g = *self;
  const PyGraph& h = **held;
  if (!g.adj_py_keys.empty() || !h.adj_py_keys.empty()) return py::none();
  PairSet g_edges;
  if (symmetric) {
    const auto& adj = g.inner.adjacency();
    for (std::size_t i = 0; i < adj.size(); ++i)
      for (NodeIndex j : adj[i]) g_edges.insert(index_pair(i, j));
  }
  std::vector<std::size_t> h_to_g;
  std::optional<PairSet> h_edges = edges_in_g_space(g, h, h_to_g);
  if (!h_edges) return py::none();

  VKO_TRY(PyGraph out, start_with_new_policy(g));
  out.lazy_int_node_stop = g.lazy_int_node_stop;
  for (const auto& [key, obj] : g.node_key_map) out.node_key_map.emplace(key, obj);
  const auto& gn = g.inner.node_map().values_container();
  std::vector<std::pair<std::string_view, AttrMap>> nodes;
  nodes.reserve(gn.size());
  for (const auto& entry : gn) nodes.emplace_back(entry.first, AttrMap{});
  out.inner.extend_nodes_with_attrs_unrecorded(std::move(nodes));

  std::vector<vko_classes::NamedEdgeAttrs<std::string_view>> edges;
  for_each_walk_edge(g.inner, [&](std::size_t u, std::size_t v) {
    if (!h_edges->contains(index_pair(u, v))) edges.push_back({gn[u].first, gn[v].first, AttrMap{}});
  });
  if (symmetric && h.inner.node_count() > 0) {
    const auto& hn = h.inner.node_map().values_container();
    for_each_walk_edge(h.inner, [&](std::size_t u, std::size_t v) {
      if (!g_edges.contains(index_pair(h_to_g[u], h_to_g[v]))) edges.push_back({hn[u].first, hn[v].first, AttrMap{}});
    });
  }
  const std::size_t inserted = edges.size();
  out.inner.extend_edges_with_attrs_unrecorded(std::move(edges));
  out.nodes_seq = gn.size();
  out.edges_seq = inserted;
  return py::Class<PyGraph>::create(std::move(out));
}

py::PyResult difference(py::Self<PyGraph> self, py::Args& a) { return difference_like(self, a, false); }
py::PyResult symmetric_difference(py::Self<PyGraph> self, py::Args& a) { return difference_like(self, a, true); }

// ---------------------------------------------------------------------------
// Attribute maps of an operand, current with its live dicts

py::Result<AttrMap> current_node_map(const PyGraph& p, const std::string& key, const AttrMap& stored) {
  auto live = p.node_py_attrs.find(key);
  if (live == p.node_py_attrs.end()) return stored;
  return py_dict_to_attr_map(live->second.get());
}

py::Result<AttrMap> current_edge_map(const PyGraph& p, std::string_view u, std::string_view v) {
  if (p.edges_dirty.load()) {
    auto live = p.edge_py_attrs.find(PyGraph::edge_key_view(u, v));
    if (live != p.edge_py_attrs.end()) return py_dict_to_attr_map(live->second.get());
  }
  const vko_runtime::AttrMapRef stored = p.inner.edge_attrs(u, v);
  return stored ? *stored : AttrMap{};
}

py::Result<py::Owned> merged_graph_dict(const PyGraph& g, const PyGraph& h) {
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  VKO_CHECK(py::check(PyDict_Update(d.get(), g.graph_attrs.get())));
  VKO_CHECK(py::check(PyDict_Update(d.get(), h.graph_attrs.get())));
  return d;
}

// An empty result graph under a new policy of g's mode, whose graph dict is
// g's entries updated by h's.
py::Result<PyGraph> start_with_merged_graph_dict(const PyGraph& g, const PyGraph& h) {
  VKO_TRY(PyGraph out, start_with_new_policy(g));
  VKO_TRY(out.graph_attrs, merged_graph_dict(g, h));
  return out;
}

// ---------------------------------------------------------------------------
// Disjoint union

py::Status add_union_part(PyGraph& out, const PyGraph& p, std::size_t offset) {
  const auto& pn = p.inner.node_map().values_container();
  std::vector<std::string> labels;
  labels.reserve(pn.size());
  std::vector<std::pair<std::string, AttrMap>> nodes;
  nodes.reserve(pn.size());
  for (std::size_t k = 0; k < pn.size(); ++k) {
    const std::size_t label = offset + k;
    std::string key = std::to_string(label);
    auto live = p.node_py_attrs.find(pn[k].first);
    if (live != p.node_py_attrs.end()) {
      VKO_TRY(py::Owned c, py::take(PyDict_Copy(live->second.get())));
      out.node_py_attrs.insert_or_assign(key, std::move(c));
    }
    VKO_TRY(py::Owned obj, py::take(PyLong_FromSize_t(label)));
    out.node_key_map.insert_or_assign(key, std::move(obj));
    VKO_TRY(AttrMap map, current_node_map(p, pn[k].first, pn[k].second));
    nodes.emplace_back(key, std::move(map));
    labels.push_back(std::move(key));
  }
  out.inner.extend_nodes_with_attrs_unrecorded(std::move(nodes));
  std::vector<vko_classes::NamedEdgeAttrs<std::string>> edges;
  py::Status status = py::success;
  for_each_walk_edge(p.inner, [&](std::size_t u, std::size_t v) {
    if (!status) return;
    status = [&]() -> py::Status {
      auto live = p.edge_py_attrs.find(PyGraph::edge_key_view(pn[u].first, pn[v].first));
      if (live != p.edge_py_attrs.end()) {
        VKO_TRY(py::Owned c, py::take(PyDict_Copy(live->second.get())));
        out.edge_py_attrs.insert_or_assign(PyGraph::edge_key(labels[u], labels[v]), std::move(c));
      }
      VKO_TRY(AttrMap map, current_edge_map(p, pn[u].first, pn[v].first));
      edges.push_back({labels[u], labels[v], std::move(map)});
      return py::success;
    }();
  });
  VKO_CHECK(std::move(status));
  out.inner.extend_edges_with_attrs_unrecorded(std::move(edges));
  return py::success;
}

py::PyResult disjoint_union(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(py::Ref<PyGraph> other, other_operand(a));
  const PyGraph& g = *self;
  const PyGraph& h = *other;
  // The operands' edge dicts are read and copied: their weight columns become live dicts first.
  VKO_CHECK(g.settle_weight_column());
  VKO_CHECK(h.settle_weight_column());
  VKO_TRY(PyGraph out, start_with_merged_graph_dict(g, h));
  VKO_CHECK(add_union_part(out, g, 0));
  VKO_CHECK(add_union_part(out, h, g.inner.node_count()));
  return py::Class<PyGraph>::create(std::move(out));
}

// ---------------------------------------------------------------------------
// Compose

// Whether live edge dicts must be copied: unless every operand that has live
// edge dicts is clean and holds only scalar edge values in its store.
bool copies_edge_dicts(const PyGraph& g, const PyGraph& h) {
  for (const PyGraph* p : {&g, &h}) {
    if (p->edge_py_attrs.empty()) continue;
    if (p->edges_dirty.load() || !p->inner.all_edge_attr_values_scalar()) return true;
  }
  return false;
}

// The attribute dict one side contributes to a merged dict: its live dict, or
// a dict of its stored values.
py::Result<py::Owned> side_dict(PyObject* live, const AttrMap* stored) {
  if (live) return py::Owned::borrow(live);
  return attr_map_to_pydict(stored ? *stored : AttrMap{});
}

// The result's live dict of an element held by one or both operands; nothing
// when the result shows its merged store attributes.
//   g_live / h_live: the operands' live dicts (null when absent)
//   in_g / in_h: whether the operand holds the element
//   skip_empty: an empty live dict of a one-sided element gives no result dict
py::Result<py::Owned> composed_dict(PyObject* g_live, PyObject* h_live, bool in_g, bool in_h,
                                    const AttrMap* g_stored, const AttrMap* h_stored, bool skip_empty) {
  const auto empty = [](PyObject* d) { return PyDict_Size(d) == 0; };
  if (in_g != in_h) {
    PyObject* live = in_g ? g_live : h_live;
    if (!live || (skip_empty && empty(live))) return py::Owned();
    return py::take(PyDict_Copy(live));
  }
  if (!g_live && !h_live) return py::Owned();
  if (g_live && h_live && skip_empty && empty(g_live) && empty(h_live)) return py::Owned();
  if (!(g_live && h_live) && skip_empty && empty(g_live ? g_live : h_live)) return py::Owned();
  VKO_TRY(py::Owned left, side_dict(g_live, g_stored));
  VKO_TRY(py::Owned right, side_dict(h_live, h_stored));
  VKO_TRY(py::Owned merged, py::take(PyDict_Copy(left.get())));
  VKO_CHECK(py::check(PyDict_Update(merged.get(), right.get())));
  return merged;
}

PyObject* live_of(const MirrorMap<std::string, py::Owned>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : it->second.get();
}
PyObject* live_of(const MirrorMap<NamePair, py::Owned>& m, NamePairView key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : it->second.get();
}

py::Status add_compose_part(PyGraph& out, const PyGraph& g, const PyGraph& p, bool is_h) {
  const auto& pn = p.inner.node_map().values_container();
  std::vector<bool> is_new(pn.size(), false);
  std::vector<std::pair<std::string_view, AttrMap>> nodes;
  nodes.reserve(pn.size());
  for (std::size_t k = 0; k < pn.size(); ++k) {
    const std::string& x = pn[k].first;
    if (out.node_key_map.find(x) == out.node_key_map.end()) {
      VKO_TRY(py::Owned obj, p.py_node_key(x));
      out.node_key_map.emplace(x, std::move(obj));
      is_new[k] = true;
    }
    VKO_TRY(AttrMap map, current_node_map(p, x, pn[k].second));
    nodes.emplace_back(x, std::move(map));
  }
  out.inner.extend_nodes_with_attrs_unrecorded(std::move(nodes));

  std::vector<std::optional<std::size_t>> g_index(pn.size());
  if (is_h)
    for (std::size_t k = 0; k < pn.size(); ++k) g_index[k] = g.inner.node_index(pn[k].first);

  std::vector<vko_classes::NamedEdgeAttrs<std::string_view>> edges;
  py::Status status = py::success;
  for_each_walk_edge(p.inner, [&](std::size_t u, std::size_t v) {
    if (!status) return;
    status = [&]() -> py::Status {
      const std::string& un = pn[u].first;
      const std::string& vn = pn[v].first;
      const bool in_g = !is_h || (g_index[u] && g_index[v] && has_index_edge(g, *g_index[u], *g_index[v]));
      const bool skip_keys = (p.adj_py_keys.empty() && is_new[u] && is_new[v]) || (is_h && in_g);
      if (!skip_keys) {
        VKO_TRY(py::Owned vk, p.py_adj_key(un, vn));
        out.maybe_store_adj_key(un, vn, vk.get());
        VKO_TRY(py::Owned uk, p.py_node_key(un));
        out.maybe_store_adj_key(vn, un, uk.get());
      }
      VKO_TRY(AttrMap map, current_edge_map(p, un, vn));
      edges.push_back({un, vn, std::move(map)});
      return py::success;
    }();
  });
  VKO_CHECK(std::move(status));
  out.inner.extend_edges_with_attrs_unrecorded(std::move(edges));
  return py::success;
}

// The result's live dicts, as they end up after both parts.
py::Status compose_live_dicts(PyGraph& out, const PyGraph& g, const PyGraph& h, bool copy_edges) {
  const auto node_dict = [&](const std::string& key) -> py::Status {
    if (out.node_py_attrs.find(key) != out.node_py_attrs.end()) return py::success;
    const bool in_g = g.inner.node_index(key).has_value();
    const bool in_h = h.inner.node_index(key).has_value();
    VKO_TRY(py::Owned d, composed_dict(live_of(g.node_py_attrs, key), live_of(h.node_py_attrs, key), in_g, in_h,
                                       g.inner.node_attrs(key), h.inner.node_attrs(key), true));
    if (d) out.node_py_attrs.insert_or_assign(key, std::move(d));
    return py::success;
  };
  for (const auto& [key, d] : g.node_py_attrs) VKO_CHECK(node_dict(key));
  for (const auto& [key, d] : h.node_py_attrs) VKO_CHECK(node_dict(key));
  // Without copied edge dicts the result shows its merged store attributes,
  // whose names come back in byte order: a dict whose names stand in another
  // order is kept all the same.
  const auto edge_dict = [&](const NamePair& key) -> py::Status {
    if (out.edge_py_attrs.find(key) != out.edge_py_attrs.end()) return py::success;
    const bool in_g = g.inner.has_edge(key.first, key.second);
    const bool in_h = h.inner.has_edge(key.first, key.second);
    if (!in_g && !in_h) return py::success;
    NamePairView view(key.first, key.second);
    PyObject* g_live = live_of(g.edge_py_attrs, view);
    PyObject* h_live = live_of(h.edge_py_attrs, view);
    if (!copy_edges && in_g != in_h) {
      PyObject* one = in_g ? g_live : h_live;
      if (!one || dict_rebuilds_from_store(one)) return py::success;
    }
    VKO_TRY(py::Owned d, composed_dict(g_live, h_live, in_g, in_h, vko_runtime::attr_map_address(g.inner.edge_attrs(key.first, key.second)),
                                       vko_runtime::attr_map_address(h.inner.edge_attrs(key.first, key.second)), false));
    if (d && (copy_edges || !dict_rebuilds_from_store(d.get()))) out.edge_py_attrs.insert_or_assign(key, std::move(d));
    return py::success;
  };
  auto each = [&](const NamePair& key, const py::Owned&) { return edge_dict(key); };
  VKO_CHECK(for_each_live_dict(g.edge_py_attrs, each));
  VKO_CHECK(for_each_live_dict(h.edge_py_attrs, each));
  return py::success;
}

py::PyResult compose(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(py::Ref<PyGraph> other, other_operand(a));
  const PyGraph& g = *self;
  const PyGraph& h = *other;
  // The operands' edge dicts are read and copied: their weight columns become live dicts first.
  VKO_CHECK(g.settle_weight_column());
  VKO_CHECK(h.settle_weight_column());
  VKO_TRY(PyGraph out, start_with_merged_graph_dict(g, h));
  const bool copy_edges = copies_edge_dicts(g, h);
  VKO_CHECK(add_compose_part(out, g, g, false));
  VKO_CHECK(add_compose_part(out, g, h, true));
  VKO_CHECK(compose_live_dicts(out, g, h, copy_edges));
  return py::Class<PyGraph>::create(std::move(out));
}

void describe_setop_methods(py::ClassBuilder<PyGraph>& c) {
  c.method<&nodes_disjoint>("_native_nodes_disjoint($self, other)")
      .method<&difference>("_native_difference($self, h)")
      .method<&symmetric_difference>("_native_symmetric_difference($self, h)")
      .method<&compose>("_native_compose($self, other)")
      .method<&disjoint_union>("_native_disjoint_union($self, other)");
}

const bool registered_graph_setops = add_graph_methods(&describe_setop_methods);

}  // namespace

}  // namespace _vko
