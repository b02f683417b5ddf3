// Graph transforms: each reads its graph through the undirected store, runs
// its kernel with the lock released and hands back the kernel's store bare,
// so every node reads back as the str of its key.
//
// The transforms that copy attributes out of the store (ego graph, node
// identification, SNAP) push the graph's pending Python-side edits into it
// first, so they see what Python shows.
#include <string>
#include <utility>
#include <vector>

#include "algorithms/operators/transforms.hpp"
#include "python/algorithms/operators/operators.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/bridge/results.hpp"

namespace _vko::algorithms::operators {

namespace {

namespace vo = vko_algorithms::operators;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::released;

// A str argument kept as owned text (list items outlive their objects).
struct OwnedText {
  using type = std::string;
  static py::Result<type> convert(PyObject* o) {
    VKO_TRY(std::string_view text, py::Str::convert(o));
    return std::string(text);
  }
};

// The graph borrowed after its pending attribute edits reached the store
// (`nodes`: node attributes too, else edge attributes). The graph check
// comes first, so a non-graph fails before anything is written.
py::Result<GraphRef> borrow_synced(PyObject* obj, bool nodes) {
  { VKO_TRY(GraphRef probe, extract_graph(obj)); }
  if (nodes) {
    VKO_CHECK(bridge::sync_accel_attrs_if_available(obj));
  } else {
    VKO_CHECK(bridge::sync_accel_edge_attrs_if_available(obj));
  }
  return extract_graph(obj);
}

py::PyResult store_error(const vko_classes::GraphError& e) { return bridge::store_refused(e); }

}  // namespace

py::PyResult power_accel(py::Args& a) {
  VKO_TRY(auto g_obj, a.get<py::Object>(0));
  VKO_TRY(std::uint64_t k, a.get<py::U64>(1));
  VKO_TRY(GraphRef g, extract_graph(g_obj.get()));
  VKO_TRY(bridge::UndirectedRows s, g.undirected());
  vko_classes::Graph r = released([&] { return vo::power(*s, k); });
  return bridge::accel_graph_keys_to_py(std::move(r));
}

py::PyResult ego_graph_accel(py::Args& a) {
  VKO_TRY(auto g_obj, a.get<py::Object>(0));
  VKO_TRY(auto center, a.get<py::Node>(1));
  VKO_TRY(std::uint64_t radius, a.get_or<py::U64>(2, 1));
  VKO_TRY(bool undirected, a.get_or<py::Bool>(3, false));
  (void)undirected;  // the ball is always measured in the undirected view
  VKO_TRY(GraphRef g, borrow_synced(g_obj.get(), false));
  VKO_TRY(std::string key, bridge::node_key_of(center.get()));
  VKO_TRY(bridge::UndirectedRows s, g.undirected());
  vko_classes::Graph r = released([&] { return vo::ego_graph(*s, key, radius); });
  return bridge::accel_graph_keys_to_py(std::move(r));
}

py::PyResult quotient_graph_accel(py::Args& a) {
  VKO_TRY(auto g_obj, a.get<py::Object>(0));
  VKO_TRY(auto partition, a.get<py::SequenceOf<py::Sequence>>(1));
  VKO_TRY(GraphRef g, extract_graph(g_obj.get()));
  std::vector<std::vector<std::string>> blocks;
  blocks.reserve(partition.size());
  for (const auto& items : partition) {
    VKO_TRY(auto keys, bridge::node_keys_of(items));
    blocks.push_back(std::move(keys));
  }
  VKO_TRY(bridge::UndirectedRows s, g.undirected());
  vko_classes::Graph r = released([&] { return vo::quotient_graph(*s, blocks); });
  return bridge::accel_graph_keys_to_py(std::move(r));
}

py::PyResult identified_nodes_accel(py::Args& a) {
  VKO_TRY(auto g_obj, a.get<py::Object>(0));
  VKO_TRY(auto u, a.get<py::Node>(1));
  VKO_TRY(auto v, a.get<py::Node>(2));
  VKO_TRY(GraphRef g, borrow_synced(g_obj.get(), true));
  VKO_TRY(std::string u_key, bridge::node_key_of(u.get()));
  VKO_TRY(std::string v_key, bridge::node_key_of(v.get()));
  VKO_TRY(bridge::UndirectedRows s, g.undirected());
  auto r = released([&] { return vo::identified_nodes(*s, u_key, v_key); });
  if (!r) return store_error(r.error());
  return bridge::accel_graph_keys_to_py(std::move(r).value());
}

py::PyResult snap_aggregation_accel(py::Args& a) {
  VKO_TRY(auto g_obj, a.get<py::Object>(0));
  VKO_TRY(std::vector<std::string> names, a.get<py::SequenceOf<OwnedText>>(1));
  VKO_TRY(GraphRef g, borrow_synced(g_obj.get(), true));
  VKO_TRY(bridge::UndirectedRows s, g.undirected());
  auto r = released([&] { return vo::snap_aggregation(*s, names); });
  if (!r) return store_error(r.error());
  return bridge::accel_graph_keys_to_py(std::move(r).value());
}

py::PyResult dedensify_accel(py::Args& a) {
  VKO_TRY(auto g_obj, a.get<py::Object>(0));
  VKO_TRY(std::uint64_t threshold, a.get<py::U64>(1));
  // `prefix` and `copy` are checked but change nothing: compressors are
  // never prefixed and the argument is never modified.
  VKO_TRY(auto prefix, a.opt<py::Str>(2));
  VKO_TRY(bool copy, a.get_or<py::Bool>(3, true));
  (void)prefix;
  (void)copy;
  VKO_TRY(GraphRef g, extract_graph(g_obj.get()));
  VKO_TRY(bridge::UndirectedRows s, g.undirected());
  auto r = released([&] { return vo::dedensify(*s, threshold); });
  if (!r) return store_error(r.error());
  auto [store, made] = std::move(r).value();
  VKO_TRY(py::Owned graph, bridge::accel_graph_keys_to_py(std::move(store)));
  VKO_TRY(py::Owned names, py::take(PyList_New(static_cast<Py_ssize_t>(made.size()))));
  for (std::size_t i = 0; i < made.size(); ++i) {
    VKO_TRY(py::Owned name, py::take(PyUnicode_FromStringAndSize(made[i].data(), static_cast<Py_ssize_t>(made[i].size()))));
    if (PyList_SetItem(names.get(), static_cast<Py_ssize_t>(i), name.release()) != 0) return py::Error::raised();
  }
  return py::take(PyTuple_Pack(2, graph.get(), names.get()));
}

py::PyResult double_edge_swap_accel(py::Args& a) {
  VKO_TRY(auto g_obj, a.get<py::Object>(0));
  VKO_TRY(std::uint64_t nswap, a.get_or<py::U64>(1, 1));
  VKO_TRY(std::uint64_t max_tries, a.get_or<py::U64>(2, 100));
  VKO_TRY(auto seed, a.opt<py::U64>(3));
  VKO_TRY(GraphRef g, extract_graph(g_obj.get()));
  const vko_classes::Graph* s = g.graph_store();
  if (!s || g.kind() != GraphClassKind::Graph) return error_to_py(ErrorKind::general, "double_edge_swap requires undirected Graph");
  // The kernel swaps on a model of its own: the graph is only read.
  const std::uint64_t swaps =
      released([&] { return vo::double_edge_swap_seeded(*s, nswap, max_tries, seed.value_or(0)); });
  return py::take(PyLong_FromUnsignedLongLong(swaps));
}

}  // namespace _vko::algorithms::operators
