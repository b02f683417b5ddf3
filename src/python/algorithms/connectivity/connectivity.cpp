// node_connectivity, minimum_node_cut, global_node_connectivity,
// average_node_connectivity, edge_connectivity and is_k_edge_connected.
//
// Node connectivity reads the simple store of the graph's class (a
// multigraph's projection); edge connectivity reads the capacity network of
// the flow functions, where parallel edges add their capacities. Terminals
// are checked as the flow functions check them; every kernel runs with the
// lock released and answers in store indices, which agree with the graph's.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "algorithms/components/components.hpp"
#include "algorithms/connectivity/connectivity.hpp"
#include "python/algorithms/connectivity/connectivity.hpp"
#include "python/algorithms/flow/flow_common.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::connectivity {

namespace {

namespace va = vko_algorithms;
namespace vc = vko_algorithms::connectivity;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;
using flow::flow_terminals;

// Answers node and edge connectivity questions about a Python graph, either between two terminals
// or over the whole graph. The entry points read their arguments, extract a graph reference, build
// a store or capacity network, run a kernel inside released(), and turn its plain C++ result into
// a Python number, boolean or list. Argument checks and error creation stay outside released(),
// because they work with Python objects. Terminals travel as a pair of store indices, and an empty
// pair selects the whole-graph kernel. Functions taking s and t must reject a lone terminal before
// calling terminals().
py::Error both_or_neither() { return error_to_py(ErrorKind::general, "Both s and t must be specified, or neither."); }

// The simple store node connectivity reads: exactly one is set.
struct NodeStore {
  // The directed member doubles as the selector: code tests it for truth and otherwise
  // dereferences undirected, so a store with neither set must not reach a kernel.
  bridge::UndirectedRows undirected;
  bridge::DirectedRows directed;
  // The result holds string views, which do not own their characters, so keep this store alive as
  // long as the names are in use.
  std::vector<std::string_view> names() const {
    return directed ? va::store_names(*directed) : va::store_names(*undirected);
  }
};

py::Result<NodeStore> node_store(GraphRef& g) {
  NodeStore st;
  if (g.is_directed()) {
    VKO_TRY(st.directed, g.directed_rows());
  } else {
    VKO_TRY(st.undirected, g.undirected());
  }
  return st;
}

// s and t as store indices when both are given; none when neither is.
py::Result<std::optional<std::pair<std::size_t, std::size_t>>> terminals(const GraphRef& g, PyObject* s,
                                                                          PyObject* t) {
  // Only s is tested, so a t given without s would be dropped silently; callers compare the two
  // has_value() flags first.
  if (!s) return std::optional<std::pair<std::size_t, std::size_t>>();
  VKO_TRY(auto keys, flow_terminals(g, s, t));
  // Both lookups are dereferenced unchecked, which relies on flow_terminals having failed already
  // for a node that g lacks.
  return std::optional(std::pair{*g.node_index(keys.first), *g.node_index(keys.second)});
}

py::PyResult py_u64(std::uint64_t v) { return py::take(PyLong_FromUnsignedLongLong(v)); }

}  // namespace

