// Directed multigraph store: compressed rows, the edge-pair index, reversal,
// copies and row orders.
#include <algorithm>
#include <limits>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "classes/digraph/multidigraph.hpp"
#include "classes/digraph/name_positions.hpp"
#include "classes/prefetch_lines.hpp"

namespace vko_classes::digraph {

// ---- compressed rows -------------------------------------------------------------

namespace {

// One side of the compressed rows (`out`: successor rows): the neighbours of
// every row in node order, as node positions; a name that is not a node
// contributes nothing. The names are looked up a few rows at a time, while
// the rows just read are still at hand, and the next rows are fetched ahead.
void fill_side(const MultiDiGraph& graph, const NamePositions& positions, bool out,
               std::vector<std::uint64_t>& offsets, std::vector<std::uint32_t>& items) {
  const auto& nodes = graph.nodes().values_container();
  constexpr std::size_t kChunk = 256;  // names gathered before they are looked up
  constexpr std::size_t kRowsAhead = 4;
  std::vector<std::string_view> names;
  names.reserve(kChunk * 2);
  // The row maps follow node order (row_at checks it); a prefetch needs no check.
  const auto& rows = (out ? graph.succ() : graph.pred()).values_container();
  std::size_t total = 0;
  for (const auto& row : rows) total += row.second.size();
  items.resize(total);
  offsets.reserve(nodes.size() + 1);
  offsets.push_back(0);
  std::size_t filled = 0;
  auto flush = [&] {
    if (filled + names.size() > items.size()) items.resize(filled + names.size());
    positions.find(names, items.data() + filled);
    filled += names.size();
    names.clear();
  };
  for (std::size_t at = 0; at < nodes.size(); ++at) {
    if (at + kRowsAhead < rows.size()) __builtin_prefetch(rows[at + kRowsAhead].second.values_container().data());
    if (const MultiDiGraph::NeighbourRow* row = graph.row_at(at, nodes[at].first, out)) {
      for (const auto& entry : row->values_container()) names.emplace_back(entry.first);
    }
    offsets.push_back(filled + names.size());
    if (names.size() >= kChunk) flush();
  }
  flush();
  items.resize(filled);
  if (std::find(items.begin(), items.end(), NamePositions::kAbsent) == items.end()) return;
  // Rows never name a missing node; should one, its entries are left out.
  std::size_t kept = 0, from = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::size_t to = offsets[i + 1];
    for (; from < to; ++from)
      if (items[from] != NamePositions::kAbsent) items[kept++] = items[from];
    offsets[i + 1] = kept;
  }
  items.resize(kept);
}

// The name-position table of the nodes of `graph`.
NamePositions node_positions(const MultiDiGraph& graph) {
  const auto& nodes = graph.nodes().values_container();
  std::vector<std::string_view> names;
  names.reserve(nodes.size());
  for (const auto& node : nodes) names.emplace_back(node.first);
  return NamePositions(std::move(names));
}

// Indices are stored in 32 bits: a store with more nodes is refused rather
// than truncated.
std::optional<DiCsrError> too_many_nodes(const MultiDiGraph& graph, std::uint64_t node_limit) {
  const std::uint64_t limit = std::min<std::uint64_t>(node_limit, kDiCsrMaxNodes);
  const auto count = static_cast<std::uint64_t>(graph.node_count());
  if (count > limit) return DiCsrError{count, limit};
  return std::nullopt;
}

}  // namespace

DiCsrResult build_multidi_csr(const MultiDiGraph& graph, std::uint64_t node_limit) {
  if (auto refused = too_many_nodes(graph, node_limit)) return *refused;
  const NamePositions positions = node_positions(graph);
  auto built = std::make_shared<MultiDiCsr>();
  fill_side(graph, positions, true, built->succ_offsets, built->succ_targets);
  fill_side(graph, positions, false, built->pred_offsets, built->pred_sources);
  return std::shared_ptr<const MultiDiCsr>(std::move(built));
}

