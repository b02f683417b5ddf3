// The keyed arcs of a directed multigraph store in edge order, grouped by
// pair, as flat arrays: sources in node order, each source's pairs in its
// successor row's order, each pair's arcs in key order. Each pair carries its
// target's node position and its place in the pair map, each arc its slot
// (pair position, key index), where the weight column and the arcs' maps are
// read by index. A reader that walks every arc in edge order (the weighted
// array export, the row normalisation) walks these instead of the name-keyed
// rows: no name is hashed or compared per arc.
//
// The store builds one per revision and hands it out shared
// (MultiDiGraph::pair_layout); it holds no names, so it stays valid for any
// store at that revision with the same pair map, copies included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "classes/digraph/multidigraph_types.hpp"  // EdgeSlot

namespace vko_classes::digraph {

class MultiDiGraph;

struct PairLayout {
  // The pairs of the source at node position u: [pair_start[u], pair_start[u + 1]).
  std::vector<std::uint64_t> pair_start;  // node count + 1
  // By pair, in edge order: the target's node position and the pair's place
  // in the pair map.
  std::vector<std::uint32_t> target;
  std::vector<std::uint32_t> position;
  // The arcs of pair j: [arc_start[j], arc_start[j + 1]) of `slots`.
  std::vector<std::uint64_t> arc_start;  // pair count + 1
  std::vector<EdgeSlot> slots;

  std::size_t node_count() const noexcept { return pair_start.empty() ? 0 : pair_start.size() - 1; }
  std::size_t pair_count() const noexcept { return target.size(); }
  std::size_t arc_count() const noexcept { return slots.size(); }
};

// Each source's pairs as (target, place in the pair map), read off the
// store's pair table: grouped by source position, in the pair map's order
// until sort_by_target.
struct PairsBySource {
  using Item = std::pair<std::uint32_t, std::uint32_t>;
  std::vector<std::uint64_t> start;  // node count + 1
  std::vector<Item> items;

  // None when the pair table does not give the ends of every pair, or an
  // end is not a node position.
  static std::optional<PairsBySource> of(const MultiDiGraph& g);
  std::span<const Item> source(std::size_t u) const {
    return std::span(items).subspan(start[u], start[u + 1] - start[u]);
  }
  // Orders each source's pairs by target, as find needs them.
  void sort_by_target();
  // After sort_by_target: the place of the pair source -> target, none when
  // there is none.
  std::optional<std::size_t> find(std::size_t source, std::size_t target) const;
};

// Fills `out` (empty) with the layout of `g` as it is now; false when a
// node position or a pair position does not fit 32 bits (the caller walks
// the rows instead). A row entry without a pair, or a pair without keys,
// gives no pair.
bool build_pair_layout(const MultiDiGraph& g, PairLayout& out);

}  // namespace vko_classes::digraph
