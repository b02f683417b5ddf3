// Result graphs of the directed kernels: a DiGraph store turned into a new
// Python DiGraph.
#include "python/bridge/graph_ref.hpp"
#include "python/bridge/results.hpp"
#include "python/digraph/py_digraph.hpp"

namespace _vko::bridge {

namespace {

using digraph::PyDiGraph;

// Display objects of `source` for every node of `out`'s store, each node with
// a new empty live dict.
py::Status adopt_nodes(PyDiGraph& out, const GraphRef& source) {
  // Reads the nodes from out's own store, so that store must be filled first; a node added later
  // would get neither a display object nor a dict.
  const auto& store = out.inner;
  out.node_key_map.reserve(store.node_count());
  for (std::size_t i = 0; i < store.node_count(); ++i) {
    const std::string_view key = store.node_key(i);
    // A failure returns at once with the maps half filled; the callers return too, so the partial
    // graph is dropped.
    VKO_TRY(py::Owned obj, source.py_node_key(key));
    out.node_key_map.emplace(std::string(key), std::move(obj));
    VKO_TRY(py::Owned d, py::take(PyDict_New()));
    out.node_py_attrs.insert_or_assign(std::string(key), std::move(d));
  }
  return py::success;
}

}  // namespace

py::PyResult accel_digraph_to_py(vko_classes::digraph::DiGraph result, const GraphRef& source) {
  // The policy has to be read before the next line moves the store away.
  VKO_TRY(PyDiGraph out, PyDiGraph::new_empty_with_policy(result.runtime_policy()));
  out.inner = std::move(result);
  VKO_CHECK(adopt_nodes(out, source));
  return py::Class<PyDiGraph>::create(std::move(out));
}

py::PyResult accel_digraph_to_py_standalone(const vko_classes::digraph::DiGraph& result) {
  // The clone is a temporary, so this picks the rvalue overload below and does not call itself;
  // the caller's store is left as it was.
  return accel_digraph_to_py_standalone(result.clone_with_fresh_policy());
}

py::PyResult accel_digraph_to_py_standalone(vko_classes::digraph::DiGraph&& store) {
  // The store and the wrapper get policies from two separate new_policy calls with the same mode,
  // both made before the store is moved.
  store.set_runtime_policy(vko_runtime::RuntimePolicy::new_policy(store.mode()));
  VKO_TRY(PyDiGraph out, PyDiGraph::new_empty_with_policy(vko_runtime::RuntimePolicy::new_policy(store.mode())));
  out.inner = std::move(store);
  // With no source graph to ask, nodes show under their own keys as str. Only the key map is
  // passed, so no node dicts are filled in here.
  VKO_CHECK(show_under_own_keys(out.inner, out.node_key_map, ShownAs::str));
  return py::Class<PyDiGraph>::create(std::move(out));
}

py::PyResult accel_digraph_rebuilt_to_py(const vko_classes::digraph::DiGraph& blueprint,
                                         const GraphRef& source) {
  VKO_TRY(PyDiGraph out, PyDiGraph::new_empty_with_policy(source.runtime_policy()));
  // Nodes go in first and in blueprint order, which keeps their order and the nodes without edges.
  // Attributes are not copied: nodes and edges start empty.
  for (std::size_t i = 0; i < blueprint.node_count(); ++i) out.inner.add_node_with_attrs(blueprint.node_key(i), {});
  VKO_CHECK(adopt_nodes(out, source));
  const auto& rows = blueprint.succ_rows();
  for (std::size_t u = 0; u < rows.size(); ++u) {
    for (const auto v : rows[u]) {
      const std::string_view a = blueprint.node_key(u);
      const std::string_view b = blueprint.node_key(v);
      auto added = out.inner.add_edge_with_attrs(a, b, {});
      if (!added) {
        return error_to_py(ErrorKind::general, "edge " + std::string(a) + " -> " + std::string(b) +
                                      " refused: " + added.error().message());
      }
      VKO_TRY(py::Owned d, py::take(PyDict_New()));
      // A fresh dict for each edge, so that a change to one edge's attributes does not show on
      // another.
      out.edge_py_attrs.insert_or_assign(PyDiGraph::edge_key(a, b), std::move(d));
    }
  }
  return py::Class<PyDiGraph>::create(std::move(out));
}

}  // namespace _vko::bridge
