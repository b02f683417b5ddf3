// MultiDiGraph: the copy-constructor absorbs. A fresh MultiDiGraph becomes a
// copy of another MultiDiGraph, or takes over a DiGraph (every arc u->v with the key 0) or a Graph (every edge as the arcs
// u->v and v->u with the key 0). Everything is staged first; the graph
// changes only at the commit, so a decline or an error leaves it as it was.
#include <utility>
#include <vector>

#include "python/bridge/errors.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/store_swap.hpp"
#include "python/classes/class_models.hpp"
#include "python/multidigraph/multidigraph_copy.hpp"
#include "python/multidigraph/multidigraph_sections.hpp"
#include "python/multidigraph/py_multidigraph.hpp"

namespace _vko::digraph {

namespace {

using Store = PyMultiDiGraph::Store;

struct AbsorbStage {
  py::Owned graph_dict;
  DisplayMap node_keys;
  MirrorMap<std::string, py::Owned> node_dicts = new_mirror_map<std::string, py::Owned>();
  EdgeTripleMap arc_dicts = new_triple_map();
  std::vector<Store::NodeItem> nodes;
  std::vector<vko_classes::digraph::KeyedEdgeItem> arcs;

  // False: a reserved attribute name declines the whole absorb.
  py::Result<bool> node(std::string_view k, py::Owned shown, PyObject* live, const vko_runtime::AttrMap* stored) {
    py::Owned copy;
    VKO_TRY(auto m, absorbed_attrs(live, stored, copy));
    if (!m) return false;
    node_keys.emplace(std::string(k), std::move(shown));
    if (copy) node_dicts.emplace(std::string(k), std::move(copy));
    nodes.emplace_back(std::string(k), std::move(*m));
    return true;
  }

  py::Result<bool> arc(std::string_view u, std::string_view v, PyObject* live, const vko_runtime::AttrMap* stored) {
    py::Owned copy;
    VKO_TRY(auto m, absorbed_attrs(live, stored, copy));
    if (!m) return false;
    if (copy) arc_dicts.insert_or_assign(PyMultiDiGraph::edge_key(u, v, 0), std::move(copy));
    arcs.push_back({std::string(u), std::string(v), 0, std::move(*m)});
    return true;
  }

  // Nothing here fails.
  void commit(PyMultiDiGraph& g, vko_runtime::CompatibilityMode mode) && {
    Store store(mode);
    store.extend_nodes_with_attrs_unrecorded(std::move(nodes));
    store.extend_keyed_edges_with_attrs_unrecorded(std::move(arcs));
    auto old_store = replace_store(g.inner, std::move(store));
    auto old_keys = std::exchange(g.node_key_map, std::move(node_keys));
    auto old_nodes = std::exchange(g.node_py_attrs, std::move(node_dicts));
    auto old_arcs = std::exchange(g.edge_py_attrs, std::move(arc_dicts));
    auto old_succ = std::exchange(g.succ_py_keys, new_mirror_map<NamePair, py::Owned>());
    auto old_pred = std::exchange(g.pred_py_keys, new_mirror_map<NamePair, py::Owned>());
    auto old_edge_keys = std::exchange(g.edge_py_keys, new_triple_map());
    auto old_dict = std::exchange(g.graph, std::move(graph_dict));
    auto old_dod = std::move(g.dict_of_dicts_cache);
    auto old_succ_rows = std::move(g.succ_snapshot);
    auto old_pred_rows = std::move(g.pred_snapshot);
    auto old_alldata = std::exchange(g.edge_alldata_tuples_cache, std::nullopt);
    auto old_tuple = g.node_keys_cache.take();
    auto old_data = g.node_data_mirror.take();
    auto old_mirror = g.node_iter_mirror.take();
    ++g.nodes_seq;
    g.after_edge_change();
  }
};

// The source's graph dict, copied one level.
py::Result<AbsorbStage> start_stage(PyObject* source_graph_dict) {
  AbsorbStage stage;
  VKO_TRY(stage.graph_dict, py::take(PyDict_New()));
  VKO_CHECK(py::check(PyDict_Update(stage.graph_dict.get(), source_graph_dict)));
  return stage;
}

PyObject* live_of(const MirrorMap<std::string, py::Owned>& dicts, std::string_view k) {
  auto it = dicts.find(k);
  return it == dicts.end() ? nullptr : it->second.get();
}

// _vko_absorb_copy(other): the whole state becomes that of a copy of
// `other`, its fresh instance id included.
py::PyResult absorb_copy(py::Self<PyMultiDiGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed other, a.get<py::InstanceOf<PyMultiDiGraph>>(0));
  auto held = py::Ref<PyMultiDiGraph>::take(other);
  if (!held) return bridge::argument_mutably_borrowed("other");
  // The copy only drains the mutex-guarded dirty marks of `other`.
  VKO_TRY(PyMultiDiGraph copied, copy_multidigraph(const_cast<PyMultiDiGraph&>(**held), CopyKind::walk));
  PyMultiDiGraph old = std::exchange(*self, std::move(copied));
  return py::none();
}

// _vko_absorb_digraph_keyed(source): True when the DiGraph was taken over,
// False (nothing changed) when it shows a neighbour under its own object or
// carries a reserved attribute name.
py::PyResult absorb_digraph_keyed(py::Self<PyMultiDiGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed source, a.get<py::InstanceOf<PyDiGraph>>(0));
  auto held = py::Ref<PyDiGraph>::take(source);
  if (!held) return bridge::argument_mutably_borrowed("source");
  const PyDiGraph& d = **held;
  if (!d.succ_py_keys.empty() || !d.pred_py_keys.empty()) return py::boolean(false);
  VKO_TRY(AbsorbStage stage, start_stage(d.graph_dict.get()));
  const auto& nodes = d.inner.node_map().values_container();
  stage.nodes.reserve(nodes.size());
  for (const auto& [k, stored] : nodes) {
    VKO_TRY(py::Owned shown, d.py_node_key(k));
    VKO_TRY(bool ok, stage.node(k, std::move(shown), live_of(d.node_py_attrs, k), &stored));
    if (!ok) return py::boolean(false);
  }
  for (const auto& [u, stored] : nodes) {
    auto succ = d.inner.successors(u);
    if (!succ) continue;
    for (std::string_view v : *succ) {
      auto it = d.edge_py_attrs.find(NamePairView(u, v));
      PyObject* live = it == d.edge_py_attrs.end() ? nullptr : it->second.get();
      VKO_TRY(bool ok, stage.arc(u, v, live, d.inner.edge_attrs(u, v)));
      if (!ok) return py::boolean(false);
    }
  }
  std::move(stage).commit(*self, d.inner.mode());
  return py::boolean(true);
}

