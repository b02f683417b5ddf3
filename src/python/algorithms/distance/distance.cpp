// Distance measures over hop counts and edge weights.
#include "algorithms/distance/distance.hpp"

#include <cmath>
#include <string>

#include "algorithms/components/components.hpp"
#include "python/algorithms/distance/distance.hpp"
#include "python/binding/log.hpp"
#include "python/binding/text.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::distance {

namespace {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::directed_not_implemented;
using bridge::GraphRef;
using bridge::key_list;
using bridge::NodeObjects;
using bridge::released;

// Turns Python calls for hop and weighted distance measures into kernel runs, and the results back
// into Python objects. A body reads its arguments, takes a GraphRef, asks it for the store that
// suits the kernel, runs the kernel inside released and builds Python objects after that. VKO_TRY
// and VKO_CHECK leave a body early with the error. Where weights are read,
// sync_accel_attrs_if_available has to run before extract_graph. The templates hold bodies shared
// by several measures, and the thin functions at the end give their instances plain names.
py::PyResult float_result(double v) { return py::take(PyFloat_FromDouble(v)); }

// The undirected store of an undirected graph; PlexanthNotImplemented for the
// directed classes.
py::Result<bridge::UndirectedRows> undirected_only(GraphRef& g) {
  // The class is tested before the contents, so an empty directed graph gets the not-implemented
  // error and never reaches the no-nodes error in measure.
  if (g.is_directed()) return directed_not_implemented();
  return g.undirected();
}

// A name the parser does not know becomes a value error here, before a kernel runs.
py::Result<ka::BitParArm> parse_arm(std::string_view text) {
  if (auto arm = ka::parse_bitpar_arm(text)) return *arm;
  return error_to_py(ErrorKind::value, ka::bitpar_arm_error_message(text));
}

// ---- eccentricity and its measures ----

enum class Measure { Eccentricity, Diameter, Radius, Center, Periphery };

// One body serves five functions, since a single kernel run yields all five measures and M only
// picks what is converted. On the path a-b-c the eccentricities are 2, 1 and 2, so the diameter is
// 2, the radius 1, the center [b] and the periphery [a, c].
template <Measure M>
py::PyResult measure(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto store, undirected_only(g));
  if (store->node_count() == 0) return bridge::no_nodes();
  // The lambda returns the measures, so the connectivity answer leaves it through this captured
  // variable. Both kernels share one stretch without the lock, and the measures of a disconnected
  // graph are computed but dropped by the test below.
  bool connected = false;
  auto result = released([&] {
    connected = ka::is_connected(*store).connected;
    return ka::distance_measures_arm(*store, ka::BitParArm::Auto);
  });
  if (!connected) return error_to_py(ErrorKind::general, "Found infinite path length because the graph is not connected");
  if constexpr (M == Measure::Eccentricity) {
    VKO_TRY(NodeObjects objs, g.node_objects());
    VKO_TRY(py::Owned dict, py::take(PyDict_New()));
    // Value i is paired with node object i and the first half of the pair is ignored, so the
    // kernel's list has to be in node index order. PyDict_SetItem takes its own references, which
    // lets value release its own at the end of each turn.
    for (std::size_t i = 0; i < result.eccentricity.size(); ++i) {
      VKO_TRY(py::Owned value, py::take(PyLong_FromUnsignedLongLong(result.eccentricity[i].second)));
      if (PyDict_SetItem(dict.get(), objs.at(i), value.get()) < 0) return py::Error::raised();
    }
    return dict;
  } else if constexpr (M == Measure::Diameter) {
    return py::take(PyLong_FromUnsignedLongLong(result.diameter));
  } else if constexpr (M == Measure::Radius) {
    return py::take(PyLong_FromUnsignedLongLong(result.radius));
  } else if constexpr (M == Measure::Center) {
    return key_list(g, result.center);
  } else {
    return key_list(g, result.periphery);
  }
}

}  // namespace

// Lets the caller choose the kernel variant, where measure uses Auto. The graph is checked before
// the arm name, so a directed graph with an unknown arm reports the directed error.
py::PyResult distance_measures_arm(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto arm_text, a.get<py::Str>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto store, undirected_only(g));
  VKO_TRY(auto arm, parse_arm(arm_text));
  const auto diameter = released([&] { return ka::distance_measures_arm(*store, arm).diameter; });
  return py::take(PyLong_FromUnsignedLongLong(diameter));
}

py::PyResult barycenter(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto store, undirected_only(g));
  const std::size_t n = store->node_count();
  if (n == 0) return bridge::no_nodes();
  // Connectivity is settled first because a sum of distances is infinite for every node once some
  // pair has no path. The counts in the message come from the same store the kernel would use.
  if (!released([&] { return ka::is_connected(*store).connected; })) {
    return error_to_py(ErrorKind::no_path, "Input graph Graph with " + std::to_string(n) + " nodes and " +
                                   std::to_string(store->edge_count()) +
                                   " edges is disconnected, so every induced subgraph has infinite barycentricity.");
  }
  const auto nodes = released([&] { return ka::barycenter(*store); });
  VKO_TRY(NodeObjects objs, g.node_objects());
  return bridge::index_list(objs, nodes);
}

