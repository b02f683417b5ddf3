// Directed multigraph store: the arcs in edge order as flat arrays (see
// pair_layout.hpp), and the store keeping one per revision.
#include "classes/digraph/pair_layout.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "classes/digraph/multidigraph.hpp"

namespace vko_classes::digraph {

std::optional<PairsBySource> PairsBySource::of(const MultiDiGraph& g) {
  const std::size_t n = g.node_count();
  const std::optional<std::vector<Item>> ends = g.pair_ends_by_position();
  if (!ends || ends->size() != g.pair_structure().size() || ends->size() >= std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  PairsBySource out;
  out.start.assign(n + 1, 0);
  for (const auto& [u, v] : *ends) {
    if (u >= n || v >= n) return std::nullopt;
    ++out.start[u + 1];
  }
  for (std::size_t u = 0; u < n; ++u) out.start[u + 1] += out.start[u];
  out.items.resize(ends->size());
  std::vector<std::uint64_t> next(out.start.begin(), out.start.end() - 1);
  for (std::size_t p = 0; p < ends->size(); ++p)
    out.items[next[(*ends)[p].first]++] = {(*ends)[p].second, static_cast<std::uint32_t>(p)};
  return out;
}

void PairsBySource::sort_by_target() {
  for (std::size_t u = 0; u + 1 < start.size(); ++u)
    std::sort(items.begin() + static_cast<std::ptrdiff_t>(start[u]), items.begin() + static_cast<std::ptrdiff_t>(start[u + 1]));
}

std::optional<std::size_t> PairsBySource::find(std::size_t source, std::size_t target) const {
  const auto group = this->source(source);
  const auto it = std::lower_bound(group.begin(), group.end(), Item(static_cast<std::uint32_t>(target), 0));
  if (it == group.end() || it->first != target) return std::nullopt;
  return it->second;
}

bool build_pair_layout(const MultiDiGraph& g, PairLayout& out) {
  const auto& pairs = g.pair_structure().values_container();
  const std::size_t n = g.node_count();
  constexpr std::size_t kTop = std::numeric_limits<std::uint32_t>::max();
  if (n >= kTop || pairs.size() >= kTop) return false;
  const MultiDiGraph::RowSide side = g.row_side(true);
  if (side.error || side.offsets.size() != n + 1) return false;
  // The key counts in the pair map's order: the walk below reads them by
  // position from this small array rather than from the scattered pairs.
  std::vector<std::uint32_t> keys(pairs.size());
  for (std::size_t p = 0; p < pairs.size(); ++p) keys[p] = static_cast<std::uint32_t>(pairs[p].second.size());

  out.pair_start.reserve(n + 1);
  out.target.reserve(side.items.size());
  out.position.reserve(side.items.size());
  out.arc_start.reserve(side.items.size() + 1);
  out.slots.reserve(static_cast<std::size_t>(g.edge_count()));
  const auto add = [&](std::uint32_t v, std::uint32_t p) {
    if (keys[p] == 0) return;
    out.target.push_back(v);
    out.position.push_back(p);
    out.arc_start.push_back(out.slots.size());
    for (std::uint32_t k = 0; k < keys[p]; ++k) out.slots.push_back(EdgeSlot{p, k});
  };

  if (const std::optional<PairsBySource> by = PairsBySource::of(g)) {
    // The pairs by their ends' positions: a source's pairs met in row order
    // in the pair map (a store filled by insertions keeps them so) are taken
    // as they stand, others found by their targets.
    std::vector<PairsBySource::Item> sorted;
    for (std::size_t u = 0; u < n; ++u) {
      out.pair_start.push_back(out.target.size());
      const auto row = side.items.subspan(side.offsets[u], side.offsets[u + 1] - side.offsets[u]);
      const auto group = by->source(u);
      bool aligned = row.size() == group.size();
      for (std::size_t i = 0; aligned && i < row.size(); ++i) aligned = row[i] == group[i].first;
      if (aligned) {
        for (const auto& [v, p] : group) add(v, p);
        continue;
      }
      sorted.assign(group.begin(), group.end());
      std::sort(sorted.begin(), sorted.end());
      for (const std::uint32_t v : row) {
        const auto it = std::lower_bound(sorted.begin(), sorted.end(), std::pair<std::uint32_t, std::uint32_t>(v, 0));
        if (it != sorted.end() && it->first == v) add(v, it->second);
      }
    }
  } else {
    // Without the pair table: each row entry's pair looked up by name.
    const auto& map = g.pair_structure();
    for (std::size_t u = 0; u < n; ++u) {
      out.pair_start.push_back(out.target.size());
      const std::string& name = g.node_key(u);
      const MultiDiGraph::NeighbourRow* row = g.row_at(u, name, true);
      if (!row) continue;
      const std::size_t from = side.offsets[u];
      const bool by_side = side.offsets[u + 1] - from == row->size();
      std::size_t i = 0;
      for (const auto& entry : row->values_container()) {
        const std::optional<std::size_t> v =
            by_side ? std::optional<std::size_t>(side.items[from + i]) : g.node_index(entry.first);
        ++i;
        if (!v) continue;
        const auto it = map.find(DirectedEdgeKeyRef{name, entry.first});
        if (it == map.end()) continue;
        add(static_cast<std::uint32_t>(*v), static_cast<std::uint32_t>(it - map.begin()));
      }
    }
  }
  out.pair_start.push_back(out.target.size());
  out.arc_start.push_back(out.slots.size());
  return true;
}

std::shared_ptr<const PairLayout> MultiDiGraph::pair_layout() const {
  const std::uint64_t rev = frame_.revision();
  // A saturated revision tells no two states apart: nothing is kept for it.
  const bool keep = rev != std::numeric_limits<std::uint64_t>::max();
  if (keep) {
    auto hit = layout_cache_.read([&](const LayoutEntry& e) -> std::optional<std::shared_ptr<const PairLayout>> {
      if (e.revision != rev) return std::nullopt;
      return e.layout;
    });
    if (hit) return *hit;
  }
  auto built = std::make_shared<PairLayout>();
  if (!build_pair_layout(*this, *built)) return nullptr;
  std::shared_ptr<const PairLayout> layout = std::move(built);
  if (keep) layout_cache_.store(LayoutEntry{rev, layout});
  return layout;
}

}  // namespace vko_classes::digraph
