// MultiGraph: construction, insertion, removal and the integer adjacency upkeep.
#include "classes/multigraph.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <numeric>

namespace vko_classes {

using multigraph_storage::CompactBucket;
using multigraph_storage::SetNodeAttrsResult;
using multigraph_storage::Slot;
using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;
using vko_runtime::DecisionAction;
using vko_runtime::EvidenceTerm;
using vko_runtime::RuntimePolicy;

namespace {

constexpr char kExtendNodesOp[] = "extend_nodes_with_attrs_unrecorded";
constexpr char kExtendKeyedEdgesOp[] = "extend_keyed_edges_with_attrs_unrecorded";
constexpr char kExtendIntPrefixOp[] = "extend_fresh_int_prefix_keyed_edges_unrecorded";

}  // namespace

// ---------------------------------------------------------------------------
// Construction and copies

MultiGraph::MultiGraph(CompatibilityMode mode) : frame_(mode) {}

MultiGraph::MultiGraph(StoreFrame frame) : frame_(std::move(frame)) {}

// Only the storage is copied from `src`; the integer adjacency, the kept walk rows, the pair
// places and the attribute answer start empty in the copy. The frame comes from the caller, which
// is all that tells one kind of clone from another.
MultiGraph::MultiGraph(const MultiGraph& src, StoreFrame frame)
    : storage_(src.storage_), frame_(std::move(frame)) {}

MultiGraph MultiGraph::with_runtime_policy(RuntimePolicy policy) {
  return MultiGraph(StoreFrame(std::move(policy)));
}

MultiGraph MultiGraph::clone() const { return MultiGraph(*this, frame_); }

MultiGraph MultiGraph::clone_with_fresh_policy() const {
  return MultiGraph(*this, frame_.with_fresh_policy());
}

MultiGraph MultiGraph::clone_for_copy_walk() const {
  // Starts with empty storage, which either path below replaces whole. The revision is read from
  // this store's frame, since it tags rows kept here and not in the copy.
  MultiGraph out(frame_.with_fresh_policy());
  const std::uint64_t revision = frame_.revision();
  // Rows kept at this revision are served only while they hold a row per
  // slot.
  std::optional<CopyOnWrite<FlatRows>> kept = walk_rows_.at(revision);
  if (kept && (*kept)->size() == storage_.rows_part()->size()) {
    // The kept rows take the place of the ordering work, so a second copy at the same revision
    // does not sort the rows again.
    out.storage_ = storage_.clone_with_rows(*kept);
    return out;
  }
  out.storage_ = storage_.clone_in_copy_walk_order();
  // Rows left shared with this store's own are not kept.
  if (&*out.storage_.rows_part() == &*storage_.rows_part()) return out;
  // Tagged with the revision read at entry, so the next copy finds these rows only if no counted
  // change came between.
  walk_rows_.note(revision, out.storage_.rows_part());
  return out;
}

bool MultiGraph::edges_carry_attrs() const {
  // The walk stops at the first non-empty map, so a store whose edges carry nothing costs one pass
  // over every bucket. The answer is kept by revision, hence a change to an edge's map has to move
  // the revision.
  return edges_carry_attrs_.get(frame_.revision(), [&] {
    for (const auto& entry : storage_.buckets()) {
      const auto& bucket = entry.second;
      for (std::size_t i = 0; i < bucket.size(); ++i)
        if (!bucket.attrs_at(i).empty()) return true;
    }
    return false;
  });
}

// ---------------------------------------------------------------------------
// Recorded insertions

DecisionAction MultiGraph::record_add_node(const SetNodeAttrsResult& r) {
  // The decision is recorded whether or not anything changed, but the revision moves only on a
  // change. The integer adjacency is not brought along for a new node: its entry keeps the older
  // revision and so counts as stale.
  if (r.changed) {
    drop_walk_rows();
    frame_.advance_revision();
  }
  return frame_.record_add_node(r.existed, r.attr_count);
}

DecisionAction MultiGraph::add_node_with_attrs(std::string_view name, AttrMap attrs) {
  // Comes before the storage call, so a failure here leaves the nodes and the revision as they
  // were.
  frame_.make_record_ready();
  return record_add_node(storage_.set_node_attrs(name, std::move(attrs)));
}

DecisionAction MultiGraph::add_node_with_attrs(std::string&& name, AttrMap attrs) {
  frame_.make_record_ready();
  return record_add_node(storage_.set_node_attrs(std::move(name), std::move(attrs)));
}

StoreResult<EdgeKey> MultiGraph::add_edge_impl(std::string_view left, std::string_view right,
                                               std::optional<EdgeKey> key, AttrMap attrs) {
  auto placed = add_edge_placed(left, right, key, std::move(attrs));
  if (!placed) return placed.error();
  return placed.value().key;
}

StoreResult<MultiGraph::EdgePlacement> MultiGraph::add_edge_placed(std::string_view left, std::string_view right,
                                                                   std::optional<EdgeKey> key, AttrMap attrs) {
  // A self-loop passes no position for the right end, which spares a second lookup of the same
  // name; add_edge_placed_at copies the left position over once it is known.
  return add_edge_placed_at(left, storage_.position_of(left), right,
                            left == right ? std::nullopt : storage_.position_of(right), key, std::move(attrs));
}

StoreResult<MultiGraph::EdgePlacement> MultiGraph::add_edge_placed_at(std::string_view left,
                                                                      std::optional<std::size_t> left_at,
                                                                      std::string_view right,
                                                                      std::optional<std::size_t> right_at,
                                                                      std::optional<EdgeKey> key, AttrMap attrs) {
  using multigraph_storage::SlotIndex;
  // Taken before the endpoints are made, because each new endpoint steps the revision too.
  // Starting at 10, an edge between two new nodes goes through 11 and 12 to 13, and the integer
  // rows tagged 10 must be recognised as current at entry.
  const std::uint64_t r0 = frame_.revision();
  const bool self_loop = left == right;
  const bool incompatible = has_incompatible_attr(attrs);
  const double p = edge_probability(incompatible, self_loop);
  // A refused edge returns before the storage is touched, so no endpoint is created for it and the
  // revision stands.
  if (auto refused = frame_.refuse_edge(incompatible, p)) return std::move(*refused);

  // Room for the record first: once the edge is in, its record is filed.
  frame_.make_record_ready();
  // Endpoints: the left one first, so a new left node takes the earlier place
  // (a new node is appended to the node order); a self-loop names its node
  // once. They go again when the edge cannot be placed.
  NewEndpoints appended(storage_);
  // Resolves one endpoint to its slot and fills in `at` when the caller gave no position. A given
  // position must be a current one, since the slot found for it is dereferenced unchecked.
  auto endpoint = [&](std::string_view name, std::optional<std::size_t>& at) {
    if (at) return static_cast<SlotIndex>(*storage_.slot_at(*at));
    const std::size_t count = storage_.node_count();
    const auto made = static_cast<SlotIndex>(storage_.ensure_node(name));
    if (storage_.node_count() != count) appended.added();
    // A new node is appended, so its position is the last: in a store of five nodes, positions 0
    // to 4, it gets 5.
    at = storage_.node_count() - 1;
    frame_.advance_revision();
    return made;
  };
  // Read before endpoint() runs, which fills `left_at` in; afterwards a created node could not be
  // told from one that was there. `right_created` is read before its own call for the same reason.
  const bool left_created = !left_at;
  const SlotIndex a = endpoint(left, left_at);
  // Needed for a self-loop because endpoint() is not called for the right side, yet `right_at` is
  // read for the change description and the result.
  if (self_loop) right_at = left_at;
  // A self-loop on a new node sets both flags, so the evidence reports both ends as created;
  // advance_int_adj_memo compares the names to add just one row.
  const bool right_created = self_loop ? left_created : !right_at;
  const SlotIndex b = self_loop ? a : endpoint(right, right_at);

  const multigraph_storage::EdgePlaced placed = storage_.place_edge_live(a, b, key, std::move(attrs));
  // Until this point a throw makes `appended` take the new endpoints away again. Once the edge is
  // placed they have to stay, so this follows the placement directly.
  appended.keep();
  // A given key the pair already holds merges into its map; when that merge alters nothing, the
  // revision stands and the caches remain valid.
  if (placed.changed) frame_.advance_revision();

  // An unchanged revision means neither a node nor an edge changed, so the caches are left alone.
  // The names in `change` are borrowed from the arguments and serve only for this call.
  if (frame_.revision() != r0) {
    IntAdjChange change;
    change.kind = IntAdjChange::Kind::addition;
    change.left_created = left_created;
    change.right_created = right_created;
    change.pair_new = placed.pair_new;
    change.left = left;
    change.right = right;
    change.left_at = left_at;
    change.right_at = right_at;
    advance_int_adj_memo(r0, change);
  }

  EvidenceTerm evidence[] = {
      {"edge_key", frame_.count_text(placed.key), -2.0},
      {"edge_attr_count", frame_.count_text(placed.pair_size), -2.0},
      flag_evidence("left_autocreated", left_created, -1.25),
      flag_evidence("right_autocreated", right_created, -1.25)};
  frame_.record_decision_terms(kAddEdgeOp, false, std::span(evidence), p);
  // Both positions are set by now: given by the caller, filled in by endpoint(), or copied from
  // the left side for a self-loop.
  return EdgePlacement{placed.key, placed.id, left_created, right_created, placed.pair_new, *left_at, *right_at};
}

// ---------------------------------------------------------------------------
// Unrecorded paths

std::pair<bool, EdgeKey> MultiGraph::add_fresh_edge_with_key_unrecorded(std::string_view left,
                                                                        std::string_view right,
                                                                        EdgeKey key) {
  const RevisionOnUnwind unwind(frame_);  // a node made before a failure counts
  // New endpoints go again when the edge cannot be placed.
  NewEndpoints appended(storage_);
  auto endpoint = [&](std::string_view name) {
    const std::size_t count = storage_.node_count();
    const Slot made = storage_.ensure_node(name);
    if (storage_.node_count() != count) appended.added();
    return made;
  };
  const Slot a = endpoint(left);
  const Slot b = left == right ? a : endpoint(right);
  // A bucket can exist only between two nodes that were already there, so this return has no new
  // endpoint to take back and no revision step to make.
  if (storage_.bucket(a, b) != nullptr) return {false, key};
  storage_.add_keyed_edge_by_pair(a, b, key, AttrMap());
  appended.keep();
  drop_walk_rows();
  // One call covers the edge and whatever endpoints came with it, unlike the recorded path, which
  // steps once for each. The integer adjacency is not updated here and falls behind the revision.
  frame_.advance_revision();
  return {true, key};
}

// Shared body of the owning and the borrowing overload. Names and maps are moved out of `nodes`,
// which both callers took by value, so nothing of theirs is emptied unexpectedly.
template <class Name>
void MultiGraph::extend_nodes_impl(std::vector<std::pair<Name, AttrMap>>& nodes) {
  const RevisionOnUnwind unwind(frame_);  // nodes made before a failure count
  std::uint64_t created = 0;
  storage_.reserve_nodes(nodes.size());  // sizes only
  for (auto& [name, attrs] : nodes) {
    SetNodeAttrsResult r;
    if constexpr (std::is_same_v<Name, std::string>) {
      r = storage_.set_node_attrs(std::move(name), std::move(attrs));
    } else {
      r = storage_.set_node_attrs(std::string_view(name), std::move(attrs));
    }
    if (!r.existed) ++created;
  }
  account_nodes_made(created);
}

// The revision moves by the number of nodes made, so three new names among five given step it by
// 3. A batch that made none files no record and keeps the caches.
void MultiGraph::account_nodes_made(std::uint64_t created) {
  if (created == 0) return;
  drop_walk_rows();
  frame_.advance_revision(created);
  frame_.record_batch(kExtendNodesOp, "batch_node_count", created);
}

void MultiGraph::extend_nodes_with_attrs_unrecorded(
    std::vector<std::pair<std::string, AttrMap>> nodes) {
  extend_nodes_impl(nodes);
}

void MultiGraph::extend_nodes_with_attrs_unrecorded(
    std::vector<std::pair<std::string_view, AttrMap>> nodes) {
  extend_nodes_impl(nodes);
}

void MultiGraph::extend_bare_nodes_unrecorded(std::span<const std::string_view> names) {
  const RevisionOnUnwind unwind(frame_);  // nodes made before a failure count
  account_nodes_made(storage_.add_bare_nodes(names));
}

template <class F>
std::uint64_t MultiGraph::run_keyed_batch(F&& insert) {
  const RevisionOnUnwind unwind(frame_);  // endpoints made before a failure count
  KeyedBatchTally tally;
  // Edges already in (or maps already merged) when an allocation fails must
  // still move the revision, or revision-tagged caches would keep answering
  // for the old content.
  auto account = [&] {
    // Three created edges and one merge step the revision by 3; two altering merges alone step it
    // by 1 and file no record; a batch that did nothing leaves everything as it was.
    if (tally.created == 0 && !tally.changed) return;
    drop_walk_rows();
    frame_.advance_revision(tally.created > 0 ? tally.created : 1);
    if (tally.created > 0) frame_.record_batch(kExtendKeyedEdgesOp, "batch_edge_count", tally.created);
  };
  try {
    insert(tally);
  } catch (...) {
    // Runs for the edges placed before the throw, so revision and record match what is really in
    // the store when the caller sees the exception.
    account();
    throw;
  }
  account();
  return tally.created;
}

template <class Name>
std::uint64_t MultiGraph::extend_keyed_edges_impl(std::vector<KeyedEdgeAttrs<Name>>& edges) {
  using multigraph_storage::SlotIndex;
  // One bucket per edge is an upper bound, as parallel edges share the bucket of their pair.
  storage_.reserve_buckets(edges.size());
  auto slot_of = [&](Name& name) {
    if constexpr (std::is_same_v<Name, std::string>) {
      return static_cast<SlotIndex>(storage_.ensure_node(std::move(name)));
    } else {
      return static_cast<SlotIndex>(storage_.ensure_node(std::string_view(name)));
    }
  };
  return run_keyed_batch([&](KeyedBatchTally& tally) {
    for (auto& e : edges) {
      // Must be decided before slot_of runs: for owned names slot_of moves `e.left` away, and a
      // comparison after that would read a moved-from string.
      const bool self_loop = std::string_view(e.left) == std::string_view(e.right);
      const SlotIndex a = slot_of(e.left);
      const SlotIndex b = self_loop ? a : slot_of(e.right);
      tally.count(storage_.place_edge_live(a, b, e.key, std::move(e.attrs)));
    }
  });
}

std::uint64_t MultiGraph::extend_keyed_edges_with_attrs_unrecorded(
    std::vector<KeyedEdgeAttrs<std::string>> edges) {
  return extend_keyed_edges_impl(edges);
}

std::uint64_t MultiGraph::extend_keyed_edges_with_attrs_unrecorded(
    std::vector<KeyedEdgeAttrs<std::string_view>> edges) {
  return extend_keyed_edges_impl(edges);
}

namespace {

// The endpoints' positions of an indexed batch element: a plain pair's and
// a KeyTextRow's as the shared overloads read them, the others' here.
using vko_classes::left_of;
using vko_classes::right_of;
template <class Edge>
std::uint32_t left_of(const Edge& e) {
  return e.left;
}
template <class Edge>
std::uint32_t right_of(const Edge& e) {
  return e.right;
}

}  // namespace

// Compares the names with the tail of the node order: with 7 nodes and 3 names, positions 4, 5 and
// 6 are checked. `slots` is written only after every name has matched, so a false answer leaves it
// as it came.
bool MultiGraph::slots_of_last_nodes(std::span<const std::string_view> names,
                                     std::vector<multigraph_storage::SlotIndex>& slots) const {
  const std::size_t n = names.size();
  const std::size_t count = storage_.node_count();
  if (count < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (storage_.name_at(count - n + i) != names[i]) return false;
  }
  slots.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // A position is not necessarily the slot number, so each one is translated through slot_at.
    slots[i] = static_cast<multigraph_storage::SlotIndex>(*storage_.slot_at(count - n + i));
  }
  return true;
}

