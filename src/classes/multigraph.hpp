// vko_classes::MultiGraph: the core store of an undirected multigraph.
//
// Nodes are canonical node-key texts with an AttrMap each; any number of
// parallel edges join two nodes, told apart by an unsigned 64-bit key, each
// with its own AttrMap. Nodes and edges live in the slab storage
// (multigraph_storage.hpp); around it the store keeps the shared frame
// (runtime policy + mode, revision counter) and the revision-keyed integer
// adjacency cache.
//
// Orders callers see:
//   node order        insertion order; removing a node shifts later ones down
//   row order         per node, distinct neighbours in the order the first
//                     edge to each was added (unless a row-order operation
//                     rearranged it)
//   key order         per pair, insertion order of the keys
//   reference order   edges_ordered*: nodes in node order, rows in row order,
//                     each pair in full (keys in key order) at its first
//                     encounter; the byte-smaller endpoint name comes first
//
// Automatic keys: 0 for a pair without edges, else the pair's key count,
// stepped up by 1 while taken.
//
// Thread safety: mutating members need exclusive access; const members may run
// concurrently from many threads (the integer adjacency cache has its own
// read-write lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "classes/copy_walk_rows.hpp"
#include "classes/multigraph_storage.hpp"
#include "classes/restored_keys.hpp"
#include "classes/store_common.hpp"

namespace vko_classes {

using multigraph_storage::EdgeKey;
using multigraph_storage::IntAdjRows;
using multigraph_storage::MgEdgeIndexRef;
using multigraph_storage::MgPairRef;
using multigraph_storage::MgEdgeRef;
using multigraph_storage::MgRowOrder;
using multigraph_storage::MgSlabStorage;
using multigraph_storage::ReferencePairPlaces;

// One keyed edge copied out of the store.
struct MultiEdgeSnapshot {
  std::string left;   // byte-smaller endpoint name
  std::string right;  // the other (equal to left for a self-loop)
  EdgeKey key;
  vko_runtime::AttrMap attrs;
};

// Element of the keyed batch insertion.
template <class Name>
struct KeyedEdgeAttrs {
  Name left;
  Name right;
  EdgeKey key;
  vko_runtime::AttrMap attrs;
};

// Element of the indexed keyed batch insertion: endpoints by position in the
// batch's name list.
struct IndexKeyedEdgeAttrs {
  std::uint32_t left;
  std::uint32_t right;
  EdgeKey key;
  vko_runtime::AttrMap attrs;
};

// Element of the automatic-key batch insertion: endpoints by position in the
// batch's name list; the key is chosen by the store.
struct IndexAutoKeyEdgeAttrs {
  std::uint32_t left;
  std::uint32_t right;
  vko_runtime::AttrMap attrs;
};

// (left position, right position, key) of the integer-prefix bulk fill.
using IntPrefixKeyedEdge = std::tuple<std::uint64_t, std::uint64_t, EdgeKey>;

// The integer adjacency cache: rows tagged with the revision they were built
// at, behind a read-write lock. Rows are shared with readers that asked for
// them; an update under exclusive access copies them first if a reader still
// holds them.
struct IntAdjEntry {
  std::uint64_t revision;
  std::shared_ptr<IntAdjRows> rows;
};
using IntAdjCache = RevisionCache<IntAdjEntry>;

// What a single insertion or removal changed, for advance_int_adj_memo.
struct IntAdjChange {
  enum class Kind : std::uint8_t { addition, removal };
  Kind kind = Kind::addition;
  bool left_created = false;   // addition
  bool right_created = false;  // addition
  bool pair_new = false;       // addition: the pair had no key before
  bool pair_gone = false;      // removal: the pair has no key left
  std::string_view left;
  std::string_view right;
  // The endpoints' positions when the caller knows them (else looked up).
  std::optional<std::size_t> left_at;
  std::optional<std::size_t> right_at;
};

// Walks one node's row, yielding neighbour names (borrowed).
class MgNeighborNames {
 public:
  MgNeighborNames(const MgSlabStorage* st, const multigraph_storage::SlotIndex* pos,
                  const multigraph_storage::SlotIndex* end)
      : st_(st), pos_(pos), end_(end) {}
  std::optional<std::string_view> next();
  std::size_t remaining() const noexcept { return static_cast<std::size_t>(end_ - pos_); }

