// Directed multigraph store: the bulk adders.
//
// A bulk edge call resolves each endpoint name to its node position once and
// keeps, per ordered pair met in the call, where the pair stands in the pair
// map. Later edges of a pair then reach their key map by position; the rows
// are filled afterwards, one row at a time, each reached through its owner's
// position (the node map and the two row maps hold the nodes at the same
// positions); a pair made by the call appends its row entries without a
// search. The result is the same as adding the items one by one: nodes,
// pairs, row entries and keys appended in item order.
#include <algorithm>
#include <limits>
#include <optional>

#include "classes/digraph/multidigraph.hpp"
#include "classes/pair_runs.hpp"

namespace vko_classes::digraph {

namespace {

// Merge without the change test: given values win.
void merge_attrs_blind(AttrMap& stored, AttrMap&& given) {
  for (auto& [name, value] : given) stored.insert_or_assign(name, std::move(value));
}

// Local tables are sized for the call up to this many pairs; past it they grow.
constexpr std::size_t kReserveCap = std::size_t{1} << 22;

}  // namespace

std::size_t MultiDiGraph::node_position_or_append(std::string_view name) {
  auto it = parts().nodes->find(name);
  if (it != parts().nodes->end()) return static_cast<std::size_t>(it - parts().nodes->begin());
  append_node(name, AttrMap{});
  return parts().nodes->size() - 1;
}

// Per-call state of a bulk edge insertion. `plan` takes the items' endpoint
// positions in item order and numbers the ordered pairs they name (slots);
// `reserve` then sizes the pair map, the rows that will grow and each new
// pair's key map once; `place_key` adds one item's key through its slot,
// which remembers where the pair stands in the pair map; `place_rows` enters
// the new keys into the rows.
class MultiDiGraph::KeyedBulk {
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::size_t kAhead = 8;  // prefetch distance, in keys
  struct Slot {
    std::uint32_t source = 0;  // node positions
    std::uint32_t target = 0;
    std::uint32_t items = 1;  // planned items of the pair
    std::uint32_t pair = kNone;
    bool pair_appended = false;  // made by this call
  };
 public:
  KeyedBulk(MultiDiGraph& g, std::size_t expected)
      : g_(g), nodes_(g.parts().nodes.own()), succ_(g.parts().succ.own()), pred_(g.pred_part().own()), edges_(g.edges_.own()), store_had_pairs_(!edges_.empty()) {
    slots_.reserve(std::min(expected, kReserveCap));
    placed_.reserve(expected);  // so that noting a placed key cannot fail
  }

  // The slots of the items whose endpoint positions are `at` (in item
  // order, every node present), numbered in order of first appearance;
  // `names(i)` gives item i's endpoint names.
  template <class Names>
  std::vector<std::uint32_t> plan(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& at, Names&& names) {
    const std::size_t count = at.size();
    std::vector<std::uint32_t> first(count);  // the first item of each item's pair
    for_each_pair_run(
        count, nodes_.size(), [&](std::size_t i) { return at[i].first; },
        [&](std::size_t i) { return at[i].second; },
        [&](const PairRunEntry* begin, const PairRunEntry* end) {
          for (const PairRunEntry* e = begin; e != end; ++e) first[e->row] = begin->row;
        });
    std::vector<std::uint32_t> slot_of(count);
    for (std::size_t i = 0; i < count; ++i) {
      if (first[i] != i) {
        slot_of[i] = slot_of[first[i]];
        ++slots_[slot_of[i]].items;
        continue;
      }
      slot_of[i] = static_cast<std::uint32_t>(slots_.size());
      Slot slot;
      slot.source = at[i].first;
      slot.target = at[i].second;
      if (store_had_pairs_ && has_entries(succ_, slot.source) && has_entries(pred_, slot.target)) {
        // A pair the store held before the call: note where it stands (a
        // node the call appended has no row entry yet).
        const auto [source, target] = names(i);
        auto pair_it = edges_.find(DirectedEdgeKeyRef{source, target});
        if (pair_it != edges_.end()) {
          slot.pair = static_cast<std::uint32_t>(pair_it - edges_.begin());
        }
      }
      slots_.push_back(slot);
    }
    return slot_of;
  }