// Works in two passes: the first counts how often each name is used, the second places the edges
// in order. Names that are not the store's last nodes are resolved at their first use, so new
// nodes appear in the order the edges mention them and a name no edge uses creates none.
template <class Edge, class Add>
std::uint64_t MultiGraph::run_index_batch(std::span<const std::string_view> names, std::span<Edge> edges,
                                          Add&& add) {
  using multigraph_storage::SlotIndex;
  // The largest slot number stands for a name not looked up yet, so it must not occur as a real
  // slot.
  constexpr SlotIndex kUnresolved = std::numeric_limits<SlotIndex>::max();
  const std::size_t n = names.size();
  // How many row entries each name may gain: its rows are sized once when
  // the name is resolved instead of growing edge by edge.
  std::vector<std::uint32_t> uses(n, 0);
  // The counts are upper bounds, since a row lists a neighbour once however many edges lead to it.
  // Edges (0,1), (0,1) and (2,2) give uses of 2, 2 and 1; the self-loop counts once because its
  // node gains one entry. Elements with a position out of range are left out here as they are when
  // placing.
  for (const Edge& e : edges) {
    const std::uint32_t l = left_of(e), r = right_of(e);
    if (l >= n || r >= n) continue;
    ++uses[l];
    if (r != l) ++uses[r];
  }
  std::vector<SlotIndex> slot_of;
  if (slots_of_last_nodes(names, slot_of)) {
    for (std::size_t i = 0; i < n; ++i) {
      if (uses[i] != 0) storage_.reserve_row(slot_of[i], uses[i]);
    }
  } else {
    // Every name starts unresolved, and its row is then reserved in resolve() instead.
    slot_of.assign(n, kUnresolved);
  }
  auto resolve = [&](std::uint32_t i) {
    SlotIndex& s = slot_of[i];
    if (s == kUnresolved) {
      s = static_cast<SlotIndex>(storage_.ensure_node(names[i]));
      storage_.reserve_row(s, uses[i]);
    }
    return s;
  };
  storage_.reserve_buckets(edges.size());
  // Edges meet the pair table and the rows at random: what the edge kAhead
  // on reads is asked for while this one is placed (when its endpoints are
  // resolved by then).
  constexpr std::size_t kAhead = 16;
  auto ask_ahead = [&](const Edge& e) {
    const std::uint32_t l = left_of(e), r = right_of(e);
    // An unresolved endpoint is passed over rather than resolved early, because that could create
    // nodes ahead of their turn and change the node order.
    if (l >= n || r >= n || slot_of[l] == kUnresolved || slot_of[r] == kUnresolved) return;
    storage_.prefetch_edge(slot_of[l], slot_of[r]);
  };
  return run_keyed_batch([&](KeyedBatchTally& tally) {
    for (std::size_t i = 0; i < edges.size(); ++i) {
      // Placing element 0 asks for element 16, so the first 16 elements are placed without having
      // been asked for. This affects speed alone, not the result.
      if (i + kAhead < edges.size()) ask_ahead(edges[i + kAhead]);
      Edge& e = edges[i];
      const std::uint32_t l = left_of(e), r = right_of(e);
      // Skipped before either end is resolved, so an element with one good position does not
      // create that node.
      if (l >= n || r >= n) continue;
      // Left first, so a new left node takes the earlier place.
      const SlotIndex a = resolve(l);
      const SlotIndex b = resolve(r);
      tally.count(add(a, b, e));
    }
  });
}

