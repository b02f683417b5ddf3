// Edge betweenness, load, percolation and group betweenness over the four
// graph classes: multigraphs are measured on their simple projections (the
// first of parallel edges, with its attributes).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "algorithms/centrality/betweenness.hpp"
#include "python/algorithms/centrality/centrality.hpp"
#include "python/algorithms/centrality/brandes_calls.hpp"
#include "python/binding/log.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::centrality {

namespace {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;

// {(first, second): score} in row order, the ends as the graph's own objects.
py::PyResult edge_scores_dict(const GraphRef& g, const std::vector<ka::EdgeCentralityScore>& rows) {
  // Each row gives one key, with its ends in the order the kernel lists them; the reversed tuple
  // is not added. PyTuple_Pack and PyDict_SetItem take their own references, so the locals can be
  // dropped on each pass.
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  for (const auto& row : rows) {
    VKO_TRY(py::Owned u, g.py_node_key(row.first));
    VKO_TRY(py::Owned v, g.py_node_key(row.second));
    VKO_TRY(py::Owned key, py::take(PyTuple_Pack(2, u.get(), v.get())));
    VKO_TRY(py::Owned score, py::take(PyFloat_FromDouble(row.score)));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), key.get(), score.get())));
  }
  return d;
}

// Shared tail of the edge measures: the caller supplies a directed and an undirected kernel call,
// run_on_store applies one to the graph's store, and the scores are turned into a dict afterwards.
template <class Directed, class Undirected>
py::PyResult edges_dict(GraphRef& g, Directed&& directed, Undirected&& undirected) {
  VKO_TRY(auto result, run_on_store(g, directed, undirected));
  return edge_scores_dict(g, result.scores);
}

// ValueError unless `given` entries cover the graph's nodes.
py::Status one_per_node(const GraphRef& g, std::size_t given, std::string_view what) {
  // Only a shortage is refused; surplus entries pass. With 5 nodes, 4 states give "states holds 4
  // entries but the graph has 5 nodes", while 6 are accepted.
  if (given >= g.node_count()) return py::success;
  return error_to_py(ErrorKind::value, std::string(what) + " holds " + std::to_string(given) + " entries but the graph has " +
                                std::to_string(g.node_count()) + " nodes");
}

}  // namespace

py::PyResult edge_betweenness_centrality(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  return edges_dict(
      g, [](const auto& s) { return ka::edge_betweenness_centrality_directed(s); },
      [](const auto& s) { return ka::edge_betweenness_centrality(s); });
}

py::PyResult edge_betweenness_centrality_weighted(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::optional<std::string_view> weight, a.get<py::Str>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Done before run_on_store, so a failure here ends the call before a kernel has run on the edge
  // attribute.
  VKO_CHECK(weights_current(g, weight));
  return edges_dict(
      g, [&](const auto& s) { return ka::edge_betweenness_centrality_weighted_directed(s, weight); },
      [&](const auto& s) { return ka::edge_betweenness_centrality_weighted(s, weight); });
}

py::PyResult edge_betweenness_centrality_subset_accel(py::Args& a) {
  // false asks for a call without a weight argument. c owns the graph and the parsed subsets, and
  // the lambdas capture it by reference, so it has to outlive edges_dict.
  VKO_TRY(SubsetCall c, subset_call(a, false));
  return edges_dict(
      c.g,
      [&](const auto& s) {
        return ka::edge_betweenness_centrality_subset_directed(s, c.sources, c.targets, c.normalized);
      },
      [&](const auto& s) { return ka::edge_betweenness_centrality_subset(s, c.sources, c.targets, c.normalized); });
}

