// Core store of a directed multigraph.
//
// Nodes are named by canonical node keys. Any number of parallel edges may
// join an ordered pair of nodes; each is told apart by an unsigned 64-bit
// edge key. Successor and predecessor rows are keyed by node name (not by
// index): a row maps each neighbour, in the order it was first met, to the
// insertion-ordered set of keys of that pair. `edges` maps every ordered pair
// with at least one key to its keys' attribute maps.
//
// Removal discipline: `nodes`, `succ`, `pred`, the rows, the key sets and the
// pair key maps are only ever shift-removed (order kept); `edges` is only
// ever swap-removed (the last pair moves into the freed place). remove_node
// (and remove_nodes of a single name) leaves the removed node's entries in
// `nodes`, `succ` and `pred` marked and the maps are closed up once, before
// anything else reads or changes them (or once marked entries are half the
// node map): a run of removals moves the entries that stay once, not once
// per node. Membership, node_index and
// node_count read the marked maps as they lie; readers by position close up.
//
// Copies (clone_with_fresh_policy, clone_for_copy_walk, reversed) share with
// their source each of the node, row and pair maps and the pair table that
// they take over unchanged; a mutation on either side first copies the maps
// it reaches (see CopyOnWrite). As ever, what a query handed out (references
// into the maps, row pointers, names) is not used across a mutation. The
// predecessor rows of a copy for the copy walk are its source's until their
// first read or change, which puts them in walk order (pred_rows, pred_part).
//
// Mutations need exclusive access. Queries may run on several threads at
// once; the only state they touch is the compressed-row cache, the caches
// of its sides built alone, the pair layout, the key counts and the
// edge-pair index (each behind its own read-write lock), the two atomic
// pair-miss counters, the rows and the pair map a fresh fill left as a list
// of pairs and a copy's predecessor rows awaiting walk order (each settled
// by the first reader, under a mutex of its own), and the maps remove_node
// left marked, which the first query by position after it closes up under a
// mutex (queries by name read them under that mutex while any are marked).
// A reader settles one state at a time, in one order (the fresh rows, the
// marks, then walk order: see pred_rows).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/decimal_positions.hpp"
#include "classes/digraph/multidigraph_types.hpp"
#include "classes/graph.hpp"  // RowOrder
#include "classes/pending_close_up.hpp"
#include "classes/restored_keys.hpp"
#include "runtime/kept_blocks.hpp"

namespace vko_classes::digraph {

class ArcWeightColumn;  // arc_weight_column.hpp
struct PairLayout;      // pair_layout.hpp
struct FreshPairs;      // multidigraph_fresh.cpp
class FreshArcFeed;     // fresh_arc_feed.hpp

class MultiDiGraph {
 public:
  using KeySet = EdgeKeySet;
  using NeighbourRow = NameMap<KeySet>;
  using RowMap = NameMap<NeighbourRow>;
  using NodeMap = NameMap<AttrMap>;
  using PairKeyMap = OrderedMap<std::uint64_t, AttrMap, IndexHash>;
  using EdgeMap = OrderedMap<DirectedEdgeKey, PairKeyMap, DirectedEdgeKeyHash, DirectedEdgeKeyEq>;

  using NodeItem = std::pair<std::string, AttrMap>;

  // ---- construction and frame --------------------------------------------
  explicit MultiDiGraph(CompatibilityMode mode);
  explicit MultiDiGraph(RuntimePolicy policy);
  static MultiDiGraph with_runtime_policy(RuntimePolicy policy) {
    return MultiDiGraph(std::move(policy));
  }

  MultiDiGraph(MultiDiGraph&& other) noexcept;
  MultiDiGraph& operator=(MultiDiGraph&& other) noexcept;
  MultiDiGraph(const MultiDiGraph&) = delete;
  MultiDiGraph& operator=(const MultiDiGraph&) = delete;
  ~MultiDiGraph();

  void set_runtime_policy(RuntimePolicy policy);
  // Literal names are referenced; runtime std::string names are owned.
  DecisionAction record_decision(vko_runtime::PolicyText operation, bool unknown_incompatible_feature,
                                 std::vector<EvidenceTerm> evidence, double incompatibility_probability);

  const RuntimePolicy& runtime_policy() const noexcept { return frame_.runtime_policy(); }
  RuntimePolicy& runtime_policy_mut() noexcept { return frame_.runtime_policy_mut(); }
  CompatibilityMode mode() const noexcept { return frame_.mode(); }
  std::uint64_t revision() const noexcept { return frame_.revision(); }
  // Raises the revision (saturating) for an owner, as a change would.
  void advance_revision(std::uint64_t by = 1) noexcept { bump_revision(by); }
  std::uint64_t edge_count() const noexcept { return edge_count_; }
  // Answered from the maps as they lie (nothing closed up).
  std::size_t node_count() const noexcept {
    return close_up_.read_as_they_lie([this] { return side_.nodes->size() - marks_.count; });
  }
  std::size_t pair_count() const noexcept { return edges_.pair_count(); }
  // False when no keyed edge has ever been given an attribute since the store
  // was made or its edges cleared: every edge's map is then empty.
  bool edges_may_carry_attrs() const noexcept { return edge_attrs_seen_; }