DiCsrResult MultiDiGraph::csr() const {
  const std::uint64_t rev = frame_.revision();
  if (auto hit = cached_csr()) return hit;

  DiCsrResult built = build_multidi_csr(*this);
  if (built.ok()) csr_cache_.store(CsrEntry{rev, built.value()});
  return built;
}

std::shared_ptr<const MultiDiCsr> MultiDiGraph::cached_csr() const {
  const std::uint64_t rev = frame_.revision();
  auto hit = csr_cache_.read(
      [&](const CsrEntry& entry) -> std::optional<std::shared_ptr<const MultiDiCsr>> {
        if (entry.revision != rev) return std::nullopt;
        return entry.csr;
      });
  return hit ? *hit : nullptr;
}

MultiDiGraph::RowSide MultiDiGraph::row_side(bool out) const {
  if (auto full = cached_csr()) {
    const MultiDiCsr& c = *full;
    return out ? RowSide{full, c.succ_offsets, c.succ_targets, std::nullopt}
               : RowSide{full, c.pred_offsets, c.pred_sources, std::nullopt};
  }
  const std::uint64_t rev = frame_.revision();
  const RevisionCache<SideEntry>& cache = out ? succ_side_cache_ : pred_side_cache_;
  std::shared_ptr<const SidePositions> side =
      cache
          .read([&](const SideEntry& entry) -> std::optional<std::shared_ptr<const SidePositions>> {
            if (entry.revision != rev) return std::nullopt;
            return entry.side;
          })
          .value_or(nullptr);
  if (!side) {
    if (auto refused = too_many_nodes(*this, kDiCsrMaxNodes)) return RowSide{nullptr, {}, {}, *refused};
    auto built = std::make_shared<SidePositions>();
    fill_side(*this, node_positions(*this), out, built->offsets, built->items);
    side = std::move(built);
    cache.store(SideEntry{rev, side});
  }
  return RowSide{side, side->offsets, side->items, std::nullopt};
}

void MultiDiGraph::successor_rows_reordered() const {
  if (!edge_pair_index_.has_entry()) return;
  edge_pair_index_.write([](std::optional<EdgePairIndex>& table) {
    if (table) table->rows_in_position_order = false;
  });
}

void MultiDiGraph::drop_csr_cache() const {
  csr_cache_.clear();
  succ_side_cache_.clear();
  pred_side_cache_.clear();
  layout_cache_.clear();
  // The rows kept for copies follow row order too.
  if (walk_slot_.has_entry()) walk_slot_.clear();
}

// ---- edge-pair index ---------------------------------------------------------------

bool MultiDiGraph::edge_pair_index_valid() const {
  const std::uint64_t rev = frame_.revision();
  return edge_pair_index_
      .read([&](const EdgePairIndex& table) -> std::optional<bool> {
        return table.revision == rev;
      })
      .value_or(false);
}

std::optional<PairPositionTable> MultiDiGraph::build_pair_table() const {
  // A table by position: the maps are closed up first, so that its node_index
  // calls below read them freely.
  (void)parts();
  PairPositionTable table;
  table.reserve(edges_.raw().size());
  // The endpoints of every pair first, in storage order; then the pairs placed while
  // the slot of the pair a few places on is fetched, so the table's scattered slot
  // reads overlap one another.
  constexpr std::size_t kNoNode = ~std::size_t{0};
  std::vector<std::pair<std::size_t, std::size_t>> ends;
  ends.reserve(edges_.raw().size());
  for (const auto& pair : edges_.raw()) {
    const auto si = node_index(pair.first.source);
    const auto ti = node_index(pair.first.target);
    ends.emplace_back(si && ti ? *si : kNoNode, si && ti ? *ti : kNoNode);
  }
  constexpr std::size_t kAhead = 8;
  for (std::size_t position = 0; position < ends.size(); ++position) {
    if (position + kAhead < ends.size()) table.prefetch(ends[position + kAhead]);
    if (ends[position].first == kNoNode) continue;
    if (!PairPositionTable::fits(ends[position], position)) return std::nullopt;
    table.emplace(ends[position], position, first_key_at(position));
  }
  return table;
}