std::uint64_t MultiGraph::extend_index_keyed_edges_with_attrs_unrecorded(
    std::span<const std::string_view> names, std::vector<IndexKeyedEdgeAttrs> edges) {
  using multigraph_storage::SlotIndex;
  return run_index_batch(names, std::span(edges), [&](SlotIndex a, SlotIndex b, IndexKeyedEdgeAttrs& e) {
    return storage_.place_edge_live(a, b, e.key, std::move(e.attrs));
  });
}

std::vector<EdgeKey> MultiGraph::extend_index_auto_key_edges_with_attrs_unrecorded(
    std::span<const std::string_view> names, std::vector<IndexAutoKeyEdgeAttrs> edges,
    std::vector<multigraph_storage::EdgeId>* ids) {
  using multigraph_storage::SlotIndex;
  // Filled with the largest key beforehand, so an element the batch skips keeps that value without
  // further handling.
  std::vector<EdgeKey> keys(edges.size(), std::numeric_limits<EdgeKey>::max());
  if (ids) ids->assign(edges.size(), std::numeric_limits<multigraph_storage::EdgeId>::max());
  run_index_batch(names, std::span(edges), [&](SlotIndex a, SlotIndex b, IndexAutoKeyEdgeAttrs& e) {
    // The callback is handed a reference into `edges` itself, so the element's index follows from
    // its address. This holds as long as the batch passes the elements by reference and the vector
    // is not resized.
    const auto i = static_cast<std::size_t>(&e - edges.data());
    const multigraph_storage::EdgePlaced placed = storage_.place_edge_live(a, b, std::nullopt, std::move(e.attrs));
    keys[i] = placed.key;
    if (ids) (*ids)[i] = placed.id;
    return placed;
  });
  return keys;
}