  // Read access to the stored maps (orders as described above).
  const NodeMap& nodes() const noexcept { return *node_parts().nodes; }
  // The name of the node at position i in node order (i below node_count()).
  const std::string& node_key(std::size_t i) const { return node_parts().nodes->nth(i)->first; }
  // Rows a fresh fill left unfiled are filed first, and a copy's
  // predecessor rows put in copy-walk order on their first read (see
  // clone_for_copy_walk): the only steps of a read that may throw
  // (std::bad_alloc, changing nothing).
  const RowMap& succ() const { return *parts().succ; }
  const RowMap& pred() const { return pred_rows(); }
  // The arcs' attribute maps here hold what the weight column kept for them
  // (written into them first, once: see PairStore).
  const EdgeMap& edges() const { return *edges_; }
  // The same pairs and keys for a reader of those alone, or of the arcs'
  // attributes through arc_attrs_at: the column's values are not written
  // into the maps first (pairs a fresh fill left unfiled are filed).
  const EdgeMap& pair_structure() const { return edges_.raw(); }
  // The attributes of the arc with key index `k` (its place among the
  // pair's keys) of the pair at position `p` of pair_structure(), as
  // edges() would show them, read from the weight column while it holds
  // them. A view: see vko_runtime::AttrMapRef.
  vko_runtime::AttrMapRef arc_attrs_at(std::size_t p, std::size_t k) const;
  // Whether the arcs' attributes are kept in the weight column now (for
  // tests and diagnostics).
  bool weight_column_live() const noexcept { return edges_.column_live(); }
  // The weight column while it holds the arcs' attributes, else null (read
  // it through arc_weight_column.hpp; positions as for arc_attrs_at).
  const ArcWeightColumn* weight_column() const noexcept { return edges_.live_column(); }

  // These three read the maps as they lie: a run of removals, each after a
  // membership test, closes nothing up.
  bool contains(std::string_view name) const noexcept {
    return close_up_.read_as_they_lie([&] { return live_position(name).has_value(); });
  }
  bool has_node(std::string_view name) const noexcept { return contains(name); }
  // Position of a node in node order, or none.
  std::optional<std::size_t> node_index(std::string_view name) const noexcept;
  // True when node i exists and is named by the decimal text of i.
  bool node_index_matches_int(std::size_t i) const;
  // The successor row (predecessor row unless `out`) of node `name` standing
  // at `position` in node order, null when it has none. The row maps follow
  // node order; a row not at the node's position is looked up by name.
  const NeighbourRow* row_at(std::size_t position, std::string_view name, bool out) const;

  // ---- insertion ---------------------------------------------------------
  struct NodeMergeOutcome {
    bool changed;
    bool existed;
    std::size_t attr_count;
  };
  NodeMergeOutcome add_node_with_attrs_unrecorded(std::string_view name, AttrMap attrs);
  void add_node_with_attrs(std::string_view name, AttrMap attrs);
  // Takes back the last `count` nodes, each appended new by
  // add_node_with_attrs_unrecorded with nothing joined since (no arc, no
  // other node): the node and the two rows it brought.
  void take_back_new_nodes(std::size_t count) noexcept;
  // Room for `extra` more nodes and their rows (a size hint only).
  void reserve_nodes(std::size_t extra);

  // Adds (or merges into) one keyed edge after the admission decision.
  // Without a key, the pair's first free key from its key count upwards is
  // used (0 for a pair without edges). Returns the key used.
  EdgeKeyResult add_edge_impl(std::string_view source, std::string_view target,
                              std::optional<std::uint64_t> key, AttrMap attrs);
  // One keyed edge of a saved graph between the nodes at positions
  // `source_at` and `target_at`: what add_edge_impl(source, target, none,
  // attrs) does for two present nodes (record included), returning the key
  // it chose. Nothing happens, nothing is recorded and none is returned when
  // the pair holds key `taken` already or the policy refuses the edge (the
  // named path files that refusal).
  std::optional<std::uint64_t> add_restored_key_at(std::size_t source_at, std::size_t target_at,
                                                   std::uint64_t taken, AttrMap& attrs);
  using RestoredKey = vko_classes::RestoredKey;
  using RestoredRun = vko_classes::RestoredRun;
  // Saved keyed edges into a store that holds none yet: what
  // add_restored_key_at does for each item in turn, records included, for the
  // leading items it would take with the very key the item names (the pair's
  // key count: a saved graph lists each pair's keys 0, 1, 2, ...). The rows
  // are built once at the end: in the orders apply_row_orders_at(orders, pred)
  // would then leave them when every item was taken (a side without orders:
  // null), else in insertion order. Answers how many items were taken
  // (none on a store with edges) and whether the orders were applied; a
  // failed allocation leaves no edge of the call behind.
  RestoredRun restore_fresh_keys_at(std::span<RestoredKey> items, const std::vector<IndexRowOrder>* succ_orders,
                                    const std::vector<IndexRowOrder>* pred_orders);
  // Room for a restore (size hints only, nothing observable): `pairs` more
  // pairs, and entries in the rows of the nodes at the first positions,
  // `succ_sizes[i]` in the successor row of the node at position i, and
  // likewise for predecessors.
  void reserve_for_restore(std::size_t pairs, std::span<const std::size_t> succ_sizes,
                           std::span<const std::size_t> pred_sizes);
  // The same call, telling the caller what it placed: the key, both
  // endpoints' node positions, which endpoints it created and whether the
  // pair is new (its only key is the one placed).
  struct EdgePlacement {
    std::uint64_t key = 0;
    std::size_t source_at = 0;
    std::size_t target_at = 0;
    bool source_created = false;
    bool target_created = false;
    bool pair_new = false;
  };
  StoreResult<EdgePlacement> add_edge_placed(std::string_view source, std::string_view target,
                                             std::optional<std::uint64_t> key, AttrMap attrs);
  // The same for a caller that has just looked the endpoints up (node
  // positions, no change since): a given position is taken as the node's,
  // an absent one means the node is new (a self-loop reads `source_at`
  // alone). Saves the name lookups; records exactly the same.
  StoreResult<EdgePlacement> add_edge_placed_at(std::string_view source, std::optional<std::size_t> source_at,
                                                std::string_view target, std::optional<std::size_t> target_at,
                                                std::optional<std::uint64_t> key, AttrMap attrs);

