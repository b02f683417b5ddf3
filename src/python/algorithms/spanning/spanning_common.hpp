// What the spanning-tree functions share: the call's store and per-pair
// weights, and the new Graph a tree becomes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "algorithms/spanning/spanning.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::spanning {

// How the parallel edges of one node pair of a MultiGraph fold into one weight.
enum class Bundle : std::uint8_t {
  least_as_one,     // NaN and infinities read 1.0, then the least
  greatest_as_one,  // the same, the greatest
  least_skip_nan,   // NaN members left out (a bundle of NaNs stays NaN), then the least
  greatest_skip_nan,
  least_keep_nan,  // a NaN member makes the bundle NaN
  greatest_keep_nan,
  count_sum,  // counting weights added up (each edge 1.0 without a name)
};

// The folded weight of every pair of a MultiGraph by its node indices
// (smaller first), and the internal key of the parallel edge whose weight the
// fold took (of tied members the first in the pair's bundle order; a NaN
// member that made the bundle NaN). Counting folds choose no edge.
struct PairBundles {
  vko_algorithms::PairWeights weights;
  std::unordered_map<vko_classes::IndexPair, std::uint64_t, vko_classes::IndexPairHash> chosen;
};

// The bundles of a MultiGraph; none for the other classes.
std::optional<PairBundles> multigraph_pair_weights(const bridge::GraphRef& g, std::optional<std::string_view> weight,
                                                   Bundle bundle);

// The shallow copy of the dict Python shows for the edge u-v of `g` (a new
// empty dict when it has none). With `bundles`, a MultiGraph's pair shows
// the dict of its chosen parallel edge; `store` is the undirected store whose
// node indices key the bundles.
py::PyResult edge_dict_copy(const bridge::GraphRef& g, std::string_view u, std::string_view v,
                            const PairBundles* bundles = nullptr, const vko_classes::Graph* store = nullptr);

// A copy of the node dict Python shows for `key` when `held` (the source's
// store holds the node), else a new empty dict.
py::PyResult node_dict_copy(const bridge::GraphRef& g, std::string_view key, bool held);

// A new Graph of every node of the Graph `source` (node order, display
// objects, shallow copies of node dicts; new empty dicts where none), a
// shallow copy of its graph dict, and the edges `pairs` in list order with
// shallow copies of the dicts Python shows for them. A store refusal raises
// PlexanthError with the store's text.
py::PyResult undirected_spanning_edges_to_pygraph(const bridge::GraphRef& source,
                                                  const std::vector<std::pair<std::string, std::string>>& pairs);
// The same over the nodes `names` (keys the source may no longer have show
// as py_node_key gives them, with empty dicts), the new store keeping the
// decision records of its insertions.
py::PyResult tree_to_pygraph(const bridge::GraphRef& source, const std::vector<std::string_view>& names,
                             const std::vector<std::pair<std::string, std::string>>& pairs, bool reset_policy);

// A graph argument borrowed after pending edits of its live edge dicts
// reached its store.
py::Result<bridge::GraphRef> synced_graph(PyObject* obj);

// PlexanthNotImplemented for any class but Graph.
py::Status require_graph(const bridge::GraphRef& g);

// The "NaN found as an edge weight. Edge (u, v, d)" ValueError (`bundles`
// and `store` as for edge_dict_copy).
py::Error nan_edge_error(const bridge::GraphRef& g, std::string_view u, std::string_view v,
                         const PairBundles* bundles = nullptr, const vko_classes::Graph* store = nullptr);

}  // namespace _vko::algorithms::spanning
