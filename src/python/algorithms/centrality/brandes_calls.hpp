// What the Brandes family's module functions share: the weights they read
// and how a kernel runs on the store of the right direction.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::centrality {

// Weighted calls read the weights Python shows: pending edge-dict edits are
// written into the store before any store or projection is taken.
inline py::Status weights_current(bridge::GraphRef& g, const std::optional<std::string_view>& weight) {
  if (!weight) return py::success;
  return g.edge_attrs_current();
}

// Runs `directed(store)` on the simple directed store, or `undirected(store)`
// on the simple undirected one, with the lock released; its result.
template <class Directed, class Undirected,
          class R = std::invoke_result_t<Undirected&, const vko_classes::Graph&>>
py::Result<R> run_on_store(bridge::GraphRef& g, Directed&& directed, Undirected&& undirected) {
  if (g.is_directed()) {
    VKO_TRY(auto store, g.directed_rows());
    return bridge::released([&] { return directed(*store); });
  }
  VKO_TRY(auto store, g.undirected());
  return bridge::released([&] { return undirected(*store); });
}

// The arguments of a subset function, `f(g, sources, targets, normalized=False)`
// or, weighted, `f(g, sources, targets, weight, normalized=False)`: bound in
// that order, then the graph borrowed, the node keys formed (sources, then
// targets) and the weights made current.
struct SubsetCall {
  bridge::GraphRef g;
  std::vector<std::string> sources;
  std::vector<std::string> targets;
  std::optional<std::string_view> weight;
  bool normalized = false;
};

inline py::Result<SubsetCall> subset_call(py::Args& a, bool weighted) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source_items, a.get<py::Sequence>(1));
  VKO_TRY(auto target_items, a.get<py::Sequence>(2));
  std::optional<std::string_view> weight;
  if (weighted) {
    VKO_TRY(std::string_view name, a.get<py::Str>(3));
    weight = name;
  }
  VKO_TRY(bool normalized, a.get_or<py::Bool>(weighted ? 4 : 3, false));
  VKO_TRY(bridge::GraphRef g, bridge::extract_graph(obj.get()));
  VKO_TRY(auto sources, bridge::node_keys_of(source_items));
  VKO_TRY(auto targets, bridge::node_keys_of(target_items));
  VKO_CHECK(weights_current(g, weight));
  return SubsetCall{std::move(g), std::move(sources), std::move(targets), weight, normalized};
}

template <class T>
const T* found(const T& result) { return &result; }
template <class T>
const T* found(const std::optional<T>& result) { return result ? &*result : nullptr; }

// The node scores of `directed(store)` or `undirected(store)` as a dict; None
// when the kernel declines (returns no result).
template <class Directed, class Undirected>
py::PyResult scores_dict(bridge::GraphRef& g, Directed&& directed, Undirected&& undirected) {
  VKO_TRY(auto result, run_on_store(g, directed, undirected));
  const auto* r = found(result);
  if (!r) return py::none();
  return bridge::centrality_to_dict(g, r->scores);
}

}  // namespace _vko::algorithms::centrality
