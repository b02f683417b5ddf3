#include "python/readwrite/report.hpp"

#include <string>
#include <vector>

#include "python/digraph/py_digraph.hpp"
#include "python/graph/py_graph.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/node_key.hpp"

namespace _vko::readwrite {

namespace {

// The report's node name `name` shown as a str in `out` under its canonical
// key, which is returned.
template <class Py>
py::Result<std::string> show_node(Py& out, std::string_view name) {
  VKO_TRY(py::Owned obj, py::take(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()))));
  std::string key = owned_canonical_str_key(name);
  out.node_key_map.emplace(key, std::move(obj));
  return key;
}

// The undirected rebuild. The new store numbers its nodes as the report's,
// so edges go in by index. What the one-by-one insertions would file is
// filed as runs: the add_node records of consecutive nodes without
// attributes as one run, the add_edge records of the edges as runs (every
// edge joins two nodes already there, as the single insertions find them);
// each record as the single insertion gives it, in the same order.
py::PyResult rebuild_graph(vko_readwrite::ReadWriteReport report) {
  const vko_classes::Graph& src = report.graph;
  VKO_TRY(PyGraph out, PyGraph::new_empty_with_policy(src.runtime_policy()));
  const std::size_t n = src.node_count();
  std::vector<std::string> keys;
  keys.reserve(n);
  out.node_py_attrs.reserve(n);
  std::size_t bare = 0;  // nodes placed whose records wait
  auto file_bare = [&] {
    if (bare) out.inner.runtime_policy_mut().record_decision_run(vko_classes::kAddNodeOp, vko_classes::NewNodeRecords(bare));
    bare = 0;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view name = src.node_name(i);
    VKO_TRY(std::string key, show_node(out, name));
    const vko_runtime::AttrMap* attrs = src.node_attrs(name);
    if (!attrs || attrs->empty()) {
      out.inner.add_new_node_unrecorded(key);
      ++bare;
    } else {
      file_bare();
      out.inner.add_node_with_attrs(key, *attrs);
    }
    keys.push_back(std::move(key));
  }
  file_bare();
  for (const std::string& key : keys) VKO_CHECK(out.materialize_node_py_attrs(key));

  const std::vector<vko_classes::IndexPair> pairs = src.edges_ordered_indices();
  std::vector<vko_runtime::AttrMap> maps(pairs.size());
  if (src.any_edge_attrs()) {
    for (std::size_t e = 0; e < pairs.size(); ++e) {
      const vko_runtime::AttrMapRef m = src.edge_attrs_between(pairs[e].first, pairs[e].second);
      if (m && !m->empty()) maps[e] = *m;
    }
  }
  for (std::size_t at = 0; at < pairs.size();) {
    at += out.inner.add_new_index_edges(std::span<const vko_classes::IndexPair>(pairs).subspan(at),
                                        std::span<vko_runtime::AttrMap>(maps).subspan(at));
    if (at == pairs.size()) break;
    // An edge the run would not take: the single insertion refuses it (and
    // files the refusal) or takes it.
    const auto [u, v] = pairs[at];
    auto added = out.inner.add_edge_with_attrs_at(keys[u], u, keys[v], v, std::move(maps[at]));
    if (!added) return py::Error::runtime_error("failed to import edge: " + added.error().message());
    ++at;
  }
  out.edge_py_attrs.reserve(pairs.size());
  StoredDictMaker make;
  for (const auto& [u, v] : pairs) VKO_CHECK(out.live_edge_dict_at(u, v, make, true));
  VKO_TRY(out.graph_attrs, attr_map_to_pydict(report.graph_attrs));
  return py::Class<PyGraph>::create(std::move(out));
}

// The directed rebuild, node by node and edge by edge.
py::PyResult rebuild_digraph(vko_readwrite::DiReadWriteReport report) {
  const auto& src = report.graph;
  VKO_TRY(digraph::PyDiGraph out, digraph::PyDiGraph::new_empty_with_policy(src.runtime_policy()));
  const std::size_t n = src.node_count();
  std::vector<std::string> keys;
  keys.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view name = src.node_key(i);
    VKO_TRY(std::string key, show_node(out, name));
    const vko_runtime::AttrMap* attrs = src.node_attrs(name);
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
  VKO_TRY(out.graph_dict, attr_map_to_pydict(report.graph_attrs));
  return py::Class<digraph::PyDiGraph>::create(std::move(out));
}

}  // namespace

py::PyResult report_to_pygraph(vko_readwrite::ReadWriteReport report) {
  return rebuild_graph(std::move(report));
}

py::PyResult di_report_to_pydigraph(vko_readwrite::DiReadWriteReport report) {
  return rebuild_digraph(std::move(report));
}

}  // namespace _vko::readwrite
