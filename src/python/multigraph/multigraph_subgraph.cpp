// MultiGraph: subgraph and edge_subgraph, built as new graphs. Items whose
// attributes stand only in the receiver's store keep them; an insertion the
// new store refuses raises.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "python/binding/exceptions.hpp"
#include "python/classes/iterate.hpp"
#include "python/classes/subgraph_frame.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/node_key.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko {

namespace {

// An empty result around a clone of the receiver's policy.
py::Result<PyMultiGraph> empty_like(const PyMultiGraph& g) {
  VKO_TRY(PyMultiGraph out, PyMultiGraph::new_empty_with_policy(vko_runtime::RuntimePolicy(g.inner.runtime_policy())));
  VKO_TRY(out.graph, py::take(PyDict_Copy(g.graph.get())));
  out.has_remapped_int_key = g.has_remapped_int_key;
  return out;
}

void carry_adj_keys(const PyMultiGraph& g, PyMultiGraph& out) {
  if (g.adj_py_keys.empty()) return;
  for (auto& [pair, obj] : derive_copy_adj_py_keys(g)) {
    if (out.inner.has_edge(pair.first, pair.second)) out.adj_py_keys.emplace(pair, obj);
  }
}

py::PyResult subgraph_method(py::Self<PyMultiGraph> self, py::Args& a) {
  const PyMultiGraph& g = *self;
  vko_classes::NameMap<bool> keep;
  VKO_CHECK(for_each_item(a[0].get(), [&](PyObject* n) -> py::Status {
    std::optional<std::string> k = node_key_to_string(n);
    if (!k) {
      // Unhashable items are no nodes.
      if (PyErr_ExceptionMatches(PyExc_TypeError)) {
        PyErr_Clear();
        return py::success;
      }
      return py::Error::raised();
    }
    if (g.inner.contains(*k)) keep.emplace(std::move(*k), true);
    return py::success;
  }));
  VKO_TRY(PyMultiGraph out, empty_like(g));
  // The kept nodes in the receiver's node order.
  for (std::string_view k : g.inner.nodes_ordered()) {
    if (keep.find(k) != keep.end()) VKO_CHECK(carry_node(g, out, k, false));
  }
  for (const auto& e : g.inner.edges_ordered_borrowed()) {
    if (keep.find(e.left) == keep.end() || keep.find(e.right) == keep.end()) continue;
    VKO_CHECK(carry_edge(g, out, e.left, e.right, e.key));
  }
  carry_adj_keys(g, out);
  return py::Class<PyMultiGraph>::create(std::move(out));
}

py::PyResult edge_subgraph_method(py::Self<PyMultiGraph> self, py::Args& a) {
  const PyMultiGraph& g = *self;
  VKO_TRY(PyMultiGraph out, empty_like(g));
  VKO_CHECK(carry_edge_selection(g, out, a[0].get()));
  carry_adj_keys(g, out);
  return py::Class<PyMultiGraph>::create(std::move(out));
}

void describe_subgraph_methods(py::ClassBuilder<PyMultiGraph>& c) {
  c.method<&subgraph_method>("subgraph($self, nodes)", "A new graph of the given nodes and the edges among them.")
      .method<&edge_subgraph_method>("edge_subgraph($self, edges)", "A new graph of the given edges.");
}

const bool registered = add_multigraph_methods(&describe_subgraph_methods);

}  // namespace

}  // namespace _vko