EdgePairPosition MultiDiGraph::edge_pair_position(std::size_t source, std::size_t target,
                                                  std::optional<std::uint64_t> key) const {
  const std::uint64_t rev = frame_.revision();
  const std::pair<std::size_t, std::size_t> wanted{source, target};

  auto answer =
      edge_pair_index_.read([&](const EdgePairIndex& table) -> std::optional<EdgePairPosition> {
        if (table.revision != rev) return std::nullopt;
        auto it = table.positions->find(wanted);
        return it == table.positions->end() ? EdgePairPosition::absent()
                                           : EdgePairPosition::found(it->position(), key ? it->first_key_is(*key) : std::nullopt);
      });
  if (answer) return *answer;

  if (pair_miss_revision_.load(std::memory_order_relaxed) != rev) {
    pair_miss_revision_.store(rev, std::memory_order_relaxed);
    pair_miss_count_.store(1, std::memory_order_relaxed);
    return EdgePairPosition::unknown();
  }
  const std::uint64_t count = pair_miss_count_.fetch_add(1, std::memory_order_relaxed) + 1;
  const std::uint64_t threshold =
      std::max<std::uint64_t>(64, static_cast<std::uint64_t>(edges_.pair_count()) / 2);
  if (count < threshold) return EdgePairPosition::unknown();

  std::optional<PairPositionTable> built = build_pair_table();
  if (!built) return EdgePairPosition::unknown();
  EdgePairIndex fresh{rev, std::move(*built)};
  auto it = fresh.positions->find(wanted);
  const EdgePairPosition result = it == fresh.positions->end()
                                      ? EdgePairPosition::absent()
                                      : EdgePairPosition::found(it->position(), key ? it->first_key_is(*key) : std::nullopt);
  edge_pair_index_.store(std::move(fresh));
  return result;
}

namespace {

// f(slot, ends) for every pair of an exact edge-pair index into `ends`, one
// entry per pair position; none when the index is not exact at `rev` or
// holds a position past the pairs.
template <class Ends, class Put>
std::optional<Ends> ends_by_position(const RevisionCache<EdgePairIndex>& index, std::uint64_t rev, std::size_t pairs,
                                     bool* rows_in_position_order, Put put) {
  if (rows_in_position_order) *rows_in_position_order = false;
  return index.read([&](const EdgePairIndex& table) -> std::optional<Ends> {
    if (table.revision != rev || table.positions->size() != pairs) return std::nullopt;
    if (rows_in_position_order) *rows_in_position_order = table.rows_in_position_order;
    Ends ends(pairs);
    bool held = true;
    table.positions->for_each([&](const PairPositionTable::Slot& slot) {
      if (slot.position() < pairs)
        put(ends[slot.position()], slot);
      else
        held = false;
    });
    if (!held) return std::nullopt;
    return ends;
  });
}

}  // namespace

std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> MultiDiGraph::pair_ends_by_position(
    bool* rows_in_position_order) const {
  using Ends = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  return ends_by_position<Ends>(edge_pair_index_, frame_.revision(), edges_.pair_count(), rows_in_position_order,
                                [](auto& end, const PairPositionTable::Slot& slot) {
                                  end = {slot.source, slot.target};
                                });
}

std::optional<std::vector<std::uint32_t>> MultiDiGraph::pair_sources_by_position(bool* rows_in_position_order) const {
  return ends_by_position<std::vector<std::uint32_t>>(
      edge_pair_index_, frame_.revision(), edges_.pair_count(), rows_in_position_order,
      [](std::uint32_t& source, const PairPositionTable::Slot& slot) { source = slot.source; });
}

