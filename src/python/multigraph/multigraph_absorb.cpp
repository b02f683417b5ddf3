// MultiGraph: filling a fresh MultiGraph from a Graph in one pass, every edge
// with the key 0.
#include <utility>
#include <vector>

#include "python/bridge/errors.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/store_swap.hpp"
#include "python/classes/class_models.hpp"
#include "python/lib/conversions.hpp"
#include "python/multigraph/multigraph_functions.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko {

// multigraph_absorb_graph(mg, g): True when mg was filled from the Graph g,
// False (mg unchanged) when either is not what the call can serve.
py::PyResult multigraph_absorb_graph(py::Args& a) {
  PyObject* mg_obj = a[0].get();
  PyObject* g_obj = a[1].get();
  if (!is_graph(g_obj)) return py::boolean(false);
  auto held = py::Ref<PyGraph>::take(g_obj);
  if (!held) return py::boolean(false);
  const PyGraph& g = **held;
  if (!g.adj_py_keys.empty()) return py::boolean(false);
  // Every edge's dict is read: the Graph's weight column becomes live dicts first.
  VKO_CHECK(g.settle_weight_column());

  VKO_TRY(py::Owned graph_dict, py::take(PyDict_New()));
  VKO_CHECK(py::check(PyDict_Update(graph_dict.get(), g.graph_attrs.get())));
  DisplayMap keys;
  auto node_dicts = new_mirror_map<std::string, py::Owned>();
  EdgeTripleMap edge_dicts(0, EdgeTripleHash{draw_map_seed()});
  std::vector<std::pair<std::string_view, vko_runtime::AttrMap>> node_batch;
  VKO_TRY(bool carried, absorb_graph_nodes(g, keys, node_dicts, node_batch));
  if (!carried) return py::boolean(false);
  PyMultiGraph::Store store(g.inner.mode());
  store.extend_nodes_with_attrs_unrecorded(std::move(node_batch));
  for (const auto& e : g.inner.edges_ordered_borrowed()) {
    auto it = g.edge_py_attrs.find(PyGraph::edge_key_view(e.left, e.right));
    py::Owned copy;
    const vko_runtime::AttrMapRef stored = g.inner.edge_attrs_at(e.position);
    VKO_TRY(auto m, absorbed_attrs(it == g.edge_py_attrs.end() ? nullptr : it->second.get(), stored.get(), copy));
    if (!m) return py::boolean(false);
    auto added = store.add_edge_impl(e.left, e.right, 0, std::move(*m));
    if (!added) return bridge::store_refused(added.error());
    if (copy) edge_dicts.insert_or_assign(PyMultiGraph::edge_key(e.left, e.right, 0), std::move(copy));
  }
  if (!is_multigraph(mg_obj)) return py::boolean(false);
  auto target = py::RefMut<PyMultiGraph>::take(mg_obj);
  if (!target) return py::boolean(false);
  PyMultiGraph& mg = **target;
  auto old_store = replace_store(mg.inner, std::move(store));
  auto old_keys = std::exchange(mg.node_key_map, std::move(keys));
  auto old_nodes = std::exchange(mg.node_py_attrs, std::move(node_dicts));
  auto old_edges = std::exchange(mg.edge_py_attrs, std::move(edge_dicts));
  auto old_dict = std::exchange(mg.graph, std::move(graph_dict));
  // The node-key mirror behind iteration lists the nodes it held before.
  node_key_mirror_drop(mg.node_iter_mirror);
  ++mg.nodes_seq;
  ++mg.edges_seq;
  return py::boolean(true);
}

}  // namespace _vko
