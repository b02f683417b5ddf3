// MultiDiGraph: subgraph and edge_subgraph, built as new graphs. Nodes and
// arcs keep their display objects, internal keys, display keys and
// attributes (live dicts copied one level, else the stored maps); successor
// row display keys survive for pairs that keep an arc.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "python/classes/kept_entries.hpp"
#include "python/classes/subgraph_frame.hpp"
#include "python/lib/node_key.hpp"
#include "python/multidigraph/multidigraph_read.hpp"
#include "python/multidigraph/multidigraph_sections.hpp"

namespace _vko::digraph {

namespace {

// An empty result around a clone of the receiver's policy.
py::Result<PyMultiDiGraph> empty_like(const PyMultiDiGraph& g) {
  VKO_TRY(PyMultiDiGraph out,
          PyMultiDiGraph::new_empty_with_policy(vko_runtime::RuntimePolicy(g.inner.runtime_policy())));
  VKO_TRY(out.graph, py::take(PyDict_Copy(g.graph.get())));
  out.has_remapped_int_key = g.has_remapped_int_key;
  return out;
}

// The receiver's successor row display keys of the pairs that have an arc in
// `out`, in the receiver's order.
void carry_succ_keys(const PyMultiDiGraph& g, PyMultiDiGraph& out) {
  const auto kept = [&](const NamePair& pair) { return out.inner.has_edge(pair.first, pair.second); };
  const auto each_pair = [&](auto&& find) {
    for (const auto& [u, row] : out.inner.succ())
      for (const auto& entry : row) find(NamePairView(u, entry.first));
  };
  for (std::size_t p : kept_entry_places(g.succ_py_keys, out.inner.edge_count(), kept, each_pair)) {
    const auto& [pair, obj] = g.succ_py_keys.values_container()[p];
    out.succ_py_keys.emplace(pair, obj);
  }
}

// The nodes of `nodes` that exist, in the receiver's node order, and every
// arc among them in arc order (each kept node's successor row in row order,
// a pair's keys in key order), found from the kept nodes' own rows.
py::PyResult subgraph_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  const PyMultiDiGraph& g = *self;
  vko_classes::NameMap<bool> keep;
  std::vector<std::size_t> order;
  VKO_CHECK(for_each_item(a[0].get(), [&](PyObject* n) -> py::Status {
    std::optional<std::string> k = node_key_to_string(n);
    if (!k) return py::Error::raised();
    if (auto i = g.inner.node_index(*k)) {
      if (keep.emplace(std::move(*k), true).second) order.push_back(*i);
    }
    return py::success;
  }));
  std::sort(order.begin(), order.end());
  VKO_TRY(PyMultiDiGraph out, empty_like(g));
  for (std::size_t i : order) VKO_CHECK(carry_node(g, out, g.inner.node_key(i), false));
  for (std::size_t i : order) {
    for (const auto& e : g.inner.out_edges_ordered_borrowed(g.inner.node_key(i))) {
      if (keep.find(e.target) == keep.end()) continue;
      VKO_CHECK(carry_edge(g, out, e.source, e.target, e.key));
    }
  }
  carry_succ_keys(g, out);
  return py::Class<PyMultiDiGraph>::create(std::move(out));
}

py::PyResult edge_subgraph_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  const PyMultiDiGraph& g = *self;
  VKO_TRY(PyMultiDiGraph out, empty_like(g));
  VKO_CHECK(carry_edge_selection(g, out, a[0].get()));
  carry_succ_keys(g, out);
  return py::Class<PyMultiDiGraph>::create(std::move(out));
}

}  // namespace

void describe_subgraph_methods(MultiDiGraphBuilder& c) {
  c.method<&subgraph_method>("subgraph($self, nodes)", "A new graph of the given nodes and the arcs among them.")
      .method<&edge_subgraph_method>("edge_subgraph($self, edges)", "A new graph of the given arcs.");
}

}  // namespace _vko::digraph