  // Room for every pair and row entry the planned items can add. Sizes
  // only: nothing observable changes.
  void reserve() {
    std::size_t new_pairs = 0;
    std::vector<std::uint32_t> succ_growth(nodes_.size(), 0);
    std::vector<std::uint32_t> pred_growth(nodes_.size(), 0);
    for (const Slot& slot : slots_) {
      if (slot.pair != kNone) continue;
      ++new_pairs;
      ++succ_growth[slot.source];
      ++pred_growth[slot.target];
    }
    edges_.reserve(edges_.size() + new_pairs);
    grow_rows(succ_, succ_growth);
    grow_rows(pred_, pred_growth);
    // The arc counts of every endpoint, so that counting cannot fail.
    if (!nodes_.empty()) g_.count_room(nodes_.size() - 1);
  }

  // Adds key `key` to the pair of slot `id` (appending the pair when the
  // call has not made it yet) and merges `attrs` into its map; without a
  // key, the pair's first free key from its key count on (add_edge_impl's
  // choice). The rows follow in `place_rows`. Returns whether the key was
  // new. When an allocation fails, this item leaves no trace (an existing
  // key keeps what merged) and the caller unwinds the earlier ones.
  bool place_key(std::uint32_t id, std::string_view source, std::string_view target,
                 std::optional<std::uint64_t> given, AttrMap&& attrs, bool track_changes, bool& attrs_changed) {
    Slot& slot = slots_[id];
    bool pair_appended = false;
    if (slot.pair == kNone) {
      auto it = edges_.try_emplace(DirectedEdgeKey{std::string(source), std::string(target)})
                    .first;
      slot.pair = static_cast<std::uint32_t>(edges_.size() - 1);
      slot.pair_appended = true;
      pair_appended = true;
      try {
        if (slot.items > 1) it.value().reserve(slot.items);
      } catch (...) {
        drop_appended_pair(slot);
        throw;
      }
    }
    PairKeyMap& keys = edges_.nth(slot.pair).value();
    std::uint64_t key = 0;
    if (given) {
      key = *given;
    } else if (!keys.empty()) {
      key = MultiDiGraph::first_free_key(keys);
    }  // a pair without keys takes key 0
    auto key_it = given ? keys.find(key) : keys.end();  // a chosen key is free
    const bool key_new = key_it == keys.end();
    try {
      if (key_new) key_it = keys.try_emplace(key).first;
      if (track_changes) {
        if (merge_attrs(key_it.value(), std::move(attrs))) attrs_changed = true;
      } else {
        merge_attrs_blind(key_it.value(), std::move(attrs));
      }
    } catch (...) {
      if (key_new && keys.find(key) != keys.end()) keys.pop_back();
      if (pair_appended) drop_appended_pair(slot);
      throw;
    }
    if (key_new) placed_.push_back({id, slot.source, slot.target, pair_appended, key});
    return key_new;
  }

  // Enters every new key of the call into its successor and then its
  // predecessor row. Each direction takes the keys grouped by row owner (in
  // call order within a row), so one row is filled at a time; the result is
  // the same as entering them in call order. A key that made its pair
  // appends the row entry; the others find theirs by name in the row being
  // filled (the entry of a pair the store held is there, the one of a pair
  // made by the call was appended by its first key, earlier in the group).
  void place_rows() {
    std::vector<Placed> grouped;
    group_placed(grouped, true);
    for (std::size_t i = 0; i < grouped.size(); ++i) {
      // The neighbours' names lie far apart: ask for one a few keys ahead.
      if (i + kAhead < grouped.size()) ask_name(grouped[i + kAhead].target);
      const Placed& p = grouped[i];
      entry(row_at_position(succ_, p.source), name_of(p.target), p.made_pair).insert(p.key);
    }
    group_placed(grouped, false);
    for (std::size_t i = 0; i < grouped.size(); ++i) {
      if (i + kAhead < grouped.size()) ask_name(grouped[i + kAhead].source);
      const Placed& p = grouped[i];
      entry(row_at_position(pred_, p.target), name_of(p.source), p.made_pair).insert(p.key);
    }
    g_.edge_count_ += placed_.size();
    for (const Placed& p : placed_) g_.count_key(p.source, p.target);
  }

