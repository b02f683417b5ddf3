// maximum_flow, maximum_flow_value, minimum_cut, minimum_cut_value and
// gomory_hu_tree_accel.
//
// Each call borrows its graph, checks the terminals against the class's own
// store, picks the simple store (the own one, or the projection of a
// multigraph whose parallel capacities add up), runs the network with the
// lock released and answers in the caller's node objects: the stores' node
// indices agree with the graph's, so results go through node_objects().
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "python/algorithms/flow/flow.hpp"
#include "python/algorithms/flow/flow_common.hpp"
#include "python/bridge/results.hpp"
#include "python/classes/collector_hold.hpp"

namespace _vko::algorithms::flow {

namespace {

namespace va = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;

// One s-t call: the graph borrowed with its capacities current, both keys checked.
struct FlowCall {
  GraphRef g;
  std::string source;
  std::string sink;
  std::string_view capacity;
};

py::Result<FlowCall> flow_call(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(auto sink, a.get<py::Node>(2));
  VKO_TRY(std::string_view capacity, a.get_or<py::Str>(3, "capacity"));
  std::pair<std::string, std::string> keys;
  {
    VKO_TRY(GraphRef probe, extract_graph(obj.get()));
    VKO_TRY(keys, flow_terminals(probe, source.get(), sink.get()));
  }
  VKO_CHECK(push_capacity_edits(obj.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  return FlowCall{std::move(g), std::move(keys.first), std::move(keys.second), capacity};
}

// The network's solution for what the call asks (the lock released).
py::Result<va::FlowSolution> solve(FlowCall& c, const CapacityNetwork& net, va::FlowAsk ask) {
  const std::size_t s = *c.g.node_index(c.source);
  const std::size_t t = *c.g.node_index(c.sink);
  return released([&] {
    const auto rows = net.rows();
    return va::solve_max_flow(net.names(), va::capacity_view(rows), s, t, ask);
  });
}

py::PyResult as_float(double v) { return py::take(PyFloat_FromDouble(v)); }

py::PyResult flow_value(py::Args& a, va::FlowAsk ask) {
  VKO_TRY(FlowCall c, flow_call(a));
  VKO_TRY(CapacityNetwork net, capacity_network(c.g, c.capacity, false));
  VKO_TRY(va::FlowSolution r, solve(c, net, ask));
  return as_float(r.value);
}

}  // namespace

py::PyResult maximum_flow_value(py::Args& a) { return flow_value(a, va::FlowAsk::value); }

py::PyResult minimum_cut_value(py::Args& a) { return flow_value(a, va::FlowAsk::value); }

namespace {

// Row u of the store the network ran on, as node indices in row order.
template <class Visit>
void each_row_entry(const CapacityNetwork& net, std::size_t u, Visit&& visit) {
  if (net.directed) {
    for (vko_classes::NodeIndex v : net.directed->succ_rows()[u]) visit(v);
  } else {
    for (vko_classes::NodeIndex v : net.undirected->adjacency()[u]) visit(v);
  }
}

}  // namespace

py::PyResult maximum_flow(py::Args& a) {
  VKO_TRY(FlowCall c, flow_call(a));
  VKO_TRY(CapacityNetwork net, capacity_network(c.g, c.capacity, false));
  VKO_TRY(va::FlowSolution r, solve(c, net, va::FlowAsk::flows));
  VKO_TRY(NodeObjects objs, c.g.node_objects());
  const std::size_t n = c.g.node_count();
  CollectorPause pause;
  VKO_TRY(py::Owned zero, as_float(0.0));
  VKO_TRY(py::Owned outer, py::take(PyDict_New()));
  // Each row is held here too: a node equal to an earlier one in Python (3
  // and 3+0j are two nodes) replaces the earlier one's row in `outer`.
  std::vector<py::Owned> rows(n);
  bool merged = false;
  for (std::size_t u = 0; u < n; ++u) {
    VKO_TRY(py::Owned inner, py::take(PyDict_New()));
    bool failed = false;
    std::size_t entries = 0;
    each_row_entry(net, u, [&](vko_classes::NodeIndex v) {
      if (!failed) failed = PyDict_SetItem(inner.get(), objs.at(v), zero.get()) < 0;
      ++entries;
    });
    if (failed) return py::Error::raised();
    VKO_CHECK(py::check(PyDict_SetItem(outer.get(), objs.at(u), inner.get())));
    merged = merged || PyDict_Size(inner.get()) != static_cast<Py_ssize_t>(entries);
    rows[u] = std::move(inner);
  }
  if (merged) {
    // Two heads of one row are one key: each entry then takes its arc's flow
    // in row order, as a dict built over the row would hold it (the later
    // value kept, the first key), whatever order the arcs came in.
    std::unordered_map<std::uint64_t, double> flows;
    flows.reserve(r.arcs.size());
    for (const auto& arc : r.arcs) flows[(std::uint64_t{arc.tail} << 32) | arc.head] = arc.flow;
    for (std::size_t u = 0; u < n; ++u) {
      bool failed = false;
      each_row_entry(net, u, [&](vko_classes::NodeIndex v) {
        if (failed) return;
        auto hit = flows.find((std::uint64_t{u} << 32) | v);
        py::Owned f = hit == flows.end() ? zero : py::Owned::steal(PyFloat_FromDouble(hit->second));
        failed = !f || PyDict_SetItem(rows[u].get(), objs.at(v), f.get()) < 0;
      });
      if (failed) return py::Error::raised();
    }
  } else {
    for (const auto& arc : r.arcs) {
      VKO_TRY(py::Owned f, as_float(arc.flow));
      VKO_CHECK(py::check(PyDict_SetItem(rows[arc.tail].get(), objs.at(arc.head), f.get())));
    }
  }
  VKO_TRY(py::Owned value, as_float(r.value));
  return py::take(PyTuple_Pack(2, value.get(), outer.get()));
}

py::PyResult minimum_cut(py::Args& a) {
  VKO_TRY(FlowCall c, flow_call(a));
  VKO_TRY(CapacityNetwork net, capacity_network(c.g, c.capacity, false));
  VKO_TRY(va::FlowSolution r, solve(c, net, va::FlowAsk::sides));
  VKO_TRY(NodeObjects objs, c.g.node_objects());
  VKO_TRY(py::Owned source_side, py::take(PySet_New(nullptr)));
  VKO_TRY(py::Owned sink_side, py::take(PySet_New(nullptr)));
  for (std::size_t i = 0; i < r.reaches_sink.size(); ++i)
    VKO_CHECK(py::check(PySet_Add(r.reaches_sink[i] ? sink_side.get() : source_side.get(), objs.at(i))));
  VKO_TRY(py::Owned sides, py::take(PyTuple_Pack(2, source_side.get(), sink_side.get())));
  VKO_TRY(py::Owned value, as_float(r.value));
  return py::take(PyTuple_Pack(2, value.get(), sides.get()));
}

py::PyResult gomory_hu_tree_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(1, "weight"));
  {
    VKO_TRY(GraphRef probe, extract_graph(obj.get()));
  }
  VKO_CHECK(push_capacity_edits(obj.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(CapacityNetwork net, capacity_network(g, weight, true));
  const vko_runtime::RuntimePolicy& policy = g.runtime_policy();
  auto tree = released([&] {
    const auto rows = net.rows();
    return va::gomory_hu_tree(*net.undirected, va::capacity_view(rows), policy);
  });
  if (auto* refused = std::get_if<vko_runtime::Error>(&tree)) return error_to_py(*refused);
  return bridge::accel_graph_keys_to_py(std::move(std::get<vko_classes::Graph>(tree)));
}

// ---- shared with the connectivity functions ----

py::Result<std::pair<std::string, std::string>> flow_terminals(const GraphRef& g, PyObject* source, PyObject* sink) {
  VKO_TRY(std::string s, bridge::node_key_of(source));
  if (!g.has_node(s)) return error_to_py(va::flow_node_missing(s));
  VKO_TRY(std::string t, bridge::node_key_of(sink));
  if (!g.has_node(t)) return error_to_py(va::flow_node_missing(t));
  if (s == t) return error_to_py(ErrorKind::general, "source and sink are the same node");
  return std::pair{std::move(s), std::move(t)};
}

py::Status push_capacity_edits(PyObject* obj) { return bridge::sync_accel_edge_attrs_if_available(obj); }

py::Result<CapacityNetwork> capacity_network(GraphRef& g, std::string_view capacity, bool undirected) {
  CapacityNetwork net;
  net.capacity = std::string(capacity);
  net.multigraph = g.multigraph_store();
  net.multidigraph = g.multidigraph_store();
  if (!undirected && g.is_directed()) {
    VKO_TRY(net.directed, g.directed_rows());
  } else {
    VKO_TRY(net.undirected, g.undirected());
  }
  return net;
}

std::vector<std::string_view> CapacityNetwork::names() const {
  return directed ? va::store_names(*directed) : va::store_names(*undirected);
}

va::WeightedRows CapacityNetwork::rows() const {
  auto rows = directed ? va::capacity_rows(*directed, capacity) : va::capacity_rows(*undirected, capacity);
  if (multigraph) va::sum_parallel_capacities(*multigraph, capacity, rows);
  if (multidigraph) va::sum_parallel_capacities(*multidigraph, capacity, rows, !directed);
  return rows;
}

}  // namespace _vko::algorithms::flow
