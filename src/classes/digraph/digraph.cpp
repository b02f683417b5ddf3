// DiGraph: construction, the policy frame, single and bulk insertion.
#include "classes/digraph/digraph.hpp"

#include <cassert>
#include <tuple>

#include "classes/digraph/digraph_detail.hpp"
#include "classes/graph_detail.hpp"

namespace vko_classes::digraph {

using vko_runtime::CompatibilityMode;
using vko_runtime::DecisionAction;
using vko_runtime::EvidenceTerm;
using vko_runtime::RuntimePolicy;

// ---------------------------------------------------------------------------
// Construction and the frame

DiGraph::DiGraph(CompatibilityMode mode) : frame_(mode) {}

DiGraph::DiGraph(RuntimePolicy policy) : frame_(std::move(policy)) {}

DiGraph::DiGraph(StoreFrame frame) : frame_(std::move(frame)) {}

// The parts are shared, not copied: the first write on either side copies
// what it changes.
DiGraph::DiGraph(const DiGraph& src, StoreFrame frame)
    : nodes_(src.nodes_),
      succ_(src.succ_),
      pred_(src.pred_),
      edges_(src.edges_),
      frame_(std::move(frame)) {}

void DiGraph::reserve_capacity(std::size_t nodes, std::size_t edges) {
  settle_for_write();
  // A hint takes only the parts it sizes: a zero count leaves them shared.
  if (nodes == 0 && edges == 0) return;
  if (nodes > 0) own_node_parts();
  if (edges > 0) edges_.own();
  if (nodes > 0) {
    graph_detail::grow_map(nodes_.own(), nodes);
    succ_.own().reserve_rows(succ_->size() + nodes);
    pred_.own().reserve_rows(pred_->size() + nodes);
  }
  if (edges > 0) graph_detail::grow_map(edges_.own(), edges);
}

DiGraph DiGraph::clone_with_fresh_policy() const {
  settle();
  // Same revision and mode, the mode's default policy, caches of its own.
  return DiGraph(*this, frame_.with_fresh_policy());
}

void DiGraph::set_runtime_policy(RuntimePolicy policy) {
  frame_.set_runtime_policy(std::move(policy));
}

DecisionAction DiGraph::record_decision(vko_runtime::PolicyText operation,
                                        bool unknown_incompatible_feature,
                                        std::vector<EvidenceTerm> evidence,
                                        double incompatibility_probability) {
  return frame_.record_decision(std::move(operation), unknown_incompatible_feature,
                                std::move(evidence), incompatibility_probability);
}

// ---------------------------------------------------------------------------
// Building blocks

namespace {

// The change-tracking merge into an out-of-line edge map; an empty given map
// allocates nothing and changes nothing.
bool merge_edge_attrs(EdgeAttrs& stored, AttrMap&& given) {
  if (given.empty()) return false;
  return merge_attrs(stored.mut(), std::move(given));
}

// Inserts every given key and value, replacing; no change tracking.
void overwrite_attrs(AttrMap& stored, AttrMap&& given) {
  for (auto& [k, v] : given) stored.insert_or_assign(k, std::move(v));
}

// The source and target of a batch element.
std::pair<std::size_t, std::size_t> ends(const IndexEdgeAttrs& e) { return {e.left, e.right}; }
std::pair<std::size_t, std::size_t> ends(const IndexEdge& e) { return e; }
std::pair<std::size_t, std::size_t> ends(const IndexPair& e) { return {e.first, e.second}; }

// Room in every row for the arcs of `edges` between held nodes: each row is
// laid out once with room for the arcs the batch names in it (a repeated arc
// counts again) instead of growing by doubling.
template <class Edge>
void reserve_rows_for(IndexRows& succ, IndexRows& pred, std::span<const Edge> edges) {
  const std::size_t n = succ.size();
  std::vector<std::uint32_t> out(n, 0);
  std::vector<std::uint32_t> in(n, 0);
  for (const Edge& e : edges) {
    const auto [s, t] = ends(e);
    if (s >= n || t >= n) continue;
    // A row never holds 2^32 entries; the count saturates and the row's
    // growth reports the overflow.
    out[s] += out[s] != UINT32_MAX;
    in[t] += in[t] != UINT32_MAX;
  }
  succ.reserve_entries(out);
  pred.reserve_entries(in);
}

// Appends the arcs `arc_of(item)` of `items` to their rows, which have room
// for them, in order. A batch's ends fall anywhere, so the slots of the two
// rows an arc goes to are asked for some arcs ahead, and the places of their
// next entries a few arcs later (the slots read by then).
template <class Item, class ArcOf>
void link_arcs(std::span<const Item> items, IndexRows& succ, IndexRows& pred, ArcOf arc_of) {
  constexpr std::size_t kSlotAhead = 16;
  constexpr std::size_t kEntryAhead = 6;
  const std::size_t end = items.size();
  auto next_place = [](const IndexRows& rows, std::size_t row) {
    const RowView r = rows[row];
    return r.data() + r.size();
  };
  for (std::size_t i = 0; i < end; ++i) {
    if (i + kSlotAhead < end) {
      const IndexPair ahead = arc_of(items[i + kSlotAhead]);
      __builtin_prefetch(succ.slot_address(ahead.first));
      __builtin_prefetch(pred.slot_address(ahead.second));
    }
    if (i + kEntryAhead < end) {
      const IndexPair ahead = arc_of(items[i + kEntryAhead]);
      __builtin_prefetch(next_place(succ, ahead.first), 1);
      __builtin_prefetch(next_place(pred, ahead.second), 1);
    }
    const auto [s, t] = arc_of(items[i]);
    succ.push(s, t);
    pred.push(t, s);
  }
}

// The edge-map entries of `entries` from `first` on, linked as link_arcs
// links them.
template <class Entries>
void link_arcs_from(const Entries& entries, std::size_t first, IndexRows& succ, IndexRows& pred) {
  link_arcs(std::span(entries.data() + first, entries.size() - first), succ, pred,
            [](const auto& entry) { return entry.first; });
}

// The node map of a store as it stands at each call, for file_ahead over a
// batch whose first new key may take the map over from its copies.
struct NodeSlots {
  const CopyOnWrite<DiGraph::NodeMap>& map;
  [[gnu::always_inline]] void prefetch(std::uint64_t h) const noexcept { map->prefetch(h); }
};

}  // namespace

void DiGraph::own_node_parts() {
  drop_walk_rows();
  nodes_.own();
  succ_.own();
  pred_.own();
}

void DiGraph::own_edge_parts() {
  drop_walk_rows();
  edges_.own();
  succ_.own();
  pred_.own();
}

// The building blocks below change parts that the write calling them owns
// already (own() then costs one test).
NodeIndex DiGraph::append_node(std::string_view key, AttrMap attrs) {
  return append_node(key, std::move(attrs), NameHash{}(key));
}

NodeIndex DiGraph::append_node(std::string_view key, AttrMap attrs, std::uint64_t hash) {
  NodeMap& nodes = nodes_.own();
  IndexRows& succ = succ_.own();
  IndexRows& pred = pred_.own();
  const auto idx = static_cast<NodeIndex>(nodes.size());
  // Rows first, so a failed allocation never leaves a node without its rows.
  succ.push_row();
  try {
    pred.push_row();
    try {
      nodes.try_emplace_hashed(hash, key, std::move(attrs));
    } catch (...) {
      pred.pop_row();
      throw;
    }
  } catch (...) {
    succ.pop_row();
    throw;
  }
  return idx;
}

std::pair<NodeIndex, bool> DiGraph::resolve_or_create(std::string_view key) {
  auto it = nodes_->find(key);
  if (it != nodes_->end()) return {static_cast<NodeIndex>(it - nodes_->begin()), false};
  return {append_node(key, AttrMap{}), true};
}

std::pair<bool, bool> DiGraph::place_edge(NodeIndex s, NodeIndex t, AttrMap&& attrs,
                                          bool merge, std::size_t* attr_count) {
  EdgeMap& edges = edges_.own();
  IndexRows& succ = succ_.own();
  IndexRows& pred = pred_.own();
  auto [it, inserted] = edges.try_emplace(IndexPair{s, t});
  if (!inserted) {
    const bool changed = merge && merge_edge_attrs(it.value(), std::move(attrs));
    if (attr_count) *attr_count = it->second.size();
    return {false, changed};
  }
  try {
    succ.push(s, t);
    try {
      pred.push(t, s);
    } catch (...) {
      succ.pop(s);
      throw;
    }
  } catch (...) {
    edges.unordered_erase(it);  // the new entry is the last one: nothing moves
    throw;
  }
  it.value().assign(std::move(attrs));
  if (attr_count) *attr_count = it->second.size();
  return {true, true};
}


// ---------------------------------------------------------------------------
// Single insertion

NodeInsertOutcome DiGraph::add_node_with_attrs_unrecorded(std::string_view key, AttrMap attrs) {
  settle_for_write();
  const detail::RevisionOnUnwind unwind(frame_);
  auto found = nodes_->find(key);
  if (found == nodes_->end()) {
    const std::size_t count = attrs.size();
    own_node_parts();
    append_node(key, std::move(attrs));
    frame_.advance_revision();
    return {true, false, count};
  }
  // An empty map changes nothing: a shared node map stays shared.
  if (attrs.empty()) return {false, true, found->second.size()};
  const auto at = found - nodes_->begin();
  AttrMap& stored = (nodes_.own().begin() + at).value();
  const bool changed = merge_attrs(stored, std::move(attrs));
  if (changed) frame_.advance_revision();
  return {changed, true, stored.size()};
}

void DiGraph::add_node_with_attrs(std::string_view key, AttrMap attrs) {
  frame_.make_record_ready();
  const NodeInsertOutcome out = add_node_with_attrs_unrecorded(key, std::move(attrs));
  frame_.record_add_node(out.existed, out.attr_count);
}

void DiGraph::take_back_new_nodes(std::size_t count) noexcept {
  if (count == 0 || nodes_->empty()) return;
  // The nodes were appended by this store: every part is its own (own()
  // copies nothing).
  NodeMap& nodes = nodes_.own();
  IndexRows& succ = succ_.own();
  IndexRows& pred = pred_.own();
  for (; count > 0 && !nodes.empty(); --count) {
    nodes.pop_back();
    succ.pop_row();
    pred.pop_row();
  }
}

void DiGraph::take_back_new_arcs(std::size_t count) noexcept {
  if (count == 0 || edges_->empty()) return;
  // The arcs were placed by this store: every part is its own.
  EdgeMap& edges = edges_.own();
  IndexRows& succ = succ_.own();
  IndexRows& pred = pred_.own();
  for (; count > 0 && !edges.empty(); --count) {
    const auto [s, t] = edges.values_container().back().first;
    succ.pop(s);
    pred.pop(t);
    edges.pop_back();
  }
}

void DiGraph::take_back_to(StepMark& mark) noexcept {
  take_back_new_arcs(edges_->size() - std::min(mark.edges, edges_->size()));
  take_back_new_nodes(nodes_->size() - std::min(mark.nodes, nodes_->size()));
  // Later copies of one arc are the same map: the first one taken wins.
  for (auto it = mark.maps.rbegin(); it != mark.maps.rend(); ++it)
    (edges_.own().begin() + static_cast<std::ptrdiff_t>(it->first)).value().assign(std::move(it->second));
}

StoreResult<void> DiGraph::add_edge_with_attrs(std::string_view source, std::string_view target,
                                               AttrMap attrs) {
  auto added = add_edge_with_attrs_at(source, node_index(source), target,
                                      source == target ? std::nullopt : node_index(target), std::move(attrs));
  if (!added) return added.error();
  return {};
}

StoreResult<bool> DiGraph::add_edge_with_attrs_at(std::string_view source, std::optional<std::size_t> si,
                                                  std::string_view target, std::optional<std::size_t> ti,
                                                  AttrMap attrs) {
  settle_for_write();
  const bool incompatible = has_incompatible_attr(attrs);
  // Two given indices tell a self-loop without reading the names (a caller
  // that has both may leave the names unformed).
  const bool self_loop = si && ti ? *si == *ti : source == target;
  const double p = edge_probability(incompatible, self_loop);

  // Both refusal tests run before the store is touched.
  if (auto refused = frame_.refuse_edge(incompatible, p)) return std::move(*refused);

  // Room for the record first: once the arc is in, its record is filed.
  frame_.make_record_ready();
  NewEdgeFacts facts;
  const bool added = place_admitted_edge(source, si, target, ti, self_loop, std::move(attrs), facts);
  auto evidence = add_edge_evidence(self_loop, frame_.count_text(facts.attr_count), facts.first_created,
                                    facts.second_created, true);
  frame_.record_decision_terms(kAddEdgeOp, false, std::span(evidence), p);
  return added;
}

bool DiGraph::add_edge_with_attr_unrecorded(std::string_view source, std::optional<std::size_t> si,
                                            std::string_view target, std::optional<std::size_t> ti,
                                            std::string_view name, vko_runtime::RoveVazir value,
                                            NewEdgeFacts& facts) {
  settle_for_write();
  const bool self_loop = si && ti ? *si == *ti : source == target;
  // What the recorded insertion would refuse (and record) is left to it.
  if (name.starts_with(kIncompatiblePrefix) || !frame_.allows(edge_probability(false, self_loop))) return false;
  AttrMap attrs;
  attrs.insert_or_assign(name, std::move(value));
  (void)place_admitted_edge(source, si, target, ti, self_loop, std::move(attrs), facts);
  return true;
}

void DiGraph::file_edge_run(std::span<const NewEdgeFacts> rows, std::size_t edges, std::size_t nodes) {
  try {
    // Every row was admitted, so the run is filed whole or not at all.
    frame_.runtime_policy_mut().record_decision_run(kAddEdgeOp, NewEdgeRecords(rows, true));
  } catch (...) {
    take_back_new_arcs(edges_->size() - std::min(edges, edges_->size()));
    take_back_new_nodes(nodes_->size() - std::min(nodes, nodes_->size()));
    throw;
  }
}

bool DiGraph::place_admitted_edge(std::string_view source, std::optional<std::size_t> si, std::string_view target,
                                  std::optional<std::size_t> ti, bool self_loop, AttrMap&& attrs,
                                  NewEdgeFacts& facts) {
  const detail::RevisionOnUnwind unwind(frame_);
  const bool source_created = !si.has_value();
  const bool target_created = self_loop ? source_created : !ti.has_value();
  // On a store sharing its parts, an arc between held nodes may be there
  // already: then only its map can change, so the edge map alone is taken,
  // and only when attributes come. A store of its own places the arc in one
  // lookup (placing merges into an arc that is there).
  const bool shared = edges_.shared() || succ_.shared() || pred_.shared();
  const auto held = source_created || target_created || !shared
                        ? edges_->end()
                        : edges_->find(IndexPair{static_cast<NodeIndex>(*si),
                                                 static_cast<NodeIndex>(self_loop ? *si : *ti)});
  std::size_t attr_count = 0;
  bool added = false;
  bool changed = false;
  if (held != edges_->end()) {
    if (attrs.empty()) {
      attr_count = held->second.size();
    } else {
      const auto at = held - edges_->begin();
      EdgeAttrs& stored = (edges_.own().begin() + at).value();
      changed = merge_edge_attrs(stored, std::move(attrs));
      attr_count = stored.size();
    }
  } else {
    // A missing endpoint is appended, the source first; a self-loop names
    // its node once. When the arc cannot be placed, they go again.
    if (source_created || target_created) own_node_parts();
    own_edge_parts();
    NewEndpoints appended(*this);
    auto endpoint = [&](std::string_view key) {
      const NodeIndex at = append_node(key, AttrMap{});
      appended.added();
      return at;
    };
    const NodeIndex s = source_created ? endpoint(source) : static_cast<NodeIndex>(*si);
    NodeIndex t = s;
    if (!self_loop) t = target_created ? endpoint(target) : static_cast<NodeIndex>(*ti);
    std::tie(added, changed) = place_edge(s, t, std::move(attrs), true, &attr_count);
    appended.keep();
  }
  const std::uint64_t created = (source_created ? 1 : 0) + (!self_loop && target_created ? 1 : 0);
  frame_.advance_revision(created + ((added || changed) ? 1 : 0));
  facts = NewEdgeFacts{static_cast<std::uint32_t>(attr_count), self_loop, source_created, target_created};
  return added;
}

// ---------------------------------------------------------------------------
// Stores whose names and arc keys are filed when first needed

DiGraph DiGraph::with_int_arcs(CompatibilityMode mode, std::size_t n, std::vector<IndexPair> arcs) {
  DiGraph g(mode);
  if (n == 0) return g;
  // Past what the node map can hold: refused now (std::length_error), as
  // filing the names would refuse it.
  if (n > SlotTable::kMaxEntries) g.nodes_.own().reserve(n);
  // The rows now, the names when first needed (name_int_nodes).
  g.deferred_ = std::make_unique<Deferred>();
  g.deferred_->int_names = n;
  g.deferred_->due.store(true, std::memory_order_release);
  // A fresh store of n nodes takes arcs below n (the callers' arcs are
  // distinct and in range): placed whole, the n rows laid out with them.
  if (arcs.empty()) {
    g.succ_.own().add_rows(n);
    g.pred_.own().add_rows(n);
    return g;
  }
  [[maybe_unused]] const bool placed = g.add_distinct_arcs_unrecorded(std::move(arcs));
  assert(placed);
  return g;
}

bool DiGraph::add_distinct_arcs_unrecorded(std::vector<IndexPair> arcs) {
  // Names waiting stay so: the arcs go in by index.
  if (!names_waiting()) settle_for_write();
  if (edge_count() != 0) return false;
  const std::size_t n = node_count();
  for (const IndexPair& a : arcs)
    if (a.first >= n || a.second >= n) return false;
  if (arcs.empty()) return true;
  // Past what the edge map can hold: refused now, as filing would refuse it.
  if (arcs.size() > SlotTable::kMaxEntries) edges_.own().reserve(arcs.size());
  // Everything that can fail comes first: the record's room, the parts, the
  // deferred state and the rows' room.
  frame_.make_record_ready();
  own_edge_parts();
  if (!deferred_) deferred_ = std::make_unique<Deferred>();
  // No arc yet, so every row is empty: both lists are laid out afresh from
  // the batch, apart from the store until both are made.
  IndexRows succ, pred;
  succ.assign_from_arcs(n, arcs, false);
  pred.assign_from_arcs(n, arcs, true);
  succ_.own() = std::move(succ);
  pred_.own() = std::move(pred);
  const std::uint64_t added = arcs.size();
  deferred_->arc_keys = std::move(arcs);
  deferred_->arcs_due.store(true, std::memory_order_release);
  frame_.advance_revision(added);
  frame_.record_batch(detail::kExtendEdgesOp, detail::kBatchEdgeCount, added);
  return true;
}

bool DiGraph::add_fresh_named_edges(std::span<const std::string_view> names, std::vector<IndexPair> edges,
                                    EdgeAttrColumn staged) {
  settle_for_write();
  if (!nodes_->empty() || !edges_->empty() || !succ_->empty() || !pred_->empty() || edges.empty()) return false;
  const std::size_t n = names.size();
  const std::size_t m = edges.size();
  if (n > SlotTable::kMaxEntries || m > SlotTable::kMaxEntries) return false;
  // The records the insertions would file, read off the arcs: each arc makes
  // the nodes it names first, its source first, in the order of `names`.
  std::vector<NewEdgeFacts> facts;
  facts.reserve(m);
  bool loops = false, links = false;
  std::size_t made = 0;
  for (std::size_t k = 0; k < m; ++k) {
    const auto [s, t] = edges[k];
    if (s > made || s >= n) return false;
    const bool first_created = s == made;
    made += first_created;
    const bool self_loop = s == t;
    bool second_created = first_created;
    if (!self_loop) {
      if (t > made || t >= n) return false;
      second_created = t == made;
      made += second_created;
    }
    loops = loops || self_loop;
    links = links || !self_loop;
    facts.push_back(NewEdgeFacts{static_cast<std::uint32_t>(staged.size_at(k)), self_loop, first_created,
                                 second_created});
  }
  if (made != n) return false;
  // What the insertions would refuse is left to them (they record it).
  if ((links && !frame_.allows(edge_probability(false, false))) ||
      (loops && !frame_.allows(edge_probability(false, true))))
    return false;

  // Everything is made apart from the store: the arcs first (a repeated one
  // ends the attempt soonest), each with its map, then the nodes and rows.
  EdgeMap arcs;
  arcs.reserve(m);
  bool fits = true;
  graph_detail::file_ahead(
      arcs, m, [&](std::size_t k) -> std::uint64_t { return IndexPairHash{}(edges[k]); },
      [&](std::size_t k, std::uint64_t h) {
        AttrMap attrs;
        if (!staged.empty_at(k)) attrs = AttrMap(*staged.at(k));
        if (has_incompatible_attr(attrs)) return fits = false;
        return fits = arcs.try_emplace_hashed(h, edges[k], EdgeAttrs(std::move(attrs))).second;
      });
  if (!fits) return false;
  staged.clear();
  NodeMap named;
  named.reserve(n);
  bool distinct = true;
  graph_detail::file_ahead(
      named, n, [&](std::size_t i) -> std::uint64_t { return NameHash{}(names[i]); },
      [&](std::size_t i, std::uint64_t h) { return distinct = named.try_emplace_hashed(h, names[i]).second; });
  if (!distinct) return false;
  IndexRows succ, pred;
  succ.assign_from_arcs(n, edges, false);
  pred.assign_from_arcs(n, edges, true);
  own_node_parts();
  own_edge_parts();
  frame_.runtime_policy_mut().record_decision_run(kAddEdgeOp, NewEdgeRecords(facts, true));
  // Nothing below can fail.
  nodes_.own() = std::move(named);
  edges_.own() = std::move(arcs);
  succ_.own() = std::move(succ);
  pred_.own() = std::move(pred);
  // A node step per node made and an arc step per arc, as the insertions take.
  frame_.advance_revision(saturating_add(n, m));
  return true;
}

// ---------------------------------------------------------------------------
// Bulk insertion

template <class Keys>
void DiGraph::extend_nodes_impl(const Keys& keys) {
  settle_for_write();
  if (keys.empty()) return;
  const detail::RevisionOnUnwind unwind(frame_);
  std::uint64_t added = 0;
  // The slot of each key is asked for some keys ahead, of the node map as it
  // stands then (the first new key may take the map over or give it room).
  const NodeSlots slots{nodes_};
  graph_detail::file_ahead(
      slots, keys.size(), [&](std::size_t i) -> std::uint64_t { return NameHash{}(std::string_view(keys[i])); },
      [&](std::size_t i, std::uint64_t h) {
        const std::string_view key(keys[i]);
        if (nodes_->contains(key)) return true;
        if (added == 0) {
          // The first new key: the node parts are taken, with room for the
          // batch, before anything changes. Known keys alone leave them shared.
          own_node_parts();
          nodes_.own().reserve(nodes_->size() + keys.size());
          succ_.own().reserve_rows(succ_->size() + keys.size());
          pred_.own().reserve_rows(pred_->size() + keys.size());
        }
        append_node(key, AttrMap{}, h);
        ++added;
        return true;
      });
  if (added == 0) return;
  frame_.advance_revision(added);
  frame_.record_batch(detail::kExtendNodesOp, detail::kBatchNodeCount, added);
}

void DiGraph::extend_nodes_unrecorded(std::span<const std::string_view> keys) {
  extend_nodes_impl(keys);
}

void DiGraph::extend_nodes_unrecorded(std::span<const std::string> keys) {
  extend_nodes_impl(keys);
}

template <class Name>
void DiGraph::extend_nodes_attrs_impl(std::vector<std::pair<Name, AttrMap>>& nodes) {
  settle_for_write();
  if (nodes.empty()) return;
  const detail::RevisionOnUnwind unwind(frame_);
  std::uint64_t added = 0;
  for (auto& [key, attrs] : nodes) {
    // Each element takes the parts it changes: a known node's attributes
    // only the node map, a new node the node parts; a known node without
    // attributes none.
    auto it = nodes_->find(std::string_view(key));
    if (it != nodes_->end()) {
      if (attrs.empty()) continue;
      const auto at = it - nodes_->begin();
      overwrite_attrs((nodes_.own().begin() + at).value(), std::move(attrs));
      continue;
    }
    own_node_parts();
    append_node(key, std::move(attrs));
    ++added;
  }
  if (added == 0) return;
  frame_.advance_revision(added);
  frame_.record_batch(detail::kExtendNodesOp, detail::kBatchNodeCount, added);
}

void DiGraph::extend_nodes_with_attrs_unrecorded(
    std::vector<std::pair<std::string, AttrMap>> nodes) {
  extend_nodes_attrs_impl(nodes);
}

void DiGraph::extend_nodes_with_attrs_unrecorded(
    std::vector<std::pair<std::string_view, AttrMap>> nodes) {
  extend_nodes_attrs_impl(nodes);
}

template <class Pairs>
void DiGraph::extend_edges_impl(const Pairs& edges) {
  settle_for_write();
  if (edges.empty()) return;
  const detail::RevisionOnUnwind unwind(frame_);
  own_node_parts();
  own_edge_parts();
  // The edge map is sized for the whole batch. Node storage is left to grow:
  // a batch usually names far fewer nodes than edges, and sizing the node map
  // and both row lists by the batch length would hold that many empty slots.
  edges_.own().reserve(edges_->size() + edges.size());
  std::uint64_t added = 0;
  for (const auto& [source, target] : edges) {
    const std::string_view src(source);
    const std::string_view dst(target);
    const NodeIndex s = resolve_or_create(src).first;
    const NodeIndex t = dst == src ? s : resolve_or_create(dst).first;
    if (place_edge(s, t, AttrMap{}, false).first) ++added;
  }
  if (added == 0) return;
  frame_.advance_revision(added);
  frame_.record_batch(detail::kExtendEdgesOp, detail::kBatchEdgeCount, added);
}

void DiGraph::extend_edges_unrecorded(
    std::span<const std::pair<std::string_view, std::string_view>> edges) {
  extend_edges_impl(edges);
}

void DiGraph::extend_edges_unrecorded(std::span<const std::pair<std::string, std::string>> edges) {
  extend_edges_impl(edges);
}

template <class Edge>
void DiGraph::extend_index_edges_impl(std::span<const std::string_view> new_keys, std::span<const Edge> edges) {
  settle_for_write();
  if (new_keys.empty() && edges.empty()) return;
  frame_.make_record_ready();
  const detail::RevisionOnUnwind unwind(frame_);
  StepMark mark{nodes_->size(), edges_->size(), {}};
  own_node_parts();
  own_edge_parts();
  EdgeMap& edge_map = edges_.own();
  IndexRows& succ = succ_.own();
  IndexRows& pred = pred_.own();
  std::uint64_t added = 0;
  try {
    edge_map.reserve(edge_map.size() + edges.size());
    graph_detail::grow_map(nodes_.own(), new_keys.size());
    succ.reserve_rows(succ.size() + new_keys.size());
    pred.reserve_rows(pred.size() + new_keys.size());
    // The node map has room for the new keys (none of which it holds).
    graph_detail::file_ahead(
        *nodes_, new_keys.size(), [&](std::size_t i) -> std::uint64_t { return NameHash{}(new_keys[i]); },
        [&](std::size_t i, std::uint64_t h) {
          append_node(new_keys[i], AttrMap{}, h);
          return true;
        });
    const std::size_t n = nodes_->size();
    auto arc_of = [n](const Edge& e) -> std::optional<IndexPair> {
      const auto [s, t] = ends(e);
      if (s >= n || t >= n) return std::nullopt;
      return IndexPair{static_cast<NodeIndex>(s), static_cast<NodeIndex>(t)};
    };
    if (edges.size() < n / 4 + 64) {
      // A few arcs among many nodes: sizing every row first would cost more
      // than it saves.
      for (const Edge& e : edges) {
        if (const auto arc = arc_of(e); arc && place_edge(arc->first, arc->second, AttrMap{}, false).first) ++added;
      }
    } else {
      // Every row gets room for the batch's arcs, so linking cannot fail: the
      // keys go in first (a repeated arc finds its entry) and the new arcs are
      // linked afterwards in their storage order, which is the batch's order.
      reserve_rows_for(succ, pred, edges);
      const std::size_t first = edge_map.size();
      auto link_new = [&edge_map, &succ, &pred, first] {
        link_arcs_from(edge_map.values_container(), first, succ, pred);
      };
      try {
        // The map has room for the batch, so its slots stay where they are:
        // the slot of each arc is asked for some arcs before it is filed.
        graph_detail::file_ahead(
            edge_map, edges.size(),
            [&](std::size_t i) -> std::uint64_t {
              const auto arc = arc_of(edges[i]);
              return arc ? IndexPairHash{}(*arc) : 0;
            },
            [&](std::size_t i, std::uint64_t h) {
              if (const auto arc = arc_of(edges[i])) edge_map.try_emplace_hashed(h, *arc);
              return true;
            });
      } catch (...) {
        link_new();
        throw;
      }
      link_new();
      added = edge_map.size() - first;
    }
  } catch (...) {
    take_back_to(mark);
    throw;
  }
  if (added == 0) return;
  frame_.advance_revision(added);
  frame_.record_batch(detail::kExtendEdgesOp, detail::kBatchEdgeCount, added);
}

void DiGraph::extend_index_edges_unrecorded(std::span<const std::string_view> new_keys,
                                            std::span<const IndexEdge> edges) {
  extend_index_edges_impl(new_keys, edges);
}

void DiGraph::extend_index_edges_unrecorded(std::span<const std::string_view> new_keys,
                                            std::span<const IndexPair> edges) {
  extend_index_edges_impl(new_keys, edges);
}

template <class Name>
void DiGraph::extend_edges_attrs_impl(std::vector<NamedEdgeAttrs<Name>>& edges) {
  settle_for_write();
  if (edges.empty()) return;
  frame_.make_record_ready();
  const detail::RevisionOnUnwind unwind(frame_);
  // The maps of the arcs there now that a row may change, to put back.
  StepMark mark{nodes_->size(), edges_->size(), {}};
  for (const NamedEdgeAttrs<Name>& e : edges) {
    if (e.attrs.empty()) continue;
    const auto s = nodes_->find(std::string_view(e.left));
    const auto t = nodes_->find(std::string_view(e.right));
    if (s == nodes_->end() || t == nodes_->end()) continue;
    const auto arc = edges_->find(IndexPair{static_cast<NodeIndex>(s - nodes_->begin()),
                                            static_cast<NodeIndex>(t - nodes_->begin())});
    if (arc == edges_->end()) continue;
    mark.maps.emplace_back(static_cast<std::size_t>(arc - edges_->begin()), arc->second.get());
  }
  own_node_parts();
  own_edge_parts();
  std::uint64_t added = 0;
  bool changed = false;
  try {
    for (NamedEdgeAttrs<Name>& e : edges) {
      const std::string_view src(e.left);
      const std::string_view dst(e.right);
      const NodeIndex s = resolve_or_create(src).first;
      const NodeIndex t = dst == src ? s : resolve_or_create(dst).first;
      const auto [is_new, is_changed] = place_edge(s, t, std::move(e.attrs), true);
      if (is_new) {
        ++added;
      } else if (is_changed) {
        changed = true;
      }
    }
  } catch (...) {
    take_back_to(mark);
    throw;
  }
  if (added == 0 && !changed) return;
  frame_.advance_revision(added > 0 ? added : 1);
  frame_.record_batch(detail::kExtendEdgesOp, detail::kBatchEdgeCount, added);
}

void DiGraph::extend_edges_with_attrs_unrecorded(std::vector<NamedEdgeAttrs<std::string>> edges) {
  extend_edges_attrs_impl(edges);
}

void DiGraph::extend_edges_with_attrs_unrecorded(
    std::vector<NamedEdgeAttrs<std::string_view>> edges) {
  extend_edges_attrs_impl(edges);
}

void DiGraph::extend_fresh_index_edges_with_attrs_unrecorded(std::vector<std::string> keys,
                                                             std::vector<IndexEdgeAttrs> edges) {
  settle_for_write();
  if (!nodes_->empty() || !edges_->empty() || !succ_->empty() || !pred_->empty()) return;
  frame_.make_record_ready();
  const detail::RevisionOnUnwind unwind(frame_);
  own_node_parts();
  own_edge_parts();
  NodeMap& nodes = nodes_.own();
  IndexRows& succ = succ_.own();
  IndexRows& pred = pred_.own();
  nodes.reserve(keys.size());
  try {
    // Keys are distinct by contract; a repeated key would simply not create a
    // second node, and the node count below is what the indices are checked
    // against.
    for (std::string& key : keys) nodes.insert({std::move(key), AttrMap{}});
    succ.add_rows(nodes.size());
    pred.add_rows(nodes.size());
  } catch (...) {
    nodes.clear();
    succ.clear();
    pred.clear();
    throw;
  }
  const std::size_t n = nodes.size();
  std::uint64_t added = 0;
  bool changed = false;
  try {
    edges_.own().reserve(edges.size());
    reserve_rows_for(succ, pred, std::span<const IndexEdgeAttrs>(edges));
    for (IndexEdgeAttrs& e : edges) {
      if (e.left >= n || e.right >= n) continue;
      const auto [is_new, is_changed] = place_edge(static_cast<NodeIndex>(e.left),
                                                   static_cast<NodeIndex>(e.right),
                                                   std::move(e.attrs), true);
      if (is_new) {
        ++added;
      } else if (is_changed) {
        changed = true;
      }
    }
  } catch (...) {
    // The store held nothing: it goes back to empty.
    edges_.own().clear();
    nodes.clear();
    succ.clear();
    pred.clear();
    throw;
  }
  if (n == 0 && added == 0 && !changed) return;
  frame_.advance_revision(saturating_add(n, added));
  std::vector<EvidenceTerm> evidence;
  evidence.reserve(2);
  evidence.push_back(count_evidence_term(detail::kBatchNodeCount, n, -1.0));
  evidence.push_back(count_evidence_term(detail::kBatchEdgeCount, added, -1.0));
  frame_.record_decision(detail::kExtendFreshOp, false, std::move(evidence), 0.0);
}

void DiGraph::extend_existing_index_edges_with_attrs_unrecorded(
    std::vector<IndexEdgeAttrs> edges) {
  settle_for_write();
  if (edges.empty()) return;
  const detail::RevisionOnUnwind unwind(frame_);
  own_edge_parts();
  EdgeMap& edge_map = edges_.own();
  edge_map.reserve(edge_map.size() + edges.size());
  reserve_rows_for(succ_.own(), pred_.own(), std::span<const IndexEdgeAttrs>(edges));
  const std::size_t n = nodes_->size();
  std::uint64_t added = 0;
  bool changed = false;
  for (IndexEdgeAttrs& e : edges) {
    // A new edge must join existing nodes; anything else would leave an edge
    // without its row entries, so it is passed over. An index beyond the
    // node count cannot name an existing edge either.
    if (e.left >= n || e.right >= n) continue;
    const IndexPair key{static_cast<NodeIndex>(e.left), static_cast<NodeIndex>(e.right)};
    auto it = edge_map.find(key);
    if (it != edge_map.end()) {
      if (merge_edge_attrs(it.value(), std::move(e.attrs))) changed = true;
      continue;
    }
    if (place_edge(key.first, key.second, std::move(e.attrs), true).first) ++added;
  }
  if (added == 0 && !changed) return;
  frame_.advance_revision(added > 0 ? added : 1);
}

}  // namespace vko_classes::digraph
