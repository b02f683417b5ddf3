// The triangle family's module functions: borrow the graph, refuse the
// classes a function does not take (before any work), pick the simple store
// (the Graph's own or the call's undirected projection), run the kernel with
// the lock released and write the answer in node order.
#include "python/algorithms/clustering/clustering.hpp"

#include <span>

#include "algorithms/clustering/clustering.hpp"

namespace _vko::algorithms::clustering {

namespace {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;


// dict display object -> int, node i counting counts[i], in node order.
py::PyResult index_count_dict(const NodeObjects& objs, std::span<const std::uint64_t> counts) {
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  for (std::size_t i = 0; i < counts.size(); ++i) {
    PyObject* k = objs.at(i);
    if (!k) return py::Error::raised();
    VKO_TRY(py::Owned v, py::take(PyLong_FromUnsignedLongLong(counts[i])));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), k, v.get())));
  }
  return d;
}

py::Result<GraphRef> graph_arg(py::Args& a, std::size_t at = 0) {
  VKO_TRY(auto obj, a.get<py::Object>(at));
  return extract_graph(obj.get());
}

// The undirected simple store of an undirected graph: a Graph's own, a
// MultiGraph's projection; directed classes refused.
py::Result<bridge::UndirectedRows> undirected_only(GraphRef& g) {
  if (g.is_directed()) return bridge::directed_not_implemented();
  return g.undirected();
}

// dict display object -> float in node order; coefficients repeat, so
// nodes of one score share one float.
py::PyResult score_dict(const GraphRef& g, const ka::ClusteringCoefficientResult& r) {
  VKO_TRY(NodeObjects objs, g.node_objects());
  return bridge::index_score_dict(objs, r.scores, true);
}

// Local clustering of the undirected simple store of any class.
py::Result<ka::ClusteringCoefficientResult> undirected_clustering(GraphRef& g) {
  VKO_TRY(bridge::UndirectedRows rows, g.undirected());
  return released([&] { return ka::clustering_coefficient(*rows); });
}

// `clustering` and `average_clustering`: Graph and DiGraph only.
py::Result<ka::ClusteringCoefficientResult> simple_clustering(GraphRef& g) {
  if (g.is_multigraph()) return bridge::multigraph_not_implemented();
  if (g.is_directed()) {
    const auto* store = g.digraph_store();
    return released([&] { return ka::clustering_coefficient_directed(*store); });
  }
  const auto* store = g.graph_store();
  return released([&] { return ka::clustering_coefficient(*store); });
}

}  // namespace

py::PyResult triangles(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::UndirectedRows rows, undirected_only(g));
  const ka::TrianglesResult r = released([&] { return ka::triangles(*rows); });
  VKO_TRY(NodeObjects objs, g.node_objects());
  return index_count_dict(objs, r.counts);
}

py::PyResult clustering(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(ka::ClusteringCoefficientResult r, simple_clustering(g));
  return score_dict(g, r);
}

py::PyResult clustering_accel(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(ka::ClusteringCoefficientResult r, undirected_clustering(g));
  return score_dict(g, r);
}

py::PyResult average_clustering(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  if (g.is_multigraph()) return bridge::multigraph_not_implemented();
  if (g.node_count() == 0) return bridge::division_by_zero();
  VKO_TRY(ka::ClusteringCoefficientResult r, simple_clustering(g));
  return py::take(PyFloat_FromDouble(r.average_clustering));
}

py::PyResult average_clustering_accel(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(ka::ClusteringCoefficientResult r, undirected_clustering(g));
  return py::take(PyFloat_FromDouble(r.average_clustering));
}

py::PyResult transitivity(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  if (g.is_directed()) return bridge::directed_not_implemented();
  if (g.is_multigraph()) return bridge::multigraph_not_implemented();
  const auto* store = g.graph_store();
  const double t = released([&] { return ka::transitivity(*store); });
  return py::take(PyFloat_FromDouble(t));
}

py::PyResult transitivity_accel(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::UndirectedRows rows, g.undirected());
  const double t = released([&] { return ka::transitivity(*rows); });
  return py::take(PyFloat_FromDouble(t));
}

py::PyResult approx_average_clustering(py::Args& a) {
  VKO_TRY(std::uint64_t trials, a.get<py::U64>(1));
  VKO_TRY(std::uint64_t seed, a.get<py::U64>(2));
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::UndirectedRows rows, undirected_only(g));
  const double c = released([&] { return ka::approx_average_clustering(*rows, trials, seed); });
  return py::take(PyFloat_FromDouble(c));
}

py::PyResult all_triangles(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::UndirectedRows rows, undirected_only(g));
  const std::vector<ka::IndexTriple> found = released([&] { return ka::all_triangles(*rows); });
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(found.size()))));
  for (std::size_t k = 0; k < found.size(); ++k) {
    PyObject* items[3] = {objs.at(found[k].a), objs.at(found[k].b), objs.at(found[k].c)};
    if (!items[0] || !items[1] || !items[2]) return py::Error::raised();
    PyObject* t = PyTuple_Pack(3, items[0], items[1], items[2]);
    if (!t) return py::Error::raised();
    VKO_CHECK(py::check(PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), t)));
  }
  return list;
}

}  // namespace _vko::algorithms::clustering