  // Bulk adders: one decision record per call (none when nothing was new),
  // the revision moved by the number of nodes or keys created.
  void extend_nodes_with_attrs_unrecorded(std::vector<NodeItem> items);
  void extend_nodes_with_attrs_unrecorded(std::vector<std::pair<std::string_view, AttrMap>> items);
  void extend_nodes_unrecorded(std::span<const std::string> names);
  std::uint64_t extend_keyed_edges_with_attrs_unrecorded(std::vector<KeyedEdgeItem> items);
  std::uint64_t extend_keyed_edges_with_attrs_unrecorded(std::vector<KeyedEdgeRef> items);
  // The same as the named adder for edges given by positions in a name list
  // that holds each endpoint once, in order of first appearance among the
  // edges (source before target): nodes, pairs, keys and the decision record
  // come out as the named adder's, with one name lookup per listed node.
  std::uint64_t extend_listed_keyed_edges_with_attrs_unrecorded(std::span<const std::string> names,
                                                                std::vector<FreshIndexEdgeItem> items);
  // The same with every item's key chosen as add_edge_impl chooses one when
  // given none, in item order (the items' keys are not read): every item is
  // a new keyed edge, and the record is the listed adder's.
  std::uint64_t extend_listed_auto_key_edges_with_attrs_unrecorded(std::span<const std::string> names,
                                                                   std::vector<FreshIndexEdgeItem> items);
  // Fills an empty store with the nodes "0".."n-1", in that order, and the
  // arcs `arcs` (node positions) in order, each a new keyed arc with an
  // empty map whose key is chosen as add_edge_impl chooses one given none
  // (a pair's keys are 0, 1, 2, ... in arc order): the store those calls
  // leave, but for one batch record and the revision moved by n plus the
  // arc count. False, nothing changed, when the store is not empty, an arc
  // names a position from n on, or n or the arc count reaches 2^32 - 1
  // (multidigraph_fresh.cpp). The node map and the arc counts are filed at
  // once; the rows and the pair map are kept as the list of pairs, each
  // filed from it when first reached (through parts() and the pair store's
  // accessors), so a result read by name alone, or not at all, never pays
  // for them. With `feed`, the arcs it grouped while they were being made
  // are taken from it and only the rest grouped here (the same store).
  bool fill_fresh_int_arcs(std::size_t n, std::span<const std::pair<std::uint32_t, std::uint32_t>> arcs,
                           FreshArcFeed* feed = nullptr);
  // Fills an empty store from a name list and edges given by positions in
  // it; on a non-empty store it does nothing and returns 0.
  std::uint64_t extend_fresh_index_keyed_edges_with_attrs_unrecorded(
      std::vector<std::string> names, std::vector<FreshIndexEdgeItem> edges);

  // ---- queries -----------------------------------------------------------
  const AttrMap* edge_attrs(std::string_view source, std::string_view target,
                            std::uint64_t key) const;
  bool has_edge(std::string_view source, std::string_view target) const;
  std::optional<std::vector<std::uint64_t>> edge_keys(std::string_view source,
                                                      std::string_view target) const;
  // The key add_edge would choose for a new arc given none (0 when the pair
  // has no arc yet).
  std::uint64_t automatic_key(std::string_view source, std::string_view target) const;
  // The same keys as a view into the store (valid while it is borrowed).
  std::optional<std::span<const std::uint64_t>> edge_keys_iter(std::string_view source,
                                                               std::string_view target) const;
  std::optional<std::vector<std::string_view>> successors(std::string_view name) const;
  std::optional<std::vector<std::string_view>> predecessors(std::string_view name) const;
  std::optional<RowNameRange> predecessors_iter(std::string_view name) const;
  std::uint64_t degree(std::string_view name) const;
  bool is_isolate(std::string_view name) const;
  std::vector<std::string> isolates() const;

  bool has_edge_by_indices(std::size_t source, std::size_t target) const;
  // Whether the pair holds `key`; the pair's first key answers without reading the pair.
  bool has_edge_key_by_indices(std::size_t source, std::size_t target, std::uint64_t key) const;
  const AttrMap* edge_attrs_by_indices(std::size_t source, std::size_t target,
                                       std::uint64_t key) const;
  std::size_t edge_key_count_by_indices(std::size_t source, std::size_t target) const;

  // Keyed out-edge order: nodes in node order, each node's successor row in
  // row order, each pair's keys in insertion order.
  std::vector<MultiDiEdgeSnapshot> edges_ordered() const;
  std::vector<MultiDiEdgeRef> edges_ordered_borrowed() const;
  // The same, with each arc's slot in the pair map at slots[i].
  std::vector<MultiDiEdgeRef> edges_ordered_borrowed(std::vector<EdgeSlot>& slots) const;
  std::vector<MultiDiEdgeRef> out_edges_ordered_borrowed(std::string_view name) const;

  // Read-side summaries.
  // The stored attributes of a node, null when absent.
  const AttrMap* node_attrs(std::string_view name) const;
  // Number of keyed self-loops, and the nodes that carry one, in node order.
  std::uint64_t number_of_selfloops() const;
  std::vector<std::string_view> selfloop_nodes() const;
  // Number of keys in one row of a node (out: successor row), 0 when absent.
  std::uint64_t row_key_count(std::string_view name, bool out) const;
  // Sum of the stored integer attribute over every keyed edge (1 where
  // absent); none when some value is not a stored integer or the sum
  // overflows 128 bits.
  std::optional<__int128> weighted_size_int(std::string_view attribute) const;

  // ---- replacement and removal -------------------------------------------
  bool replace_node_attrs(std::string_view name, AttrMap attrs);
  bool replace_edge_attrs(std::string_view source, std::string_view target, std::uint64_t key,
                          AttrMap attrs);
  // Sets the attribute `name` of the arc at slots[i] to the Float
  // values[i]; an arc that already holds exactly that Float (the same
  // bits: -0.0 is not 0.0, True is not 1.0) is left as it is. The slots are read off this store, or off a copy sharing its pair
  // map, at this revision. Whether some arc changed, the revision then
  // moving on by one.
  bool set_float_attr_at_slots(std::string_view name, std::span<const EdgeSlot> slots, std::span<const double> values);
  // Sets the attribute `name` of every arc to a Float in two passes over the
  // weight column, while it holds a cell for every arc under `name`: first
  // read(p, k, w), then the Float value(p, k, w) written, for every arc by
  // pair position p and then key index k, w the number the arc holds (as
  // ArcWeightColumn::number_at gives it). An arc already holding exactly
  // that Float is left as it is. Whether some arc changed (the revision then
  // moving on by one); none, nothing changed, when the column does not serve
  // or read returns false. `fresh`, when given, is the weight column's
  // places_copy for pair_count() pairs made beforehand (the values go there
  // when the column is shared, as into the one made here otherwise).
  // Defined in column_rewrite.hpp.
  template <class Read, class Value>
  std::optional<bool> rewrite_weight_column(std::string_view name, Read&& read, Value&& value,
                                            std::shared_ptr<ArcWeightColumn> fresh = nullptr);

