// Graphs derived from reachability: transitive closure and reduction, the
// keyed closure of a MultiDiGraph, and the moral graph.
#include "algorithms/dag/dag.hpp"
#include "python/algorithms/dag/dag_functions.hpp"
#include "python/bridge/results.hpp"
#include "python/graph/py_graph.hpp"

namespace _vko::algorithms::dag {

namespace va = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;

py::PyResult transitive_closure(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(bool reflexive, a.get_or<py::Bool>(1, false));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (!g.is_directed())
    return error_to_py(ErrorKind::not_implemented, "transitive_closure is not defined for undirected graphs.");
  VKO_TRY(auto rows, g.directed_rows());
  auto closure = bridge::released([&] { return va::transitive_closure(*rows, reflexive); });
  return bridge::accel_digraph_to_py(std::move(closure), g);
}

py::PyResult transitive_reduction(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (!g.is_directed())
    return error_to_py(ErrorKind::not_implemented, "transitive_reduction is not defined for undirected graphs.");
  VKO_TRY(auto rows, g.directed_rows());
  auto reduction = bridge::released([&] { return va::transitive_reduction(*rows); });
  if (!reduction) return error_to_py(ErrorKind::general, "transitive_reduction is not uniquely defined for graphs with cycles.");
  if (!*reduction) return bridge::store_refused(reduction->error());
  return bridge::accel_digraph_rebuilt_to_py(reduction->value(), g);
}

// The keyed closure answers only for a MultiDiGraph object, built in that
// class's own object model; every other graph gets None, leaving the closure
// to the caller.
py::PyResult multidigraph_transitive_closure(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  (void)g;
  return py::none();
}

namespace {

// A shallow copy of `d`, or a new empty dict when there is none.
py::PyResult dict_copy(py::PyResult d) {
  if (!d) return std::move(d).error();
  if (!*d || d->get() == Py_None) return py::take(PyDict_New());
  return py::take(PyDict_Copy(d->get()));
}

}  // namespace

py::PyResult moral_graph_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (!g.is_directed()) return error_to_py(ErrorKind::general, "moral_graph requires DiGraph");
  VKO_TRY(auto rows, g.directed_rows());
  const vko_classes::digraph::DiGraph& d = *rows;
  const vko_classes::Graph blueprint = bridge::released([&] { return va::moral_graph(d); });

  // The input's edge dicts as the Python side sees them, under the
  // undirected edge key; of two opposite edges the later one wins.
  MirrorMap<NamePair, py::Owned> edge_dicts = new_mirror_map<NamePair, py::Owned>();
  for (std::size_t u = 0; u < d.node_count(); ++u) {
    for (const auto v : d.succ_rows()[u]) {
      VKO_TRY(py::Owned copy, dict_copy(g.edge_attrs_for_directed(d.node_key(u), d.node_key(v))));
      edge_dicts.insert_or_assign(PyGraph::edge_key(d.node_key(u), d.node_key(v)), std::move(copy));
    }
  }

  VKO_TRY(auto undirected, g.undirected());
  VKO_TRY(PyGraph out, PyGraph::new_empty_with_policy(undirected->runtime_policy()));
  VKO_TRY(py::Owned graph_dict, py::take(PyObject_GetAttrString(obj.get(), "graph")));
  VKO_TRY(out.graph_attrs, dict_copy(std::move(graph_dict)));
  for (std::size_t i = 0; i < blueprint.node_count(); ++i) {
    const std::string_view key = blueprint.node_name(i);
    VKO_TRY(py::Owned shown, g.py_node_key(key));
    out.node_key_map.emplace(std::string(key), std::move(shown));
    VKO_TRY(py::Owned attrs, dict_copy(g.node_attrs_for(key)));
    out.node_py_attrs.insert_or_assign(std::string(key), std::move(attrs));
    out.inner.add_node_with_attrs(key, {});
  }
  bool carries_attrs = false;
  const auto& adj = blueprint.adjacency();
  for (std::size_t u = 0; u < adj.size(); ++u) {
    for (const vko_classes::NodeIndex v : adj[u]) {
      if (v < u) continue;
      const std::string_view left = blueprint.node_name(u);
      const std::string_view right = blueprint.node_name(v);
      auto added = out.inner.add_edge_with_attrs(left, right, {});
      if (!added) {
        return error_to_py(ErrorKind::general, "moral_graph: edge " + std::string(left) + " - " + std::string(right) +
                                      " refused: " + added.error().message());
      }
      NamePair edge = PyGraph::edge_key(left, right);
      py::Owned attrs;
      if (auto it = edge_dicts.find(edge); it != edge_dicts.end()) {
        attrs = it->second;
        carries_attrs = carries_attrs || PyDict_Size(attrs.get()) > 0;
      } else {
        VKO_TRY(attrs, py::take(PyDict_New()));
      }
      out.edge_py_attrs.insert_or_assign(std::move(edge), std::move(attrs));
    }
  }
  // The copied dicts live in the mirrors only: kernels reading the store sync first.
  if (carries_attrs) out.mark_edges_dirty();
  return py::Class<PyGraph>::create(std::move(out));
}

}  // namespace _vko::algorithms::dag
