// What the Brandes family's module functions share: the weights they read
// and how a kernel runs on the store of the right direction.
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>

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