  // Without a key, removes the pair's most recently added remaining key.
  bool remove_edge(std::string_view source, std::string_view target,
                   std::optional<std::uint64_t> key);
  bool remove_node(std::string_view name);
  // For a caller removing nodes one at a time (exclusive access): whether
  // `name` is a node, and its successor row (predecessor row unless `out`;
  // null when it has none), read without closing up what the removals
  // before left marked. The row lasts until the next change. Throws only
  // as pred() does.
  bool has_node_now(std::string_view name) const noexcept { return live_position(name).has_value(); }
  const NeighbourRow* row_now(std::string_view name, bool out) const;
  // Removes the named nodes (each present, none twice) and their keyed edges
  // in one pass; the remaining nodes, rows and keys keep their order. Fewer
  // than a quarter of the nodes: the removed nodes' rows are walked and their
  // pairs swap-removed; more: every map is filtered once, pairs keeping their
  // order. A single node goes as remove_node takes it (the same maps
  // result). The revision advances by the number of nodes (one name not
  // held: not at all). Returns the number of keyed edges removed.
  std::uint64_t remove_nodes(std::span<const std::string> names);
  void clear_edges();

  // ---- derived structures, copies and row orders --------------------------
  // Compressed rows at the current revision, built once per revision and
  // shared. Fails only when a node index does not fit in 32 bits.
  DiCsrResult csr() const;
  // The compressed rows when they are cached at the current revision, else null.
  std::shared_ptr<const MultiDiCsr> cached_csr() const;
  // One side of the compressed rows (`out`: successors, else predecessors)
  // at the current revision, for a walk that needs no other: node i's
  // neighbours are items[offsets[i] .. offsets[i + 1]). Taken from the
  // cached compressed rows when they are there, else built alone once per
  // revision and shared. `error` is set (and the spans empty) when a node
  // index does not fit 32 bits.
  struct RowSide {
    std::shared_ptr<const void> keep;  // owns the arrays
    std::span<const std::uint64_t> offsets;
    std::span<const std::uint32_t> items;
    std::optional<DiCsrError> error;
  };
  RowSide row_side(bool out) const;
  // The keyed arcs in edge order grouped by pair, with each arc's slot
  // (pair_layout.hpp): built once per revision and shared (kept like the
  // compressed rows); null when a node or pair position does not fit 32
  // bits.
  std::shared_ptr<const PairLayout> pair_layout() const;
  // Keyed arcs out of (into) the node at `position`: the keys of its
  // successor (predecessor) row, a self-loop on both sides; 0 past the last
  // node. Kept by every change, so one array read.
  std::uint64_t out_key_count_at(std::size_t position) const noexcept {
    const auto& counts = *node_parts().out_keys;
    return position < counts.size() ? counts[position] : 0;
  }
  std::uint64_t in_key_count_at(std::size_t position) const noexcept {
    const auto& counts = *node_parts().in_keys;
    return position < counts.size() ? counts[position] : 0;
  }
  // Position of the pair (source index, target index) in `edges`: found or
  // absent while the pair table is exact at this revision; otherwise unknown
  // (look the pair up by name), and the table is rebuilt once
  // max(64, pairs / 2) lookups at one revision have missed it. A new store
  // starts with an exact empty table, and every change but a node removal
  // keeps it exact (insertions of every kind, edge removal, clearing edges,
  // attribute replacement, copies and reversal); a node removal renumbers
  // the later nodes and drops it. With `key`, a found answer tells whether the
  // pair's first key is `key`, when the table holds the first key.
  EdgePairPosition edge_pair_position(std::size_t source, std::size_t target,
                                      std::optional<std::uint64_t> key = std::nullopt) const;
  // (source index, target index) of every pair of `edges`, by its position,
  // read off the edge-pair index when it is exact at this revision and holds
  // every pair; none otherwise (look the pairs' names up instead). With
  // `rows_in_position_order`, also whether the table knows each successor
  // row to list its node's pairs in position order (false when none).
  std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> pair_ends_by_position(
      bool* rows_in_position_order = nullptr) const;
  // The source index alone of every pair, by its position (as
  // pair_ends_by_position; half the memory, for walks that read no target).
  std::optional<std::vector<std::uint32_t>> pair_sources_by_position(bool* rows_in_position_order = nullptr) const;
  // The same, kept for the revision (walks that come back to an unchanged
  // store read it once).
  std::shared_ptr<const std::vector<std::uint32_t>> kept_pair_sources(bool* rows_in_position_order = nullptr) const;
  // Whether the pair sources are kept for this revision (kept_pair_sources
  // then hands them out without walking the pair table).
  bool pair_sources_kept() const;
  // Every keyed edge turned around; the result carries a copy of this
  // store's policy (ledger included) and starts at revision 0.
  MultiDiGraph reversed() const;
  // Same content, revision and mode under the mode's default policy; caches
  // and miss counters of its own.
  MultiDiGraph clone_with_fresh_policy() const;
  // How many of the node, row and pair maps (four) are still shared with a
  // copy (reads never end the sharing; the first write to a map does).
  int shared_maps() const {
    const NodeParts& side = parts();
    const bool pred_shared = pred_walk_.read_as_they_lie([&] { return side.pred.shared(); });
    return int{side.nodes.shared()} + int{side.succ.shared()} + int{pred_shared} + int{edges_.shared()};
  }
  // clone_with_fresh_policy with the predecessor rows in copy-walk order (as
  // reorder_pred_rows_for_pz_copy_walk leaves them). The copy shares this
  // store's rows and builds them in that order on their first read or change
  // (O(1) here: a copy whose predecessor rows nobody reads never pays for
  // them), with the compressed rows cached now giving the source positions.
  // From the second copy of the store at one revision on, rows so built, or
  // the finding that the rows are in order already, serve every later copy
  // while the revision stands and the rows keep their order.
  MultiDiGraph clone_for_copy_walk() const;
  // Rearranges the named rows (predecessor rows when the flag is set): the
  // neighbours named by each order first, in that order, then the rest in
  // their previous order. Revision unchanged, nothing recorded; the cached
  // compressed rows are dropped since they follow row order.
  void apply_row_orders(std::span<const RowOrder> orders, bool predecessor_rows);
  // The same with nodes named by position (positions past the last node are
  // passed over); a row already in its order is left as it is.
  void apply_row_orders_at(std::span<const IndexRowOrder> orders, bool predecessor_rows);
  // Orders every predecessor row by its sources' walk order (sources in node
  // order, each successor row in row order), as a store rebuilt by that walk.
  // `same_rows`, when given, are the compressed rows of a store with the same
  // nodes and rows (the source of a copy): they give the source positions
  // without looking the names up.
  void reorder_pred_rows_for_pz_copy_walk(const MultiDiCsr* same_rows = nullptr);

