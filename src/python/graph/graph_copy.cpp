// Graph: copies and deep copies.
//
// copy() (and its aliases) builds what re-adding every node and every
// adjacency entry would build: rows in copy-walk order, display objects for
// every node, adjacency display keys only in their first-touch orientation, a
// copy of the graph dict, a clean store that already holds the live dicts'
// values. __copy__ reproduces the source as it is (rows, lazy int range,
// display keys, the graph dict object itself, the edges-dirty state).
#include <utility>

#include "python/binding/binding.hpp"
#include "python/lib/conversions.hpp"
#include "python/graph/graph_query_common.hpp"

namespace _vko {

namespace graph_query {

py::Result<PyGraph> walk_copy(const PyGraph& src) {
  CollectorPause pause;
  VKO_TRY(PyGraph out, PyGraph::copy(src));
  const auto& nodes = src.inner.node_map().values_container();
  if (out.node_key_map.size() < nodes.size()) {
    // The copy holds the source's entries; the nodes without one (the lazy
    // int range) get their object here, one map step each.
    out.node_key_map.reserve(nodes.size());
    for (const auto& entry : nodes) {
      if (out.node_key_map.contains(entry.first)) continue;
      VKO_TRY(py::Owned obj, src.py_node_key(entry.first));
      out.node_key_map.emplace(entry.first, std::move(obj));
    }
  }
  out.lazy_int_node_stop = 0;
  return out;
}

py::Result<PyGraph> plain_copy(const PyGraph& src) {
  CollectorPause pause;
  VKO_TRY(PyGraph out, PyGraph::new_empty_with_policy(vko_runtime::RuntimePolicy::new_policy(src.inner.mode())));
  out.inner = src.inner.clone_with_fresh_policy();
  out.node_key_map = src.node_key_map;
  out.lazy_int_node_stop = src.lazy_int_node_stop;
  for (const auto& [key, obj] : src.adj_py_keys) out.adj_py_keys.emplace(key, obj);
  out.node_py_attrs.reserve(src.node_py_attrs.size());
  for (const auto& [key, d] : src.node_py_attrs) {
    VKO_TRY(py::Owned c, py::take(PyDict_Copy(d.get())));
    out.node_py_attrs.emplace(key, std::move(c));
  }
  out.edge_py_attrs.reserve(src.edge_py_attrs.size());
  VKO_CHECK(for_each_live_dict(src.edge_py_attrs, [&](const NamePair& key, const py::Owned& d) -> py::Status {
    VKO_TRY(py::Owned c, py::take(PyDict_Copy(d.get())));
    out.edge_py_attrs.insert_or_assign(key, std::move(c));
    return py::success;
  }));
  // The cloned store keeps the edges' positions: the column carries over
  // (taken after the walk, which a finaliser may have made settle it).
  VKO_TRY(out.weight_column, src.weight_column.copy());
  out.graph_attrs = src.graph_attrs;
  out.edges_dirty.store(src.edges_dirty.load());
  out.exposed_edges.value.reset();
  return out;
}

}  // namespace graph_query

namespace {

using namespace graph_query;
using py::Borrow;

py::PyResult copy_method(py::Self<PyGraph> self, py::Args&) {
  VKO_TRY(PyGraph out, walk_copy(*self));
  return py::Class<PyGraph>::create(std::move(out));
}
py::PyResult native_copy_method(py::Self<PyGraph> self, py::Args&) {
  VKO_TRY(PyGraph out, walk_copy(*self));
  return py::Class<PyGraph>::create(std::move(out));
}
py::PyResult to_undirected_method(py::Self<PyGraph> self, py::Args&) {
  VKO_TRY(PyGraph out, walk_copy(*self));
  return py::Class<PyGraph>::create(std::move(out));
}
py::PyResult deepcopy_slot_method(py::Self<PyGraph> self, py::Args&) {
  VKO_TRY(PyGraph out, walk_copy(*self));
  return py::Class<PyGraph>::create(std::move(out));
}

py::PyResult dunder_copy_method(py::Self<PyGraph> self, py::Args&) {
  VKO_TRY(PyGraph out, plain_copy(*self));
  return py::Class<PyGraph>::create(std::move(out));
}

// Replaces every dict of `map` by its deep copy, in the map's order.
template <class Map>
py::Status deep_copy_values(Map& map, PyObject* deepcopy, PyObject* memo) {
  for (auto it = map.begin(); it != map.end(); ++it) {
    py::Owned current = it->second;
    VKO_TRY(py::Owned copied, deepcopy_py_dict_memo(deepcopy, current.get(), memo));
    it.value() = std::move(copied);
  }
  return py::success;
}

py::PyResult native_deepcopy_method(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(PyGraph out, plain_copy(*self));
  VKO_TRY(py::Owned module, py::take(PyImport_ImportModule("copy")));
  VKO_TRY(py::Owned deepcopy, py::take(PyObject_GetAttrString(module.get(), "deepcopy")));
  py::Owned memo;
  if (a.has(0)) {
    memo = py::Owned::borrow(a[0].get());
  } else {
    VKO_TRY(memo, py::take(PyDict_New()));
  }
  VKO_CHECK(deep_copy_values(out.node_py_attrs, deepcopy.get(), memo.get()));
  VKO_CHECK(out.settle_weight_column());
  VKO_CHECK(deep_copy_values(out.edge_py_attrs, deepcopy.get(), memo.get()));
  return py::Class<PyGraph>::create(std::move(out));
}

void describe_copy_methods(py::ClassBuilder<PyGraph>& c) {
  c.method<&copy_method>("copy($self)", "An independent copy of the graph.")
      .method<&native_copy_method>("_native_copy($self)")
      .method<&to_undirected_method>("to_undirected($self)", "An undirected copy of the graph.")
      .method<&deepcopy_slot_method>("__deepcopy__($self, _memo=None)")
      .method<&dunder_copy_method>("__copy__($self)")
      .method<&native_deepcopy_method>("_native_deepcopy($self, memo=None)");
}

const bool registered_graph_copy = add_graph_methods(&describe_copy_methods);

}  // namespace

}  // namespace _vko