std::uint64_t MultiGraph::extend_index_auto_key_pairs_unrecorded(
    std::span<const std::string_view> names, std::span<const std::pair<std::uint32_t, std::uint32_t>> pairs,
    std::vector<multigraph_storage::EdgeId>* ids) {
  using multigraph_storage::SlotIndex;
  // A store without edges takes the whole batch at once, each edge's id
  // then its place in the batch.
  const std::optional<std::uint64_t> made =
      place_fresh(names, pairs, [&](std::span<const std::pair<SlotIndex, SlotIndex>> in_slots) {
        return storage_.place_fresh_batch(in_slots);
      });
  if (made) {
    if (ids) {
      ids->resize(pairs.size());
      // Ids run 0, 1, 2, ... in element order, which relies on the whole batch having been taken:
      // this path has no skipped elements, and a batch it declines goes on to the edge-by-edge
      // path below.
      std::iota(ids->begin(), ids->end(), multigraph_storage::EdgeId{0});
    }
    return *made;
  }
  if (ids) ids->assign(pairs.size(), std::numeric_limits<multigraph_storage::EdgeId>::max());
  return run_index_batch(names, pairs, [&](SlotIndex a, SlotIndex b, const std::pair<std::uint32_t, std::uint32_t>& e) {
    const multigraph_storage::EdgePlaced placed = storage_.place_edge_live(a, b, std::nullopt, AttrMap());
    if (ids) (*ids)[static_cast<std::size_t>(&e - pairs.data())] = placed.id;
    return placed;
  });
}