  // Miss counters of the edge-pair index (diagnostics and tests).
  std::uint64_t pair_miss_revision() const noexcept {
    return pair_miss_revision_.load(std::memory_order_relaxed);
  }
  std::uint64_t pair_miss_count() const noexcept {
    return pair_miss_count_.load(std::memory_order_relaxed);
  }
  // True when an edge-pair table is present and exact at the current revision.
  bool edge_pair_index_valid() const;

 private:
  // Keyed arcs by node position (NodeParts): a fresh fill's pair with the
  // next graph's, its block kept once freed (see KeptBlockAllocator).
  using KeyCounts = std::vector<std::uint64_t, vko_runtime::KeptBlockAllocator<std::uint64_t>>;
  // Revision-keyed slot of the compressed rows.
  struct CsrEntry {
    std::uint64_t revision = 0;
    std::shared_ptr<const MultiDiCsr> csr;
  };
  struct SidePositions {
    std::vector<std::uint64_t> offsets;
    std::vector<std::uint32_t> items;
  };
  struct SideEntry {
    std::uint64_t revision = 0;
    std::shared_ptr<const SidePositions> side;
  };
  struct LayoutEntry {
    std::uint64_t revision = 0;
    std::shared_ptr<const PairLayout> layout;
  };
  struct SourcesEntry {
    std::uint64_t revision = 0;
    std::shared_ptr<const std::vector<std::uint32_t>> sources;
  };

  explicit MultiDiGraph(StoreFrame frame);

