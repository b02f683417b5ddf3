// Graph: induced and edge subgraphs as new, independent graphs.
//
// Every result carries a copy of the source store's runtime policy, a copy of
// the graph dict, the display objects of its nodes, new dicts for the nodes
// and edges that have live dicts in the source (their values also written into
// the new store), the source store's attributes for the others, and the
// adjacency display keys whose pair is met first in the new graph's walk.
// Kept nodes are listed in the source's node order.
#include <algorithm>
#include <string>
#include <vector>

#include "python/binding/binding.hpp"
#include "python/bridge/errors.hpp"
#include "python/lib/conversions.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/graph/graph_query_common.hpp"
#include "python/lib/node_key.hpp"

namespace _vko {

namespace {

using namespace graph_query;
using vko_runtime::AttrMap;

py::Result<PyGraph> start_result(const PyGraph& src) {
  VKO_TRY(PyGraph out, PyGraph::new_empty_with_policy(src.inner.runtime_policy()));
  VKO_TRY(out.graph_attrs, py::take(PyDict_Copy(src.graph_attrs.get())));
  return out;
}

py::Status record_display(PyGraph& out, const PyGraph& src, std::string_view key) {
  VKO_TRY(py::Owned obj, src.py_node_key(key));
  out.node_key_map.insert_or_assign(std::string(key), std::move(obj));
  return py::success;
}

// Adds node `key` of `src` to `out` (recorded insertion): a live dict is
// converted and copied, otherwise the stored attributes are taken over.
py::Status add_kept_node(PyGraph& out, const PyGraph& src, const std::string& key) {
  auto live = src.node_py_attrs.find(key);
  if (live != src.node_py_attrs.end()) {
    VKO_TRY(AttrMapWithMirror conv, py_dict_to_attr_map_with_mirror(live->second.get()));
    out.inner.add_node_with_attrs(key, std::move(conv.map));
    out.node_py_attrs.insert_or_assign(key, std::move(conv.mirror));
  } else {
    const AttrMap* stored = src.inner.node_attrs(key);
    out.inner.add_node_with_attrs(key, stored ? *stored : AttrMap{});
  }
  return record_display(out, src, key);
}

// Adds edge (a, b) of `src`, at storage `position` there (kNoEdge: not
// known), to `out` (recorded insertion); a refusal of the new store is raised.
py::Status add_kept_edge(PyGraph& out, const PyGraph& src, std::string_view a, std::string_view b,
                         std::size_t position) {
  NamePairView key = PyGraph::edge_key_view(a, b);
  auto live = src.edge_py_attrs.find(key);
  py::Owned mirror;
  AttrMap map;
  if (live != src.edge_py_attrs.end()) {
    VKO_TRY(AttrMapWithMirror conv, py_dict_to_attr_map_with_mirror(live->second.get()));
    map = std::move(conv.map);
    mirror = std::move(conv.mirror);
  } else if (position != kNoEdge && src.weight_column.has(position)) {
    // A copy of the dict {name: w} the column entry stands for; the store
    // holds w's value already.
    VKO_TRY(mirror, src.weight_column.dict_at(position));
    if (const vko_runtime::AttrMapRef stored = src.inner.edge_attrs_at(position)) map = *stored;
  } else if (const vko_runtime::AttrMapRef stored = src.inner.edge_attrs(a, b)) {
    map = *stored;
  }
  auto added = out.inner.add_edge_with_attrs(a, b, std::move(map));
  if (!added) return bridge::store_refused(added.error());
  if (mirror) out.edge_py_attrs.insert_or_assign(NamePair(std::string(key.first), std::string(key.second)), mirror);
  return py::success;
}

py::PyResult finish(PyGraph&& out, const PyGraph& src) {
  out.adj_py_keys = derive_copy_adj_py_keys(src, out.inner);
  return py::Class<PyGraph>::create(std::move(out));
}

py::PyResult subgraph_method(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed nodes, a.get<py::Object>(0));
  const PyGraph& src = *self;
  // The kept node indices, each once, in the source's node order.
  std::vector<std::size_t> keep;
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(nodes.get())));
  while (PyObject* raw = PyIter_Next(it.get())) {
    py::Owned n = py::Owned::steal(raw);
    std::optional<std::string> key = node_key_to_string(n.get());
    if (!key) return py::Error::raised();
    if (auto index = src.inner.node_index(*key)) keep.push_back(*index);
  }
  if (PyErr_Occurred()) return py::Error::raised();
  std::sort(keep.begin(), keep.end());
  keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
  VKO_TRY(PyGraph out, start_result(src));
  const auto& names = src.inner.node_map().values_container();
  for (std::size_t i : keep) VKO_CHECK(add_kept_node(out, src, names[i].first));
  // The edges among them as the whole edge walk meets them (nodes in node
  // order, rows in row order, an edge at its endpoint that comes first),
  // found from the kept nodes' own rows.
  const auto& adj = src.inner.adjacency();
  for (std::size_t i : keep) {
    if (i >= adj.size()) continue;
    for (vko_classes::NodeIndex jj : adj[i]) {
      const auto j = static_cast<std::size_t>(jj);
      if (j < i || !std::binary_search(keep.begin(), keep.end(), j)) continue;
      const std::size_t position = src.edge_position_between(i, j);
      if (position == kNoEdge) continue;
      VKO_CHECK(add_kept_edge(out, src, names[i].first, names[j].first, position));
    }
  }
  return finish(std::move(out), src);
}