std::shared_ptr<const std::vector<std::uint32_t>> MultiDiGraph::kept_pair_sources(bool* rows_in_position_order) const {
  const std::uint64_t rev = frame_.revision();
  // The flag is read off the table each time: it can drop with the revision
  // kept (successor_rows_reordered).
  bool in_order = false;
  const bool exact = edge_pair_index_
                         .read([&](const EdgePairIndex& table) -> std::optional<bool> {
                           if (table.revision != rev || table.positions->size() != edges_.pair_count())
                             return std::nullopt;
                           in_order = table.rows_in_position_order;
                           return true;
                         })
                         .value_or(false);
  if (rows_in_position_order) *rows_in_position_order = exact && in_order;
  if (!exact) return nullptr;
  using Sources = std::shared_ptr<const std::vector<std::uint32_t>>;
  if (std::optional<Sources> kept = pair_sources_cache_.read([&](const SourcesEntry& e) -> std::optional<Sources> {
        if (e.revision != rev) return std::nullopt;
        return e.sources;
      }))
    return *kept;
  std::optional<std::vector<std::uint32_t>> built = pair_sources_by_position();
  if (!built) return nullptr;
  auto sources = std::make_shared<const std::vector<std::uint32_t>>(std::move(*built));
  pair_sources_cache_.store(SourcesEntry{rev, sources});
  return sources;
}

bool MultiDiGraph::pair_sources_kept() const {
  const std::uint64_t rev = frame_.revision();
  return pair_sources_cache_.read([&](const SourcesEntry& e) -> std::optional<bool> { return e.revision == rev; })
      .value_or(false);
}

// ---- reversal and copies ------------------------------------------------------------

MultiDiGraph MultiDiGraph::reversed() const {
  MultiDiGraph out(frame_.runtime_policy());
  out.parts().nodes = parts().nodes;
  out.parts().succ.own().reserve(parts().nodes->size());
  out.parts().pred.own().reserve(parts().nodes->size());
  for (const auto& node : (*parts().nodes)) {
    out.parts().succ.own().try_emplace(node.first);
    out.parts().pred.own().try_emplace(node.first);
  }
  out.edges_.own().reserve(edges_->size());

  std::uint64_t count = 0;
  for (const auto& node : (*parts().nodes)) {
    const std::string& u = node.first;
    auto row = parts().succ->find(u);
    if (row == parts().succ->end()) continue;
    for (const auto& entry : row->second) {
      const std::string& v = entry.first;
      auto old_pair = edges_->find(DirectedEdgeKeyRef{u, v});
      if (old_pair == edges_->end()) continue;
      auto new_pair = out.edges_.own().find(DirectedEdgeKeyRef{v, u});
      if (new_pair == out.edges_.own().end()) {
        new_pair = out.edges_.own().try_emplace(DirectedEdgeKey{v, u}).first;
      }
      // Every node was given both rows above.
      auto vrow = out.parts().succ.own().find(v);
      auto urow = out.parts().pred.own().find(u);
      if (vrow == out.parts().succ.own().end() || urow == out.parts().pred.own().end()) continue;
      auto vset = vrow.value().find(u);
      if (vset == vrow.value().end()) vset = vrow.value().try_emplace(u).first;
      auto uset = urow.value().find(v);
      if (uset == urow.value().end()) uset = urow.value().try_emplace(v).first;
      PairKeyMap& keys = new_pair.value();
      for (const auto& keyed : old_pair->second) {
        keys.insert_or_assign(keyed.first, keyed.second);
        vset.value().insert(keyed.first);
        uset.value().insert(keyed.first);
        ++count;
      }
    }
  }
  out.edge_count_ = count;
  // Each node's arcs out are its arcs in here, and the other way round.
  out.parts().out_keys = parts().in_keys;
  out.parts().in_keys = parts().out_keys;
  out.edge_attrs_seen_ = edge_attrs_seen_;
  if (auto table = out.build_pair_table())
    out.edge_pair_index_.store(EdgePairIndex{out.frame_.revision(), std::move(*table)});
  else
    out.edge_pair_index_.clear();  // the empty table it started with does not describe the edges
  return out;
}