// _vko_absorb_graph_bidirected(source): the same for a Graph, each edge
// {u, v} met from both ends (a self-loop once).
py::PyResult absorb_graph_bidirected(py::Self<PyMultiDiGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed source, a.get<py::InstanceOf<PyGraph>>(0));
  auto held = py::Ref<PyGraph>::take(source);
  if (!held) return bridge::argument_mutably_borrowed("source");
  const PyGraph& g = **held;
  if (!g.adj_py_keys.empty()) return py::boolean(false);
  // Every edge's dict is read: the Graph's weight column becomes live dicts first.
  VKO_CHECK(g.settle_weight_column());
  VKO_TRY(AbsorbStage stage, start_stage(g.graph_attrs.get()));
  const auto& nodes = g.inner.node_map().values_container();
  stage.nodes.reserve(nodes.size());
  for (const auto& [k, stored] : nodes) {
    VKO_TRY(py::Owned shown, g.py_node_key(k));
    VKO_TRY(bool ok, stage.node(k, std::move(shown), live_of(g.node_py_attrs, k), &stored));
    if (!ok) return py::boolean(false);
  }
  const auto& rows = g.inner.adjacency();
  stage.arcs.reserve(2 * g.inner.edge_count());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string_view u = nodes[i].first;
    for (vko_classes::NodeIndex j : rows[i]) {
      const std::string_view v = nodes[j].first;
      auto it = g.edge_py_attrs.find(PyGraph::edge_key_view(u, v));
      PyObject* live = it == g.edge_py_attrs.end() ? nullptr : it->second.get();
      VKO_TRY(bool ok, stage.arc(u, v, live, vko_runtime::attr_map_address(g.inner.edge_attrs(u, v))));
      if (!ok) return py::boolean(false);
    }
  }
  std::move(stage).commit(*self, g.inner.mode());
  return py::boolean(true);
}

}  // namespace

void describe_absorb_methods(MultiDiGraphBuilder& c) {
  using py::Borrow;
  c.method<&absorb_copy, Borrow::Exclusive>("_vko_absorb_copy($self, other)",
                                           "Become a copy of another MultiDiGraph.")
      .method<&absorb_digraph_keyed, Borrow::Exclusive>("_vko_absorb_digraph_keyed($self, source)",
                                                     "Take over a DiGraph, every arc with the key 0.")
      .method<&absorb_graph_bidirected, Borrow::Exclusive>(
          "_vko_absorb_graph_bidirected($self, source)",
          "Take over a Graph, every edge as two opposite arcs with the key 0.");
}

}  // namespace _vko::digraph
