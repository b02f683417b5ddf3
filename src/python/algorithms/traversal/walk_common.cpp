// Shared pieces of the traversal functions.
#include "python/algorithms/traversal/walk_common.hpp"

#include "python/digraph/py_digraph.hpp"

namespace _vko::algorithms::traversal {

namespace va = vko_algorithms;
using digraph::PyDiGraph;

py::Result<std::string> member_key(const GraphRef& g, PyObject* source) {
  VKO_TRY(std::string key, bridge::node_key_of(source));
  VKO_CHECK(bridge::require_graph_node(g, key, source));
  return key;
}

std::vector<std::string_view> node_list(const GraphRef& g) {
  std::vector<std::string_view> out;
  if (const auto* s = g.graph_store()) {
    out.reserve(s->node_count());
    for (std::size_t i = 0; i < s->node_count(); ++i) out.push_back(s->node_name(i));
  } else if (const auto* s = g.digraph_store()) {
    out.reserve(s->node_count());
    for (std::size_t i = 0; i < s->node_count(); ++i) out.push_back(s->node_key(i));
  } else if (const auto* s = g.multigraph_store()) {
    out = s->nodes_ordered();
  } else if (const auto* s = g.multidigraph_store()) {
    out.reserve(s->node_count());
    for (const auto& node : s->nodes()) out.emplace_back(node.first);
  }
  return out;
}

KeyPairs owned_pairs(const std::vector<std::pair<std::string_view, std::string_view>>& pairs) {
  KeyPairs out;
  out.reserve(pairs.size());
  for (const auto& [u, v] : pairs) out.emplace_back(std::string(u), std::string(v));
  return out;
}

py::Result<GraphRef::DiscoveryMap> discovery(const GraphRef& g, const KeyPairs& pairs,
                                             const std::optional<std::string>& source_key, PyObject* source,
                                             bool reverse) {
  std::optional<std::pair<std::string, PyObject*>> seed;
  if (source_key) seed.emplace(*source_key, source);
  return g.discovery_map(pairs, std::move(seed), reverse);
}

namespace {

py::PyResult pair_tuple(py::Owned a, py::Owned b) {
  VKO_TRY(py::Owned t, py::take(PyTuple_New(2)));
  PyTuple_SetItem(t.get(), 0, a.release());
  PyTuple_SetItem(t.get(), 1, b.release());
  return t;
}

}  // namespace

py::PyResult display_pair_list(const GraphRef& g, const KeyPairs& pairs, const GraphRef::DiscoveryMap& map) {
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(pairs.size()))));
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    VKO_TRY(py::Owned u, g.disp_or_node_key(map, pairs[i].first));
    VKO_TRY(py::Owned v, g.disp_or_node_key(map, pairs[i].second));
    VKO_TRY(py::Owned t, pair_tuple(std::move(u), std::move(v)));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), t.release());
  }
  return list;
}

py::PyResult display_list(const GraphRef& g, const KeyList& keys, const GraphRef::DiscoveryMap& map) {
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(keys.size()))));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    VKO_TRY(py::Owned o, g.disp_or_node_key(map, keys[i]));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), o.release());
  }
  return list;
}

py::PyResult node_pair_list(const GraphRef& g, const KeyPairs& pairs) {
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(pairs.size()))));
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    VKO_TRY(py::Owned u, g.py_node_key(pairs[i].first));
    VKO_TRY(py::Owned v, g.py_node_key(pairs[i].second));
    VKO_TRY(py::Owned t, pair_tuple(std::move(u), std::move(v)));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), t.release());
  }
  return list;
}

py::Result<KeyPairs> dfs_edges_canonical(GraphRef& g, const std::optional<std::string>& source, DepthLimit limit) {
  std::vector<std::string_view> roots;
  if (!source) {
    roots = node_list(g);
    if (roots.empty()) return KeyPairs{};
  }
  std::optional<std::string_view> s;
  if (source) s = *source;
  return bridge::released([&]() -> KeyPairs {
    if (const auto* st = g.graph_store()) {
      if (s) return va::dfs_edges(*st, *s, limit);
      return va::dfs_forest_undirected(*st, roots, limit).edges;
    }
    if (const auto* st = g.digraph_store()) {
      if (s) return va::dfs_edges_directed(*st, *s, limit);
      return va::dfs_forest_directed(*st, roots, limit).edges;
    }
    if (const auto* st = g.multigraph_store()) return va::multigraph_dfs_edges(*st, s, limit);
    return va::multidigraph_dfs_edges(*g.multidigraph_store(), s, limit);
  });
}

py::PyResult tree_digraph(const GraphRef& g, const KeyPairs& pairs, const std::optional<std::string>& source_key,
                          PyObject* source, const std::vector<std::string_view>& roots, bool reverse) {
  VKO_TRY(PyDiGraph out, PyDiGraph::new_empty_with_policy(vko_runtime::RuntimePolicy::new_policy(g.runtime_policy().mode)));
  if (source_key) {
    out.inner.add_node_with_attrs(*source_key, {});
    out.node_key_map.insert_or_assign(*source_key, py::Owned::borrow(source));
  } else {
    for (std::string_view key : roots) {
      VKO_TRY(py::Owned o, g.py_node_key(key));
      out.node_key_map.insert_or_assign(std::string(key), std::move(o));
    }
    out.inner.extend_nodes_unrecorded(std::span<const std::string_view>(roots));
  }
  for (const auto& [u, v] : pairs) {
    if (out.node_key_map.find(v) != out.node_key_map.end()) continue;
    VKO_TRY(py::Owned o, g.py_row_key(u, v, reverse));
    out.node_key_map.insert_or_assign(v, std::move(o));
  }
  out.inner.extend_edges_unrecorded(std::span<const std::pair<std::string, std::string>>(pairs));
  return py::Class<PyDiGraph>::create(std::move(out));
}

}  // namespace _vko::algorithms::traversal
