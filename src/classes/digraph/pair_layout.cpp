// Directed multigraph store: the arcs in edge order as flat arrays (see
// pair_layout.hpp), and the store keeping one per revision.
#include "classes/digraph/pair_layout.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "classes/digraph/multidigraph.hpp"

namespace vko_classes::digraph {

namespace {

using Ends = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

std::optional<PairsBySource> pairs_by_source(const MultiDiGraph& g, const std::optional<Ends>& ends) {
  const std::size_t n = g.node_count();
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

// The layout of a store whose successor rows list each node's pairs in
// position order (the pair table says so): the pairs grouped by source in
// stable passes over their ends, no row read. False when an end is not a
// node position or a size does not fit 32 bits.
bool layout_in_position_order(const MultiDiGraph& g, const Ends& ends, PairLayout& out) {
  const auto& pairs = g.pair_structure().values_container();
  const std::size_t n = g.node_count();
  constexpr std::size_t kTop = std::numeric_limits<std::uint32_t>::max();
  if (n >= kTop || pairs.size() >= kTop || ends.size() != pairs.size()) return false;
  // The key count of each pair, read in the pair map's order; the pairs of
  // each source counted (a pair without keys gives none).
  std::vector<std::uint32_t> keys(pairs.size());
  out.pair_start.assign(n + 1, 0);
  std::size_t laid = 0;
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const auto [u, v] = ends[p];
    if (u >= n || v >= n) return false;
    const std::size_t k = pairs[p].second.size();
    if (k >= kTop) return false;
    keys[p] = static_cast<std::uint32_t>(k);
    if (k == 0) continue;
    ++out.pair_start[u + 1];
    ++laid;
  }
  for (std::size_t u = 0; u < n; ++u) out.pair_start[u + 1] += out.pair_start[u];
  // Each pair to its place in its source's group, positions ascending, in
  // two stable passes: first to the block of 2^shift sources its source
  // lies in (a few hundred blocks, each written in order), then within the
  // block, whose places lie together. Written straight to their places,
  // pairs of sources at random would miss the cache and its page table at
  // every step. A pair's key count waits in arc_start[j + 1] until the
  // counts are summed.
  struct Staged {
    std::uint32_t source, target, position, keys;
  };
  unsigned shift = 0;
  while ((n >> shift) > 256) ++shift;
  const std::size_t blocks = (n >> shift) + 1;
  std::vector<std::uint64_t> block_next(blocks + 1, 0);
  for (std::size_t b = 0; b < blocks; ++b) block_next[b + 1] = out.pair_start[std::min(n, (b + 1) << shift)];
  std::vector<Staged> staged(laid);
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    if (keys[p] == 0) continue;
    const auto [u, v] = ends[p];
    staged[block_next[u >> shift]++] = Staged{u, v, static_cast<std::uint32_t>(p), keys[p]};
  }
  out.target.resize(laid);
  out.position.resize(laid);
  out.arc_start.assign(laid + 1, 0);
  std::vector<std::uint64_t> next(out.pair_start.begin(), out.pair_start.end() - 1);
  for (const Staged& pair : staged) {
    const std::uint64_t j = next[pair.source]++;
    out.target[j] = pair.target;
    out.position[j] = pair.position;
    out.arc_start[j + 1] = pair.keys;
  }
  for (std::size_t j = 0; j < laid; ++j) out.arc_start[j + 1] += out.arc_start[j];
  out.slots.resize(out.arc_start[laid]);
  for (std::size_t j = 0; j < laid; ++j) {
    const std::uint32_t p = out.position[j];
    const std::uint64_t first = out.arc_start[j];
    for (std::uint64_t i = first; i < out.arc_start[j + 1]; ++i) out.slots[i] = EdgeSlot{p, static_cast<std::uint32_t>(i - first)};
  }
  return true;
}

}  // namespace

std::optional<PairsBySource> PairsBySource::of(const MultiDiGraph& g) {
  return pairs_by_source(g, g.pair_ends_by_position());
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
  bool rows_in_position_order = false;
  const std::optional<Ends> ends = g.pair_ends_by_position(&rows_in_position_order);
  if (ends && rows_in_position_order) {
    if (layout_in_position_order(g, *ends, out)) return true;
    out = PairLayout{};
  }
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

  if (const std::optional<PairsBySource> by = pairs_by_source(g, ends)) {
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
