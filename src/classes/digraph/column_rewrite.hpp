// MultiDiGraph::rewrite_weight_column: every arc's value in the weight
// column read in one pass and rewritten as a Float in a second, the arcs by
// pair position and then key index (no slot list, no place looked up). A
// column shared with copies is not copied first: the new values go into a
// column made with its places, which replaces it only when a value changed.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/digraph/arc_weight_column.hpp"
#include "classes/digraph/multidigraph.hpp"

namespace vko_classes::digraph {

template <class Read, class Value>
std::optional<bool> MultiDiGraph::rewrite_weight_column(std::string_view name, Read&& read, Value&& value,
                                                        std::shared_ptr<ArcWeightColumn> fresh) {
  if (!edges_.column_open()) return std::nullopt;
  const ArcWeightColumn* live = edges_.live_column();
  if (!live || !live->any() || live->name() != name || !live->keeps(name, vko_runtime::RoveVazir(0.0)))
    return std::nullopt;
  const auto& pairs = edges_.raw().values_container();
  std::vector<ArcWeightColumn::FarPlace> far;
  if (!live->places_every_arc(pairs.size(), edge_count_, [&](std::size_t p) { return pairs[p].second.size(); }, far))
    return std::nullopt;
  bool going = true;
  live->for_each_arc_number(pairs.size(), far, [&](std::size_t p, std::size_t k, std::optional<double> w)
                                                  __attribute__((always_inline)) {
    if (going) going = read(p, k, w);
  });
  if (!going) return std::nullopt;
  if (edges_.column_shared()) {
    if (!fresh) fresh = live->places_copy(pairs.size());
    // Nothing changed: the column stays shared.
    if (!live->rewrite_floats(pairs.size(), far, *fresh, value)) return false;
    edges_.replace_live_column(std::move(fresh));
  } else {
    ArcWeightColumn& own = edges_.own_column();  // this store's already: no copy made
    own.make_room_for_arcs(pairs.size());
    if (!own.rewrite_floats(pairs.size(), far, own, value)) return false;
  }
  edge_attrs_seen_ = true;
  const std::uint64_t start = frame_.revision();
  bump_revision(1);
  keep_pair_index(start);
  return true;
}

}  // namespace vko_classes::digraph
