// Reachability: path existence, ancestors and descendants,
// semiconnectivity and d-separation.
#include "algorithms/dag/dag.hpp"
#include "algorithms/traversal/traversal.hpp"
#include "algorithms/unweighted/unweighted.hpp"
#include "python/algorithms/dag/dag_functions.hpp"
#include "python/digraph/py_digraph.hpp"

namespace _vko::algorithms::dag {

namespace {

namespace va = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;

// PlexanthError "The node {str(source)} is not in the {graph|digraph}."
py::Error node_not_in_graph(const GraphRef& g, PyObject* source) {
  py::Owned text = py::Owned::steal(PyObject_Str(source));
  if (!text) return py::Error::raised();
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (!utf8) return py::Error::raised();
  return error_to_py(ErrorKind::general, "The node " + std::string(utf8, static_cast<std::size_t>(size)) + " is not in the " +
                                (g.is_directed() ? "digraph" : "graph") + ".");
}

// Whether a DiGraph object shows every neighbour in its successor rows (its
// predecessor rows when `pred`) as the neighbour's own display object.
bool plain_rows(const GraphRef& g, bool pred) {
  if (!digraph::is_digraph(g.object())) return false;
  const auto& model = py::value_of<digraph::PyDiGraph>(g.object());
  return (pred ? model.pred_py_keys : model.succ_py_keys).empty();
}

// The breadth-first reach of `source`: ancestors over predecessor rows when
// `up`, descendants over successor rows otherwise; on the undirected classes
// both are the rest of the source's component.
py::PyResult reach(py::Args& a, bool up) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(std::string key, bridge::node_key_of(source.get()));
  if (!g.has_node(key)) return node_not_in_graph(g, source.get());
  VKO_TRY(py::Owned set, py::take(PySet_New(nullptr)));
  // Every reached node but the source is a child exactly once, and every
  // parent but the source was a child first: each member shows as it stands
  // in the row of the node that reached it.
  const auto add = [&](py::Owned member) -> py::Status {
    if (PySet_Add(set.get(), member.get()) < 0) return py::Error::raised();
    return py::success;
  };
  if (const auto* s = g.digraph_store()) {
    const auto tree = bridge::released([&] { return va::bfs_edge_indices_directed(*s, key, up); });
    // Without row display keys every member shows as its own display object.
    if (plain_rows(g, up)) {
      VKO_TRY(bridge::NodeObjects objs, g.node_objects());
      for (const auto& edge : tree) {
        if (PySet_Add(set.get(), objs.at(edge.second)) < 0) return py::Error::raised();
      }
      return set;
    }
    for (const auto& [parent, child] : tree) {
      VKO_TRY(py::Owned o, g.py_row_key(s->node_key(parent), s->node_key(child), up));
      VKO_CHECK(add(std::move(o)));
    }
    return set;
  }
  va::KeyPairs tree;
  if (const auto* s = g.graph_store()) {
    tree = bridge::released([&] { return va::bfs_edges(*s, key); });
  } else if (const auto* s = g.multidigraph_store()) {
    tree = bridge::released([&] {
      const auto pairs = va::multidigraph_bfs_edges_csr(*s, key, up);
      return va::KeyPairs(pairs.begin(), pairs.end());
    });
  } else {
    VKO_TRY(auto rows, g.undirected());
    tree = bridge::released([&] { return va::bfs_edges(*rows, key); });
  }
  for (const auto& [parent, child] : tree) {
    VKO_TRY(py::Owned o, g.py_row_key(parent, child, up));
    VKO_CHECK(add(std::move(o)));
  }
  return set;
}

}  // namespace

py::PyResult ancestors(py::Args& a) { return reach(a, true); }
py::PyResult descendants(py::Args& a) { return reach(a, false); }

py::PyResult has_path(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(auto target, a.get<py::Node>(2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto ends, bridge::validated_node_keys(g, source.get(), target.get(), "Source", "Target"));
  const auto& [s, t] = ends;
  return py::boolean(bridge::released([&] {
    if (const auto* m = g.multidigraph_store()) return va::multidigraph_target_bfs_distance(*m, s, t).has_value();
    if (const auto* d = g.digraph_store()) return va::has_path_directed(*d, s, t).reachable;
    if (const auto* m = g.multigraph_store()) return va::multigraph_target_bfs_distance(*m, s, t).has_value();
    return va::has_path(*g.graph_store(), s, t).reachable;
  }));
}

py::PyResult is_d_separator_accel(py::Args& a) {
  VKO_TRY(auto x, a.get<py::Sequence>(1));
  VKO_TRY(auto y, a.get<py::Sequence>(2));
  VKO_TRY(auto z, a.get<py::Sequence>(3));
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (!g.is_directed()) return error_to_py(ErrorKind::general, "is_d_separator requires a DiGraph");
  VKO_TRY(auto rows, g.directed_rows());
  VKO_TRY(auto kx, bridge::node_keys_of(x));
  VKO_TRY(auto ky, bridge::node_keys_of(y));
  VKO_TRY(auto kz, bridge::node_keys_of(z));
  return py::boolean(bridge::released([&] { return va::is_d_separator(*rows, kx, ky, kz); }));
}

}  // namespace _vko::algorithms::dag
