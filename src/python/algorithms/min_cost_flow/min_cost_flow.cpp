// min_cost_flow, min_cost_flow_cost and network_simplex_int.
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
#include "python/algorithms/min_cost_flow/register.hpp"
#include "python/binding/binding.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/graph/graph_query_common.hpp"

namespace _vko::algorithms::min_cost_flow {

namespace {

namespace va = vko_algorithms;
namespace ns = vko_algorithms::network_simplex_int;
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
    if (!probe.is_directed()) return PlexanthNotImplemented::new_err(std::string(fn) + " requires a directed graph");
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
      return PlexanthUnfeasible::new_err("No feasible flow satisfying the demands");
    case va::MinCostStatus::unbounded:
      return PlexanthUnbounded::new_err("negative cost cycle of unbounded capacity");
    case va::MinCostStatus::limit: break;
  }
  return PlexanthAlgorithmError::new_err("no optimal flow within the augmentation limit");
}

py::Result<Names> names_of(py::Args& a) {
  Names n;
  VKO_TRY(n.demand, a.get_or<py::Str>(1, "demand"));
  VKO_TRY(n.capacity, a.get_or<py::Str>(2, "capacity"));
  VKO_TRY(n.weight, a.get_or<py::Str>(3, "weight"));
  return n;
}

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
  graph_query::CollectorPause pause;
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

// ---- network_simplex_int ----

// An array argument: TypeError and OverflowError both name it.
template <class Item>
py::Result<std::vector<typename Item::type>> int_array(py::Args& a, std::size_t i, const char* name) {
  auto r = a.get<py::SequenceOf<Item>>(i);
  if (r) return r;
  py::Error e = std::move(r).error();
  if (!e.matches(PyExc_OverflowError)) return e;
  std::move(e).restore();
  PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
  PyErr_Fetch(&type, &value, &trace);
  py::Owned t = py::Owned::steal(type), v = py::Owned::steal(value), tb = py::Owned::steal(trace);
  py::Owned text = py::Owned::steal(v ? PyObject_Str(v.get()) : nullptr);
  if (!text) return py::Error::raised();
  return py::Error::overflow_error(std::string("argument '") + name + "': " + py::str_to_text(text.get()));
}

py::PyResult exact_int(__int128 v) {
  if (v >= INT64_MIN && v <= INT64_MAX) return py::take(PyLong_FromLongLong(static_cast<long long>(v)));
  const bool negative = v < 0;
  unsigned __int128 u = negative ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
  std::string digits;
  while (u != 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
  }
  if (negative) digits.push_back('-');
  std::string text(digits.rbegin(), digits.rend());
  return py::take(PyLong_FromString(text.c_str(), nullptr, 10));
}

py::PyResult network_simplex_int(py::Args& a) {
  VKO_TRY(auto demands, int_array<py::Int>(a, 0, "node_demands"));
  VKO_TRY(auto src, int_array<py::U64>(a, 1, "src"));
  VKO_TRY(auto tgt, int_array<py::U64>(a, 2, "tgt"));
  VKO_TRY(auto cap, int_array<py::Int>(a, 3, "cap"));
  VKO_TRY(auto wt, int_array<py::Int>(a, 4, "wt"));
  auto cap_inf_r = a.get<py::Int>(5);
  if (!cap_inf_r) {
    py::Error e = std::move(cap_inf_r).error();
    if (!e.matches(PyExc_OverflowError)) return e;
    PyErr_Clear();
    return py::Error::overflow_error("argument 'cap_inf': int too large to convert to a signed 64-bit int");
  }
  const std::int64_t cap_inf = *cap_inf_r;
  for (auto& c : cap)
    if (c >= cap_inf) c = ns::kUnbounded;
  if (auto bad = ns::check_input(demands, src, tgt, cap, wt)) {
    if (bad->kind == ns::InputError::Kind::overflow) return py::Error::overflow_error(bad->message);
    return py::Error::value_error(bad->message);
  }
  // The arrays are the call's own copies: the solve needs no lock.
  ns::Result r = released([&] { return ns::network_simplex_int(demands, src, tgt, cap, wt); });
  VKO_TRY(py::Owned status, py::take(PyLong_FromLong(r.status)));
  VKO_TRY(py::Owned cost, exact_int(r.cost));
  VKO_TRY(py::Owned flows, py::take(PyList_New(static_cast<Py_ssize_t>(r.flows.size()))));
  for (std::size_t k = 0; k < r.flows.size(); ++k) {
    VKO_TRY(py::Owned f, py::take(PyLong_FromLongLong(r.flows[k])));
    PyList_SetItem(flows.get(), static_cast<Py_ssize_t>(k), f.release());
  }
  return py::take(PyTuple_Pack(3, status.get(), cost.get(), flows.get()));
}

}  // namespace

py::Status register_min_cost_flow(PyObject* module) {
  return py::add_entries(
      module,
      {
          py::fn<&min_cost_flow>(
              "min_cost_flow(g, demand=\"demand\", capacity=\"capacity\", weight=\"weight\")",
              "Compute minimum cost flow on a directed graph."),
          py::fn<&min_cost_flow_cost>(
              "min_cost_flow_cost(g, demand=\"demand\", capacity=\"capacity\", weight=\"weight\")",
              "Compute only the cost of the minimum cost flow (not the full flow dict)."),
          py::fn<&network_simplex_int>(
              "network_simplex_int(node_demands, src, tgt, cap, wt, cap_inf)",
              "Solve a minimum-cost flow problem on integer arrays by the network simplex.\n\n"
              "Returns (status, cost, flows); status: 0 = optimal, 1 = infeasible, 2 = unbounded.\n"
              "A capacity at or above cap_inf stands for plus infinity."),
      });
}

}  // namespace _vko::algorithms::min_cost_flow