namespace {

void set_ends(std::pair<std::uint32_t, std::uint32_t>& e, std::uint32_t a, std::uint32_t b) { e = {a, b}; }
void set_ends(KeyTextRow& r, std::uint32_t a, std::uint32_t b) {
  r.a = a;
  r.b = b;
}

// A batch's rows with their node positions turned into the slots `slot_of`
// gives: the rows themselves while every slot is its position, else copies
// in `moved`. None when a row names a position past `slot_of`; where the
// batch's nodes hold all `slot_count` slots of the store, the store's own
// check of the rows' slots is that check, left to it.
template <class Row>
std::optional<std::span<const Row>> rows_in_slots(std::span<const Row> rows,
                                                  const std::vector<multigraph_storage::SlotIndex>& slot_of,
                                                  std::size_t slot_count, std::vector<Row>& moved) {
  const std::size_t n = slot_of.size();
  bool same = true;
  // Slots {0, 1, 2} equal their positions and need no rewriting; slots {3, 4} of nodes added
  // behind three others do.
  for (std::size_t i = 0; same && i < n; ++i) same = slot_of[i] == i;
  if (same && n == slot_count) return rows;
  // Has to come before the rewriting below, which indexes `slot_of` with these positions
  // unchecked.
  for (const Row& r : rows) {
    if (left_of(r) >= n || right_of(r) >= n) return std::nullopt;
  }
  if (same) return rows;
  // The copies live in the caller's vector because the returned span points into it; `moved` must
  // outlive every use of that span.
  moved.assign(rows.begin(), rows.end());
  for (Row& r : moved) set_ends(r, slot_of[left_of(r)], slot_of[right_of(r)]);
  return std::span<const Row>(moved);
}

}  // namespace