MultiDiGraph MultiDiGraph::clone_but_pred_rows() const {
  // The copy takes the rows and the pair map: a fresh fill's are filed
  // together.
  if (rows_gate_.pending()) file_fresh_rows(true);
  MultiDiGraph out(frame_.with_fresh_policy());
  out.parts().nodes = parts().nodes;
  out.parts().succ = parts().succ;
  // Pairs a fresh fill left unfiled are filed first: a reader on another
  // thread may be filing them meanwhile.
  (void)edges_.raw();
  out.edges_ = edges_;
  out.edge_count_ = edge_count_;
  // The counts are shared as the maps are (past the last node they are 0,
  // however far they reach).
  out.parts().out_keys = parts().out_keys;
  out.parts().in_keys = parts().in_keys;
  out.edge_attrs_seen_ = edge_attrs_seen_;
  // Same nodes and pairs in the same places: an exact table serves the copy as it is.
  const std::uint64_t rev = frame_.revision();
  if (auto table = edge_pair_index_.read([&](const EdgePairIndex& t) -> std::optional<EdgePairIndex> {
        if (t.revision != rev) return std::nullopt;
        return t;
      })) {
    out.edge_pair_index_.store(std::move(*table));
  }
  return out;
}

// Rows built in walk order for the copies of one store at one revision.
struct MultiDiGraph::WalkRowsSlot {
  std::mutex mutex;
  std::optional<CopyOnWrite<RowMap>> rows;
  // The copies sharing the store's row map as it lies and waiting on it:
  // the store's first change puts the map in walk order where it lies only
  // while they are its sole other holders. A copy counts itself once it
  // holds the map and stops counting no later than it lets the map go.
  std::size_t waiting = 0;
  bool in_order = false;  // the source's rows are in walk order as they lie
  bool keep = false;      // the revision has had a second copy: `rows` kept
};

void MultiDiGraph::share_pred_rows_with(MultiDiGraph& out) const {
  // Under the gate: a reader may be settling the rows on another thread
  // (rows a fresh fill left unfiled are filed before it is taken).
  const NodeParts& side = parts();
  pred_walk_.read_as_they_lie([&] {
    out.parts().pred = side.pred;
    if (pred_walk_.pending()) {
      if (waiting_.slot) {
        std::lock_guard lock(waiting_.slot->mutex);
        ++waiting_.slot->waiting;
      }
      out.waiting_ = waiting_;
      out.pred_walk_.set(true);
    }
  });
}

MultiDiGraph MultiDiGraph::clone_with_fresh_policy() const {
  MultiDiGraph out = clone_but_pred_rows();
  share_pred_rows_with(out);
  return out;
}

// ---- row orders ------------------------------------------------------------------------

namespace {

// Moves the row entries named by `order` to the front, in that order; the
// others follow in their old order. Names with no entry, or already moved,
// are passed over.
template <class Names>
// The new row is built from copies and swapped in at the end, so a failed
// allocation leaves the old row as it was.
void reorder_row(MultiDiGraph::NeighbourRow& row, const Names& order) {
  if (row.empty()) return;
  MultiDiGraph::NeighbourRow fresh;
  fresh.reserve(row.size());
  for (const auto& name : order) {
    const std::string_view key(name);
    auto it = row.find(key);
    if (it == row.end() || fresh.find(key) != fresh.end()) continue;
    fresh.try_emplace(it->first, it->second);
  }
  for (const auto& entry : row) {
    if (fresh.find(entry.first) != fresh.end()) continue;
    fresh.try_emplace(entry.first, entry.second);
  }
  row = std::move(fresh);
}

}  // namespace