  // Enters the pairs the call appended (they stand at the end of the pair
  // map, in slot order) into an edge-pair table exact at revision `start`.
  void keep_pair_index(std::uint64_t start) noexcept {
    std::vector<std::pair<std::size_t, std::size_t>> ends;
    try {
      for (const Slot& slot : slots_) {
        if (slot.pair_appended) ends.emplace_back(slot.source, slot.target);
      }
    } catch (...) {
      g_.edge_pair_index_.clear();
      return;
    }
    g_.keep_pair_index(start, ends);
  }

  // Takes back every key the call added (after an allocation failure): the
  // store is as before the call but for the nodes it appended and the
  // attributes merged into keys that existed before. Later keys go first, so
  // the row entries a pair made by the call appended come off in reverse.
  void unwind() noexcept {
    for (std::size_t i = placed_.size(); i-- > 0;) {
      const Placed& p = placed_[i];
      unwind_entry(succ_, p.source, name_of(p.target), p);
      unwind_entry(pred_, p.target, name_of(p.source), p);
    }
    for (std::size_t i = placed_.size(); i-- > 0;) {
      Slot& slot = slots_[placed_[i].slot];
      PairKeyMap& keys = edges_.nth(slot.pair).value();
      auto it = keys.find(placed_[i].key);
      if (it != keys.end()) keys.erase(it);
      if (slot.pair_appended && keys.empty() && slot.pair + 1 == edges_.size()) drop_appended_pair(slot);
    }
    placed_.clear();
  }

 private:
  // A key the call added, with what the rows need of its pair (the slot
  // itself is not read again: the slots are visited in call order only).
  // Small, since the rows' pass sorts these by row owner; the endpoints'
  // names are read from the node map by position.
  struct Placed {
    std::uint32_t slot;
    std::uint32_t source;  // node positions
    std::uint32_t target;
    bool made_pair;  // the first key of a pair the call made
    std::uint64_t key;
  };

  std::string_view name_of(std::uint32_t position) const {
    return nodes_.values_container()[position].first;
  }
  // Asks for the name of the node at `position` ahead of its use.
  void ask_name(std::uint32_t position) const {
    __builtin_prefetch(&nodes_.values_container()[position].first);
  }

  void drop_appended_pair(Slot& slot) noexcept {
    edges_.pop_back();
    slot.pair = kNone;
    slot.pair_appended = false;
  }

  // `placed_` ordered by the row owner (source for successor rows, target
  // for predecessor rows), call order kept within an owner.
  void group_placed(std::vector<Placed>& out, bool by_source) const {
    std::vector<std::uint32_t> start(nodes_.size() + 1, 0);
    for (const Placed& p : placed_) ++start[(by_source ? p.source : p.target) + 1];
    for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    out.resize(placed_.size());
    for (const Placed& p : placed_) out[start[by_source ? p.source : p.target]++] = p;
  }

  // The key set of `neighbour` in `row`: appended when `append`, else found
  // (appended should the row lack it).
  static KeySet& entry(NeighbourRow& row, std::string_view neighbour, bool append) {
    if (!append) {
      auto it = row.find(neighbour);
      if (it != row.end()) return it.value();
    }
    return row.try_emplace(std::string(neighbour)).first.value();
  }

