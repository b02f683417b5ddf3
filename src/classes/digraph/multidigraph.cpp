// Directed multigraph store: construction, the frame and keyed insertion
// (the bulk adders are in multidigraph_bulk.cpp).
#include "classes/digraph/multidigraph.hpp"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "classes/digraph/arc_weight_column.hpp"

namespace vko_classes::digraph {

// ---- hashing ---------------------------------------------------------------

std::size_t DirectedEdgeKeyHash::operator()(const DirectedEdgeKeyRef& k) const noexcept {
  // The hashed bytes are source, 0xff, target, 0xff. Short pairs are joined
  // on the stack and hashed in one call; long ones go through the stream.
  static constexpr std::size_t kStackBytes = 128;
  const std::size_t total = k.source.size() + k.target.size() + 2;
  if (total <= kStackBytes) {
    unsigned char buf[kStackBytes];
    std::memcpy(buf, k.source.data(), k.source.size());
    buf[k.source.size()] = 0xff;
    std::memcpy(buf + k.source.size() + 1, k.target.data(), k.target.size());
    buf[total - 1] = 0xff;
    return static_cast<std::size_t>(XXH3_64bits(buf, total));
  }
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  static constexpr unsigned char kSep = 0xff;
  XXH3_64bits_update(&state, k.source.data(), k.source.size());
  XXH3_64bits_update(&state, &kSep, 1);
  XXH3_64bits_update(&state, k.target.data(), k.target.size());
  XXH3_64bits_update(&state, &kSep, 1);
  return static_cast<std::size_t>(XXH3_64bits_digest(&state));
}

// ---- construction and frame -------------------------------------------------

// A store made from a frame (a copy under way) has no pair table until its
// maker gives it one; an empty store starts with an exact empty table.
MultiDiGraph::MultiDiGraph(StoreFrame frame) : frame_(std::move(frame)) {}
MultiDiGraph::MultiDiGraph(CompatibilityMode mode) : frame_(mode) {
  edge_pair_index_.store(EdgePairIndex{frame_.revision(), {}, true});
}
MultiDiGraph::MultiDiGraph(RuntimePolicy policy) : frame_(std::move(policy)) {
  edge_pair_index_.store(EdgePairIndex{frame_.revision(), {}, true});
}

MultiDiGraph::MultiDiGraph(MultiDiGraph&& o) noexcept
    : side_(std::move(o.side_)),
      unfiled_rows_(std::move(o.unfiled_rows_)),
      rows_gate_(o.rows_gate_),
      marks_(std::exchange(o.marks_, Marks())),
      close_up_(o.close_up_),
      edges_(std::move(o.edges_)),
      frame_(std::move(o.frame_)),
      csr_cache_(std::move(o.csr_cache_)),
      succ_side_cache_(std::move(o.succ_side_cache_)),
      pred_side_cache_(std::move(o.pred_side_cache_)),
      layout_cache_(std::move(o.layout_cache_)),
      walk_slot_(std::move(o.walk_slot_)),
      pred_walk_(o.pred_walk_),
      waiting_(std::exchange(o.waiting_, WaitingRows())),
      edge_count_(o.edge_count_),
      edge_attrs_seen_(o.edge_attrs_seen_),
      edge_pair_index_(std::move(o.edge_pair_index_)),
      pair_miss_revision_(o.pair_miss_revision_.load(std::memory_order_relaxed)),
      pair_miss_count_(o.pair_miss_count_.load(std::memory_order_relaxed)),
      pair_sources_cache_(std::move(o.pair_sources_cache_)) {
  o.close_up_.set(false);
  o.rows_gate_.set(false);
  o.pred_walk_.set(false);
}

MultiDiGraph& MultiDiGraph::operator=(MultiDiGraph&& o) noexcept {
  if (this == &o) return *this;
  stop_waiting();
  side_ = std::move(o.side_);
  unfiled_rows_ = std::move(o.unfiled_rows_);
  rows_gate_ = o.rows_gate_;
  o.rows_gate_.set(false);
  marks_ = std::exchange(o.marks_, Marks());
  close_up_ = o.close_up_;
  o.close_up_.set(false);
  edges_ = std::move(o.edges_);
  frame_ = std::move(o.frame_);
  csr_cache_ = std::move(o.csr_cache_);
  succ_side_cache_ = std::move(o.succ_side_cache_);
  pred_side_cache_ = std::move(o.pred_side_cache_);
  layout_cache_ = std::move(o.layout_cache_);
  walk_slot_ = std::move(o.walk_slot_);
  pred_walk_ = o.pred_walk_;
  o.pred_walk_.set(false);
  waiting_ = std::exchange(o.waiting_, WaitingRows());
  edge_count_ = o.edge_count_;
  edge_attrs_seen_ = o.edge_attrs_seen_;
  edge_pair_index_ = std::move(o.edge_pair_index_);
  pair_miss_revision_.store(o.pair_miss_revision_.load(std::memory_order_relaxed),
                            std::memory_order_relaxed);
  pair_miss_count_.store(o.pair_miss_count_.load(std::memory_order_relaxed),
                         std::memory_order_relaxed);
  pair_sources_cache_ = std::move(o.pair_sources_cache_);
  return *this;
}

MultiDiGraph::~MultiDiGraph() { stop_waiting(); }

void MultiDiGraph::set_runtime_policy(RuntimePolicy policy) {
  frame_.set_runtime_policy(std::move(policy));
}

DecisionAction MultiDiGraph::record_decision(vko_runtime::PolicyText operation, bool unknown,
                                             std::vector<EvidenceTerm> evidence, double p) {
  return frame_.record_decision(std::move(operation), unknown, std::move(evidence), p);
}

void MultiDiGraph::bump_revision(std::uint64_t by) noexcept {
  // Past their revision the rows kept for copies serve no copy; held on, they
  // would keep the last copy's rows shared, so its first write copied them.
  // A lock that fails to drop them costs only that copy: the revision still
  // moves, and rows kept for another revision are never served.
  // The pair sources kept for the old revision go too (4 bytes a pair no
  // call can be served from again).
  if (by != 0) {
    try {
      if (walk_slot_.has_entry()) walk_slot_.clear();
    } catch (const std::system_error&) {
    }
    try {
      pair_sources_cache_.clear();
    } catch (const std::system_error&) {
    }
  }
  frame_.advance_revision(by);
}

void MultiDiGraph::grow_counts(std::size_t top) {
  // Ahead of the node map (past its last node the counts are 0), so that
  // nodes appended one at a time do not grow them each time.
  const std::size_t want = std::max({top + 1, parts().nodes->size(), 2 * parts().out_keys->size(), std::size_t{16}});
  parts().out_keys.own().resize(want, 0);
  parts().in_keys.own().resize(want, 0);
}

std::uint64_t MultiDiGraph::first_free_key(const PairKeyMap& keys) {
  auto k = static_cast<std::uint64_t>(keys.size());
  while (keys.find(k) != keys.end()) ++k;
  return k;
}

std::uint64_t MultiDiGraph::first_key_at(std::size_t position) const {
  const auto& keys = edges_.raw().values_container()[position].second.values_container();
  return keys.empty() ? 0 : keys.front().first;
}

void MultiDiGraph::keep_pair_index(std::uint64_t start,
                                   std::span<const std::pair<std::size_t, std::size_t>> appended) {
  // No lock is taken without a table.
  if (!edge_pair_index_.has_entry()) return;
  edge_pair_index_.write([&](std::optional<EdgePairIndex>& table) {
    if (!table || table->revision != start) return;
    // The pairs are counted without filing a fresh fill's: this runs after the
    // change, where a failed allocation would leave it half made.
    const std::size_t pairs_now = edges_.pair_count();
    if (appended.size() > pairs_now) {
      table.reset();  // cannot happen: the appended pairs are in the map
      return;
    }
    const std::size_t first = pairs_now - appended.size();
    // Nothing to enter: a table shared with copies stays shared.
    if (appended.empty()) {
      table->revision = frame_.revision();
      return;
    }
    try {
      PairPositionTable& positions = table->positions.own();
      if (appended.size() > 1) positions.reserve(positions.size() + appended.size());
      // The table's slots lie far apart: a batch asks for a few ahead.
      constexpr std::size_t kAhead = 8;
      const auto& pairs = edges_.raw().values_container();
      for (std::size_t i = 0; i < appended.size(); ++i) {
        if (i + kAhead < appended.size()) {
          positions.prefetch(appended[i + kAhead]);
          // The first key read below lies in the pair's own key map.
          const auto& keys = pairs[first + i + kAhead].second.values_container();
          if (!keys.empty()) __builtin_prefetch(keys.data());
        }
        if (!positions.insert_or_assign(appended[i], first + i, first_key_at(first + i))) {
          table.reset();  // past the table's range: lookups go by name
          return;
        }
      }
    } catch (...) {
      table.reset();  // lookups go by name until a rebuild
      return;
    }
    table->revision = frame_.revision();
  });
}

std::optional<std::size_t> MultiDiGraph::node_index(std::string_view name) const noexcept {
  return close_up_.read_as_they_lie([&]() -> std::optional<std::size_t> {
    const auto place = live_position(name);
    if (!place || marks_.count == 0) return place;
    return *place - marks_.node_places.marked_before(*place);
  });
}

bool MultiDiGraph::node_index_matches_int(std::size_t i) const {
  const NodeMap& nodes = *node_parts().nodes;
  return i < nodes.size() && name_is_decimal_of(nodes.nth(i)->first, i);
}

MultiDiGraph::NodeParts& MultiDiGraph::parts_slow() {
  if (rows_gate_.pending()) file_fresh_rows();
  if (marks_.count != 0) close_up_nodes();
  return side_;
}

const MultiDiGraph::NodeParts& MultiDiGraph::parts_slow() const {
  if (rows_gate_.pending()) file_fresh_rows();
  return node_parts();
}

// ---- node insertion ------------------------------------------------------------

void MultiDiGraph::append_node(std::string_view name, AttrMap attrs) {
  // Rows first; each step undoes the earlier ones when it throws. One
  // lookup each: a row already there stays as it is.
  const bool new_succ = parts().succ.own().try_emplace(std::string(name)).second;
  try {
    const bool new_pred = pred_part().own().try_emplace(std::string(name)).second;
    try {
      parts().nodes.own().try_emplace(std::string(name), std::move(attrs));
    } catch (...) {
      if (new_pred) parts().pred.own().pop_back();
      throw;
    }
  } catch (...) {
    if (new_succ) parts().succ.own().pop_back();
    throw;
  }
}

MultiDiGraph::NodeMergeOutcome MultiDiGraph::add_node_with_attrs_unrecorded(std::string_view name,
                                                                            AttrMap attrs) {
  const RevisionOnUnwind unwind(frame_);
  const std::uint64_t start = frame_.revision();
  auto it = parts().nodes->find(name);
  if (it == parts().nodes->end()) {
    append_node(name, std::move(attrs));
    bump_revision(1);
    keep_pair_index(start);
    return {true, false, parts().nodes.own().back().second.size()};
  }
  // Nothing to merge: the node map stays shared with the store's copies.
  if (attrs.empty()) return {false, true, it->second.size()};
  const auto at = it - parts().nodes->begin();
  const bool changed = merge_attrs((parts().nodes.own().begin() + at).value(), std::move(attrs));
  it = parts().nodes->begin() + at;
  if (changed) {
    bump_revision(1);
    keep_pair_index(start);
  }
  return {changed, true, it->second.size()};
}

void MultiDiGraph::take_back_new_nodes(std::size_t count) noexcept {
  // The nodes were appended by this store, which owns its parts since (the
  // rows filed, the marks closed up): own() copies nothing.
  NodeParts& side = side_;
  for (; count > 0 && !side.nodes->empty(); --count) {
    const std::string& name = side.nodes->back().first;
    // A row stands last only when the node brought it.
    if (!side.succ->empty() && side.succ->back().first == name && side.succ->back().second.empty()) side.succ.own().pop_back();
    if (!side.pred->empty() && side.pred->back().first == name && side.pred->back().second.empty()) side.pred.own().pop_back();
    side.nodes.own().pop_back();
  }
}

void MultiDiGraph::add_node_with_attrs(std::string_view name, AttrMap attrs) {
  frame_.make_record_ready();
  const NodeMergeOutcome out = add_node_with_attrs_unrecorded(name, std::move(attrs));
  frame_.record_add_node(out.existed, out.attr_count);
}

MultiDiGraph::NeighbourRow& MultiDiGraph::row_of(RowMap& rows, std::size_t position, std::string_view name) {
  if (position < rows.size()) {
    auto it = rows.nth(position);
    if (it->first == name) return it.value();
  }
  auto it = rows.find(name);
  if (it == rows.end()) it = rows.try_emplace(std::string(name)).first;
  return it.value();
}

namespace {
constexpr std::size_t kFirstRowRoom = 4;
}  // namespace

void MultiDiGraph::add_key_to_rows(std::size_t source_at, std::size_t target_at, std::string_view source,
                                   std::string_view target, std::uint64_t key, bool pair_new) {
  // A row holds an entry for each pair in the pair map: a new pair's
  // entries are appended without a search.
  // A row's first entry makes room for a few more at once: rows grown one
  // entry at a time would otherwise reallocate their index and entries at
  // sizes 1, 2, 4 and 8.
  auto entry = [pair_new](NeighbourRow& row, std::string_view neighbour) -> KeySet& {
    if (!pair_new) {
      auto e = row.find(neighbour);
      if (e != row.end()) return e.value();
    }
    if (row.empty()) row.reserve(kFirstRowRoom);
    return row.try_emplace(std::string(neighbour)).first.value();
  };
  entry(row_of(parts().succ.own(), source_at, source), target).insert(key);
  entry(row_of(pred_part().own(), target_at, target), source).insert(key);
}

// ---- keyed edge insertion ---------------------------------------------------------

MultiDiGraph::KeyPlacement MultiDiGraph::place_key(EdgeMap::iterator pair_it, std::size_t source_at,
                                                   std::size_t target_at, std::string_view source,
                                                   std::string_view target, std::uint64_t key,
                                                   AttrMap&& attrs) {
  KeyPlacement out;
  // Every map written (and unwound on failure) is this store's own first.
  // (The caller's iterator stays good: writing the column's values into the
  // maps moves no entry.)
  EdgeMap& edges = edges_.raw_own();
  RowMap& succ = parts().succ.own();
  RowMap& pred = pred_part().own();
  count_room(std::max(source_at, target_at));
  // A new arc whose attributes are none or one value the weight column keeps
  // goes there, its map left empty; the rest go into the maps, which then
  // take the column's values first.
  const bool key_new = pair_it == edges.end() || pair_it->second.find(key) == pair_it->second.end();
  ArcWeightColumn* column = nullptr;
  if (edges_.column_open() && (attrs.empty() || (key_new && attrs.size() == 1))) {
    if (!attrs.empty()) {
      const auto& [name, value] = *attrs.begin();
      const ArcWeightColumn* live = edges_.live_column();
      if (!live || live->keeps(name, value)) column = &edges_.own_column();
      if (column && !column->keeps(name, value)) column = nullptr;
    }
  }
  if (!attrs.empty() && !column) edges_.own();
  if (!attrs.empty()) edge_attrs_seen_ = true;
  if (pair_it == edges.end()) {
    auto [it, appended] = edges.try_emplace(DirectedEdgeKey{std::string(source), std::string(target)});
    pair_it = it;
    out.pair_appended = appended;
  }
  PairKeyMap& keys = pair_it.value();
  auto key_it = keys.find(key);
  out.key_new = key_it == keys.end();
  bool cell_written = false;
  const ArcWeightColumn::PlaceMark mark = column ? column->place_mark() : ArcWeightColumn::PlaceMark{};
  try {
    if (out.key_new) key_it = keys.try_emplace(key).first;
    if (column) {
      const auto& [name, value] = *attrs.begin();
      column->assign(static_cast<std::size_t>(pair_it - edges.begin()), static_cast<std::size_t>(key_it - keys.begin()),
                     name, value);
      cell_written = true;
      out.attrs_changed = true;
    } else {
      out.attrs_changed = merge_attrs(key_it.value(), std::move(attrs));
    }
    add_key_to_rows(source_at, target_at, source, target, key, out.pair_appended);
  } catch (...) {
    if (column && key_it != keys.end())
      column->take_back(static_cast<std::size_t>(pair_it - edges.begin()),
                        static_cast<std::size_t>(key_it - keys.begin()), mark, cell_written);
    // A new key is the last entry of its pair, and an appended pair the last
    // of the map: both come off the back.
    if (out.key_new) {
      remove_key_from_row(succ, source, target, key);
      remove_key_from_row(pred, target, source, key);
      if (keys.find(key) != keys.end()) keys.pop_back();
    }
    if (out.pair_appended && keys.empty()) edges.pop_back();
    throw;
  }
  if (out.key_new) {
    ++edge_count_;
    count_key(source_at, target_at);
  }
  out.pair_key_count = keys.size();
  return out;
}

EdgeKeyResult MultiDiGraph::add_edge_impl(std::string_view source, std::string_view target,
                                          std::optional<std::uint64_t> key, AttrMap attrs) {
  auto placed = add_edge_placed(source, target, key, std::move(attrs));
  if (!placed) return placed.error();
  return placed.value().key;
}

StoreResult<MultiDiGraph::EdgePlacement> MultiDiGraph::add_edge_placed(std::string_view source,
                                                                       std::string_view target,
                                                                       std::optional<std::uint64_t> key,
                                                                       AttrMap attrs) {
  // Endpoints without a position are found or appended, one lookup each.
  return add_edge_placed_at(source, std::nullopt, target, std::nullopt, key, std::move(attrs));
}

StoreResult<MultiDiGraph::EdgePlacement> MultiDiGraph::add_edge_placed_at(
    std::string_view source, std::optional<std::size_t> known_source_at, std::string_view target,
    std::optional<std::size_t> known_target_at, std::optional<std::uint64_t> key, AttrMap attrs) {
  const bool incompatible = has_incompatible_attr(attrs);
  const bool self_loop = source == target;
  const double p = edge_probability(incompatible, self_loop);

  // Admission: the allow branch of the decision rule, before anything moves.
  if (auto refused = frame_.refuse_edge(incompatible, p)) return std::move(*refused);

  // Room for the record first: once the edge is in, its record is filed.
  frame_.make_record_ready();
  const std::uint64_t start_revision = frame_.revision();
  const RevisionOnUnwind unwind(frame_);
  // The maps every admitted edge writes are this store's own before anything
  // changes (a new endpoint's node entry comes with its rows).
  EdgeMap& edges = edges_.raw_own();
  NodeParts& side = parts();
  side.succ.own();
  pred_part().own();
  // An endpoint without a position is new: appended, source first (one the
  // caller missed is found instead); taken back when the edge cannot be had.
  NewEndpoints appended(*this);
  auto place = [&](std::string_view name, std::optional<std::size_t> known, bool& created) {
    created = false;
    if (known) return *known;
    const std::size_t count = side.nodes->size();
    const std::size_t at = node_position_or_append(name);
    created = side.nodes->size() != count;
    if (created) {
      appended.added();
      bump_revision(1);
    }
    return at;
  };
  bool source_created = false;
  const std::size_t source_at = place(source, known_source_at, source_created);
  bool target_created = source_created;
  std::size_t target_at = source_at;
  if (!self_loop) target_at = place(target, known_target_at, target_created);

  const RowMap& succ = *side.succ;
  const RowMap& pred = *side.pred;
  // The two row entries lie far apart: ask for them while the pair is
  // looked up (the rows follow node order, so the positions reach them).
  if (source_at < succ.size()) __builtin_prefetch(succ.values_container().data() + source_at);
  if (target_at < pred.size()) __builtin_prefetch(pred.values_container().data() + target_at);
  const DirectedEdgeKeyRef ref{source, target};
  auto pair_it = edges.find(ref);
  std::uint64_t k = 0;
  if (key) {
    k = *key;
  } else if (pair_it != edges.end()) {
    k = first_free_key(pair_it->second);
  }

  // The rows' headers have come in meanwhile: ask for the entry a new pair
  // appends to each row while the pair map takes the key.
  if (pair_it == edges.end()) {
    auto row_end = [](const RowMap& rows, std::size_t at) {
      if (at >= rows.size()) return;
      const NeighbourRow& row = rows.values_container()[at].second;
      __builtin_prefetch(row.values_container().data() + row.size(), 1);
    };
    row_end(succ, source_at);
    row_end(pred, target_at);
  }
  const KeyPlacement placed = place_key(pair_it, source_at, target_at, source, target, k, std::move(attrs));
  appended.keep();
  const bool pair_appended = placed.pair_appended;
  const std::uint64_t pair_key_count = static_cast<std::uint64_t>(placed.pair_key_count);
  if (placed.key_new || placed.attrs_changed) bump_revision(1);

  const std::pair<std::size_t, std::size_t> ends[] = {{source_at, target_at}};
  keep_pair_index(start_revision, pair_appended ? std::span(ends) : std::span(ends).first(0));

  EvidenceTerm evidence[] = {{"edge_key", frame_.count_text(k), -2.0},
                             {"edge_attr_count", frame_.count_text(pair_key_count), -2.0},
                             flag_evidence("source_autocreated", source_created, -1.25),
                             flag_evidence("target_autocreated", target_created, -1.25)};
  frame_.record_decision_terms(kAddEdgeOp, false, std::span(evidence), p);
  return EdgePlacement{k, source_at, target_at, source_created, target_created, pair_appended};
}

}  // namespace vko_classes::digraph