py::PyResult induced_subgraph_copy_method(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed order_obj, a.get<py::Object>(0));
  const PyGraph& src = *self;
  std::vector<std::size_t> order;
  std::vector<bool> listed(src.inner.node_count(), false);
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(order_obj.get())));
  while (PyObject* raw = PyIter_Next(it.get())) {
    py::Owned n = py::Owned::steal(raw);
    std::optional<std::string> key = node_key_to_string(n.get());
    if (!key) return py::Error::raised();
    auto index = src.inner.node_index(*key);
    if (!index) return error_to_py(ErrorKind::value, "induced subgraph order contains a node absent from the graph");
    if (listed[*index]) return error_to_py(ErrorKind::value, "induced subgraph order lists a node more than once");
    listed[*index] = true;
    order.push_back(*index);
  }
  if (PyErr_Occurred()) return py::Error::raised();
  VKO_TRY(PyGraph out, start_result(src));
  out.inner = src.inner.induced_subgraph_ordered(order, src.inner.runtime_policy());
  for (std::size_t i : order) VKO_CHECK(record_display(out, src, src.inner.node_name(i)));
  for (const auto& [key, dict] : src.node_py_attrs) {
    auto index = src.inner.node_index(key);
    if (!index || !listed[*index]) continue;
    VKO_TRY(AttrMapWithMirror conv, py_dict_to_attr_map_with_mirror(dict.get()));
    out.inner.replace_node_attrs(key, std::move(conv.map));
    out.node_py_attrs.insert_or_assign(key, std::move(conv.mirror));
  }
  auto take_dict = [&](const NamePair& pair, const py::Owned& dict) -> py::Status {
    if (!out.inner.has_edge(pair.first, pair.second)) return py::success;
    VKO_TRY(AttrMapWithMirror conv, py_dict_to_attr_map_with_mirror(dict.get()));
    out.inner.replace_edge_attrs(pair.first, pair.second, std::move(conv.map));
    out.edge_py_attrs.insert_or_assign(pair, std::move(conv.mirror));
    return py::success;
  };
  VKO_CHECK(for_each_live_dict(src.edge_py_attrs, take_dict));
  // Then the column's entries, each as the dict {name: w} it stands for (made
  // for the copy only), in storage order as settling the column files them.
  // Python code a conversion runs may settle the column meanwhile: the dicts
  // it files come after those walked, and are taken at the end.
  const std::size_t walked = src.edge_py_attrs.size();
  for (std::size_t position = 0; position < src.weight_column.size(); ++position) {
    if (!src.weight_column.has(position)) continue;
    const auto& edges = src.inner.edge_map().values_container();
    if (position >= edges.size()) return py::Error::panic("the weight column names an edge the store does not hold");
    const vko_classes::IndexPair pair = edges[position].first;
    const NamePair key = PyGraph::edge_key(src.inner.node_name(pair.first), src.inner.node_name(pair.second));
    VKO_TRY(py::Owned entry, src.weight_column.dict_at(position));
    VKO_CHECK(take_dict(key, entry));
  }
  for (std::size_t i = walked; i < src.edge_py_attrs.size(); ++i) {
    const NamePair key = src.edge_py_attrs.values_container()[i].first;
    const py::Owned dict = src.edge_py_attrs.values_container()[i].second;
    VKO_CHECK(take_dict(key, dict));
  }
  return finish(std::move(out), src);
}

py::PyResult edge_subgraph_method(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed edges, a.get<py::Object>(0));
  const PyGraph& src = *self;
  std::vector<NamePair> kept;
  std::vector<bool> keep(src.inner.node_count(), false);
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(edges.get())));
  while (PyObject* raw = PyIter_Next(it.get())) {
    py::Owned item = py::Owned::steal(raw);
    if (!PyTuple_Check(item.get())) return error_to_py(ErrorKind::type, "each edge must be a (u, v) tuple");
    PyObject* u = PyTuple_GetItem(item.get(), 0);
    if (!u) return py::Error::raised();
    py::Owned uh = py::Owned::borrow(u);
    std::optional<std::string> uk = node_key_to_string(uh.get());
    if (!uk) return py::Error::raised();
    PyObject* v = PyTuple_GetItem(item.get(), 1);
    if (!v) return py::Error::raised();
    py::Owned vh = py::Owned::borrow(v);
    std::optional<std::string> vk = node_key_to_string(vh.get());
    if (!vk) return py::Error::raised();
    auto iu = src.inner.node_index(*uk);
    auto iv = src.inner.node_index(*vk);
    if (!iu || !iv || !has_index_edge(src, *iu, *iv)) continue;
    keep[*iu] = keep[*iv] = true;
    kept.push_back(PyGraph::edge_key(*uk, *vk));
  }
  if (PyErr_Occurred()) return py::Error::raised();
  VKO_TRY(PyGraph out, start_result(src));
  const auto& names = src.inner.node_map().values_container();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (keep[i]) VKO_CHECK(add_kept_node(out, src, names[i].first));
  for (const NamePair& e : kept) {
    const auto iu = src.inner.node_index(e.first);
    const auto iv = src.inner.node_index(e.second);
    VKO_CHECK(add_kept_edge(out, src, e.first, e.second, iu && iv ? src.edge_position_between(*iu, *iv) : kNoEdge));
  }
  return finish(std::move(out), src);
}

void describe_subgraph_methods(py::ClassBuilder<PyGraph>& c) {
  c.method<&subgraph_method>("subgraph($self, nodes)", "The subgraph induced on nodes, as a new graph.")
      .method<&induced_subgraph_copy_method>("_native_induced_subgraph_copy($self, order)")
      .method<&edge_subgraph_method>("edge_subgraph($self, edges)", "The subgraph of the given edges, as a new graph.");
}

const bool registered_graph_subgraph = add_graph_methods(&describe_subgraph_methods);

}  // namespace

}  // namespace _vko