  // Removes one placed key from its entry in the row of the node at `owner`,
  // and the entry when the key made its pair and the entry is left empty
  // (the call appended it).
  void unwind_entry(RowMap& rows, std::uint32_t owner, std::string_view neighbour,
                    const Placed& p) noexcept {
    NeighbourRow* row = existing_row(rows, owner, name_of(owner));
    if (row == nullptr) return;
    auto it = row->find(neighbour);
    if (it == row->end()) return;
    it.value().erase(p.key);
    if (p.made_pair && it->second.empty()) row->erase(it);
  }

  // The row of the node at `position` (named `owner`): through the position
  // when the row map holds that node there, else by name.
  static NeighbourRow* existing_row(RowMap& rows, std::size_t position,
                                    std::string_view owner) noexcept {
    if (position < rows.size()) {
      auto it = rows.nth(position);
      if (it->first == owner) return &it.value();
    }
    auto it = rows.find(owner);
    return it == rows.end() ? nullptr : &it.value();
  }
  // Whether the node at `position` has a row in `rows` with an entry.
  bool has_entries(RowMap& rows, std::uint32_t position) const noexcept {
    const NeighbourRow* row = existing_row(rows, position, name_of(position));
    return row != nullptr && !row->empty();
  }
  void grow_rows(RowMap& rows, const std::vector<std::uint32_t>& growth) {
    const std::size_t n = std::min(growth.size(), rows.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (growth[i] == 0) continue;
      NeighbourRow& row = rows.nth(i).value();
      row.reserve(row.size() + growth[i]);
    }
  }

  // The row of the node at `position`: by position while the row map holds
  // one row per node (the node and row maps keep the same order), else by
  // name.
  NeighbourRow& row_at_position(RowMap& rows, std::uint32_t position) {
    if (rows.size() == nodes_.size()) return rows.nth(position).value();
    return g_.row_of(rows, position, name_of(position));
  }

