// The dense-matrix centralities over any graph class, measured on its simple
// undirected store (a directed graph taken undirected, a multigraph's first
// parallel edge with its attributes). The kernels run with the lock
// released; the ordered forms take the node order from the caller and
// refuse an ordering that is not the graph's nodes, each exactly once.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "algorithms/rows/rows.hpp"
#include "algorithms/current_flow/current_flow.hpp"
#include "algorithms/linalg/spectra.hpp"
#include "python/algorithms/current_flow/current_flow.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::current_flow {

namespace {

namespace kc = vko_algorithms::current_flow;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;
using bridge::UndirectedRows;

// The simple undirected store, brought up to the live edge dicts first when
// weights are read from it.
py::Result<UndirectedRows> store_for(GraphRef& g, bool reads_weights) {
  // The refresh has to come before the store is taken, or the kernel could read weights older than
  // the live edge dicts. Callers that use no weights skip its cost.
  if (reads_weights) VKO_CHECK(g.edge_attrs_current());
  return g.undirected();
}

// The positions of the store's nodes in the caller's ordering (iterated with
// the lock held); ValueError unless it names every node exactly once. The
// iteration stops at the first item past the node count, so an endless
// iterator is refused too.
py::Result<std::vector<std::uint32_t>> ordering_positions(const vko_classes::Graph& store, PyObject* ordering) {
  // Built once up front because two exits share it: too many items, and a list of keys that does
  // not match the nodes.
  const py::Error refused = error_to_py(ErrorKind::value, "ordering must list every node of the graph exactly once");
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(ordering)));
  std::vector<std::string> keys;
  keys.reserve(store.node_count());
  while (PyObject* raw = PyIter_Next(it.get())) {
    // PyIter_Next returns a new reference, so the item is owned here and dropped at the end of
    // each turn, early returns included.
    py::Owned item = py::Owned::steal(raw);
    // Tested before the item is converted: with 3 nodes, the fourth item is refused whatever it
    // is, and keys never grows past the reserved size.
    if (keys.size() == store.node_count()) return refused;
    VKO_TRY(std::string key, bridge::node_key_of(item.get()));
    keys.push_back(std::move(key));
  }
  // PyIter_Next returns null both at the end and when the iterator raises; only the error
  // indicator tells them apart. Without this test a raised exception would be taken for a short
  // ordering.
  if (PyErr_Occurred()) return py::Error::raised();
  auto pos = kc::ordering_positions(store, keys);
  // The loop only bounds the length from above, so orderings that are too short, repeat a node or
  // name an unknown one are refused here.
  if (!pos) return refused;
  return std::move(*pos);
}

// A failed thread start has one fixed message; any other failure uses the caller's text, which
// tells which kernel it came from. Both become the runtime kind of error.
py::Error worker_failure(kc::Failure f, std::string_view panicked) {
  return error_to_py(ErrorKind::runtime, f == kc::Failure::spawn_failed ? "failed to spawn thread" : std::string(panicked));
}

// Shared by the ordered functions, whose kernels return an empty result in place of scores.
py::Error singular() { return error_to_py(ErrorKind::runtime, "singular grounded Laplacian"); }

// {(u, v): score} from rows of (node index, node index, score), in row order.
template <class Row>
py::PyResult pair_score_dict(const GraphRef& g, std::span<const Row> rows) {
  // Row needs first, second and score, which lets one body serve both edge score types. The tuple
  // and the dict take their own references, so the pointers lent by objs are passed without
  // raising their counts. A pair that came twice would keep its later score.
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  for (const Row& r : rows) {
    VKO_TRY(py::Owned key, py::take(PyTuple_Pack(2, objs.at(r.first), objs.at(r.second))));
    VKO_TRY(py::Owned v, py::take(PyFloat_FromDouble(r.score)));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), key.get(), v.get())));
  }
  return d;
}

// Scores are matched to nodes by store index, so they must be in store order, not in the order of
// a caller's ordering.
py::PyResult node_score_dict(const GraphRef& g, std::span<const double> scores) {
  VKO_TRY(NodeObjects objs, g.node_objects());
  return bridge::index_score_dict(objs, scores);
}

}  // namespace

py::PyResult current_flow_betweenness_centrality_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(bool normalized, a.get_or<py::Bool>(1, true));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(2, "weight"));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // The weight argument falls back to a name here and is never empty of one, so the edge dicts are
  // always brought up to date first.
  VKO_TRY(UndirectedRows store, store_for(g, true));
  auto run = released([&] { return kc::current_flow_betweenness(*store, normalized, weight); });
  // The failure is tested before the scores are read, so a run with a failed worker gives an error
  // and not a partial dict.
  if (run.failure) return worker_failure(*run.failure, "cfb worker panicked");
  return node_score_dict(g, run.scores);
}

