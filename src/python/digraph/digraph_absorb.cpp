// DiGraph: filling a fresh DiGraph from a Graph, each edge becoming two arcs.
#include <utility>
#include <vector>

#include "python/classes/mirror_ops.hpp"
#include "python/classes/store_swap.hpp"
#include "python/digraph/digraph_functions.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/classes/class_models.hpp"
#include "python/lib/conversions.hpp"

namespace _vko::digraph {

// Builds the whole directed content aside from the Graph (store, display keys, live dicts, graph
// dict), then swaps it into the target in one run of exchanges. A false result means the input was
// not taken, and errors come back through the result. Both leave the target's content as it was,
// because the target is borrowed only after the last step that can refuse the Graph's data.
py::PyResult digraph_absorb_graph_bidirected(py::Args& a) {
  PyObject* dg_obj = a[0].get();
  PyObject* g_obj = a[1].get();
  if (!is_graph(g_obj)) return py::boolean(false);
  auto held = py::Ref<PyGraph>::take(g_obj);
  if (!held) return py::boolean(false);
  const PyGraph& g = **held;
  if (!g.adj_py_keys.empty()) return py::boolean(false);
  // Every edge's dict is read: the Graph's weight column becomes live dicts first.
  VKO_CHECK(g.settle_weight_column());

  VKO_TRY(py::Owned graph_dict, py::take(PyDict_New()));
  // The target gets a dict of its own, but the values in it are shared with the Graph's.
  VKO_CHECK(py::check(PyDict_Update(graph_dict.get(), g.graph_attrs.get())));
  DisplayMap keys;
  auto node_dicts = new_mirror_map<std::string, py::Owned>();
  auto edge_dicts = new_mirror_map<NamePair, py::Owned>();
  std::vector<std::pair<std::string_view, vko_runtime::AttrMap>> node_batch;
  VKO_TRY(bool carried, absorb_graph_nodes(g, keys, node_dicts, node_batch));
  if (!carried) return py::boolean(false);
  const auto& nodes = g.inner.node_map().values_container();
  // Arcs name their endpoints by views into the Graph's node table, so `held` must last until the
  // store has taken them.
  std::vector<vko_classes::NamedEdgeAttrs<std::string_view>> arcs;
  arcs.reserve(2 * g.inner.edge_count());
  const auto& rows = g.inner.adjacency();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string_view u = nodes[i].first;
    // An edge between nodes 0 and 1 is met as j = 1 in row 0 and as j = 0 in row 1, which yields
    // the arcs 0->1 and 1->0, each with its own attribute map.
    for (vko_classes::NodeIndex j : rows[i]) {
      const std::string_view v = nodes[j].first;
      auto it = g.edge_py_attrs.find(PyGraph::edge_key_view(u, v));
      py::Owned copy;
      VKO_TRY(auto m, absorbed_attrs(it == g.edge_py_attrs.end() ? nullptr : it->second.get(),
                                     vko_runtime::attr_map_address(g.inner.edge_attrs(u, v)), copy));
      if (!m) return py::boolean(false);
      if (copy) edge_dicts.insert_or_assign(PyDiGraph::edge_key(u, v), std::move(copy));
      arcs.push_back({u, v, std::move(*m)});
    }
  }
  PyDiGraph::Store store(g.inner.mode());
  store.extend_nodes_with_attrs_unrecorded(std::move(node_batch));
  store.extend_edges_with_attrs_unrecorded(std::move(arcs));
  if (!is_digraph(dg_obj)) return py::boolean(false);
  auto target = py::RefMut<PyDiGraph>::take(dg_obj);
  if (!target) return py::boolean(false);
  PyDiGraph& dg = **target;
  // The old contents stay in locals until return, since releasing Python objects can run Python
  // code, which must not find the fields half replaced.
  auto old_store = replace_store(dg.inner, std::move(store));
  auto old_keys = std::exchange(dg.node_key_map, std::move(keys));
  dg.lazy_int_node_stop = 0;
  auto old_nodes = std::exchange(dg.node_py_attrs, std::move(node_dicts));
  auto old_edges = std::exchange(dg.edge_py_attrs, std::move(edge_dicts));
  auto old_dict = std::exchange(dg.graph_dict, std::move(graph_dict));
  // The node-key mirror behind iteration lists the nodes it held before.
  node_key_mirror_drop(dg.node_key_mirror);
  // Both counters move even if the old and new contents are empty.
  ++dg.nodes_seq;
  dg.bump_edges_seq();
  return py::boolean(true);
}

}  // namespace _vko::digraph
