// Directed multigraph store: lookups, keyed edge lists, attribute
// replacement and removal.
#include "classes/digraph/multidigraph.hpp"
#include "classes/digraph/arc_weight_column.hpp"
#include "classes/digraph/float_writes.hpp"

namespace vko_classes::digraph {

// ---- lookups by name ------------------------------------------------------------

const MultiDiGraph::PairKeyMap* MultiDiGraph::find_pair(std::string_view source, std::string_view target,
                                                        bool attrs) const {
  const EdgeMap& pairs = attrs ? *edges_ : edges_.raw();
  auto it = pairs.find(DirectedEdgeKeyRef{source, target});
  return it == pairs.end() ? nullptr : &it->second;
}

namespace {

// The attributes of `key` in a pair's key map, or null. A pair holds a key or two as a
// rule: its entries are then read in place, without the map's bucket array (one memory
// fetch fewer on a large graph).
const AttrMap* key_attrs(const MultiDiGraph::PairKeyMap& keys, std::uint64_t key) {
  constexpr std::size_t kScan = 8;
  const auto& entries = keys.values_container();
  if (entries.size() <= kScan) {
    for (const auto& entry : entries)
      if (entry.first == key) return &entry.second;
    return nullptr;
  }
  auto it = keys.find(key);
  return it == keys.end() ? nullptr : &it->second;
}

}  // namespace

const AttrMap* MultiDiGraph::edge_attrs(std::string_view source, std::string_view target,
                                        std::uint64_t key) const {
  const PairKeyMap* keys = find_pair(source, target);
  return keys ? key_attrs(*keys, key) : nullptr;
}

bool MultiDiGraph::has_edge(std::string_view source, std::string_view target) const {
  const PairKeyMap* keys = find_pair(source, target, false);
  return keys && !keys->empty();
}

std::optional<std::span<const std::uint64_t>> MultiDiGraph::edge_keys_iter(
    std::string_view source, std::string_view target) const {
  auto row = parts().succ->find(source);
  if (row == parts().succ->end()) return std::nullopt;
  auto entry = row->second.find(target);
  if (entry == row->second.end()) return std::nullopt;
  return entry->second.keys();
}

std::uint64_t MultiDiGraph::automatic_key(std::string_view source, std::string_view target) const {
  const PairKeyMap* keys = find_pair(source, target, false);
  return keys ? first_free_key(*keys) : 0;
}

std::optional<std::vector<std::uint64_t>> MultiDiGraph::edge_keys(std::string_view source,
                                                                  std::string_view target) const {
  auto keys = edge_keys_iter(source, target);
  if (!keys) return std::nullopt;
  return std::vector<std::uint64_t>(keys->begin(), keys->end());
}

namespace {

std::vector<std::string_view> row_names(const MultiDiGraph::NeighbourRow& row) {
  std::vector<std::string_view> out;
  out.reserve(row.size());
  for (const auto& entry : row) out.emplace_back(entry.first);
  return out;
}

}  // namespace

std::optional<std::vector<std::string_view>> MultiDiGraph::successors(std::string_view name) const {
  auto row = parts().succ->find(name);
  if (row == parts().succ->end()) return std::nullopt;
  return row_names(row->second);
}

std::optional<std::vector<std::string_view>> MultiDiGraph::predecessors(
    std::string_view name) const {
  const RowMap& rows = pred_rows();
  auto row = rows.find(name);
  if (row == rows.end()) return std::nullopt;
  return row_names(row->second);
}

std::optional<RowNameRange> MultiDiGraph::predecessors_iter(std::string_view name) const {
  const RowMap& rows = pred_rows();
  auto row = rows.find(name);
  if (row == rows.end()) return std::nullopt;
  return RowNameRange(row->second);
}

const AttrMap* MultiDiGraph::node_attrs(std::string_view name) const {
  auto it = parts().nodes->find(name);
  return it == parts().nodes->end() ? nullptr : &it->second;
}

const MultiDiGraph::NeighbourRow* MultiDiGraph::row_at(std::size_t position, std::string_view name,
                                                       bool out) const {
  const RowMap& rows = out ? *parts().succ : pred_rows();
  const auto& by_pos = rows.values_container();
  if (position < by_pos.size() && by_pos[position].first == name) return &by_pos[position].second;
  auto it = rows.find(name);
  return it == rows.end() ? nullptr : &it->second;
}

std::uint64_t MultiDiGraph::row_key_count(std::string_view name, bool out) const {
  const auto at = node_index(name);
  if (!at) return 0;
  return out ? out_key_count_at(*at) : in_key_count_at(*at);
}

std::uint64_t MultiDiGraph::number_of_selfloops() const {
  std::uint64_t total = 0;
  for (const auto& pair : edges_.raw()) {
    if (pair.first.source == pair.first.target) total += pair.second.size();
  }
  return total;
}

std::vector<std::string_view> MultiDiGraph::selfloop_nodes() const {
  std::vector<std::string_view> out;
  for (const auto& node : (*parts().nodes)) {
    const PairKeyMap* keys = find_pair(node.first, node.first, false);
    if (keys && !keys->empty()) out.emplace_back(node.first);
  }
  return out;
}

std::optional<__int128> MultiDiGraph::weighted_size_int(std::string_view attribute) const {
  __int128 sum = 0;
  for (const auto& pair : (*edges_)) {
    for (const auto& keyed : pair.second) {
      __int128 term = 1;
      const auto it = keyed.second.find(attribute);
      if (it != keyed.second.end()) {
        const std::int64_t* v = it->second.if_int();
        if (!v) return std::nullopt;
        term = *v;
      }
      if (__builtin_add_overflow(sum, term, &sum)) return std::nullopt;
    }
  }
  return sum;
}

std::uint64_t MultiDiGraph::degree(std::string_view name) const {
  const auto at = node_index(name);
  if (!at) return 0;
  return in_key_count_at(*at) + out_key_count_at(*at);
}

bool MultiDiGraph::is_isolate(std::string_view name) const {
  if (parts().nodes->find(name) == parts().nodes->end()) return false;
  auto srow = parts().succ->find(name);
  if (srow != parts().succ->end() && !srow->second.empty()) return false;
  // Whether a row is empty does not hang on its order: rows awaiting walk
  // order are read as they lie (under the mutex of the copies sharing them,
  // where their source may be putting them in that order).
  return pred_walk_.read_as_they_lie([&] {
    const std::unique_lock<std::mutex> lent = lock_waiting_rows();
    const RowMap& pred = *parts().pred;
    auto prow = pred.find(name);
    return prow == pred.end() || prow->second.empty();
  });
}

std::vector<std::string> MultiDiGraph::isolates() const {
  std::vector<std::string> out;
  for (const auto& node : (*parts().nodes)) {
    if (is_isolate(node.first)) out.push_back(node.first);
  }
  return out;
}

// ---- lookups by node index ----------------------------------------------------------

const MultiDiGraph::PairKeyMap* MultiDiGraph::pair_by_indices(std::size_t source, std::size_t target,
                                                              bool attrs) const {
  const EdgePairPosition pos = edge_pair_position(source, target);
  switch (pos.outcome) {
    case EdgePairPosition::Outcome::Absent:
      return nullptr;
    case EdgePairPosition::Outcome::Found: {
      const EdgeMap& pairs = attrs ? *edges_ : edges_.raw();
      if (pos.position >= pairs.size()) return nullptr;
      return &pairs.nth(pos.position)->second;
    }
    case EdgePairPosition::Outcome::Unknown:
      break;
  }
  return pair_by_index_names(source, target, attrs);
}

const MultiDiGraph::PairKeyMap* MultiDiGraph::pair_by_index_names(std::size_t source, std::size_t target,
                                                                  bool attrs) const {
  if (source >= parts().nodes->size() || target >= parts().nodes->size()) return nullptr;
  return find_pair(parts().nodes->nth(source)->first, parts().nodes->nth(target)->first, attrs);
}

bool MultiDiGraph::has_edge_by_indices(std::size_t source, std::size_t target) const {
  // A pair stands in the pair map only while it holds a key: the table's answer is
  // the answer, without reading the pair's entry.
  const EdgePairPosition pos = edge_pair_position(source, target);
  if (pos.outcome == EdgePairPosition::Outcome::Found) {
    if (pos.position >= edges_.pair_count()) return false;
    // The pair's keys are what a caller reads next as a rule (G[u][v][k]): ask
    // for them (pairs a fresh fill left unfiled are not filed for that).
    if (edges_.filed()) __builtin_prefetch(&edges_.raw().values_container()[pos.position].second);
    return true;
  }
  if (pos.outcome == EdgePairPosition::Outcome::Absent) return false;
  const PairKeyMap* keys = pair_by_index_names(source, target, false);
  return keys && !keys->empty();
}

bool MultiDiGraph::has_edge_key_by_indices(std::size_t source, std::size_t target, std::uint64_t key) const {
  const EdgePairPosition pos = edge_pair_position(source, target, key);
  if (pos.outcome == EdgePairPosition::Outcome::Absent) return false;
  if (pos.outcome == EdgePairPosition::Outcome::Found) {
    if (pos.position >= edges_.pair_count()) return false;
    if (pos.first_key_matches == true) return true;
    return key_attrs(edges_.raw().values_container()[pos.position].second, key) != nullptr;
  }
  const PairKeyMap* keys = pair_by_index_names(source, target, false);
  return keys && key_attrs(*keys, key) != nullptr;
}

const AttrMap* MultiDiGraph::edge_attrs_by_indices(std::size_t source, std::size_t target,
                                                   std::uint64_t key) const {
  const PairKeyMap* keys = pair_by_indices(source, target);
  return keys ? key_attrs(*keys, key) : nullptr;
}

std::size_t MultiDiGraph::edge_key_count_by_indices(std::size_t source, std::size_t target) const {
  const PairKeyMap* keys = pair_by_indices(source, target, false);
  return keys ? keys->size() : 0;
}

// ---- keyed edge lists ------------------------------------------------------------------

template <class Emit>
void MultiDiGraph::walk_out_edges(const NodeMap::value_type& node, Emit&& emit) const {
  auto row = parts().succ->find(node.first);
  if (row == parts().succ->end()) return;
  for (const auto& entry : row->second) {
    auto pair_it = edges_->find(DirectedEdgeKeyRef{node.first, entry.first});
    if (pair_it == edges_->end()) continue;
    EdgeSlot slot{static_cast<std::uint32_t>(pair_it - edges_->begin()), 0};
    for (const auto& keyed : pair_it->second) {
      emit(pair_it->first, keyed.first, keyed.second, slot);
      ++slot.key;
    }
  }
}

std::vector<MultiDiEdgeSnapshot> MultiDiGraph::edges_ordered() const {
  std::vector<MultiDiEdgeSnapshot> out;
  out.reserve(static_cast<std::size_t>(edge_count_));
  for (const auto& node : (*parts().nodes)) {
    walk_out_edges(node, [&](const DirectedEdgeKey& pair, std::uint64_t key, const AttrMap& a, EdgeSlot) {
      out.push_back(MultiDiEdgeSnapshot{pair.source, pair.target, key, a});
    });
  }
  return out;
}

std::vector<MultiDiEdgeRef> MultiDiGraph::edges_ordered_borrowed() const {
  std::vector<MultiDiEdgeRef> out;
  out.reserve(static_cast<std::size_t>(edge_count_));
  for (const auto& node : (*parts().nodes)) {
    walk_out_edges(node, [&](const DirectedEdgeKey& pair, std::uint64_t key, const AttrMap& a, EdgeSlot) {
      out.push_back(MultiDiEdgeRef{pair.source, pair.target, key, &a});
    });
  }
  return out;
}

std::vector<MultiDiEdgeRef> MultiDiGraph::edges_ordered_borrowed(std::vector<EdgeSlot>& slots) const {
  std::vector<MultiDiEdgeRef> out;
  out.reserve(static_cast<std::size_t>(edge_count_));
  slots.clear();
  slots.reserve(static_cast<std::size_t>(edge_count_));
  for (const auto& node : (*parts().nodes)) {
    walk_out_edges(node, [&](const DirectedEdgeKey& pair, std::uint64_t key, const AttrMap& a, EdgeSlot slot) {
      out.push_back(MultiDiEdgeRef{pair.source, pair.target, key, &a});
      slots.push_back(slot);
    });
  }
  return out;
}

std::vector<MultiDiEdgeRef> MultiDiGraph::out_edges_ordered_borrowed(std::string_view name) const {
  std::vector<MultiDiEdgeRef> out;
  auto node = parts().nodes->find(name);
  if (node == parts().nodes->end()) return out;
  walk_out_edges(*node, [&](const DirectedEdgeKey& pair, std::uint64_t key, const AttrMap& a, EdgeSlot) {
    out.push_back(MultiDiEdgeRef{pair.source, pair.target, key, &a});
  });
  return out;
}

// ---- replacement ------------------------------------------------------------------------

bool MultiDiGraph::replace_node_attrs(std::string_view name, AttrMap attrs) {
  auto found = parts().nodes->find(name);
  if (found == parts().nodes->end()) return false;
  if (vko_runtime::attr_maps_identical(found->second, attrs)) return true;
  const auto at = found - parts().nodes->begin();
  (parts().nodes.own().begin() + at).value() = std::move(attrs);
  const std::uint64_t start = frame_.revision();
  bump_revision(1);
  keep_pair_index(start);
  return true;
}

bool MultiDiGraph::replace_edge_attrs(std::string_view source, std::string_view target,
                                      std::uint64_t key, AttrMap attrs) {
  auto found = edges_->find(DirectedEdgeKeyRef{source, target});
  if (found == edges_->end()) return false;
  auto found_key = found->second.find(key);
  if (found_key == found->second.end()) return false;
  if (vko_runtime::attr_maps_identical(found_key->second, attrs)) return true;
  const auto at = found - edges_->begin();
  PairKeyMap& keys = (edges_.own().begin() + at).value();
  if (!attrs.empty()) edge_attrs_seen_ = true;
  keys.find(key).value() = std::move(attrs);
  const std::uint64_t start = frame_.revision();
  bump_revision(1);
  keep_pair_index(start);
  return true;
}

bool MultiDiGraph::set_float_attr_at_slots(std::string_view name, std::span<const EdgeSlot> slots,
                                          std::span<const double> values) {
  if (std::optional<bool> changed = set_float_attr_in_column(name, slots, values)) return *changed;
  const auto holds = [&](const AttrMap& a, double v) {
    const auto it = a.find(name);
    return it != a.end() && vko_runtime::attr_values_identical(it->second, vko_runtime::RoveVazir(v));
  };
  const auto& pairs = edges_->values_container();
  const auto at = [&](const auto& pair_list, EdgeSlot slot) -> const AttrMap& {
    return pair_list[slot.pair].second.values_container()[slot.key].second;
  };
  // The pair map stays shared until an edge needs the new value.
  std::size_t first = 0;
  while (first < slots.size() && holds(at(pairs, slots[first]), values[first])) ++first;
  if (first == slots.size()) return false;
  EdgeMap& edges = edges_.own();
  // The key lists and maps lie apart from the pair map: those some slots
  // ahead are asked for first, the maps' entries half as far ahead (so that
  // the misses overlap).
  constexpr std::size_t kAhead = 16;
  const auto& owned = edges.values_container();
  const auto map_at = [&](EdgeSlot slot) -> AttrMap& {
    PairKeyMap& keys = (edges.begin() + slot.pair).value();
    return (keys.begin() + slot.key).value();
  };
  detail::write_floats_or_none(name, values.subspan(first), [&](std::size_t j) -> AttrMap& { return map_at(slots[first + j]); },
                               [&](std::size_t j) {
                                 const std::size_t i = first + j;
                                 if (i + kAhead < slots.size())
                                   __builtin_prefetch(owned[slots[i + kAhead].pair].second.values_container().data());
                                 if (i + kAhead / 2 < slots.size()) {
                                   const EdgeSlot ahead = slots[i + kAhead / 2];
                                   __builtin_prefetch(owned[ahead.pair].second.values_container()[ahead.key].second.begin());
                                 }
                               });
  edge_attrs_seen_ = true;
  const std::uint64_t start = frame_.revision();
  bump_revision(1);
  keep_pair_index(start);
  return true;
}

std::optional<bool> MultiDiGraph::set_float_attr_in_column(std::string_view name, std::span<const EdgeSlot> slots,
                                                           std::span<const double> values) {
  if (!edges_.column_open()) return std::nullopt;
  const ArcWeightColumn* live = edges_.live_column();
  if (live && !live->keeps(name, vko_runtime::RoveVazir(0.0))) return std::nullopt;
  const auto changed_by = [&](auto&& write) {
    write();
    edge_attrs_seen_ = true;
    const std::uint64_t start = frame_.revision();
    bump_revision(1);
    keep_pair_index(start);
    return true;
  };
  // Every arc by pair position and then key index (as the row normalisation
  // lists them): the cells are written in their order, no place looked up.
  if (live && live->any() && live->name() == name && slots.size() == edge_count_) {
    const auto& pairs = edges_.raw().values_container();
    std::vector<ArcWeightColumn::FarPlace> far;
    std::optional<std::size_t> change;
    if (live->places_every_arc(pairs.size(), edge_count_, [&](std::size_t p) { return pairs[p].second.size(); },
                               far) &&
        (change = live->first_float_change(pairs.size(), far, slots, values))) {
      // The column stays shared with copies until an arc needs the new value.
      if (*change == values.size()) return false;
      return changed_by([&] { edges_.own_column().assign_floats_by_pair(pairs.size(), far, values); });
    }
  }
  vko_runtime::RoveVazir scratch;
  const auto holds = [&](EdgeSlot slot, double v) {
    const vko_runtime::RoveVazir* x = live ? live->find(slot.pair, slot.key, name, scratch) : nullptr;
    return x && vko_runtime::attr_values_identical(*x, vko_runtime::RoveVazir(v));
  };
  // The column stays shared with copies until an arc needs the new value.
  std::size_t first = 0;
  while (first < slots.size() && holds(slots[first], values[first])) ++first;
  if (first == slots.size()) return false;
  // An arc that holds its value already is written the same. The write is
  // all or nothing; a column made for it goes again when it fails.
  return changed_by([&] {
    try {
      edges_.own_column().assign_floats(name, slots.subspan(first), values.subspan(first));
    } catch (...) {
      if (!live) edges_.restart_column();
      throw;
    }
  });
}

// ---- removal ------------------------------------------------------------------------------

std::optional<std::size_t> MultiDiGraph::remove_key_from_row(RowMap& rows, std::string_view owner,
                                                             std::string_view neighbour, std::uint64_t key) {
  auto row = rows.find(owner);
  if (row == rows.end()) return std::nullopt;
  // The row maps follow node order: the row's place is the owner's, checked.
  const auto place = static_cast<std::size_t>(row - rows.begin());
  const std::optional<std::size_t> at =
      place < parts().nodes->size() && parts().nodes->nth(place)->first == owner ? std::optional<std::size_t>(place) : node_index(owner);
  NeighbourRow& r = row.value();
  auto entry = r.find(neighbour);
  if (entry == r.end()) return at;
  entry.value().erase(key);
  if (entry->second.empty()) r.erase(entry);
  return at;
}

bool MultiDiGraph::remove_edge(std::string_view source, std::string_view target,
                               std::optional<std::uint64_t> key) {
  const std::uint64_t start_revision = frame_.revision();
  auto found = edges_->find(DirectedEdgeKeyRef{source, target});
  if (found == edges_->end() || found->second.empty()) return false;
  const std::uint64_t k = key ? *key : found->second.values_container().back().first;
  auto found_key = found->second.find(k);
  if (found_key == found->second.end()) return false;
  const bool first_removed = found_key == found->second.begin();

  // Whether the table was exact before this removal; only then is it kept.
  const bool table_valid = edge_pair_index_
                               .read([&](const EdgePairIndex& table) -> std::optional<bool> {
                                 return table.revision == start_revision;
                               })
                               .value_or(false);
  // Every map written below becomes this store's own before the first change,
  // so that a failed copy leaves it (and the copies sharing it) whole.
  const auto pair_at = found - edges_->begin();
  EdgeMap& edges = edges_.own();
  RowMap& succ = parts().succ.own();
  RowMap& pred = pred_part().own();
  KeyCounts& out_keys = parts().out_keys.own();
  KeyCounts& in_keys = parts().in_keys.own();
  if (table_valid && (first_removed || found->second.size() == 1)) {
    edge_pair_index_.write([&](std::optional<EdgePairIndex>& table) {
      if (!table || table->revision != start_revision) return;
      try {
        table->positions.own();
      } catch (...) {
        table.reset();  // lookups go by name until a rebuild
      }
    });
  }
  auto pair_it = edges.begin() + pair_at;
  PairKeyMap& keys = pair_it.value();
  keys.erase(keys.find(k));
  --edge_count_;

  const bool pair_removed = keys.empty();
  std::size_t removed_position = 0;
  if (pair_removed) {
    removed_position = static_cast<std::size_t>(pair_at);
    edges.unordered_erase(pair_it);
  }
  uncount(out_keys, remove_key_from_row(succ, source, target, k), 1);
  uncount(in_keys, remove_key_from_row(pred, target, source, k), 1);
  bump_revision(1);

  if (table_valid) {
    edge_pair_index_.write([&](std::optional<EdgePairIndex>& table) {
      if (!table || table->revision != start_revision) return;
      if (!pair_removed && !first_removed) {
        table->revision = frame_.revision();
        return;
      }
      const auto si = node_index(source);
      const auto ti = node_index(target);
      if (!si || !ti) {
        table.reset();
        return;
      }
      if (!pair_removed) {
        // The pair's next key is its first now.
        table->positions.own().set_first_key({*si, *ti}, keys.values_container().front().first);
        table->revision = frame_.revision();
        return;
      }
      std::optional<std::pair<std::size_t, std::size_t>> moved;
      if (removed_position < edges_->size()) {
        const DirectedEdgeKey& moved_pair = edges_->nth(removed_position)->first;
        const auto ms = node_index(moved_pair.source);
        const auto mt = node_index(moved_pair.target);
        if (!ms || !mt) {
          table.reset();
          return;
        }
        moved.emplace(*ms, *mt);
        // The last pair took the place of the removed one: its row no
        // longer lists it after the pairs placed before it.
        table->rows_in_position_order = false;
      }
      PairPositionTable& positions = table->positions.own();
      positions.erase({*si, *ti});
      try {
        if (moved && !positions.insert_or_assign(*moved, removed_position, first_key_at(removed_position))) {
          table.reset();
          return;
        }
      } catch (...) {
        table.reset();  // lookups go by name until a rebuild
        return;
      }
      table->revision = frame_.revision();
    });
  }
  return true;
}

void MultiDiGraph::clear_edges() {
  if (edge_count_ == 0) return;
  // Rows of the same nodes, all empty; a part shared with a copy is replaced
  // rather than copied to be emptied.
  const auto empty_rows = [](const auto& rows) {
    RowMap fresh;
    fresh.reserve(rows.size());
    for (const auto& row : rows) fresh.try_emplace(row.first);
    return fresh;
  };
  const auto empty_in_place = [](RowMap& rows) {
    for (auto it = rows.begin(); it != rows.end(); ++it) it.value().clear();
  };
  if (rows_gate_.pending()) {
    // Rows a fresh fill left unfiled are not filed to be emptied: each node
    // gets its two empty rows (no node is marked while they wait), made
    // before anything changes; being this store's own, they are emptied
    // below without allocating.
    CopyOnWrite<RowMap> made[2] = {empty_rows(*side_.nodes), empty_rows(*side_.nodes)};
    side_.succ = std::move(made[0]);
    side_.pred = std::move(made[1]);
    unfiled_rows_.reset();
    rows_gate_.set(false);
  }
  EmptiedPart<RowMap> succ(parts().succ, empty_rows);
  // Rows awaiting walk order are read under the mutex of the copies sharing
  // them (their source may be putting them in that order).
  std::unique_lock<std::mutex> lent = lock_waiting_rows();
  EmptiedPart<RowMap> pred(parts().pred, empty_rows);
  // Empty rows are in walk order: a copy waiting on its source's rows stops
  // waiting here, before its share of their map goes below.
  if (pred_walk_.pending()) {
    end_wait(lent, std::nullopt);
    pred_walk_.set(false);
  }
  // Nothing below allocates. The column's values go with the arcs: they are
  // not written into the maps only to be dropped.
  edges_.drop_unfiled();  // pairs a fresh fill left unfiled go unfiled
  let_go_or_empty(edges_.raw_part(), [](EdgeMap& edges) { edges.clear(); });
  edges_.restart_column();
  succ.settle(empty_in_place);
  pred.settle(empty_in_place);
  edge_count_ = 0;
  let_go_or_empty(parts().out_keys, [](KeyCounts& counts) { counts.clear(); });
  let_go_or_empty(parts().in_keys, [](KeyCounts& counts) { counts.clear(); });
  edge_attrs_seen_ = false;
  const std::uint64_t start = frame_.revision();
  bump_revision(1);
  if (edge_pair_index_.has_entry()) {
    edge_pair_index_.write([&](std::optional<EdgePairIndex>& table) {
      if (!table || table->revision != start) return;
      if (table->positions.shared()) {
        table.reset();  // rebuilt when next asked for, rather than copied to be cleared
        return;
      }
      if (table->positions->size() != 0) table->positions.own().clear();
      table->revision = frame_.revision();
      table->rows_in_position_order = true;  // every row is empty
    });
  }
}

}  // namespace vko_classes::digraph