 private:
  const MgSlabStorage* st_;
  const multigraph_storage::SlotIndex* pos_;
  const multigraph_storage::SlotIndex* end_;
};

// Attribute maps of one pair's keyed edges, in key order.
class MgEdgeAttrValues {
 public:
  explicit MgEdgeAttrValues(const multigraph_storage::CompactBucket& b) : b_(&b) {}
  // The next map, or nullptr at the end.
  const vko_runtime::AttrMap* next() noexcept {
    return i_ < b_->size() ? &b_->attrs_at(i_++) : nullptr;
  }
  std::size_t remaining() const noexcept { return b_->size() - i_; }

 private:
  const multigraph_storage::CompactBucket* b_;
  std::size_t i_ = 0;
};

class MultiGraph {
 public:
  // --- construction and copies --------------------------------------------
  explicit MultiGraph(vko_runtime::CompatibilityMode mode);
  static MultiGraph with_runtime_policy(vko_runtime::RuntimePolicy policy);

  MultiGraph(MultiGraph&&) noexcept = default;
  MultiGraph& operator=(MultiGraph&&) noexcept = default;
  MultiGraph& operator=(const MultiGraph&) = delete;

  // Same content, revision and mode; the policy copied whole; empty cache.
  MultiGraph clone() const;
  // Same content, revision and mode; the mode's default policy; empty cache.
  MultiGraph clone_with_fresh_policy() const;
  // clone_with_fresh_policy followed by reorder_rows_for_pz_copy_walk; while
  // every node sits in the slot of its position, each row is put in order as
  // it is copied. Rows so ordered are kept for the next copy of the store
  // while its revision stands and its rows keep their order.
  MultiGraph clone_for_copy_walk() const;
  // True when some edge's map holds an entry (one walk per revision).
  bool edges_carry_attrs() const;

  void set_runtime_policy(vko_runtime::RuntimePolicy policy) {
    frame_.set_runtime_policy(std::move(policy));
  }
  const vko_runtime::RuntimePolicy& runtime_policy() const noexcept {
    return frame_.runtime_policy();
  }
  vko_runtime::RuntimePolicy& runtime_policy_mut() noexcept { return frame_.runtime_policy_mut(); }
  vko_runtime::CompatibilityMode mode() const noexcept { return frame_.mode(); }

  // Literal names are referenced; runtime std::string names are owned.
  vko_runtime::DecisionAction record_decision(vko_runtime::PolicyText operation,
                                              bool unknown_incompatible_feature,
                                              std::vector<vko_runtime::EvidenceTerm> evidence,
                                              double incompatibility_probability) {
    return frame_.record_decision(std::move(operation), unknown_incompatible_feature,
                                  std::move(evidence),
                                  incompatibility_probability);
  }

  std::uint64_t revision() const noexcept { return frame_.revision(); }
  // For owners that mutate in their own batch paths; saturating.
  void advance_revision(std::uint64_t by = 1) noexcept { frame_.advance_revision(by); }

  // --- raw access -----------------------------------------------------------
  const MgSlabStorage& storage() const noexcept { return storage_; }
  // For the owner's own batch paths; it raises the revision itself.
  MgSlabStorage& storage_mut() noexcept { return storage_; }
  std::size_t node_count() const noexcept { return storage_.node_count(); }
  std::uint64_t edge_count() const noexcept { return storage_.edge_count(); }
  bool contains(std::string_view name) const { return storage_.contains(name); }
  std::optional<std::size_t> node_position(std::string_view name) const {
    return storage_.position_of(name);
  }
  // The name of the node at `position`, which must be below node_count().
  std::string_view node_name(std::size_t position) const { return *storage_.name_at(position); }