  // Moves the revision on by `by` after a change, letting go of the rows
  // kept for copies.
  void bump_revision(std::uint64_t by) noexcept;
  // Appends a node and its two rows, all or nothing: the three maps stay
  // aligned by position when an allocation fails part-way.
  void append_node(std::string_view name, AttrMap attrs);
  // Enters the key into the successor row of `source` and the predecessor
  // row of `target`, nodes at the given positions; `pair_new` when the pair
  // map has just made the pair (its row entries are then absent).
  void add_key_to_rows(std::size_t source_at, std::size_t target_at, std::string_view source,
                       std::string_view target, std::uint64_t key, bool pair_new);
  // Fills the empty rows of one side (`pred`: predecessor rows) from the
  // pairs (all of them new since the rows were emptied), each row in pair order and then rearranged by `orders` (when
  // given) as apply_row_orders_at does.
  // `ends[k]` holds pair k's endpoint positions (every pair of the store).
  void fill_rows_from_pairs(bool pred, std::span<const std::pair<std::size_t, std::size_t>> ends,
                            const std::vector<IndexRowOrder>* orders);
  // The row of the node at `position` named `name`, reached through the
  // position while the row map holds that node there, else by name (made
  // when absent).
  NeighbourRow& row_of(RowMap& rows, std::size_t position, std::string_view name);
  // Adds key `key` from `source` to `target` (both present) and merges
  // `attrs` into its map; `pair_it` is the pair's entry or end(). The pair
  // map, both rows and the edge count move together: when an allocation
  // fails, a new key leaves no trace (an existing one keeps what merged).
  struct KeyPlacement {
    bool key_new = false;
    bool pair_appended = false;
    bool attrs_changed = false;
    std::size_t pair_key_count = 0;
  };
  KeyPlacement place_key(EdgeMap::iterator pair_it, std::size_t source_at, std::size_t target_at,
                         std::string_view source, std::string_view target, std::uint64_t key,
                         AttrMap&& attrs);
  // Room in the arc counts for the nodes up to position `top`, the counts
  // made this store's own (the only step that allocates; taken before a
  // change, so a failure leaves no trace).
  void count_room(std::size_t top) {
    NodeParts& side = parts();
    const auto& out = side.out_keys.own();
    const auto& in = side.in_keys.own();
    if (top >= out.size() || top >= in.size()) grow_counts(top);
  }
  void grow_counts(std::size_t top);
  // One new key from the node at `source_at` to the one at `target_at`
  // (room made: the counts are this store's own).
  void count_key(std::size_t source_at, std::size_t target_at) noexcept {
    // count_room made the counts this store's own: own() is one test here.
    ++side_.out_keys.own()[source_at];
    ++side_.in_keys.own()[target_at];
  }
  // `keys` arcs fewer on one side of the node at `position`.
  static void uncount(KeyCounts& counts, std::optional<std::size_t> position,
                      std::uint64_t keys) noexcept {
    if (position && *position < counts.size()) counts[*position] -= keys;
  }
  // The bulk edge adders' per-call state (multidigraph_bulk.cpp).
  class KeyedBulk;
  // `ends(item)` gives the item's endpoint positions and names, appending
  // absent endpoints in item order; with `auto_keys` the items' keys are
  // chosen as add_edge_impl chooses one given none.
  template <class Item, class Ends>
  std::uint64_t extend_keyed_edges_impl(std::vector<Item>& items, Ends&& ends, bool auto_keys);
  // The two listed adders.
  std::uint64_t extend_listed_edges(std::span<const std::string> names, std::vector<FreshIndexEdgeItem>& items,
                                    bool auto_keys);
  template <class Item>
  std::uint64_t extend_named_keyed_edges(std::vector<Item>& items);
  template <class Items>
  void extend_nodes_impl(Items& items);
  // Position of a node, appended with empty attributes and rows when absent
  // (no revision change).
  std::size_t node_position_or_append(std::string_view name);
  // Takes `key` out of the entry of `neighbour` in the row of `owner` (the
  // entry goes when left empty); the owner's node position, none when the
  // row is absent.
  std::optional<std::size_t> remove_key_from_row(RowMap& rows, std::string_view owner, std::string_view neighbour,
                                                 std::uint64_t key);
  // With `attrs` false the caller reads the pair's keys alone (the maps
  // may be empty while the weight column holds their values).
  const PairKeyMap* find_pair(std::string_view source, std::string_view target, bool attrs = true) const;
  // set_float_attr_at_slots into the weight column, while it is open and can
  // take the values; none otherwise (the maps take them).
  std::optional<bool> set_float_attr_in_column(std::string_view name, std::span<const EdgeSlot> slots,
                                               std::span<const double> values);
  // Swap-removes the pair source -> target when present; the number of its keys.
  // The caller has made the pair map this store's own.
  std::uint64_t take_pair(std::string_view source, std::string_view target);
  // Deletes `neighbour` from the row of `owner` (order kept), when there.
  static void drop_row_entry(RowMap& rows, std::string_view owner, std::string_view neighbour);
  const PairKeyMap* pair_by_indices(std::size_t source, std::size_t target, bool attrs = true) const;
  // pair_by_indices through the node names (when the pair table cannot answer).
  const PairKeyMap* pair_by_index_names(std::size_t source, std::size_t target, bool attrs = true) const;
  template <class Emit>
  void walk_out_edges(const NodeMap::value_type& node, Emit&& emit) const;
  void drop_csr_cache() const;
  // Tells the edge-pair table that the successor rows may no longer list
  // their pairs in position order (a row order changed, the revision kept).
  void successor_rows_reordered() const;
  // Keeps the edge-pair table exact across a change that began at revision
  // `start`: when the table was exact then, the pairs appended to `edges`
  // since (`appended`: their endpoint positions in pair order, the last one at
  // the end of `edges`) are entered and its tag moves to the current
  // revision. A table that cannot take them (memory) is dropped.
  void keep_pair_index(std::uint64_t start,
                       std::span<const std::pair<std::size_t, std::size_t>> appended = {});
  // A table of every pair of `edges` at its position with its first key (a
  // name that is no node leaves its pair out); none when a node index or a
  // position does not fit the table.
  std::optional<PairPositionTable> build_pair_table() const;
  // The first key of the pair at `position` (a pair always holds one).
  std::uint64_t first_key_at(std::size_t position) const;
  // The key a keyless edge of a pair holding `keys` takes: the count of its
  // keys, or the next one up that is free.
  static std::uint64_t first_free_key(const PairKeyMap& keys);
  // The entries of predecessor row `row` (at `at` in the row map) as
  // (source position, entry index) in copy-walk order; true when the row is
  // in that order already. `same_rows` as for reorder_pred_rows_for_pz_copy_walk.
  // `decimals` gives the positions of decimal-named nodes without a lookup.
  bool pred_row_walk_order(std::size_t at, const RowMap::value_type& row, const MultiDiCsr* same_rows,
                           const DecimalPositions& decimals,
                           std::vector<std::pair<std::size_t, std::size_t>>& order) const;
  DecimalPositions decimal_positions() const;
  // clone_with_fresh_policy without the predecessor rows (an empty row map).
  MultiDiGraph clone_but_pred_rows() const;
  // Gives `out`, a copy with this store's nodes, these predecessor rows, and
  // while they await walk order, what settles them.
  void share_pred_rows_with(MultiDiGraph& out) const;
  // The predecessor rows for a reader, and the part for a writer (exclusive
  // access): as parts() leaves them, and then, when they are rows a copy
  // took over still awaiting copy-walk order, put in it (the only steps
  // that may throw: std::bad_alloc, nothing changed). Members that reach
  // parts().pred directly read only what order leaves alone (sizes,
  // sharing) or carry the waiting rows to a copy.
  const RowMap& pred_rows() const {
    const NodeParts& side = parts();
    if (pred_walk_.pending()) settle_pred_rows();
    return *side.pred;
  }
  // A store whose rows copies still wait on puts them in walk order for
  // those copies before its first change (settle_lent_pred_rows).
  CopyOnWrite<RowMap>& pred_part() {
    NodeParts& side = parts();
    if (pred_walk_.pending()) {
      settle_pred_rows();
    } else if (walk_slot_.has_entry()) {
      settle_lent_pred_rows();
    }
    return side.pred;
  }
  // Puts the waiting predecessor rows in walk order, once, under
  // pred_walk_'s mutex (a writer takes it as readers do). Rows a fresh fill
  // left unfiled never wait beside them: a copy is made of filed rows, and
  // a fresh fill into a waiting copy ends its wait (stop_waiting).
  void settle_pred_rows() const;
  void settle_lent_pred_rows();
  // For a reader of waiting rows as they lie (sizes, emptiness): the lock
  // of the copies sharing them, under which their source may put them in
  // walk order; none while nothing waits.
  std::unique_lock<std::mutex> lock_waiting_rows() const;
  // The waiting predecessor rows in copy-walk order: the rows another copy
  // of the same source built, or built here (and left for the source's
  // later copies); none when they are in that order as they lie. `lock` is
  // left holding the mutex of the copies' slot, when there is one, for
  // end_wait.
  std::optional<CopyOnWrite<RowMap>> waiting_rows_in_walk_order(std::unique_lock<std::mutex>& lock) const;
  // Ends the wait under `lock` (from lock_waiting_rows or the above): the
  // copy stops counting among the slot's waiting copies in the same step as
  // `rows`, when given, take the place of its source's map, so the source's
  // first change finds it either still waiting or settled and gone. The old
  // map and the slot are let go once the lock is. Without `rows` the copy
  // keeps the map it holds: rows already in walk order, or a copy about to
  // let them go (stop_waiting, clear_edges).
  void end_wait(std::unique_lock<std::mutex>& lock, std::optional<CopyOnWrite<RowMap>> rows) const noexcept;
  // A waiting copy going away or taking another store's parts: it stops
  // counting among the waiting copies before its share of the map goes.
  void stop_waiting() noexcept;
  // The predecessor rows built in copy-walk order, none when every row is in
  // that order already; `same_rows` as for reorder_pred_rows_for_pz_copy_walk.
  std::optional<RowMap> pred_rows_built_in_walk_order(const MultiDiCsr* same_rows) const;