py::PyResult node_connectivity(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto s, a.opt<py::Node>(1));
  VKO_TRY(auto t, a.opt<py::Node>(2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // The graph is extracted before this check, so an unusable graph object is reported ahead of a
  // lone terminal; minimum_node_cut checks in the opposite order.
  if (s.has_value() != t.has_value()) return both_or_neither();
  VKO_TRY(auto pair, terminals(g, s ? s->get() : nullptr, t ? t->get() : nullptr));
  VKO_TRY(NodeStore st, node_store(g));
  const std::uint64_t value = released([&]() -> std::uint64_t {
    if (!pair) return st.directed ? vc::global_node_connectivity(*st.directed)
                                  : vc::global_node_connectivity(*st.undirected);
    // The split network is built only for a terminal pair, and inside the released section, so its
    // construction does not hold the lock either.
    vc::SplitNetwork net = st.directed ? vc::split_network(*st.directed) : vc::split_network(*st.undirected);
    vc::SplitCounters c;
    return vc::local_node_connectivity(net, pair->first, pair->second, vc::kNoCutoff, c);
  });
  return py_u64(value);
}

py::PyResult global_node_connectivity(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(NodeStore st, node_store(g));
  return py_u64(released([&] {
    return st.directed ? vc::global_node_connectivity(*st.directed) : vc::global_node_connectivity(*st.undirected);
  }));
}

py::PyResult average_node_connectivity(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(NodeStore st, node_store(g));
  // The result stays a double because an average over node pairs can be fractional, unlike the
  // integer counts above.
  const double value = released([&] {
    return st.directed ? vc::average_node_connectivity(*st.directed) : vc::average_node_connectivity(*st.undirected);
  });
  return py::take(PyFloat_FromDouble(value));
}

py::PyResult minimum_node_cut(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto s, a.opt<py::Node>(1));
  VKO_TRY(auto t, a.opt<py::Node>(2));
  VKO_TRY(auto flow_func, a.opt<py::Object>(3));
  // A supplied flow_func is refused before the graph is even extracted, but a lone terminal still
  // takes precedence as the reported error.
  if (flow_func) {
    if (s.has_value() != t.has_value()) return both_or_neither();
    return error_to_py(ErrorKind::not_implemented, 
        "quorbel_plexanth currently only supports the default flow_func for minimum_node_cut");
  }
  if (s.has_value() != t.has_value()) return both_or_neither();
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Multigraphs stop here, whereas node_connectivity accepts them through their simple projection.
  if (g.is_multigraph()) return bridge::multigraph_not_implemented();
  VKO_TRY(auto pair, terminals(g, s ? s->get() : nullptr, t ? t->get() : nullptr));
  VKO_TRY(NodeStore st, node_store(g));
  const auto names = st.names();
  std::vector<std::size_t> cut;
  if (pair) {
    auto outcome = released([&]() -> std::optional<std::vector<std::size_t>> {
      vc::SplitNetwork net = st.directed ? vc::split_network(*st.directed) : vc::split_network(*st.undirected);
      // Removing other nodes cannot separate adjacent terminals, so this case leaves as nullopt
      // and becomes a Python error once the lock is held again.
      if (net.has_arc(pair->first, pair->second)) return std::nullopt;
      vc::SplitCounters c;
      auto nodes = vc::minimum_node_cut(net, pair->first, pair->second, vc::kNoCutoff, c);
      // Sorting by name makes the order of the returned list independent of the order in which the
      // kernel found the nodes.
      vc::sort_by_key(nodes, names);
      return nodes;
    });
    if (!outcome) return error_to_py(ErrorKind::general, "s and t are adjacent: no node cut separates them");
    cut = std::move(*outcome);
  } else {
    // Without terminals the graph must be connected first. For a directed graph weak connection is
    // enough, so 0 -> 1 passes although 1 cannot reach 0.
    const bool connected = released([&] {
      return st.directed ? va::is_weakly_connected(*st.directed) : va::is_connected(*st.undirected).connected;
    });
    if (!connected) return error_to_py(ErrorKind::general, "Input graph is not connected");
    cut = released([&] {
      return st.directed ? vc::global_minimum_node_cut(*st.directed) : vc::global_minimum_node_cut(*st.undirected);
    });
  }
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(cut.size()))));
  for (std::size_t i = 0; i < cut.size(); ++i) {
    PyObject* node = objs.at(cut[i]);
    // PyList_SetItem takes over a reference, so the node gets one of its own here; without it the
    // list would later release a reference held elsewhere.
    Py_INCREF(node);
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), node);
  }
  return list;
}