  // --- recorded insertions ------------------------------------------------
  vko_runtime::DecisionAction add_node_with_attrs(std::string_view name, vko_runtime::AttrMap attrs);
  vko_runtime::DecisionAction add_node_with_attrs(std::string&& name, vko_runtime::AttrMap attrs);
  vko_runtime::DecisionAction add_node_with_attrs(const char* name, vko_runtime::AttrMap attrs) {
    return add_node_with_attrs(std::string_view(name), std::move(attrs));
  }
  // The key of the edge (given, or chosen automatically), or the refusal.
  StoreResult<EdgeKey> add_edge_impl(std::string_view left, std::string_view right,
                                     std::optional<EdgeKey> key, vko_runtime::AttrMap attrs);
  // One keyed edge of a saved graph between the nodes at positions `left`
  // and `right`: what add_edge_impl(left name, right name, none, attrs) does
  // for two present nodes (record included), returning the key it chose.
  // Nothing happens, nothing is recorded and none is returned when the pair
  // holds key `taken` already or the policy refuses the edge (the named path
  // files that refusal).
  std::optional<EdgeKey> add_restored_edge_at(std::size_t left, std::size_t right, EdgeKey taken,
                                              vko_runtime::AttrMap& attrs);
  // Saved keyed edges into a store that holds none yet (endpoints as
  // `source_at` and `target_at`): what add_restored_edge_at does for each
  // item in turn, records included, for the leading items it would take with
  // the very key the item names (the pair's key count: a saved graph lists
  // each pair's keys 0, 1, 2, ...). Rows grow as the pairs come, as they would
  // item by item (`ordered` stays false). Answers how many items were taken:
  // none on a store with edges or with integer adjacency cached.
  RestoredRun restore_fresh_keys_at(std::span<RestoredKey> items);
  // The same call, telling the caller what it placed: the key, which
  // endpoints it created and whether the pair is new (its only key is the
  // one placed).
  struct EdgePlacement {
    EdgeKey key = 0;
    multigraph_storage::EdgeId id = 0;  // the edge's id (see MgSlabStorage)
    bool left_created = false;
    bool right_created = false;
    bool pair_new = false;
    std::size_t left_at = 0;   // the endpoints' positions in node order
    std::size_t right_at = 0;
  };
  StoreResult<EdgePlacement> add_edge_placed(std::string_view left, std::string_view right,
                                             std::optional<EdgeKey> key, vko_runtime::AttrMap attrs);
  // The same for a caller that has just looked the endpoints up (node
  // positions, no mutation since): a given position is taken as the node's,
  // an absent one means the node is new (a self-loop reads `left_at` alone).
  // Saves the name lookups; records exactly the same.
  StoreResult<EdgePlacement> add_edge_placed_at(std::string_view left, std::optional<std::size_t> left_at,
                                                std::string_view right, std::optional<std::size_t> right_at,
                                                std::optional<EdgeKey> key, vko_runtime::AttrMap attrs);

  // Whether add_edge_impl would admit an edge without incompatible attributes
  // (it refuses what the policy does not allow); records nothing.
  bool admits_edge(bool self_loop) const noexcept {
    return frame_.allows(edge_probability(false, self_loop));
  }