template <class Row, class Place>
std::optional<std::uint64_t> MultiGraph::place_fresh(std::span<const std::string_view> names,
                                                     std::span<const Row> rows, Place&& place) {
  // Each early return here comes before anything is changed, so the caller can still take the
  // edge-by-edge path with the same input.
  if (storage_.edge_count() != 0) return std::nullopt;
  std::vector<multigraph_storage::SlotIndex> slot_of;
  if (!slots_of_last_nodes(names, slot_of)) return std::nullopt;
  std::vector<Row> moved;
  const std::optional<std::span<const Row>> in_slots = rows_in_slots(rows, slot_of, storage_.slot_count(), moved);
  if (!in_slots) return std::nullopt;
  // Kept outside the callback because run_keyed_batch returns only a count, and 0 edges made must
  // be told apart from a batch that `place` declined.
  std::optional<std::uint64_t> made;
  run_keyed_batch([&](KeyedBatchTally& tally) {
    // Runs within run_keyed_batch so that the revision and the record come out as for a batch
    // placed edge by edge. When `place` declines, the tally stays at 0 and nothing is accounted.
    made = place(*in_slots);
    if (made) tally.created = *made;
  });
  return made;
}

std::optional<std::uint64_t> MultiGraph::place_fresh_keyed_rows_unrecorded(
    std::span<const std::string_view> names, std::span<const KeyTextRow> rows,
    std::vector<multigraph_storage::FreshRowPlace>& places, const std::function<void(std::uint64_t)>& before_commit) {
  return place_fresh(names, rows, [&](std::span<const KeyTextRow> in_slots) {
    return storage_.place_fresh_keyed_batch(in_slots, places, before_commit);
  });
}