void MultiDiGraph::apply_row_orders(std::span<const RowOrder> orders, bool predecessor_rows) {
  RowMap& rows = predecessor_rows ? pred_part().own() : parts().succ.own();
  for (const RowOrder& order : orders) {
    auto row = rows.find(order.node);
    if (row == rows.end()) continue;
    reorder_row(row.value(), order.order);
  }
  // Compressed rows follow row order; a cached copy would now be stale.
  drop_csr_cache();
  if (!predecessor_rows) successor_rows_reordered();
}

bool MultiDiGraph::pred_row_walk_order(std::size_t at, const RowMap::value_type& row, const MultiDiCsr* same_rows,
                                       const DecimalPositions& decimals,
                                       std::vector<std::pair<std::size_t, std::size_t>>& order) const {
  const auto& entries = row.second.values_container();
  const auto& node_list = parts().nodes->values_container();
  // The compressed row of this node, when it lists the same entries.
  std::span<const std::uint32_t> known;
  if (same_rows && at < node_list.size() && node_list[at].first == row.first && at < same_rows->node_count()) {
    known = same_rows->predecessors(at);
    if (known.size() != entries.size()) known = {};
  }
  order.clear();
  bool sorted = true;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t pos = parts().nodes->size();
    // A decimal name is placed by the table (a short parse and a read of a
    // small array); the compressed row's position is checked against the
    // node's name, a read anywhere in the node map.
    if (auto by_value = decimals.find(entries[i].first)) {
      pos = *by_value;
    } else if (!known.empty() && known[i] < node_list.size() && node_list[known[i]].first == entries[i].first) {
      pos = known[i];
    } else {
      pos = node_index(entries[i].first).value_or(parts().nodes->size());
    }
    if (!order.empty() && pos < order.back().first) sorted = false;
    order.emplace_back(pos, i);
  }
  if (sorted) return true;
  // Positions are distinct but for names that are no node (placed last, in
  // their row order): an insertion sort keeps equal positions in order and
  // is quick on rows this short.
  for (std::size_t i = 1; i < order.size(); ++i) {
    const auto item = order[i];
    std::size_t j = i;
    for (; j > 0 && order[j - 1].first > item.first; --j) order[j] = order[j - 1];
    order[j] = item;
  }
  return false;
}

DecimalPositions MultiDiGraph::decimal_positions() const {
  const auto& node_list = parts().nodes->values_container();
  return DecimalPositions(node_list.size(), [&](std::size_t i) -> const std::string& { return node_list[i].first; });
}

namespace {

// Rows some rows ahead of the one the copy walk orders are asked for first
// (each row's entries lie in a block of their own).
constexpr std::size_t kRowsAhead = 4;

// Calls rebuilt(at, row) for every predecessor row of `rows` out of
// copy-walk order, in ascending place `at`, with the row rebuilt in that
// order (every row of fewer than two entries is in that order already).
// `walk_order(at, order)` gives row at's entries in walk order, true when
// they are so already. Returns how many rows were rebuilt.
template <class Rows, class WalkOrder, class Rebuilt>
std::size_t rebuild_rows_in_walk_order(const Rows& rows, WalkOrder&& walk_order, Rebuilt&& rebuilt) {
  std::vector<std::pair<std::size_t, std::size_t>> order;
  std::size_t count = 0;
  for (std::size_t at = 0; at < rows.size(); ++at) {
    if (at + kRowsAhead < rows.size()) {
      const auto& ahead = rows[at + kRowsAhead].second.values_container();
      prefetch_leading_lines(ahead.data(), ahead.size() * sizeof(ahead[0]));
    }
    const auto& entries = rows[at].second.values_container();
    if (entries.size() < 2 || walk_order(at, order)) continue;
    MultiDiGraph::NeighbourRow row;
    row.reserve(entries.size());
    for (const auto& [pos, i] : order) row.try_emplace(entries[i].first, entries[i].second);
    rebuilt(at, row);
    ++count;
  }
  return count;
}

}  // namespace