  // --- unrecorded paths ---------------------------------------------------
  // (added, key): adds the keyed edge with an empty map unless the pair has
  // any key already. Creates missing endpoints without a revision step.
  std::pair<bool, EdgeKey> add_fresh_edge_with_key_unrecorded(std::string_view left,
                                                              std::string_view right, EdgeKey key);
  void extend_nodes_with_attrs_unrecorded(
      std::vector<std::pair<std::string, vko_runtime::AttrMap>> nodes);
  void extend_nodes_with_attrs_unrecorded(
      std::vector<std::pair<std::string_view, vko_runtime::AttrMap>> nodes);
  // The same for nodes without attributes, named in `names`.
  void extend_bare_nodes_unrecorded(std::span<const std::string_view> names);
  // Number of keyed edges created.
  std::uint64_t extend_keyed_edges_with_attrs_unrecorded(
      std::vector<KeyedEdgeAttrs<std::string>> edges);
  std::uint64_t extend_keyed_edges_with_attrs_unrecorded(
      std::vector<KeyedEdgeAttrs<std::string_view>> edges);
  // The same batch with endpoints named by position in `names`: it yields the
  // same nodes, rows, keys, attributes and revision as the named form given
  // (names[left], names[right], key, attrs), while each name is looked up
  // once. An edge with a position not below names.size() is skipped.
  std::uint64_t extend_index_keyed_edges_with_attrs_unrecorded(
      std::span<const std::string_view> names, std::vector<IndexKeyedEdgeAttrs> edges);
  // Adds one new keyed edge per element, its key chosen as add_edge_impl
  // chooses one when given none, and returns the keys in element order (an
  // element with a position not below names.size() is skipped and reports
  // the largest key value). Nodes, rows and revision as the indexed batch.
  // `ids`, when given, receives the edges' ids the same way.
  std::vector<EdgeKey> extend_index_auto_key_edges_with_attrs_unrecorded(
      std::span<const std::string_view> names, std::vector<IndexAutoKeyEdgeAttrs> edges,
      std::vector<multigraph_storage::EdgeId>* ids = nullptr);
  // The same for edges without attributes given as (left, right) positions,
  // their keys not reported; the number of keyed edges created. `ids`, when
  // given, receives the edges' ids in element order (the largest id value for
  // a skipped element).
  std::uint64_t extend_index_auto_key_pairs_unrecorded(std::span<const std::string_view> names,
                                                       std::span<const std::pair<std::uint32_t, std::uint32_t>> pairs,
                                                       std::vector<multigraph_storage::EdgeId>* ids = nullptr);
  // A constructor's rows (node numbers a, b: positions in `names`, in row
  // order) into a store without edges, at once: the same nodes, rows, keys,
  // ids, records and revision as extend_index_auto_key_pairs_unrecorded
  // given the rows that make an edge, where a row whose key text an earlier
  // row of its pair gave makes none. `places` and `before_commit` as
  // MgSlabStorage::place_fresh_keyed_batch takes them. Answers the number of
  // edges made, or none (nothing done) when the store holds edges or freed
  // edge ids, `names` are not its last nodes in order, or a row names a
  // position not below names.size().
  std::optional<std::uint64_t> place_fresh_keyed_rows_unrecorded(
      std::span<const std::string_view> names, std::span<const KeyTextRow> rows,
      std::vector<multigraph_storage::FreshRowPlace>& places,
      const std::function<void(std::uint64_t)>& before_commit = {});
  // Fills an empty store with nodes "0".."n-1" and the given keyed edges.
  // Returns false and changes nothing when the store is not empty. Triples
  // with a position not below n are skipped; a repeated (pair, key) merges
  // and is counted once.
  bool extend_fresh_int_prefix_keyed_edges_unrecorded(std::uint64_t n,
                                                      const std::vector<IntPrefixKeyedEdge>& edges);

  // --- removal --------------------------------------------------------------
  // Without a key the pair's last key in key order goes.
  bool remove_edge(std::string_view left, std::string_view right, std::optional<EdgeKey> key);
  bool remove_node(std::string_view name);
  // Closes up the store's node map after node removals (see
  // MgSlabStorage::remove_node): a caller removing many nodes calls it once
  // at the end. Nothing a reader sees changes.
  void close_up_nodes() noexcept { storage_.close_up_nodes_if_room(); }
  void clear_edges();

