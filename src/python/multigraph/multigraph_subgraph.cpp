// MultiGraph: subgraph and edge_subgraph, built as new graphs. Items whose
// attributes stand only in the receiver's store keep them; an insertion the
// new store refuses raises.
#include <algorithm>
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
  // The kept nodes' positions, each once, in the receiver's node order.
  std::vector<std::size_t> keep;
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
    if (auto p = g.inner.node_position(*k)) keep.push_back(*p);
    return py::success;
  }));
  std::sort(keep.begin(), keep.end());
  keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
  VKO_TRY(PyMultiGraph out, empty_like(g));
  for (std::size_t p : keep) VKO_CHECK(carry_node(g, out, g.inner.node_name(p), false));
  // The edges among them as the whole edge walk meets them: a pair at its
  // endpoint that comes first in node order (a self-loop at its own row
  // entry), in row order, its keys in key order, named byte-smaller first;
  // found from the kept nodes' own rows.
  std::vector<std::pair<std::string_view, std::string_view>> met;
  for (std::size_t p : keep) {
    const std::string_view u = g.inner.node_name(p);
    auto row = g.inner.neighbors(u);
    if (!row) continue;
    for (std::string_view v : *row) {
      if (v != u) {
        const auto q = g.inner.node_position(v);
        if (!q || *q < p || !std::binary_search(keep.begin(), keep.end(), *q)) continue;
      }
      const auto [lo, hi] = v < u ? std::pair(v, u) : std::pair(u, v);
      for (std::uint64_t k : g.inner.edge_keys_vec(u, v)) VKO_CHECK(carry_edge(g, out, lo, hi, k));
      met.emplace_back(u, v);
    }
  }
  // The display keys of the pairs kept, each under its first-touch orientation.
  if (!g.adj_py_keys.empty()) {
    for (const auto& [u, v] : met) {
      auto it = g.adj_py_keys.find(NamePairView(u, v));
      if (it != g.adj_py_keys.end() && out.inner.has_edge(u, v)) out.adj_py_keys.emplace(it->first, it->second);
    }
  }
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

const bool registered_multigraph_subgraph = add_multigraph_methods(&describe_subgraph_methods);

}  // namespace

}  // namespace _vko
