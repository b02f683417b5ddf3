// Node betweenness over the four graph classes: multigraphs are measured on
// their simple projections (the first of parallel edges, with its attributes).
#include "algorithms/centrality/betweenness.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/algorithms/centrality/centrality.hpp"
#include "python/algorithms/centrality/brandes_calls.hpp"
#include "python/binding/log.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::centrality {

namespace {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::released;

}  // namespace

py::PyResult betweenness_centrality(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  // k and seed are tested for presence only; their values are never read.
  const bool has_k = a.has(1);
  VKO_TRY(bool normalized, a.get_or<py::Bool>(2, true));
  VKO_TRY(auto weight, a.opt<py::Str>(3));
  VKO_TRY(bool endpoints, a.get_or<py::Bool>(4, false));
  const bool has_seed = a.has(5);
  // The refusal comes before the graph is extracted, so an unsupported k or seed is reported
  // whatever the first argument is.
  if (has_k || has_seed) {
    return error_to_py(ErrorKind::not_implemented, 
        "quorbel_plexanth currently only supports k=None and seed=None for betweenness_centrality");
  }
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Must run before scores_dict picks a store, or a weighted kernel could read old weights. It
  // does nothing when no weight is given.
  VKO_CHECK(weights_current(g, weight));
  // The level is tested first so that the message string is built only when it will be logged.
  if (py::log::enabled(py::log::Level::Info, "quorbel_plexanth")) {
    VKO_LOG(py::log::Level::Info, "quorbel_plexanth",
            "betweenness_centrality: nodes=" + std::to_string(g.node_count()));
  }
  if (weight) {
    // The first lambda is for the directed store and the second for the undirected one;
    // scores_dict picks by the graph's direction.
    return scores_dict(
        g, [&](const auto& s) { return ka::betweenness_centrality_weighted_directed(s, weight, normalized, endpoints); },
        [&](const auto& s) { return ka::betweenness_centrality_weighted(s, weight, normalized, endpoints); });
  }
  return scores_dict(
      g, [&](const auto& s) { return ka::betweenness_centrality_directed_with_params(s, normalized, endpoints); },
      [&](const auto& s) { return ka::betweenness_centrality_with_params(s, normalized, endpoints); });
}

py::PyResult betweenness_centrality_sampled_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto items, a.get<py::Sequence>(1));
  VKO_TRY(bool normalized, a.get_or<py::Bool>(2, true));
  VKO_TRY(bool endpoints, a.get_or<py::Bool>(3, false));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Keys are formed here, while the lock is held, because the kernels run with it released and
  // must not touch Python nodes.
  VKO_TRY(auto sources, bridge::node_keys_of(items));
  return scores_dict(
      g,
      [&](const auto& s) {
        return ka::betweenness_centrality_sampled_directed_with_params(s, sources, normalized, endpoints);
      },
      [&](const auto& s) { return ka::betweenness_centrality_sampled_with_params(s, sources, normalized, endpoints); });
}

py::PyResult betweenness_centrality_subset_accel(py::Args& a) {
  // With false, subset_call leaves the weight empty and reads normalized from position 3.
  VKO_TRY(SubsetCall c, subset_call(a, false));
  // The lambdas capture c by reference, which works because scores_dict finishes with them before
  // c goes out of scope.
  return scores_dict(
      c.g, [&](const auto& s) { return ka::betweenness_centrality_subset_directed(s, c.sources, c.targets, c.normalized); },
      [&](const auto& s) { return ka::betweenness_centrality_subset(s, c.sources, c.targets, c.normalized); });
}

py::PyResult betweenness_centrality_subset_weighted_accel(py::Args& a) {
  // With true, position 3 is the required weight name and normalized moves to position 4.
  // subset_call also brings the stored weights up to date, so no separate step is needed here.
  VKO_TRY(SubsetCall c, subset_call(a, true));
  return scores_dict(
      c.g,
      [&](const auto& s) {
        return ka::betweenness_centrality_subset_weighted_directed(s, c.sources, c.targets, c.weight, c.normalized);
      },
      [&](const auto& s) {
        return ka::betweenness_centrality_subset_weighted(s, c.sources, c.targets, c.weight, c.normalized);
      });
}

}  // namespace _vko::algorithms::centrality