  // Keeps a valid integer adjacency valid after a single insertion or
  // removal; `revision_at_entry` is the revision before that mutation.
  void advance_int_adj_memo(std::uint64_t revision_at_entry, const IntAdjChange& change);

  // --- attributes -----------------------------------------------------------
  const vko_runtime::AttrMap* node_attrs(std::string_view name) const {
    return storage_.node_attrs(name);
  }
  const vko_runtime::AttrMap* edge_attrs(std::string_view left, std::string_view right,
                                         EdgeKey key) const {
    return storage_.edge_attrs(left, right, key);
  }
  // The keyed edge's id (see MgSlabStorage), none when absent.
  std::optional<multigraph_storage::EdgeId> edge_id(std::string_view left, std::string_view right,
                                                    EdgeKey key) const {
    return storage_.edge_id(left, right, key);
  }
  std::uint64_t edge_id_bound() const noexcept { return storage_.edge_id_bound(); }
  bool replace_node_attrs(std::string_view name, vko_runtime::AttrMap attrs);
  bool replace_edge_attrs(std::string_view left, std::string_view right, EdgeKey key,
                          vko_runtime::AttrMap attrs);

  // --- queries --------------------------------------------------------------
  bool has_edge(std::string_view left, std::string_view right) const {
    return storage_.has_edge(left, right);
  }
  std::vector<std::string_view> nodes_ordered() const;
  std::optional<std::vector<std::string_view>> neighbors(std::string_view name) const;
  std::optional<MgNeighborNames> neighbors_iter(std::string_view name) const;
  bool is_isolate(std::string_view name) const;
  std::vector<std::string> isolates() const;
  std::optional<std::vector<EdgeKey>> edge_keys(std::string_view left,
                                                std::string_view right) const;
  // The key add_edge would choose for a new edge given none (0 when the pair
  // has no edge yet).
  EdgeKey automatic_key(std::string_view left, std::string_view right) const;
  std::vector<EdgeKey> edge_keys_vec(std::string_view left, std::string_view right) const;
  std::optional<MgEdgeAttrValues> edge_attr_values(std::string_view left,
                                                   std::string_view right) const;
  std::vector<MultiEdgeSnapshot> edges_ordered() const;
  std::vector<MgEdgeRef> edges_ordered_borrowed() const { return storage_.edges_ordered_borrowed(); }
  std::vector<MgEdgeIndexRef> edges_ordered_indices_borrowed() const {
    return storage_.edges_ordered_indices_borrowed();
  }
  // The storage's pair walk, from the places kept for the current revision
  // (made at the first walk of a revision).
  std::vector<MgPairRef> pairs_in_reference_order() const;
  // Those places (made when the revision has none yet); null when rows and
  // buckets disagree. They fit the storage while the revision stands.
  std::shared_ptr<const ReferencePairPlaces> reference_pair_places() const;
  bool has_edge_by_indices(std::size_t left, std::size_t right) const;
  // Keyed edges at the node at `position` (0 when out of range): every
  // parallel edge counts, a self-loop twice.
  std::uint64_t degree_at_position(std::size_t position) const;
  // The same by name; none when the node is absent.
  std::optional<std::uint64_t> degree(std::string_view name) const;
  const vko_runtime::AttrMap* edge_attrs_by_indices(std::size_t left, std::size_t right,
                                                    EdgeKey key) const;
  std::uint64_t number_of_selfloops() const { return storage_.number_of_selfloops(); }
  // Sum over all keyed edges of the Int value of `attribute` (1 where absent);
  // none when some value is not an Int or the sum overflows.
  std::optional<__int128> weighted_size_int(std::string_view attribute) const;
  bool node_index_matches_int(std::size_t position) const;

