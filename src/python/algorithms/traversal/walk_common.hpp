// What the traversal functions share: the source argument (key and
// membership), the node list, the walk stores by class and the writers that
// turn key pairs and key lists back into the caller's objects.
//
// The order of checks of every function: arguments (conversions included),
// then the graph, then the source's key, then its membership in the graph's
// own node map. Walks run with the lock released; a display object is the
// caller's source object for the source, the object under which a node
// stands in its parent's row for every discovered node, and the graph's node
// object otherwise (GraphRef::discovery_map).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/traversal/traversal.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::traversal {

using bridge::GraphRef;
using vko_algorithms::DepthLimit;
using vko_algorithms::KeyList;
using vko_algorithms::KeyPairs;

// The key of `source`, checked against the graph's own node map
// (NodeNotFound "The node {} is not in the graph.").
py::Result<std::string> member_key(const GraphRef& g, PyObject* source);

// Every node key of the graph in node order (borrowed from its store).
std::vector<std::string_view> node_list(const GraphRef& g);

// Owned copies of borrowed key pairs.
KeyPairs owned_pairs(const std::vector<std::pair<std::string_view, std::string_view>>& pairs);

// The discovery map of `pairs`, seeded with the source when there is one.
py::Result<GraphRef::DiscoveryMap> discovery(const GraphRef& g, const KeyPairs& pairs,
                                             const std::optional<std::string>& source_key, PyObject* source,
                                             bool reverse = false);

// A list of (display u, display v) tuples.
py::PyResult display_pair_list(const GraphRef& g, const KeyPairs& pairs, const GraphRef::DiscoveryMap& map);
// A list of the display objects of `keys`.
py::PyResult display_list(const GraphRef& g, const KeyList& keys, const GraphRef::DiscoveryMap& map);
// A list of (node object u, node object v) tuples, no discovery map.
py::PyResult node_pair_list(const GraphRef& g, const KeyPairs& pairs);

// The depth-first tree edges for the class: one search from `source` or,
// without one, a forest over every node in node order (lock released inside).
py::Result<KeyPairs> dfs_edges_canonical(GraphRef& g, const std::optional<std::string>& source, DepthLimit limit);

// A new DiGraph holding `pairs` as edges u -> v. With a source its node comes
// first (shown as the caller's object); without one every node of `roots`
// comes first, shown as the graph's node objects. Every other node shows as
// the object under which its parent's row holds it.
py::PyResult tree_digraph(const GraphRef& g, const KeyPairs& pairs, const std::optional<std::string>& source_key,
                          PyObject* source, const std::vector<std::string_view>& roots, bool reverse);

// Runs `undirected(store)` or `directed(store)` with the lock released on the
// simple store of the class: a Graph's or DiGraph's own, a MultiGraph's
// undirected projection, a MultiDiGraph's directed projection.
template <class R, class Undirected, class Directed>
py::Result<R> on_simple_store(GraphRef& g, Undirected&& undirected, Directed&& directed) {
  if (g.is_directed()) {
    VKO_TRY(bridge::DirectedRows rows, g.directed_rows());
    return bridge::released([&] { return directed(*rows); });
  }
  VKO_TRY(bridge::UndirectedRows rows, g.undirected());
  return bridge::released([&] { return undirected(*rows); });
}

}  // namespace _vko::algorithms::traversal