namespace {

// Every arc's capacity 1.0 per edge: a multigraph's pair counts its parallel edges.
void count_edges(const flow::CapacityNetwork& net, va::WeightedRows& rows) {
  std::unordered_map<std::uint64_t, double> parallel;
  if (net.multigraph)
    for (const auto& e : net.multigraph->edges_ordered_indices_borrowed()) {
      const std::uint64_t lo = std::min(e.left, e.right), hi = std::max(e.left, e.right);
      // The smaller index goes in the high 32 bits, so both directions of an edge share one key:
      // edges 2-5 and 5-2 both give (2 << 32) | 5. Indices must stay below 2^32 or keys would
      // collide. Three parallel edges leave 3.0 under that key.
      parallel[(lo << 32) | hi] += 1.0;
    }
  const auto v = rows.view();
  for (std::size_t u = 0; u < v.node_count(); ++u)
    for (std::uint64_t p = v.offsets[u]; p < v.offsets[u + 1]; ++p) {
      const std::uint64_t w = v.targets[p];
      const std::uint64_t lo = std::min<std::uint64_t>(u, w), hi = std::max<std::uint64_t>(u, w);
      // Position p indexes targets and weights alike, so this replaces the weight of the arc u to
      // w. With three parallel 2-5 edges, the arcs 2 to 5 and 5 to 2 both get 3.0.
      rows.weights[p] = net.multigraph ? parallel[(lo << 32) | hi] : 1.0;
    }
}

}  // namespace

py::PyResult edge_connectivity(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto s, a.opt<py::Node>(1));
  VKO_TRY(auto t, a.opt<py::Node>(2));
  VKO_TRY(auto cutoff, a.opt<py::Float>(3));
  std::optional<std::pair<std::size_t, std::size_t>> pair;
  {
    // This first extraction serves only to validate the arguments before capacity edits are
    // pushed. The resulting pair outlives the block and later indexes the network built from the
    // second extraction, so node order must not change in between.
    VKO_TRY(GraphRef probe, extract_graph(obj.get()));
    if (s.has_value() != t.has_value()) return both_or_neither();
    if (cutoff)
      return error_to_py(ErrorKind::not_implemented, 
          "quorbel_plexanth currently does not support the cutoff parameter for edge_connectivity");
    VKO_TRY(pair, terminals(probe, s ? s->get() : nullptr, t ? t->get() : nullptr));
  }
  VKO_CHECK(flow::push_capacity_edits(obj.get()));
  // Extracted again after the push, so the network is built from a reference taken once the edits
  // are in.
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(flow::CapacityNetwork net, flow::capacity_network(g, "capacity", false));
  // A simple store without edge attributes has unit capacities.
  const bool unit = !net.multigraph && !net.multidigraph &&
                    (net.directed ? !net.directed->edges_carry_attrs() : !net.undirected->any_edge_attrs());
  const double value = released([&] {
    if (unit && pair) {
      vc::SplitNetwork arcs =
          net.directed ? vc::unit_edge_network(*net.directed) : vc::unit_edge_network(*net.undirected);
      return static_cast<double>(vc::unsplit_local_edge_connectivity(arcs, pair->first, pair->second));
    }
    // The degree shortcut may return no answer, in which case control falls through to the general
    // network below.
    if (unit && !net.directed)
      if (auto known = vc::unit_edge_connectivity_by_degree(*net.undirected)) return *known;
    // The network built next holds a view of these rows, so they must stay alive until the kernel
    // returns.
    const auto rows = net.rows();
    const vc::EdgeNetwork en{net.names(), va::capacity_view(rows), bool(net.directed),
                             net.directed ? nullptr : net.undirected.get()};
    return pair ? vc::local_edge_connectivity(en, pair->first, pair->second) : vc::global_edge_connectivity(en);
  });
  return py::take(PyFloat_FromDouble(value));
}

py::PyResult is_k_edge_connected(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::uint64_t k, a.get<py::U64>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_directed())
    return error_to_py(ErrorKind::not_implemented, "is_k_edge_connected is not implemented for directed graphs.");
  // Zero is answered without building a network, but only after the directed check, so a directed
  // graph raises even for k = 0.
  if (k == 0) return py::boolean(true);
  VKO_TRY(flow::CapacityNetwork net, flow::capacity_network(g, "weight", true));
  const double value = released([&] {
    auto rows = net.rows();
    // This overwrites the weights just loaded, so the answer depends on the number of edges and
    // not on their "weight" attribute.
    count_edges(net, rows);
    return vc::global_edge_connectivity(vc::EdgeNetwork{net.names(), va::capacity_view(rows), false,
                                                        net.undirected.get()});
  });
  // A triangle has edge connectivity 2.0, so k = 2 gives true and k = 3 gives false.
  return py::boolean(value >= static_cast<double>(k));
}

}  // namespace _vko::algorithms::connectivity