  MultiDiGraph& g_;
  // The store's maps, made its own once for the call.
  NodeMap& nodes_;
  RowMap& succ_;
  RowMap& pred_;
  EdgeMap& edges_;
  const bool store_had_pairs_;
  std::vector<Slot> slots_;
  std::vector<Placed> placed_;  // the new keys, in call order
};

template <class Items>
void MultiDiGraph::extend_nodes_impl(Items& items) {
  const RevisionOnUnwind unwind(frame_);
  std::uint64_t created = 0;
  for (auto& [name, attrs] : items) {
    auto it = parts().nodes->find(name);
    if (it != parts().nodes->end()) {
      if (attrs.empty()) continue;  // the node map stays shared with the store's copies
      const auto at = it - parts().nodes->begin();
      merge_attrs_blind((parts().nodes.own().begin() + at).value(), std::move(attrs));
      continue;
    }
    append_node(name, std::move(attrs));
    ++created;
  }
  if (created == 0) return;
  const std::uint64_t start = frame_.revision();
  bump_revision(created);
  keep_pair_index(start);
  frame_.record_batch("extend_nodes_with_attrs_unrecorded", "batch_node_count", created);
}

void MultiDiGraph::extend_nodes_with_attrs_unrecorded(std::vector<NodeItem> items) {
  extend_nodes_impl(items);
}

void MultiDiGraph::extend_nodes_with_attrs_unrecorded(
    std::vector<std::pair<std::string_view, AttrMap>> items) {
  extend_nodes_impl(items);
}

void MultiDiGraph::extend_nodes_unrecorded(std::span<const std::string> names) {
  std::vector<std::pair<std::string_view, AttrMap>> items;
  items.reserve(names.size());
  for (const std::string& name : names) items.emplace_back(name, AttrMap{});
  extend_nodes_impl(items);
}

template <class Item, class Ends>
std::uint64_t MultiDiGraph::extend_keyed_edges_impl(std::vector<Item>& items, Ends&& ends, bool auto_keys) {
  const RevisionOnUnwind unwind(frame_);
  KeyedBulk bulk(*this, items.size());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> at;
  at.reserve(items.size());
  for (Item& item : items) {
    const auto [si, ti, source, target] = ends(item);
    at.emplace_back(static_cast<std::uint32_t>(si), static_cast<std::uint32_t>(ti));
  }
  const std::vector<std::uint32_t> slot_of = bulk.plan(at, [&](std::size_t i) {
    const auto [si, ti, source, target] = ends(items[i]);
    return std::pair<std::string_view, std::string_view>(source, target);
  });
  bulk.reserve();
  std::uint64_t created = 0;
  bool unused = false;
  try {
    for (std::size_t i = 0; i < items.size(); ++i) {
      Item& item = items[i];
      const auto [si, ti, source, target] = ends(item);
      const std::optional<std::uint64_t> key = auto_keys ? std::nullopt : std::optional<std::uint64_t>(item.key);
      if (bulk.place_key(slot_of[i], source, target, key, std::move(item.attrs), false, unused)) {
        ++created;
      }
    }
    bulk.place_rows();
  } catch (...) {
    bulk.unwind();
    throw;
  }
  if (created != 0) {
    const std::uint64_t start = frame_.revision();
    bump_revision(created);
    bulk.keep_pair_index(start);
    frame_.record_batch("extend_keyed_edges_with_attrs_unrecorded", "batch_edge_count", created);
  }
  return created;
}

namespace {

struct EdgeEnds {
  std::size_t source;
  std::size_t target;
  std::string_view source_name;
  std::string_view target_name;
};

}  // namespace

template <class Item>
std::uint64_t MultiDiGraph::extend_named_keyed_edges(std::vector<Item>& items) {
  // Endpoints are looked up (and appended when absent) once per item, at its
  // first visit: the planning pass, in item order.
  constexpr std::size_t kUnseen = std::numeric_limits<std::size_t>::max();
  std::vector<std::pair<std::size_t, std::size_t>> positions(items.size(), {kUnseen, kUnseen});
  return extend_keyed_edges_impl(items, [&](const Item& item) {
    auto& at = positions[static_cast<std::size_t>(&item - items.data())];
    if (at.first == kUnseen) {
      at.first = node_position_or_append(item.source);
      at.second = item.target == item.source ? at.first : node_position_or_append(item.target);
    }
    return EdgeEnds{at.first, at.second, item.source, item.target};
  }, false);
}

std::uint64_t MultiDiGraph::extend_keyed_edges_with_attrs_unrecorded(
    std::vector<KeyedEdgeItem> items) {
  return extend_named_keyed_edges(items);
}

std::uint64_t MultiDiGraph::extend_keyed_edges_with_attrs_unrecorded(
    std::vector<KeyedEdgeRef> items) {
  return extend_named_keyed_edges(items);
}

std::uint64_t MultiDiGraph::extend_listed_edges(std::span<const std::string> names,
                                                std::vector<FreshIndexEdgeItem>& items, bool auto_keys) {
  // The items meet the names in list order: every name up to the last one
  // an item names is looked up (and appended when absent) first, in order.
  std::size_t listed = 0;
  for (const FreshIndexEdgeItem& item : items) listed = std::max({listed, item.source + 1, item.target + 1});
  listed = std::min(listed, names.size());
  std::vector<std::size_t> position;
  position.reserve(listed);
  {
    const RevisionOnUnwind unwind(frame_);
    // Room for every listed node (sizes only: nothing observable changes).
    parts().nodes.own().reserve(parts().nodes.own().size() + listed);
    parts().succ.own().reserve(parts().succ.own().size() + listed);
    pred_part().own().reserve(pred_part().own().size() + listed);
    for (std::size_t i = 0; i < listed; ++i) position.push_back(node_position_or_append(names[i]));
  }
  return extend_keyed_edges_impl(
      items,
      [&](const FreshIndexEdgeItem& item) {
        return EdgeEnds{position.at(item.source), position.at(item.target), names[item.source],
                        names[item.target]};
      },
      auto_keys);
}

std::uint64_t MultiDiGraph::extend_listed_keyed_edges_with_attrs_unrecorded(
    std::span<const std::string> names, std::vector<FreshIndexEdgeItem> items) {
  return extend_listed_edges(names, items, false);
}

std::uint64_t MultiDiGraph::extend_listed_auto_key_edges_with_attrs_unrecorded(
    std::span<const std::string> names, std::vector<FreshIndexEdgeItem> items) {
  return extend_listed_edges(names, items, true);
}

std::uint64_t MultiDiGraph::extend_fresh_index_keyed_edges_with_attrs_unrecorded(
    std::vector<std::string> names, std::vector<FreshIndexEdgeItem> items) {
  if (!parts().nodes->empty() || !parts().succ->empty() || !parts().pred->empty() || !edges_->empty()) return 0;
  const RevisionOnUnwind unwind(frame_);

  const std::size_t n = names.size();
  parts().nodes.own().reserve(n);
  parts().succ.own().reserve(n);
  pred_part().own().reserve(n);
  // Store position of each listed name: a repeated name keeps its first
  // position and starts over empty.
  std::vector<std::size_t> position(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& name = names[i];
    auto it = parts().nodes.own().insert_or_assign(name, AttrMap{}).first;
    parts().succ.own().insert_or_assign(name, NeighbourRow{});
    pred_part().own().insert_or_assign(name, NeighbourRow{});
    position[i] = static_cast<std::size_t>(it - parts().nodes->begin());
  }

  KeyedBulk bulk(*this, items.size());
  constexpr std::uint32_t kSkip = std::numeric_limits<std::uint32_t>::max();
  // Items naming a position past the list are skipped.
  std::vector<std::uint32_t> listed;  // the others, in item order
  listed.reserve(items.size());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> at;
  at.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const FreshIndexEdgeItem& item = items[i];
    if (item.source >= n || item.target >= n) continue;
    listed.push_back(static_cast<std::uint32_t>(i));
    at.emplace_back(static_cast<std::uint32_t>(position[item.source]), static_cast<std::uint32_t>(position[item.target]));
  }
  std::vector<std::uint32_t> slot_of(items.size(), kSkip);
  {
    const std::vector<std::uint32_t> planned = bulk.plan(at, [&](std::size_t j) {
      const FreshIndexEdgeItem& item = items[listed[j]];
      return std::pair<std::string_view, std::string_view>(names[item.source], names[item.target]);
    });
    for (std::size_t j = 0; j < listed.size(); ++j) slot_of[listed[j]] = planned[j];
  }
  bulk.reserve();
  std::uint64_t created = 0;
  bool attrs_changed = false;
  try {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (slot_of[i] == kSkip) continue;
      FreshIndexEdgeItem& item = items[i];
      if (bulk.place_key(slot_of[i], names[item.source], names[item.target], item.key,
                         std::move(item.attrs), true, attrs_changed)) {
        ++created;
      }
    }
    bulk.place_rows();
  } catch (...) {
    bulk.unwind();
    throw;
  }

  if (n != 0 || created != 0 || attrs_changed) {
    const std::uint64_t start = frame_.revision();
    bump_revision(saturating_add(static_cast<std::uint64_t>(n), created));
    bulk.keep_pair_index(start);
    std::vector<EvidenceTerm> evidence;
    evidence.reserve(2);
    evidence.push_back(count_evidence_term("batch_node_count", n, -1.0));
    evidence.push_back(count_evidence_term("batch_edge_count", created, -1.0));
    record_decision("extend_fresh_index_keyed_edges_with_attrs_unrecorded", false,
                    std::move(evidence), 0.0);
  }
  return created;
}

}  // namespace vko_classes::digraph
