// min_cost_flow and min_cost_flow_cost.
//
// The graph functions bring the store up to the Python-side attribute dicts
// first (demands are node attributes, capacities and costs edge ones), then
// solve the DiGraph's own store or every edge of a MultiDiGraph with the lock
// released. The flow dict holds one entry per (tail, head) pair that carries
// flow, parallel edges summed, in edge order.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "algorithms/min_cost_flow/min_cost_flow.hpp"
#include "python/algorithms/min_cost_flow/min_cost_flow.hpp"
#include "python/binding/binding.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/classes/collector_hold.hpp"

namespace _vko::algorithms::min_cost_flow {

namespace {

namespace va = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::released;

constexpr double kFlowFloor = 1e-10;

struct Names {
  std::string_view demand, capacity, weight;
};

// The graph borrowed with its attributes current; PlexanthNotImplemented
// "{fn} requires a directed graph" for the undirected classes, before any
// write.
py::Result<GraphRef> directed_graph(PyObject* obj, const char* fn) {
  {
    VKO_TRY(GraphRef probe, extract_graph(obj));
    if (!probe.is_directed()) return error_to_py(ErrorKind::not_implemented, std::string(fn) + " requires a directed graph");
  }
  VKO_CHECK(bridge::sync_accel_attrs_if_available(obj));
  return extract_graph(obj);
}

struct Solved {
  va::MinCostNetwork net;
  va::MinCostFlowResult result;
};

// `cost_only`: the status and cost without the flow, by the faster method
// where it gives the same.
py::Result<Solved> solve(GraphRef& g, const Names& names, bool cost_only = false) {
  const auto* di = g.digraph_store();
  const auto* multi = g.multidigraph_store();
  Solved s = released([&] {
    Solved out;
    out.net = di ? va::min_cost_network(*di, names.demand, names.capacity, names.weight)
                 : va::min_cost_network(*multi, names.demand, names.capacity, names.weight);
    out.result = cost_only ? va::min_cost_flow_status_and_cost(out.net) : va::solve_min_cost_flow(out.net);
    return out;
  });
  switch (s.result.status) {
    case va::MinCostStatus::optimal: return s;
    case va::MinCostStatus::unfeasible:
      return error_to_py(ErrorKind::unfeasible, "No feasible flow satisfying the demands");
    case va::MinCostStatus::unbounded:
      return error_to_py(ErrorKind::unbounded, "negative cost cycle of unbounded capacity");
    case va::MinCostStatus::limit: break;
  }
  return error_to_py(ErrorKind::algorithm_error, "no optimal flow within the augmentation limit");
}

py::Result<Names> names_of(py::Args& a) {
  Names n;
  VKO_TRY(n.demand, a.get_or<py::Str>(1, "demand"));
  VKO_TRY(n.capacity, a.get_or<py::Str>(2, "capacity"));
  VKO_TRY(n.weight, a.get_or<py::Str>(3, "weight"));
  return n;
}

}  // namespace

py::PyResult min_cost_flow(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(Names names, names_of(a));
  VKO_TRY(GraphRef g, directed_graph(obj.get(), "min_cost_flow"));
  VKO_TRY(Solved s, solve(g, names));
  // One entry per pair, in the order its first edge comes.
  std::vector<std::pair<std::uint64_t, double>> pairs;
  std::unordered_map<std::uint64_t, std::size_t> slot;
  const auto& arcs = s.net.arcs;
  for (std::size_t k = 0; k < arcs.size(); ++k) {
    const std::uint64_t key = (std::uint64_t{arcs[k].tail} << 32) | arcs[k].head;
    auto [it, fresh] = slot.try_emplace(key, pairs.size());
    if (fresh) pairs.emplace_back(key, 0.0);
    pairs[it->second].second += s.result.flow[k];
  }
  VKO_TRY(bridge::NodeObjects objs, g.node_objects());
  CollectorPause pause;
  VKO_TRY(py::Owned dict, py::take(PyDict_New()));
  for (const auto& [key, f] : pairs) {
    if (!(f > kFlowFloor)) continue;
    VKO_TRY(py::Owned value, py::take(PyFloat_FromDouble(f)));
    VKO_TRY(py::Owned pair, py::take(PyTuple_Pack(2, objs.at(key >> 32), objs.at(key & 0xFFFFFFFFU))));
    VKO_CHECK(py::check(PyDict_SetItem(dict.get(), pair.get(), value.get())));
  }
  VKO_TRY(py::Owned cost, py::take(PyFloat_FromDouble(s.result.cost)));
  return py::take(PyTuple_Pack(2, dict.get(), cost.get()));
}

py::PyResult min_cost_flow_cost(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(Names names, names_of(a));
  VKO_TRY(GraphRef g, directed_graph(obj.get(), "min_cost_flow_cost"));
  VKO_TRY(Solved s, solve(g, names, true));
  return py::take(PyFloat_FromDouble(s.result.cost));
}

}  // namespace _vko::algorithms::min_cost_flow