bool MultiGraph::extend_fresh_int_prefix_keyed_edges_unrecorded(
    std::uint64_t n, const std::vector<IntPrefixKeyedEdge>& edges) {
  // Filling replaces the storage wholesale; on a non-empty store that would
  // silently drop its content.
  if (storage_.node_count() != 0) return false;
  // Built aside and moved in only when complete, so a failure while building leaves this store as
  // it was.
  auto built = MgSlabStorage::fresh_int_prefix(n, edges);
  const std::uint64_t steps = saturating_add(n, edges.size());
  storage_ = std::move(built.first);
  drop_walk_rows();
  frame_.advance_revision(steps);
  // With n = 0 and no edges the call still answers true, but there is nothing to record.
  if (steps > 0) {
    frame_.record_batch(kExtendIntPrefixOp, "batch_edge_count", edges.size());
  }
  return true;
}

// ---------------------------------------------------------------------------
// Removal

bool MultiGraph::remove_edge(std::string_view left, std::string_view right,
                             std::optional<EdgeKey> key) {
  const std::uint64_t r0 = frame_.revision();
  if (!key) {
    const CompactBucket* b = storage_.bucket(left, right);
    if (!b) return false;
    // Copied out as a value, so the removal below does not depend on the bucket `b` points to,
    // which it may alter.
    key = b->last_key();
  }
  if (!storage_.remove_edge(left, right, *key)) return false;
  frame_.advance_revision();
  IntAdjChange change;
  change.kind = IntAdjChange::Kind::removal;
  // Asked after the removal. With keys 0 and 1, removing 1 leaves the pair joined and the integer
  // rows unchanged; removing 0 as well ends the pair, and each endpoint must leave the other's
  // row.
  change.pair_gone = !storage_.has_edge(left, right);
  change.left = left;
  change.right = right;
  advance_int_adj_memo(r0, change);
  return true;
}

bool MultiGraph::remove_node(std::string_view name) {
  if (!storage_.remove_node(name)) return false;
  // Later nodes shift down, so the positions held in integer rows no longer fit. The rows are not
  // edited; their older revision marks them stale and the next read builds them anew.
  drop_walk_rows();
  frame_.advance_revision();
  return true;
}

void MultiGraph::clear_edges() {
  // Returning early on a store without edges keeps its caches and revision valid.
  if (storage_.edge_count() == 0) return;
  storage_.clear_edges();
  drop_walk_rows();
  frame_.advance_revision();
}

// ---------------------------------------------------------------------------
// Attribute replacement

bool MultiGraph::replace_node_attrs(std::string_view name, AttrMap attrs) {
  bool changed = false;
  if (!storage_.replace_node_attrs(name, std::move(attrs), &changed)) return false;
  // The result says whether the node exists, `changed` whether its map differs now. A map that
  // changes nothing still answers true, with the revision and caches kept.
  if (changed) {
    drop_walk_rows();
    frame_.advance_revision();
  }
  return true;
}