// ---- Wiener-type indices ----

py::PyResult wiener_index(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto weight, a.opt<py::Str>(1));
  // Edge attributes changed from Python have to reach the store before the graph is extracted. Hop
  // counts read no attributes, so a call without a weight skips this step.
  if (weight) VKO_CHECK(bridge::sync_accel_attrs_if_available(obj.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Four kernels cover directed or undirected and weighted or unweighted. The directed projection
  // needs two dereferences to reach its store and the undirected one needs one.
  if (g.is_directed()) {
    if (weight) {
      VKO_TRY(auto store, g.weighted_digraph_projection(*weight));
      return float_result(released([&] { return ka::wiener_index_weighted_directed(**store, *weight); }));
    }
    VKO_TRY(auto store, g.directed_rows());
    return float_result(released([&] { return ka::wiener_index_directed(*store); }));
  }
  if (weight) {
    VKO_TRY(auto store, g.weighted_undirected_projection(*weight));
    return float_result(released([&] { return ka::wiener_index_weighted(*store, *weight); }));
  }
  VKO_TRY(auto store, g.undirected());
  return float_result(released([&] { return ka::wiener_index(*store); }));
}

namespace {

// A result that is none when the graph is not connected.
py::PyResult connected_value(const std::optional<double>& value) {
  if (!value) return error_to_py(ErrorKind::general, "Graph is not connected");
  return float_result(*value);
}

// The kernel is a template argument, so each instance keeps the plain py::Args signature that
// py::fn takes as a function pointer. An empty optional from the kernel becomes the not-connected
// error in connected_value.
template <std::optional<double> (*Kernel)(const vko_classes::Graph&)>
py::PyResult undirected_index(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto store, g.undirected());
  return connected_value(released([&] { return Kernel(*store); }));
}

}  // namespace

py::PyResult hyper_wiener_index_weighted_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto weight, a.get<py::Str>(1));
  // The weight name is a required argument here, so the sync runs on every call, unlike in
  // wiener_index.
  VKO_CHECK(bridge::sync_accel_attrs_if_available(obj.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto store, g.weighted_undirected_projection(weight));
  return connected_value(released([&] { return ka::hyper_wiener_index_weighted(*store, weight); }));
}

py::PyResult harmonic_diameter_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto store, g.undirected());
  return float_result(released([&] { return ka::harmonic_diameter(*store); }));
}

// ---- closeness vitality ----

py::PyResult closeness_vitality(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto node, a.opt<py::Node>(1));
  VKO_TRY(auto weight, a.opt<py::Str>(2));
  VKO_TRY(auto wiener, a.opt<py::Float>(3));
  // Both arguments stay in the signature but are refused when given. The refusal comes before the
  // graph is read, so it also wins over an unknown node.
  if (weight) {
    return error_to_py(ErrorKind::not_implemented, "quorbel_plexanth currently only supports unweighted closeness_vitality");
  }
  if (wiener) {
    return error_to_py(ErrorKind::not_implemented, "quorbel_plexanth does not support precomputed wiener_index parameter");
  }
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto store, g.undirected());
  VKO_LOG(py::log::Level::Info, "quorbel_plexanth",
          "closeness_vitality: nodes=" + std::to_string(store->node_count()));
  if (node) {
    VKO_TRY(std::string key, bridge::node_key_of(node->get()));
    auto value = released([&] { return ka::closeness_vitality_single(*store, key); });
    // An empty result means the key is not in the store, so no separate lookup is made. The error
    // text uses str() of the caller's object and not the internal key, and str() may itself raise.
    if (!value) {
      VKO_TRY(py::Owned text, py::take(PyObject_Str(node->get())));
      std::string shown = py::str_to_text(text.get());
      return error_to_py(ErrorKind::node_not_found, "node " + shown + " not in graph");
    }
    return float_result(*value);
  }
  auto result = released([&] { return ka::closeness_vitality(*store); });
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned dict, py::take(PyDict_New()));
  // As in measure, position i of the result has to belong to node object i.
  for (std::size_t i = 0; i < result.values.size(); ++i) {
    VKO_TRY(py::Owned value, float_result(result.values[i].second));
    if (PyDict_SetItem(dict.get(), objs.at(i), value.get()) < 0) return py::Error::raised();
  }
  return dict;
}

// ---- average shortest path length ----