  // The node map, the row maps and the arc counts: reached through parts(),
  // which first closes up what node removals left marked.
  struct NodeParts {
    // Shared with the store's copies until one side writes (see
    // CopyOnWrite): a non-const member reaching a map through `->` or `*`
    // owns it.
    CopyOnWrite<NodeMap> nodes;
    CopyOnWrite<RowMap> succ;
    CopyOnWrite<RowMap> pred;
    // Keyed arcs out of and into each node, by node position (the answers of
    // out_key_count_at / in_key_count_at). A position past the last node
    // counts 0, whether the vectors reach it or not: a node appended without
    // arcs needs no entry, and they grow ahead of the node map. Every change
    // of keys or nodes keeps them: see count_room, count_key, uncount and the
    // node removals. Shared with copies as the maps are: a writer owns them
    // before its first change (count_room, the removals).
    CopyOnWrite<KeyCounts> out_keys;
    CopyOnWrite<KeyCounts> in_keys;
  };
  // Entries of removed nodes that remove_node left in place: by position in
  // the node map (and the arc counts, which follow it) and in each row map.
  // The first kShiftedMarks are a short list of places (kNoPlace for a node
  // without a row); from the next on, a flag per entry of each map.
  // `node_places` counts the marked node entries by place, for node_index.
  struct Marks {
    static constexpr std::size_t kNoPlace = std::numeric_limits<std::size_t>::max();
    struct Places {
      std::size_t node, succ, pred;
    };
    std::array<Places, kShiftedMarks> few{};
    std::vector<bool> nodes, succ, pred;
    MarkedPositions node_places;
    std::size_t count = 0;  // nodes marked
    bool node_marked(std::size_t at) const noexcept;
  };
  // The parts as every member but the node removal sees them: the rows a
  // fresh fill left unfiled filed (may throw std::bad_alloc, changing
  // nothing), and closed up. Nothing waits on almost every call: two flag
  // tests, inlined at every caller (the compiler's own estimate of the
  // atomic load would leave them a call), the rest out of line.
  [[gnu::always_inline]] NodeParts& parts() {
    if (rows_gate_.pending() || marks_.count != 0) [[unlikely]]
      return parts_slow();
    return side_;
  }
  [[gnu::always_inline]] const NodeParts& parts() const {
    if (rows_gate_.pending() || close_up_.pending()) [[unlikely]]
      return parts_slow();
    return side_;
  }
  [[gnu::cold, gnu::noinline]] NodeParts& parts_slow();
  [[gnu::cold, gnu::noinline]] const NodeParts& parts_slow() const;
  // The same for a reader of the node map and the arc counts alone: rows
  // left unfiled stay so (the row maps are then empty; read them through
  // parts()).
  const NodeParts& node_parts() const noexcept {
    if (close_up_.pending()) close_up_.close_up_for_readers([this] { return side_closed_up(); });
    return side_;
  }
  // Files the rows of unfiled_rows_ into the empty row maps (exclusive
  // access, or under rows_gate_'s mutex as readers do), and with them the
  // pair map while it waits too when `with_pairs` (for a reader of both, as
  // a copy); throws std::bad_alloc, changing nothing, when they cannot be
  // made.
  void file_fresh_rows(bool with_pairs = false) const;
  // Drops the marked entries (exclusive access).
  void close_up_nodes() noexcept;
  // The same on a const path: the side and the marks are changed in place
  // (called under the PendingCloseUp mutex, or with exclusive access).
  // Always true: a map found shared while entries are marked (no path
  // allows it) ends the process rather than reach readers with removed
  // entries.
  bool side_closed_up() const noexcept;
  // Position of `name` in the node map as it lies, marked entries counted;
  // none when absent or marked (exclusive access, none marked, or under
  // close_up_.read_as_they_lie).
  std::optional<std::size_t> live_position(std::string_view name) const noexcept;

