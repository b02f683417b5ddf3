// How the readers fill their stores. A reader's store leaves with a copy of
// the engine's policy (EdgeListEngine::finish_read), so the decision records
// its own insertions would file are dropped unread: into an undirected store
// the readers insert without them, with the store's refusal rule kept (a
// refused edge goes through the recorded insertion, which gives the refusal
// its text). The directed store takes its nodes without records and its
// edges through the recorded insertion.
#pragma once

#include <optional>
#include <string_view>

#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"
#include "runtime/attr_value.hpp"

namespace vko_readwrite {

// What add_node_with_attrs does (a new node with its map and revision step;
// a present one takes the map's entries), without its record.
inline void add_read_node(vko_classes::Graph& g, std::string_view name, vko_runtime::AttrMap attrs) {
  const bool has_attrs = !attrs.empty();
  const auto [index, created] = g.insert_node_unrecorded(name, std::move(attrs));
  (void)index;
  if (created || has_attrs) g.advance_revision();
}
inline void add_read_node(vko_classes::digraph::DiGraph& g, std::string_view name, vko_runtime::AttrMap attrs) {
  (void)g.add_node_with_attrs_unrecorded(name, std::move(attrs));
}

// has_edge for two endpoints already looked up (node_index): no name lookup.
inline bool has_read_edge(const vko_classes::Graph& g, std::size_t li, std::size_t ri) {
  const auto u = static_cast<vko_classes::NodeIndex>(li);
  const auto v = static_cast<vko_classes::NodeIndex>(ri);
  const auto& edges = g.edge_map();
  return edges.find(u <= v ? vko_classes::IndexPair{u, v} : vko_classes::IndexPair{v, u}) != edges.end();
}
inline bool has_read_edge(const vko_classes::digraph::DiGraph& g, std::size_t li, std::size_t ri) {
  const auto& edges = g.edge_map();
  return edges.find(vko_classes::IndexPair{static_cast<vko_classes::NodeIndex>(li),
                                           static_cast<vko_classes::NodeIndex>(ri)}) != edges.end();
}

// What add_edge_with_attrs does (endpoints made as needed, the edge added or
// its map merged, the revision steps), without its record for an edge the
// store admits. `li` / `ri`, when given, are the endpoints' indices (no
// mutation since they were looked up); an absent one is looked up by name.
inline vko_classes::StoreResult<void> add_read_edge(vko_classes::Graph& g, std::string_view left,
                                                    std::optional<std::size_t> li, std::string_view right,
                                                    std::optional<std::size_t> ri, vko_runtime::AttrMap attrs) {
  const bool self_loop = li && ri ? *li == *ri : left == right;
  if (g.refuses_edge(self_loop, attrs)) {
    if (li && ri) return g.add_edge_with_attrs_at(left, li, right, ri, std::move(attrs));
    return g.add_edge_with_attrs(left, right, std::move(attrs));
  }
  const std::size_t l = li ? *li : g.resolve_empty_node_for_edge_unrecorded(left).first;
  const std::size_t r = self_loop ? l : ri ? *ri : g.resolve_empty_node_for_edge_unrecorded(right).first;
  const auto step = g.insert_index_edge_unrecorded(l, r, std::move(attrs), true);
  if (step == vko_classes::Graph::EdgeStep::added || step == vko_classes::Graph::EdgeStep::changed)
    g.advance_revision();
  return {};
}
inline vko_classes::StoreResult<void> add_read_edge(vko_classes::digraph::DiGraph& g, std::string_view left,
                                                    std::optional<std::size_t> li, std::string_view right,
                                                    std::optional<std::size_t> ri, vko_runtime::AttrMap attrs) {
  if (!li || !ri) return g.add_edge_with_attrs(left, right, std::move(attrs));
  auto added = g.add_edge_with_attrs_at(left, li, right, ri, std::move(attrs));
  if (!added) return added.error();
  return {};
}

}  // namespace vko_readwrite