py::PyResult edge_current_flow_betweenness_centrality_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(bool normalized, a.get_or<py::Bool>(1, true));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(2, "weight"));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedRows store, store_for(g, true));
  auto rows = released([&] { return kc::edge_current_flow_betweenness(*store, normalized, weight); });
  // The row type is named explicitly because a span parameter does not let the compiler deduce it
  // from the kernel's container.
  return pair_score_dict<kc::EdgeScore>(g, rows);
}

py::PyResult current_flow_betweenness_centrality_pz_ordered_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto ordering, a.get<py::Object>(1));
  VKO_TRY(bool normalized, a.get_or<py::Bool>(2, true));
  VKO_TRY(auto weight, a.opt<py::Str>(3));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // A weight of None means that no edge attribute is read, so the refresh is skipped; a named
  // weight asks for it.
  VKO_TRY(UndirectedRows store, store_for(g, weight.has_value()));
  // pos[i] is the position of store node i in the caller's ordering. It is worked out before the
  // lock is released, since iterating the ordering runs Python code.
  VKO_TRY(auto pos, ordering_positions(*store, ordering.get()));
  auto scores = released([&] { return kc::current_flow_betweenness_ordered(*store, pos, normalized, weight); });
  if (!scores) return singular();
  return node_score_dict(g, *scores);
}

py::PyResult edge_current_flow_betweenness_centrality_pz_ordered_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto ordering, a.get<py::Object>(1));
  VKO_TRY(bool normalized, a.get_or<py::Bool>(2, true));
  VKO_TRY(auto weight, a.opt<py::Str>(3));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedRows store, store_for(g, weight.has_value()));
  VKO_TRY(auto pos, ordering_positions(*store, ordering.get()));
  auto rows = released([&] { return kc::edge_current_flow_betweenness_ordered(*store, pos, normalized, weight); });
  if (!rows) return singular();
  // The rows carry store indices, so the keys are the graph's own node objects, inserted in the
  // order the kernel returned the rows.
  return pair_score_dict<kc::OrderedEdgeScore>(g, *rows);
}

py::PyResult current_flow_closeness_centrality_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto ordering, a.get<py::Object>(1));
  VKO_TRY(auto weight, a.opt<py::Str>(2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedRows store, store_for(g, weight.has_value()));
  VKO_TRY(auto pos, ordering_positions(*store, ordering.get()));
  auto by_position = released([&] { return kc::current_flow_closeness_ordered(*store, pos, weight); });
  if (!by_position) return singular();
  // The dict in ordering order.
  std::vector<std::uint32_t> at(pos.size());
  // Inverts pos, so that at[p] is the store node at position p. For pos = {2, 0, 1} this gives at
  // = {1, 2, 0}. Every slot is filled because pos holds each position exactly once.
  for (std::size_t i = 0; i < pos.size(); ++i) at[pos[i]] = static_cast<std::uint32_t>(i);
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  // The closeness scores are indexed by position, not by store node, so score k belongs to node
  // at[k]. In the example above node 1 is inserted first, with score 0.
  for (std::size_t k = 0; k < at.size(); ++k) {
    VKO_TRY(py::Owned v, py::take(PyFloat_FromDouble((*by_position)[k])));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), objs.at(at[k]), v.get())));
  }
  return d;
}

py::PyResult current_flow_pseudo_peripheral_node_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedRows store, store_for(g, false));
  auto node = released([&] { return kc::pseudo_peripheral_node(*store); });
  // An empty graph has no node to return, so it is an error here and not None.
  if (!node) return error_to_py(ErrorKind::runtime, "empty graph has no pseudo-peripheral node");
  VKO_TRY(NodeObjects objs, g.node_objects());
  // objs.at only lends its pointer, so the result is wrapped with borrow rather than steal.
  return py::Owned::borrow(objs.at(*node));
}

py::PyResult communicability_betweenness_centrality_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(bool normalized, a.get_or<py::Bool>(1, true));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // No weight is passed to this kernel, so the store is taken without refreshing the edge
  // attributes.
  VKO_TRY(UndirectedRows store, store_for(g, false));
  auto run = released([&] { return kc::communicability_betweenness(*store, normalized); });
  if (run.failure) return worker_failure(*run.failure, "cbc worker panicked");
  return node_score_dict(g, run.scores);
}

// exp(A)'s diagonal, in node order: one dense exponential of the adjacency.
py::PyResult subgraph_centrality_expdiag_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedRows store, store_for(g, false));
  auto scores = released([&] {
    // The rows are compressed inside the released section, so that copy does not hold the lock
    // either. They are local to the lambda and outlive the kernel call that views them.
    const vko_algorithms::CompressedRows rows = vko_algorithms::compress_rows(*store);
    return vko_algorithms::subgraph_centrality_expdiag(rows.view());
  });
  return node_score_dict(g, scores);
}

py::PyResult second_order_centrality_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedRows store, store_for(g, false));
  auto scores = released([&] { return kc::second_order_centrality(*store); });
  // A kernel run without scores gives None rather than an exception, so callers must test the
  // result before using it as a dict.
  if (!scores) return py::none();
  return node_score_dict(g, *scores);
}

}  // namespace _vko::algorithms::current_flow
