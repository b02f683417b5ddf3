// SimRank and the least-cost node mappings of the graph edit distance.
#include <optional>
#include <span>

#include "algorithms/common/table_size.hpp"
#include "algorithms/similarity/similarity.hpp"
#include "python/algorithms/link_prediction/link_prediction.hpp"

namespace _vko::algorithms::link_prediction {

namespace {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;

// The least-cost mappings past which the Python layer takes its own path.
constexpr std::uint64_t kMaxMappings = 10'000'000;
constexpr std::size_t kMaxBestMappings = 100'000;
// A float object and its entry in an inner dict.
constexpr std::size_t kBytesPerDictFloat = 64;

// {u: {v: s[u][v]}} over the nodes in node order.
py::PyResult similarity_dicts(const GraphRef& g, std::span<const double> s) {
  VKO_TRY(NodeObjects objs, g.node_objects());
  const std::size_t n = g.node_count();
  VKO_TRY(py::Owned outer, py::take(PyDict_New()));
  for (std::size_t u = 0; u < n; ++u) {
    VKO_TRY(py::Owned inner, py::take(PyDict_New()));
    for (std::size_t v = 0; v < n; ++v) {
      VKO_TRY(py::Owned x, py::take(PyFloat_FromDouble(s[u * n + v])));
      VKO_CHECK(py::check(PyDict_SetItem(inner.get(), objs.at(v), x.get())));
    }
    VKO_CHECK(py::check(PyDict_SetItem(outer.get(), objs.at(u), inner.get())));
  }
  return outer;
}

// A list of {g1 node: g2 node} dicts and the cost.
py::PyResult mappings_answer(const GraphRef& g1, const GraphRef& g2, const ka::EditMappings& m) {
  VKO_TRY(NodeObjects objs1, g1.node_objects());
  VKO_TRY(NodeObjects objs2, g2.node_objects());
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(m.size()))));
  for (std::size_t i = 0; i < m.size(); ++i) {
    VKO_TRY(py::Owned d, py::take(PyDict_New()));
    for (std::size_t k = m.offsets[i]; k < m.offsets[i + 1]; ++k)
      VKO_CHECK(py::check(PyDict_SetItem(d.get(), objs1.at(m.pairs[k].first), objs2.at(m.pairs[k].second))));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), d.release());
  }
  VKO_TRY(py::Owned cost, py::take(PyFloat_FromDouble(m.cost)));
  return py::take(PyTuple_Pack(2, list.get(), cost.get()));
}

}  // namespace

py::PyResult simrank_similarity_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  ka::SimRankOptions options;
  VKO_TRY(options.importance_factor, a.get_or<py::Float>(3, 0.9));
  VKO_TRY(options.max_iterations, a.get_or<py::U64>(4, 100));
  VKO_TRY(options.tolerance, a.get_or<py::Float>(5, 1e-4));
  VKO_CHECK(bridge::sync_accel_attrs_if_available(obj.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  const bool pair = a.has(1) && a.has(2);
  std::optional<std::size_t> source, target;
  if (pair) {
    VKO_TRY(std::string s, bridge::node_key_of(a[1].get()));
    VKO_TRY(std::string t, bridge::node_key_of(a[2].get()));
    source = g.node_index(s);
    target = g.node_index(t);
    if (!source || !target) return py::take(PyFloat_FromDouble(0.0));
  }
  // The two matrices and, for the dict form, the n * n Python floats in their
  // dicts: refuse (MemoryError) what this machine cannot hold before any of it.
  if (!pair) ka::checked_table_entries(g.node_count(), g.node_count(), 2 * sizeof(double) + kBytesPerDictFloat);
  // Every projection keeps the graph's node order, so node indices agree.
  std::vector<double> s;
  if (g.is_directed()) {
    VKO_TRY(bridge::DirectedRows rows, g.directed_rows());
    s = released([&] { return ka::simrank_similarity_directed(*rows, options); });
  } else {
    VKO_TRY(bridge::UndirectedRows rows, g.undirected());
    if (pair) {
      const double entry = released([&] { return ka::simrank_similarity_pair(*rows, source, target, options); });
      return py::take(PyFloat_FromDouble(entry));
    }
    s = released([&] { return ka::simrank_similarity(*rows, options); });
  }
  if (pair) return py::take(PyFloat_FromDouble(s[*source * g.node_count() + *target]));
  return similarity_dicts(g, s);
}

py::PyResult graph_edit_distance_common_accel(py::Args& a) {
  VKO_TRY(auto obj1, a.get<py::Object>(0));
  VKO_TRY(auto obj2, a.get<py::Object>(1));
  VKO_TRY(std::optional<double> bound, a.opt<py::Float>(2));
  VKO_CHECK(bridge::sync_accel_attrs_if_available(obj1.get()));
  VKO_CHECK(bridge::sync_accel_attrs_if_available(obj2.get()));
  VKO_TRY(GraphRef g1, extract_graph(obj1.get()));
  VKO_TRY(GraphRef g2, extract_graph(obj2.get()));
  const bool undirected = g1.kind() == GraphClassKind::Graph && g2.kind() == GraphClassKind::Graph;
  const bool directed = g1.kind() == GraphClassKind::DiGraph && g2.kind() == GraphClassKind::DiGraph;
  if (!undirected && !directed) return py::none();
  // An exhaustive search past these sizes is left to the Python layer.
  if (ka::partial_mapping_count(g1.node_count(), g2.node_count(), kMaxMappings) > kMaxMappings) return py::none();
  ka::EditSearchResult r = released([&] {
    return undirected ? ka::edit_distance_mappings(*g1.graph_store(), *g2.graph_store(), bound, kMaxBestMappings)
                      : ka::edit_distance_mappings(*g1.digraph_store(), *g2.digraph_store(), bound,
                                                   kMaxBestMappings);
  });
  if (r.end != ka::EditSearchEnd::found) return py::none();
  return mappings_answer(g1, g2, r.mappings);
}

}  // namespace _vko::algorithms::link_prediction
