// Set operations of two graphs, the full join, complements and line graphs.
//
// The binary operators borrow both arguments (g first), read them through
// their undirected stores, run the kernel with the lock released and
// convert its store; complement and line_graph_fast fill a new store
// themselves and hand it to direct_build.
#include <optional>
#include <span>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/operators/operators.hpp"
#include "python/algorithms/operators/operators.hpp"
#include "python/algorithms/operators/direct_build.hpp"
#include "python/algorithms/operators/products.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/bridge/results.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/graph/graph_query_common.hpp"
#include "python/graph/py_graph.hpp"
#include "python/lib/node_key.hpp"

namespace _vko::algorithms::operators {

namespace {

namespace vo = vko_algorithms::operators;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::released;
using digraph::PyDiGraph;
using vko_classes::IndexPair;

// Both arguments borrowed and seen as undirected stores. Members drop in
// reverse order: the views, then H's borrow, then G's.
struct BinaryCall {
  GraphRef g;
  GraphRef h;
  bridge::UndirectedRows g_view;
  bridge::UndirectedRows h_view;
};

py::Result<BinaryCall> binary_call(PyObject* g_obj, PyObject* h_obj) {
  VKO_TRY(GraphRef g, extract_graph(g_obj));
  VKO_TRY(GraphRef h, extract_graph(h_obj));
  VKO_TRY(bridge::UndirectedRows g_view, g.undirected());
  VKO_TRY(bridge::UndirectedRows h_view, h.undirected());
  return BinaryCall{std::move(g), std::move(h), std::move(g_view), std::move(h_view)};
}

using SetKernel = vko_classes::StoreResult<vko_classes::Graph> (*)(const vko_classes::Graph&,
                                                                   const vko_classes::Graph&);

template <SetKernel kernel>
py::PyResult set_operator(py::Args& a) {
  VKO_TRY(auto g_obj, a.get<py::Object>(0));
  VKO_TRY(auto h_obj, a.get<py::Object>(1));
  VKO_TRY(BinaryCall c, binary_call(g_obj.get(), h_obj.get()));
  auto r = released([&] { return kernel(*c.g_view, *c.h_view); });
  if (!r) return bridge::store_refused(r.error());
  return bridge::accel_graph_to_py_binary(r.value(), c.g, c.h);
}

}  // namespace

py::PyResult full_join_accel(py::Args& a) {
  VKO_TRY(auto g_obj, a.get<py::Object>(0));
  VKO_TRY(auto h_obj, a.get<py::Object>(1));
  // The join keeps both arguments' edge attributes: pending edits first, once
  // both are known to be graphs.
  {
    VKO_TRY(GraphRef g_probe, extract_graph(g_obj.get()));
    VKO_TRY(GraphRef h_probe, extract_graph(h_obj.get()));
  }
  VKO_CHECK(bridge::sync_accel_edge_attrs_if_available(g_obj.get()));
  VKO_CHECK(bridge::sync_accel_edge_attrs_if_available(h_obj.get()));
  VKO_TRY(BinaryCall c, binary_call(g_obj.get(), h_obj.get()));
  vko_classes::Graph r = released([&] { return vo::full_join(*c.g_view, *c.h_view); });
  return bridge::accel_graph_keys_to_py(std::move(r));
}

namespace {

// The complement's result: the input's nodes in order (recorded insertions,
// shown by the input's objects, each with a new empty dict), then `pairs` as
// one batch, on a copy of the input store's policy.
template <class Py, class Store>
py::PyResult complement_result(const GraphRef& g, const Store& s, std::vector<IndexPair> pairs) {
  Store out = Store::with_runtime_policy(s.runtime_policy());
  NodeDisplays displays;
  displays.reserve(s.node_count());
  for (std::size_t i = 0; i < s.node_count(); ++i) {
    const std::string_view key = g.own_key(i);
    VKO_TRY(py::Owned shown, g.py_node_key(key));
    displays.emplace_back(std::string(key), std::move(shown));
    out.add_node_with_attrs(key, {});
  }
  if constexpr (std::is_same_v<Store, vko_classes::Graph>) {
    vo::place_result_pairs(out, std::move(pairs));
  } else {
    // The missing arcs of distinct nodes come once each.
    vo::place_result_arcs(out, std::move(pairs), true);
  }
  return direct_build<Py>(std::move(out), s.runtime_policy(), std::move(displays), true);
}

}  // namespace

py::PyResult complement(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  auto ref = extract_graph(obj.get());
  const bool simple = ref && (ref->kind() == GraphClassKind::Graph ||
                              ref->kind() == GraphClassKind::DiGraph);
  if (!simple) return error_to_py(ErrorKind::type, "expected Graph or DiGraph");
  GraphRef& g = *ref;
  if (const vko_classes::Graph* s = g.graph_store()) {
    std::vector<IndexPair> pairs = released([&] { return vo::complement_edges(*s); });
    return complement_result<PyGraph>(g, *s, std::move(pairs));
  }
  const vko_classes::digraph::DiGraph* s = g.digraph_store();
  std::vector<IndexPair> pairs = released([&] { return vo::complement_edges_directed(*s); });
  return complement_result<PyDiGraph>(g, *s, std::move(pairs));
}

py::PyResult line_graph(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (!g.is_directed()) {
    VKO_TRY(bridge::UndirectedRows s, g.undirected());
    auto r = released([&] { return vo::line_graph_staged(*s, append_canonical_str_key); });
    return str_named_result<PyGraph>(std::move(r));
  }
  VKO_TRY(bridge::DirectedRows s, g.directed_rows());
  auto r = released([&] { return vo::line_graph_directed_staged(*s, append_canonical_str_key); });
  return str_named_result<PyDiGraph>(std::move(r));
}

namespace {

// The line-graph node of each edge (a tuple of its ends' display objects) and
// its key, in edge order; `reads_back` when every key reads back from its tuple.
py::Result<ProductTable> edge_tuples(const GraphRef& g, std::size_t node_count, std::span<const IndexPair> edges) {
  VKO_TRY(bridge::NodeObjects objs, g.node_objects());
  return index_pair_table(objs, node_count, edges);
}

}  // namespace

py::PyResult line_graph_fast(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.kind() == GraphClassKind::MultiGraph) return py::Owned::borrow(Py_None);
  if (const vko_classes::Graph* s = g.graph_store()) {
    const std::vector<IndexPair> edges = s->edges_ordered_indices();
    VKO_TRY(ProductTable table, edge_tuples(g, s->node_count(), edges));
    NodeDisplays& nodes = table.nodes;
    // The pairs and the new store touch no Python object: built without the lock.
    auto r = released([&] {
      std::vector<IndexPair> pairs = vo::line_graph_pairs_by_node(edges, s->node_count());
      vo::StagedResult<vko_classes::Graph> out(vko_classes::Graph::with_runtime_policy(s->runtime_policy()));
      std::vector<std::pair<std::string_view, vko_runtime::AttrMap>> keys;
      keys.reserve(nodes.size());
      for (const auto& n : nodes) keys.emplace_back(n.first, vko_runtime::AttrMap());
      out.store.extend_nodes_with_attrs_unrecorded(std::move(keys));
      aim_at_nodes(out.store, nodes, pairs);
      out.pairs = std::move(pairs);
      return out;
    });
    return direct_build_staged<PyGraph>(std::move(r), s->runtime_policy(), std::move(nodes), table.reads_back);
  }
  VKO_TRY(bridge::DirectedRows s, g.directed_rows());
  std::vector<IndexPair> arcs;
  arcs.reserve(s->edge_count());
  const auto& succ = s->succ_rows();
  for (std::size_t u = 0; u < s->node_count(); ++u) {
    for (auto v : succ[u]) arcs.emplace_back(static_cast<vko_classes::NodeIndex>(u), v);
  }
  VKO_TRY(ProductTable table, edge_tuples(g, s->node_count(), arcs));
  NodeDisplays& nodes = table.nodes;
  auto r = released([&] {
    std::vector<IndexPair> pairs = vo::line_graph_arcs(*s);
    vo::StagedResult<vko_classes::digraph::DiGraph> out(
        vko_classes::digraph::DiGraph::with_runtime_policy(s->runtime_policy()));
    std::vector<std::string_view> keys;
    keys.reserve(nodes.size());
    for (const auto& n : nodes) keys.push_back(n.first);
    out.store.extend_nodes_unrecorded(std::span<const std::string_view>(keys));
    // Each (arc, successor arc) pair comes once: distinct while every arc
    // is a node of its own.
    out.distinct = out.store.node_count() == nodes.size();
    aim_at_nodes(out.store, nodes, pairs);
    out.pairs = std::move(pairs);
    return out;
  });
  return direct_build_staged<PyDiGraph>(std::move(r), s->runtime_policy(), std::move(nodes), table.reads_back);
}

// The template instances the module table names.
py::PyResult graph_union(py::Args& a) { return set_operator<vo::graph_union>(a); }
py::PyResult compose(py::Args& a) { return set_operator<vo::graph_compose>(a); }
py::PyResult difference(py::Args& a) { return set_operator<vo::graph_difference>(a); }
py::PyResult intersection(py::Args& a) { return set_operator<vo::graph_intersection>(a); }
py::PyResult symmetric_difference(py::Args& a) { return set_operator<vo::graph_symmetric_difference>(a); }

}  // namespace _vko::algorithms::operators
