/*
 * Folds a MultiGraph's parallel edges into one weight per node pair, and turns finished trees back
 * into Python graphs, dicts and errors. The fold also notes which parallel edge gave each weight,
 * and the dict helpers later use that note to show that edge's own attributes. Both sides key a
 * pair by store node index, smaller first, so they must work from the same node indices. The tree
 * builder copies nodes first and edges second, taking its dicts from the same copy helpers as the
 * error text.
 */
#include "python/algorithms/spanning/spanning_common.hpp"

#include <cmath>

#include "algorithms/shortest_paths/weight_rows.hpp"
#include "python/graph/py_graph.hpp"
#include "python/lib/conversions.hpp"

namespace _vko::algorithms::spanning {

namespace va = vko_algorithms;
using bridge::GraphRef;

std::optional<PairBundles> multigraph_pair_weights(const GraphRef& g, std::optional<std::string_view> weight,
                                                   Bundle bundle) {
  const vko_classes::MultiGraph* m = g.multigraph_store();
  if (!m) return std::nullopt;
  const bool greatest =
      bundle == Bundle::greatest_as_one || bundle == Bundle::greatest_skip_nan || bundle == Bundle::greatest_keep_nan;
  PairBundles bundles;
  va::PairWeights& out = bundles.weights;
  // Overwrites the pair's earlier key, so a call beside each write of the weight keeps the key and
  // the weight from the same edge.
  auto choose = [&](vko_classes::IndexPair pair, std::uint64_t key) { bundles.chosen.insert_or_assign(pair, key); };
  for (const auto& e : m->edges_ordered_indices_borrowed()) {
    const auto lo = static_cast<vko_classes::NodeIndex>(std::min(e.left, e.right));
    const auto hi = static_cast<vko_classes::NodeIndex>(std::max(e.left, e.right));
    double w = weight ? va::general_weight(e.attrs, *weight, true) : 1.0;
    // The 0.0 is only a placeholder, and fresh marks it as such. Without that flag a least fold
    // over 3 and 5 would keep 0.0, since neither is smaller.
    auto [it, fresh] = out.try_emplace(vko_classes::IndexPair{lo, hi}, 0.0);
    switch (bundle) {
      case Bundle::count_sum:
        // Weights 2, NaN and 3 add up to 6, the NaN counting as 1. The continue moves on to the
        // next edge, past the choice below.
        it->second += std::isfinite(w) ? w : 1.0;
        continue;
      case Bundle::least_as_one:
      case Bundle::greatest_as_one:
        if (!std::isfinite(w)) w = 1.0;
        break;
      case Bundle::least_skip_nan:
      case Bundle::greatest_skip_nan:
        // A NaN is stored only when it comes first, so that a bundle of NaNs still has a weight
        // and a chosen edge. The first number after it takes its place below: NaN, 5, 3 under
        // least goes NaN, 5, 3.
        if (std::isnan(w)) {
          if (fresh) {
            it->second = w;
            choose(it->first, e.key);
          }
          continue;
        }
        break;
      case Bundle::least_keep_nan:
      case Bundle::greatest_keep_nan:
        // Once NaN, the bundle stays NaN and keeps the key of its first NaN member, which is the
        // edge an error message then shows.
        if (std::isnan(it->second)) continue;
        if (std::isnan(w)) {
          it->second = w;
          choose(it->first, e.key);
          continue;
        }
        break;
    }
    // The comparison is strict, so a tie keeps the earlier edge: with 4, 2, 2 under least, the
    // second edge stays chosen.
    if (fresh || std::isnan(it->second) || (greatest ? w > it->second : w < it->second)) {
      it->second = w;
      choose(it->first, e.key);
    }
  }
  return bundles;
}

// The dict Python shows for the chosen parallel edge of the pair u-v, none
// when the bundles chose none for it.
py::PyResult chosen_edge_dict(const GraphRef& g, std::string_view u, std::string_view v, const PairBundles& bundles,
                              const vko_classes::Graph& store) {
  const vko_classes::MultiGraph* m = g.multigraph_store();
  const auto i = store.node_index(u), j = store.node_index(v);
  if (!m || !i || !j) return py::Owned();
  // Ordered as in the fold: indices 5 and 2 look up the pair (2, 5), whichever end the caller
  // names first.
  const auto lo = static_cast<vko_classes::NodeIndex>(std::min(*i, *j));
  const auto hi = static_cast<vko_classes::NodeIndex>(std::max(*i, *j));
  const auto it = bundles.chosen.find(vko_classes::IndexPair{lo, hi});
  if (it == bundles.chosen.end()) return py::Owned();
  if (PyObject* live = g.live_edge_dict(u, v, it->second)) return py::Owned::borrow(live);
  // A null live dict can mean either no dict or a failed lookup; only the pending exception tells
  // them apart.
  if (PyErr_Occurred()) return py::Error::raised();
  const vko_runtime::AttrMap* stored = m->edge_attrs(u, v, it->second);
  if (!stored) return py::take(PyDict_New());
  return attr_map_to_pydict(*stored);
}

py::PyResult edge_dict_copy(const GraphRef& g, std::string_view u, std::string_view v, const PairBundles* bundles,
                            const vko_classes::Graph* store) {
  py::Owned shown;
  if (bundles && store) {
    VKO_TRY(shown, chosen_edge_dict(g, u, v, *bundles, *store));
  }
  // Reached without bundles, or when they chose no edge for this pair.
  if (!shown) {
    VKO_TRY(shown, g.edge_attrs_for_undirected(u, v));
  }
  if (!shown || shown.get() == Py_None) return py::take(PyDict_New());
  // The copy is shallow: adding or removing keys leaves the source's dict alone, but the values
  // are shared objects.
  return py::take(PyDict_Copy(shown.get()));
}

py::Error nan_edge_error(const GraphRef& g, std::string_view u, std::string_view v, const PairBundles* bundles,
                         const vko_classes::Graph* store) {
  // Building the message can itself fail, for example in a node's repr. The lambda gathers such
  // failures into one result, and that error is then returned in place of the ValueError.
  auto text = [&]() -> py::Result<std::string> {
    VKO_TRY(py::Owned a, g.py_node_key(u));
    VKO_TRY(py::Owned b, g.py_node_key(v));
    VKO_TRY(py::Owned d, edge_dict_copy(g, u, v, bundles, store));
    VKO_TRY(py::Owned msg, py::take(PyUnicode_FromFormat("NaN found as an edge weight. Edge (%R, %R, %R)", a.get(),
                                                         b.get(), d.get())));
    Py_ssize_t size = 0;
    const char* s = PyUnicode_AsUTF8AndSize(msg.get(), &size);
    if (!s) return py::Error::raised();
    // Copied out because the UTF-8 buffer belongs to msg, which is released when the lambda
    // returns.
    return std::string(s, static_cast<std::size_t>(size));
  }();
  if (!text) return std::move(text).error();
  return error_to_py(ErrorKind::value, *text);
}

py::Status require_graph(const GraphRef& g) {
  if (g.is_directed()) return bridge::directed_not_implemented();
  if (g.is_multigraph()) return bridge::multigraph_not_implemented();
  return py::success;
}

py::Result<GraphRef> synced_graph(PyObject* obj) {
  {
    // The first extraction only checks the argument, so an unsuitable object fails before the
    // sync. The inner scope ends this borrow before the sync runs, and the graph is borrowed anew
    // afterwards.
    VKO_TRY(GraphRef probe, bridge::extract_graph(obj));
  }
  VKO_CHECK(bridge::sync_accel_edge_attrs_if_available(obj));
  return bridge::extract_graph(obj);
}

py::PyResult tree_to_pygraph(const GraphRef& source, const std::vector<std::string_view>& names,
                             const std::vector<std::pair<std::string, std::string>>& pairs, bool reset_policy) {
  // The source must be of the class Graph: the store pointer and the PyGraph value are used
  // without a check.
  const vko_classes::Graph& store = *source.graph_store();
  const PyGraph& src = py::value_of<PyGraph>(source.object());
  const vko_runtime::RuntimePolicy policy = store.runtime_policy();
  VKO_TRY(PyGraph out, PyGraph::new_empty_with_policy(policy));
  VKO_TRY(out.graph_attrs, py::take(PyDict_Copy(src.graph_attrs.get())));
  for (std::string_view key : names) {
    VKO_TRY(py::Owned obj, source.py_node_key(key));
    out.node_key_map.emplace(std::string(key), std::move(obj));
    VKO_TRY(py::Owned dict, node_dict_copy(source, key, store.has_node(key)));
    out.node_py_attrs.insert_or_assign(std::string(key), std::move(dict));
    out.inner.add_node_with_attrs(key, {});
  }
  for (const auto& [u, v] : pairs) {
    auto added = out.inner.add_edge_with_attrs(u, v, {});
    if (!added) return bridge::store_refused(added.error());
    py::Owned dict;
    // A pair the source does not join still becomes an edge of the tree, with an empty dict.
    if (store.has_edge(u, v)) {
      VKO_TRY(dict, edge_dict_copy(source, u, v));
    } else {
      VKO_TRY(dict, py::take(PyDict_New()));
    }
    out.edge_py_attrs.insert_or_assign(PyGraph::edge_key(u, v), std::move(dict));
  }
  // Puts back the policy copied before the insertions, replacing the state that they left in the
  // new store.
  if (reset_policy) out.inner.set_runtime_policy(policy);
  return py::Class<PyGraph>::create(std::move(out));
}

py::PyResult node_dict_copy(const bridge::GraphRef& g, std::string_view key, bool held) {
  if (!held) return py::take(PyDict_New());
  VKO_TRY(py::Owned shown, g.node_attrs_for(key));
  return py::take(PyDict_Copy(shown.get()));
}

py::PyResult undirected_spanning_edges_to_pygraph(const GraphRef& source,
                                                  const std::vector<std::pair<std::string, std::string>>& pairs) {
  const vko_classes::Graph& store = *source.graph_store();
  // These views point into the source's store, so it must stay unchanged until the tree is built.
  std::vector<std::string_view> names;
  names.reserve(store.node_count());
  for (std::size_t i = 0; i < store.node_count(); ++i) names.push_back(store.node_name(i));
  return tree_to_pygraph(source, names, pairs, true);
}

}  // namespace _vko::algorithms::spanning