  // --- integer adjacency ----------------------------------------------------
  // Freshly built; neither reads nor fills the cache.
  IntAdjRows build_int_adjacency() const { return storage_.build_int_adjacency(); }
  // The cached rows for the current revision, built and stored when the
  // cache is empty or stale. Safe to call from many threads at once.
  std::shared_ptr<const IntAdjRows> int_adjacency() const;
  // For tests and diagnostics.
  bool int_adj_cache_valid() const;
  bool int_adj_cache_filled() const { return int_adj_cache_.has_entry(); }

  // --- row orders -------------------------------------------------------------
  void apply_row_orders(std::span<const MgRowOrder> orders);
  // The same with nodes named by position (positions past the last node are
  // passed over).
  void apply_row_orders_at(std::span<const IndexRowOrder> orders);
  void reorder_rows_for_pz_copy_walk();

 private:
  explicit MultiGraph(StoreFrame frame);
  MultiGraph(const MultiGraph& src, StoreFrame frame);

  template <class Name>
  void extend_nodes_impl(std::vector<std::pair<Name, vko_runtime::AttrMap>>& nodes);
  template <class Name>
  std::uint64_t extend_keyed_edges_impl(std::vector<KeyedEdgeAttrs<Name>>& edges);
  // What a keyed batch did so far: the keyed edges it created, and whether
  // it merged attributes that altered a key already there.
  struct KeyedBatchTally {
    std::uint64_t created = 0;
    bool changed = false;
    void count(const multigraph_storage::EdgePlaced& placed) noexcept {
      if (placed.added) {
        ++created;
      } else if (placed.changed) {
        changed = true;
      }
    }
  };
  // Runs `insert` (which counts into the tally it is given) and accounts for
  // what it did, also when it throws halfway: the revision moves by the edges
  // created, or by one when only merges changed something.
  template <class F>
  std::uint64_t run_keyed_batch(F&& insert);
  // A store without edges takes the batch `rows` (endpoints by position in
  // `names`) whole: `place(rows in slots)` answers the edges made, or none
  // when it declines. None, nothing done, where the whole road does not apply.
  template <class Row, class Place>
  std::optional<std::uint64_t> place_fresh(std::span<const std::string_view> names, std::span<const Row> rows,
                                           Place&& place);
  // The slots of `names` when the store's last nodes carry them in the same
  // order (a caller that has just added them): no name lookup.
  bool slots_of_last_nodes(std::span<const std::string_view> names,
                           std::vector<multigraph_storage::SlotIndex>& slots) const;
  // The indexed batches: `add(a, b, edge)` inserts one element between the
  // resolved slots and returns how it was placed.
  template <class Edge, class Add>
  std::uint64_t run_index_batch(std::span<const std::string_view> names, std::span<Edge> edges, Add&& add);
  vko_runtime::DecisionAction record_add_node(const multigraph_storage::SetNodeAttrsResult& r);
  // After a node batch: the revision and record for the `created` nodes it made.
  void account_nodes_made(std::uint64_t created);
  // Drops the integer adjacency and the rows kept for copies (a change of
  // row order that leaves the revision as it was).
  void drop_int_adj_cache();
  // Lets the rows kept for copies and the pair places go once the store has
  // changed: past their revision they serve no reader.
  void drop_walk_rows() {
    walk_rows_.drop();
    if (pair_places_.has_entry()) pair_places_.clear();
  }

  MgSlabStorage storage_;
  StoreFrame frame_;
  IntAdjCache int_adj_cache_;
  KeptWalkRows<FlatRows> walk_rows_;  // rows in copy-walk order (see clone_for_copy_walk)
  RevisionAnswer edges_carry_attrs_;
  // The places of the reference pair order at a revision (null: rows and
  // buckets disagreed then).
  struct PairPlacesEntry {
    std::uint64_t revision;
    std::shared_ptr<const ReferencePairPlaces> places;
  };
  RevisionCache<PairPlacesEntry> pair_places_;
};

}  // namespace vko_classes
