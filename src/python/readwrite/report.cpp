#include "python/readwrite/report.hpp"

#include <string>
#include <vector>

#include "python/digraph/py_digraph.hpp"
#include "python/graph/py_graph.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/node_key.hpp"

namespace _vko::readwrite {

namespace {

std::string_view name_at(const vko_classes::Graph& g, std::size_t i) { return g.node_name(i); }
std::string_view name_at(const vko_classes::digraph::DiGraph& g, std::size_t i) { return g.node_key(i); }
py::Owned& graph_dict_of(PyGraph& g) { return g.graph_attrs; }
py::Owned& graph_dict_of(digraph::PyDiGraph& g) { return g.graph_dict; }

// One body for both classes: `Py` is PyGraph or PyDiGraph, `Report` its report.
template <class Py, class Report>
py::PyResult rebuild(Report report) {
  const auto& src = report.graph;
  VKO_TRY(Py out, Py::new_empty_with_policy(src.runtime_policy()));
  const std::size_t n = src.node_count();
  std::vector<std::string> keys;
  keys.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view name = name_at(src, i);
    VKO_TRY(py::Owned obj, py::take(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()))));
    std::string key = owned_canonical_str_key(name);
    const vko_runtime::AttrMap* attrs = src.node_attrs(name);
    out.node_key_map.emplace(key, std::move(obj));
    out.inner.add_node_with_attrs(key, attrs ? *attrs : vko_runtime::AttrMap{});
    VKO_CHECK(out.materialize_node_py_attrs(key));
    keys.push_back(std::move(key));
  }
  // Both walks give the store's edge order: indices for the keys, copies for the maps.
  const auto pairs = src.edges_ordered_indices();
  auto edges = src.edges_ordered();
  for (std::size_t e = 0; e < pairs.size() && e < edges.size(); ++e) {
    const std::string& u = keys[pairs[e].first];
    const std::string& v = keys[pairs[e].second];
    // The new store numbers its nodes as the report's: the indices save the lookups.
    auto added = out.inner.add_edge_with_attrs_at(u, pairs[e].first, v, pairs[e].second, std::move(edges[e].attrs));
    if (!added) return py::Error::runtime_error("failed to import edge: " + added.error().message());
    VKO_CHECK(out.materialize_edge_py_attrs(u, v));
  }
  VKO_TRY(graph_dict_of(out), attr_map_to_pydict(report.graph_attrs));
  return py::Class<Py>::create(std::move(out));
}

}  // namespace

py::PyResult report_to_pygraph(vko_readwrite::ReadWriteReport report) {
  return rebuild<PyGraph>(std::move(report));
}

py::PyResult di_report_to_pydigraph(vko_readwrite::DiReadWriteReport report) {
  return rebuild<digraph::PyDiGraph>(std::move(report));
}

}  // namespace _vko::readwrite