std::optional<MultiDiGraph::RowMap> MultiDiGraph::pred_rows_built_in_walk_order(const MultiDiCsr* same_rows) const {
  // Rows in walk order already are copied whole, the others built once in
  // that order.
  const auto& rows = parts().pred->values_container();
  const DecimalPositions decimals = decimal_positions();
  std::optional<RowMap> built;
  std::size_t copied = 0;  // rows entered into `built` so far
  auto copy_rows_before = [&](std::size_t end) {
    if (!built) built.emplace().reserve(rows.size());
    for (; copied < end; ++copied) built->try_emplace(rows[copied].first, rows[copied].second);
  };
  rebuild_rows_in_walk_order(
      rows, [&](std::size_t at, auto& order) { return pred_row_walk_order(at, rows[at], same_rows, decimals, order); },
      [&](std::size_t at, NeighbourRow& row) {
        copy_rows_before(at);
        built->try_emplace(rows[at].first, std::move(row));
        copied = at + 1;
      });
  if (built) copy_rows_before(rows.size());
  return built;
}

std::optional<CopyOnWrite<MultiDiGraph::RowMap>> MultiDiGraph::waiting_rows_in_walk_order(
    std::unique_lock<std::mutex>& lock) const {
  // One copy builds; the others of the same source wait for its rows (or
  // find them put in walk order where they lie, by the source's first
  // change). The rows are read under the slot's mutex only: the source may
  // be changing them in place.
  WalkRowsSlot* slot = waiting_.slot.get();
  if (slot) {
    lock = std::unique_lock(slot->mutex);
    if (slot->in_order) return std::nullopt;
    if (slot->rows) return *slot->rows;
  }
  std::optional<RowMap> built = pred_rows_built_in_walk_order(waiting_.same_rows.get());
  if (!built) {
    if (slot) slot->in_order = true;
    return std::nullopt;
  }
  CopyOnWrite<RowMap> rows(std::move(*built));
  if (slot && slot->keep) slot->rows = rows;
  return rows;
}

std::unique_lock<std::mutex> MultiDiGraph::lock_waiting_rows() const {
  if (!pred_walk_.pending() || !waiting_.slot) return {};
  return std::unique_lock(waiting_.slot->mutex);
}

void MultiDiGraph::end_wait(std::unique_lock<std::mutex>& lock,
                            std::optional<CopyOnWrite<RowMap>> rows) const noexcept {
  // What goes is dropped after the lock: the map may be the last share of
  // it, and the slot holds the mutex.
  CopyOnWrite<RowMap> lent;
  if (rows) lent = std::exchange(side_.pred, std::move(*rows));
  if (waiting_.slot) --waiting_.slot->waiting;
  if (lock.owns_lock()) lock.unlock();
  const WaitingRows gone = std::exchange(waiting_, WaitingRows());
}

void MultiDiGraph::stop_waiting() noexcept {
  if (!pred_walk_.pending()) return;
  std::unique_lock<std::mutex> lock = lock_waiting_rows();
  end_wait(lock, std::nullopt);
  pred_walk_.set(false);
}

void MultiDiGraph::settle_lent_pred_rows() {
  // Before the first change at a revision whose copies still wait on these
  // rows: writing them would copy the whole map for this store, and each
  // copy would then build its rows from the old one. Instead the rows are
  // built in walk order once, left in the map the copies hold, and this
  // store keeps the map's old contents, moved into a map of its own.
  std::shared_ptr<WalkRowsSlot> slot;
  const std::uint64_t revision = frame_.revision();
  walk_slot_.write([&](std::optional<WalkSlotEntry>& entry) {
    if (entry && entry->revision == revision) slot = std::move(entry->slot);
    entry.reset();
  });
  // With marks the maps are read as they lie elsewhere; none are expected
  // here (a removal changes the revision), and the map is then copied.
  if (!slot || close_up_.pending()) return;
  std::lock_guard lock(slot->mutex);
  if (slot->in_order || slot->rows) return;
  // Only the waiting copies may share the map: other holders read it in
  // this store's order.
  const long waiting = static_cast<long>(slot->waiting);
  if (waiting == 0 || side_.pred.holders() != waiting + 1) return;
  std::optional<RowMap> built = pred_rows_built_in_walk_order(cached_csr().get());
  if (built) {
    CopyOnWrite<RowMap> mine{RowMap()};
    // The map is shared, never const: the copies read it under the mutex.
    RowMap& lent = const_cast<RowMap&>(*side_.pred);
    mine.own() = std::move(lent);
    lent = std::move(*built);
    side_.pred = std::move(mine);
  }
  slot->in_order = true;
}