  // The pair map with the weight column beside it (multidigraph_column.cpp).
  // While the column is live, every arc's map is empty and the column holds
  // the arc's attributes (none, or one bool, int or float under one name).
  // Readers through * and -> and writers through own() first write the
  // column's values into the maps, once (readers under the gate's mutex:
  // queries may run on many threads at once); from then on the maps hold
  // every arc's attributes. raw() and raw_own() are the pair map as it lies,
  // for the members that keep the column (insertion, copies, the Float
  // writer) and for readers of pairs and keys alone. A fresh store, or one
  // whose edges were cleared, starts over with the column.
  class PairStore {
   public:
    const EdgeMap& operator*() const {
      if (filing_.pending()) file_for_readers();
      if (gate_.pending()) settle_for_readers();
      return *map_;
    }
    const EdgeMap* operator->() const { return &**this; }
    EdgeMap& own() {
      if (filing_.pending()) file_for_readers();
      settle();
      return map_.own();
    }
    // The part itself, for a writer that replaces or empties it (settled).
    CopyOnWrite<EdgeMap>& part() {
      if (filing_.pending()) file_for_readers();
      settle();
      return map_;
    }
    // The part as it lies, for a writer that empties it and then restarts
    // the column (the column's values are not written into the maps first).
    CopyOnWrite<EdgeMap>& raw_part() {
      if (filing_.pending()) file_for_readers();
      return map_;
    }
    bool shared() const noexcept { return map_.shared(); }
    const EdgeMap& raw() const {
      if (filing_.pending()) file_for_readers();
      return *map_;
    }
    EdgeMap& raw_own() {
      if (filing_.pending()) file_for_readers();
      return map_.own();
    }
    std::size_t pair_count() const noexcept {
      if (filing_.pending()) [[unlikely]]
        return unfiled_pair_count();
      return map_->size();
    }
    // Whether the map holds the pairs (none left unfiled by a fresh fill).
    bool filed() const noexcept { return !filing_.pending(); }
    // Leaves the pairs of a fresh fill unfiled, to be filed into the empty
    // map when it is first reached (exclusive access).
    void leave_unfiled(std::shared_ptr<const FreshPairs> pairs) noexcept;
    // Drops the pairs left unfiled, the map staying empty (exclusive access).
    void drop_unfiled() noexcept {
      unfiled_.reset();
      filing_.set(false);
    }
    // The column while it holds the arcs' attributes, else null.
    const ArcWeightColumn* live_column() const noexcept { return gate_.pending() ? column_.get() : nullptr; }
    bool column_live() const noexcept { return gate_.pending(); }
    // Whether an arc's attributes may go into the column (exclusive access):
    // the maps are all empty and the column, if any, is live.
    bool column_open() const noexcept { return !maps_only_ && (gate_.pending() || !column_); }
    // The column made this store's own (made when absent) and live; may
    // throw, changing nothing.
    ArcWeightColumn& own_column();
    // Writes the column's values into the maps (exclusive access); the maps
    // hold every arc's attributes from now on.
    void settle();
    // Empty pair map: the column starts over (exclusive access).
    void restart_column() noexcept;
    // Whether the live column is also a copy's (own_column would copy it).
    bool column_shared() const noexcept { return column_.use_count() > 1; }
    // The live column replaced by one made from it for the same arcs.
    void replace_live_column(std::shared_ptr<ArcWeightColumn> column) noexcept { column_ = std::move(column); }

   private:
    void settle_for_readers() const;
    // Writes the live column's values into the maps (made this store's
    // own); a failed allocation leaves the maps as they were.
    void write_column_into_maps() const;
    // Files the unfiled pairs into the map, once (under filing_'s mutex);
    // throws std::bad_alloc, changing nothing, when it cannot be made.
    void file_for_readers() const;
    // pair_count() while a fresh fill's pairs may be unfiled.
    [[gnu::cold, gnu::noinline]] std::size_t unfiled_pair_count() const noexcept;

    mutable CopyOnWrite<EdgeMap> map_;
    std::shared_ptr<ArcWeightColumn> column_;
    bool maps_only_ = false;
    PendingCloseUp gate_;  // pending while the column is live
    // A fresh fill's pairs while the map (then empty) does not hold them.
    mutable std::shared_ptr<const FreshPairs> unfiled_;
    PendingCloseUp filing_;  // pending while the map does not hold unfiled_
  };

  mutable NodeParts side_;
  // A fresh fill's pairs while the row maps (then empty) do not hold them;
  // rows_gate_ is pending until they do.
  mutable std::shared_ptr<const FreshPairs> unfiled_rows_;
  PendingCloseUp rows_gate_;
  mutable Marks marks_;
  PendingCloseUp close_up_;  // set while marks_ holds any
  PairStore edges_;
  StoreFrame frame_;  // policy, mode and revision
  RevisionCache<CsrEntry> csr_cache_;
  RevisionCache<SideEntry> succ_side_cache_;  // row_side(true) built alone
  RevisionCache<SideEntry> pred_side_cache_;  // row_side(false) built alone
  RevisionCache<LayoutEntry> layout_cache_;   // pair_layout()
  // What the copies of one store at one revision share (see
  // clone_for_copy_walk): the finding that the rows are in walk order as
  // they lie (`in_order`), and from the revision's second copy on, the rows
  // the first of them to settle built. The store holds it while the
  // revision stands, each waiting copy until it settles.
  struct WalkRowsSlot;
  struct WalkSlotEntry {
    std::uint64_t revision = 0;
    std::shared_ptr<WalkRowsSlot> slot;
  };
  RevisionCache<WalkSlotEntry> walk_slot_;
  // Set while the predecessor rows are the source's rows of a copy for the
  // copy walk, awaiting that order; `waiting_` holds what settles them.
  // Until its first read or change of those rows (or its end), such a copy
  // keeps, beside the parts every copy shares:
  // - the source's predecessor row map as it stood at the copy (the slot
  //   counts the copy among those waiting on it). The source's first change
  //   either puts that map in walk order where it lies, when only waiting
  //   copies share it (they go on sharing it, and settle without building),
  //   or copies it for itself, leaving the old map to the copies until each
  //   builds its own rows or takes those kept in the slot;
  // - the source's compressed rows at the copy's revision, when they were
  //   cached then (8 B an arc, 16 B a node), even once the source drops them;
  // - the slot, with the rows kept in it, after the source has let it go.
  struct WaitingRows {
    std::shared_ptr<const MultiDiCsr> same_rows;  // the source's, when cached
    std::shared_ptr<WalkRowsSlot> slot;
  };
  PendingCloseUp pred_walk_;
  mutable WaitingRows waiting_;
  std::uint64_t edge_count_ = 0;
  bool edge_attrs_seen_ = false;  // some edge was given a non-empty map
  RevisionCache<EdgePairIndex> edge_pair_index_;
  mutable std::atomic<std::uint64_t> pair_miss_revision_{0};
  mutable std::atomic<std::uint64_t> pair_miss_count_{0};
  RevisionCache<SourcesEntry> pair_sources_cache_;  // kept_pair_sources()
};

// Builds the compressed rows of `graph` without the cache; refuses a store
// with more than `node_limit` nodes (capped at kDiCsrMaxNodes).
DiCsrResult build_multidi_csr(const MultiDiGraph& graph,
                              std::uint64_t node_limit = kDiCsrMaxNodes);

}  // namespace vko_classes::digraph