bool MultiGraph::replace_edge_attrs(std::string_view left, std::string_view right, EdgeKey key,
                                    AttrMap attrs) {
  bool changed = false;
  if (!storage_.replace_edge_attrs(left, right, key, std::move(attrs), &changed)) return false;
  // Row order does not depend on attributes, but edges_carry_attrs() and copies of the store
  // answer by revision, so an altered map has to move it.
  if (changed) {
    drop_walk_rows();
    frame_.advance_revision();
  }
  return true;
}

// ---------------------------------------------------------------------------
// Integer adjacency upkeep

void MultiGraph::drop_int_adj_cache() {
  int_adj_cache_.clear();
  drop_walk_rows();
}

namespace {

// Keeps the order of the remaining neighbours. A row lists each neighbour once, so one erasure is
// enough; false means the row did not hold `v`, and the caller then gives the cached rows up.
bool erase_first(std::vector<std::uint64_t>& row, std::uint64_t v) {
  const auto it = std::find(row.begin(), row.end(), v);
  if (it == row.end()) return false;
  row.erase(it);
  return true;
}

}  // namespace

// Edits the cached rows in place of a full rebuild and retags them with the current revision. It
// must run after the storage and the revision have moved, since it reads positions, node count and
// revision from them. Rows that cannot be matched to the change are dropped.
void MultiGraph::advance_int_adj_memo(std::uint64_t revision_at_entry, const IntAdjChange& change) {
  drop_walk_rows();
  // Nothing to keep valid without rows (the common case while a graph is built).
  if (!int_adj_cache_.has_entry()) return;
  const bool addition = change.kind == IntAdjChange::Kind::addition;
  // A parallel edge added to a joined pair, or removed while others remain, alters no row, so the
  // entry only needs the new revision and the lookups are spared.
  const bool needs_positions = addition ? change.pair_new : change.pair_gone;
  std::uint64_t i = 0;
  std::uint64_t j = 0;
  if (needs_positions) {
    const std::optional<std::uint64_t> pi = change.left_at ? change.left_at : storage_.position_of(change.left);
    const std::optional<std::uint64_t> pj = change.right_at ? change.right_at : storage_.position_of(change.right);
    if (!pi || !pj) {
      drop_int_adj_cache();
      return;
    }
    i = *pi;
    j = *pj;
  }
  const std::uint64_t now = frame_.revision();
  // A poisoned cell is left alone (write() does nothing); it is never read.
  int_adj_cache_.write([&](std::optional<IntAdjEntry>& slot) {
    // Rows from any other revision have missed some change, and retagging them would pass old
    // content off as current.
    if (!slot || !slot->rows || slot->revision != revision_at_entry) return;  // stale stays stale
    // The change is in the store and its record still to be filed: rows that
    // cannot be kept up for memory are dropped, never a failed change.
    bool ok = true;
    try {
      // Rows handed to a reader are not edited under its feet.
      if (slot->rows.use_count() > 1) slot->rows = std::make_shared<IntAdjRows>(*slot->rows);
      IntAdjRows& rows = *slot->rows;
      if (!addition) {
        if (change.pair_gone) {
          // A self-loop stands once in its node's row, so only an edge between two nodes has a
          // second entry to erase.
          ok = i < rows.size() && j < rows.size() && erase_first(rows[i], j);
          if (ok && i != j) ok = erase_first(rows[j], i);
        }
      } else {
        // Rows are appended left first, as the nodes were. With three nodes and an edge between
        // two new ones, rows 3 and 4 are added, then row 3 gains 4 and row 4 gains 3.
        if (change.left_created) rows.emplace_back();
        if (change.right_created && change.right != change.left) rows.emplace_back();
        if (change.pair_new) {
          ok = i < rows.size() && j < rows.size();
          if (ok) {
            rows[i].push_back(j);
            if (i != j) rows[j].push_back(i);
          }
        }
      }
      // The rows must again cover every node.
      ok = ok && rows.size() == storage_.node_count();
    } catch (const std::bad_alloc&) {
      // The rows may be half edited at this point, for instance with one endpoint updated and not
      // the other, so they must not be kept.
      ok = false;
    }
    if (ok) {
      slot->revision = now;
    } else {
      // An emptied entry makes the next int_adjacency() build the rows from the storage.
      slot.reset();
    }
  });
}

}  // namespace vko_classes