void MultiDiGraph::settle_pred_rows() const {
  pred_walk_.settle_for_readers([this] {
    std::unique_lock<std::mutex> lock;
    std::optional<CopyOnWrite<RowMap>> rows = waiting_rows_in_walk_order(lock);
    end_wait(lock, std::move(rows));
  });
}

MultiDiGraph MultiDiGraph::clone_for_copy_walk() const {
  MultiDiGraph out = clone_but_pred_rows();
  share_pred_rows_with(out);
  // Rows that await walk order here await it in the copy too: it has the
  // same nodes, and so the same walk.
  if (out.pred_walk_.pending()) return out;
  // The copies at a revision share one slot; from the revision's second
  // copy on, the first of them to settle its rows leaves them there. A
  // saturated revision tells no two states apart.
  const std::uint64_t revision = frame_.revision();
  std::shared_ptr<const MultiDiCsr> same_rows = cached_csr();
  std::shared_ptr<WalkRowsSlot> slot;
  if (revision != std::numeric_limits<std::uint64_t>::max()) {
    std::shared_ptr<WalkRowsSlot> fresh = std::make_shared<WalkRowsSlot>();
    walk_slot_.write([&](std::optional<WalkSlotEntry>& entry) {
      if (!entry || entry->revision != revision || !entry->slot) {
        entry = WalkSlotEntry{revision, std::move(fresh)};
        slot = entry->slot;
        return;
      }
      slot = entry->slot;
      std::lock_guard lock(slot->mutex);
      slot->keep = true;
    });
  }
  if (slot) {
    std::lock_guard lock(slot->mutex);
    if (slot->in_order) return out;
    if (slot->rows) {
      out.parts().pred = *slot->rows;
      return out;
    }
    ++slot->waiting;  // `out` holds the map already; nothing below throws
  }
  out.waiting_ = WaitingRows{std::move(same_rows), std::move(slot)};
  out.pred_walk_.set(true);
  return out;
}

void MultiDiGraph::reorder_pred_rows_for_pz_copy_walk(const MultiDiCsr* same_rows) {
  // The walk reaches the sources of a node in node order, so each row is
  // put in the order of its sources' node positions; a row already in that
  // order (the common case) is left as it is, and rows shared with a copy
  // are made this store's own only when one moves. A row is built from
  // copies and swapped in, so a failed allocation leaves it as it was; the
  // compressed rows are let go once any row has moved, a failure or not.
  // Rows a copy took over settle in walk order.
  if (pred_walk_.pending()) {
    settle_pred_rows();
    return;
  }
  const auto& rows = parts().pred->values_container();
  const DecimalPositions decimals = decimal_positions();
  bool moved = false;
  try {
    rebuild_rows_in_walk_order(
        rows, [&](std::size_t at, auto& order) { return pred_row_walk_order(at, rows[at], same_rows, decimals, order); },
        [&](std::size_t at, NeighbourRow& row) {
          // `rows` may read the old map once own() copies it: its other holders keep it until the cache drop below.
          RowMap& own = parts().pred.own();
          (own.begin() + static_cast<std::ptrdiff_t>(at)).value() = std::move(row);
          moved = true;
        });
  } catch (...) {
    if (moved) drop_csr_cache();
    throw;
  }
  if (moved) drop_csr_cache();
}

}  // namespace vko_classes::digraph