py::PyResult average_shortest_path_length(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto weight, a.opt<py::Str>(1));
  VKO_TRY(auto method, a.opt<py::Str>(2));
  // Without a method, the weight decides: a given weight means dijkstra and none means unweighted.
  const std::string_view effective = method ? *method : (weight ? "dijkstra" : "unweighted");
  const bool known = effective == "unweighted" || effective == "dijkstra" || effective == "bellman-ford";
  // Weights count only when a known weighted method and a weight are both present. The method
  // "dijkstra" without a weight falls back to hop counts, and "unweighted" with a weight ignores
  // the weight.
  const bool weighted = known && weight && effective != "unweighted";
  // Pending edge edits reach the store before weights are read.
  if (weighted) VKO_CHECK(bridge::sync_accel_attrs_if_available(obj.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  const std::size_t n = g.node_count();
  // The null graph is reported before an unknown method, so an empty graph with a bad method name
  // still gets the pointless-concept error.
  if (n == 0) {
    return error_to_py(ErrorKind::pointless_concept, 
        "the null graph has no paths, thus there is no average shortest path length");
  }
  if (!known) return error_to_py(ErrorKind::value, "method not supported: " + std::string(effective));
  const bool directed = g.is_directed();
  const char* disconnected = directed ? "Graph is not strongly connected." : "Graph is not connected.";
  if (!weighted) {
    double value = 0.0;
    if (directed) {
      VKO_TRY(auto store, g.directed_rows());
      value = released([&] { return ka::average_shortest_path_length_directed(*store).value; });
    } else {
      VKO_TRY(auto store, g.undirected());
      value = released([&] { return ka::average_shortest_path_length_arm(*store, ka::BitParArm::Auto).value; });
    }
    // The unweighted kernels signal a missing path through a value that is not finite, which
    // becomes an error here and not a float result.
    if (!std::isfinite(value)) return error_to_py(ErrorKind::general, disconnected);
    return float_result(value);
  }
  // A single node has no pairs, and the division at the end would be by 1 * 0.
  if (n < 2) return float_result(0.0);
  const bool bellman_ford = effective == "bellman-ford";
  ka::WeightedAsplTotal total;
  if (directed) {
    VKO_TRY(auto store, g.weighted_digraph_projection(*weight));
    total = released([&] { return ka::average_shortest_path_length_weighted_total(**store, *weight, bellman_ford); });
  } else {
    VKO_TRY(auto store, g.weighted_undirected_projection(*weight));
    total = released([&] { return ka::average_shortest_path_length_weighted_total(*store, *weight, bellman_ford); });
  }
  // The negative cycle has to be tested first, because every other failure is reported as a
  // missing connection.
  if (total.failure == ka::AsplFailure::NegativeCycle) return bridge::negative_cycle();
  if (total.failure) return error_to_py(ErrorKind::general, disconnected);
  // The divisor counts ordered pairs, so the total has to hold both directions of an undirected
  // pair. A path with edge weights 1 and 2 has distances 1, 2 and 3, which gives 12 / (3 * 2) =
  // 2.0.
  return float_result(total.total / static_cast<double>(static_cast<std::uint64_t>(n) * (n - 1)));
}

py::PyResult average_shortest_path_length_arm(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto arm_text, a.get<py::Str>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto store, undirected_only(g));
  VKO_TRY(auto arm, parse_arm(arm_text));
  // The kernel's value is returned as it is; the finite test of average_shortest_path_length is
  // not applied here.
  return float_result(released([&] { return ka::average_shortest_path_length_arm(*store, arm).value; }));
}

// ---- efficiency ----

py::PyResult efficiency(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto u, a.get<py::Node>(1));
  VKO_TRY(auto v, a.get<py::Node>(2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_directed()) return directed_not_implemented();
  VKO_TRY(auto keys, bridge::validated_node_keys(g, u.get(), v.get(), "Node", "Node"));
  const auto& [ku, kv] = keys;
  // Efficiency is the inverse of the distance, and a node is at distance 0 from itself. The keys
  // are compared, so two different Python objects with the same key count as one node.
  if (ku == kv) return bridge::division_by_zero();
  VKO_TRY(auto store, g.undirected());
  // Nodes two hops apart give 0.5. An empty result from the kernel is turned into 0.0.
  return float_result(released([&] { return ka::efficiency(*store, ku, kv); }).value_or(0.0));
}

namespace {

// Takes kernels that always return a result struct, so there is no not-connected error as in
// undirected_index.
template <ka::EfficiencyResult (*Kernel)(const vko_classes::Graph&)>
py::PyResult graph_efficiency(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto store, g.undirected());
  return float_result(released([&] { return Kernel(*store).value; }));
}

}  // namespace

// The template instances the module table names.
py::PyResult eccentricity(py::Args& a) { return measure<Measure::Eccentricity>(a); }
py::PyResult diameter(py::Args& a) { return measure<Measure::Diameter>(a); }
py::PyResult radius(py::Args& a) { return measure<Measure::Radius>(a); }
py::PyResult center(py::Args& a) { return measure<Measure::Center>(a); }
py::PyResult periphery(py::Args& a) { return measure<Measure::Periphery>(a); }
py::PyResult hyper_wiener_index_accel(py::Args& a) { return undirected_index<&ka::hyper_wiener_index>(a); }
py::PyResult schultz_index_accel(py::Args& a) { return undirected_index<&ka::schultz_index>(a); }
py::PyResult gutman_index_accel(py::Args& a) { return undirected_index<&ka::gutman_index>(a); }
py::PyResult local_efficiency(py::Args& a) { return graph_efficiency<&ka::local_efficiency>(a); }
py::PyResult global_efficiency(py::Args& a) { return graph_efficiency<&ka::global_efficiency>(a); }

}  // namespace _vko::algorithms::distance