py::PyResult edge_betweenness_centrality_subset_weighted_accel(py::Args& a) {
  // true makes subset_call read a weight as well, which then reaches the kernels as c.weight.
  VKO_TRY(SubsetCall c, subset_call(a, true));
  return edges_dict(
      c.g,
      [&](const auto& s) {
        return ka::edge_betweenness_centrality_subset_weighted_directed(s, c.sources, c.targets, c.weight,
                                                                        c.normalized);
      },
      [&](const auto& s) {
        return ka::edge_betweenness_centrality_subset_weighted(s, c.sources, c.targets, c.weight, c.normalized);
      });
}

py::PyResult load_centrality(py::Args& a) {
  const bool has_v = a.has(1);
  // Unpacked by hand instead of with VKO_TRY, so that a number out of range is reported as an
  // overflow of the argument named cutoff.
  auto cutoff = a.opt<py::U64>(2);
  if (!cutoff) return std::move(cutoff).error().overflow_for_argument("cutoff");
  VKO_TRY(bool normalized, a.get_or<py::Bool>(3, true));
  VKO_TRY(auto weight, a.opt<py::Str>(4));
  // *cutoff tests whether a number was given, not its value, so cutoff=0 is refused too. The check
  // precedes extract_graph: an unsupported argument is reported even if the first argument is not
  // a graph.
  if (has_v || *cutoff || weight) {
    return error_to_py(ErrorKind::not_implemented, 
        "quorbel_plexanth currently only supports default parameters for load_centrality (v, cutoff, weight "
        "unsupported)");
  }
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // The level is tested first so that the message string is not built when nobody will read it.
  if (py::log::enabled(py::log::Level::Info, "quorbel_plexanth")) {
    VKO_LOG(py::log::Level::Info, "quorbel_plexanth", "load_centrality: nodes=" + std::to_string(g.node_count()));
  }
  return scores_dict(
      g, [&](const auto& s) { return ka::load_centrality_directed(s, normalized); },
      [&](const auto& s) { return ka::load_centrality(s, normalized); });
}

py::PyResult load_centrality_weighted(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::optional<std::string_view> weight, a.get<py::Str>(1));
  VKO_TRY(auto ranks, a.get<py::SequenceOf<py::U64>>(2));
  VKO_TRY(bool normalized, a.get<py::Bool>(3));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // The kernel receives the ranks as a bare sequence, so a list shorter than the node count is
  // refused before it runs.
  VKO_CHECK(one_per_node(g, ranks.size(), "value_rank"));
  VKO_CHECK(weights_current(g, weight));
  return scores_dict(
      g, [&](const auto& s) { return ka::load_centrality_weighted_directed(s, weight, ranks, normalized); },
      [&](const auto& s) { return ka::load_centrality_weighted(s, weight, ranks, normalized); });
}

py::PyResult percolation_centrality_weighted(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::optional<std::string_view> weight, a.get<py::Str>(1));
  VKO_TRY(auto states, a.get<py::SequenceOf<py::Float>>(2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // States follow the same rule as the ranks of weighted load: at least one per node, checked
  // ahead of the weights.
  VKO_CHECK(one_per_node(g, states.size(), "states"));
  VKO_CHECK(weights_current(g, weight));
  return scores_dict(
      g, [&](const auto& s) { return ka::percolation_centrality_weighted_directed(s, weight, states); },
      [&](const auto& s) { return ka::percolation_centrality_weighted(s, weight, states); });
}

// Undirected classes only: on a directed graph the undirected projection
// would count pairs no directed path joins, so the Python layer's own path
// serves those (None).
py::PyResult group_betweenness_centrality_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto items, a.get<py::Sequence>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Returned before the group is read, so a directed graph gives None even if the group holds
  // unusable items.
  if (g.is_directed()) return py::none();
  VKO_TRY(auto store, g.undirected());
  // The group is converted to keys under the lock; the kernel then runs without touching Python
  // objects.
  VKO_TRY(auto group, bridge::node_keys_of(items));
  const double value = bridge::released([&] { return ka::group_betweenness_centrality(*store, group); });
  return py::take(PyFloat_FromDouble(value));
}

}  // namespace _vko::algorithms::centrality
