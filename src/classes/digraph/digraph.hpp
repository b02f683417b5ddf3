// The simple directed graph store.
//
// `DiGraph` keeps nodes keyed by their canonical node keys, at most one edge
// per ordered pair, an attribute map on every node and edge, and for each node
// a successor row and a predecessor row of node indices. A node's index is its
// position in the insertion-ordered node map; removing a node moves every
// later node down by one (deferred: see below).
//
//   node map    key -> AttrMap                   position = node index
//   succ rows   succ[i] = targets of i's out-edges, in the order they were added
//   pred rows   pred[i] = sources of i's in-edges, in the order they were added
//               (each list of rows is one FlatRows: all rows in one array)
//   edge map    (source index, target index) -> EdgeAttrs (the AttrMap held
//               out of line, null while empty), insertion order;
//               edge removal is a swap removal (last entry fills the hole)
//
// Invariants: the node map and both row lists have the same length; (s, t) is
// an edge-map key exactly when t stands once in succ[s] and s once in pred[t];
// a self-loop (i, i) stands once in succ[i] and once in pred[i].
//
// The out-edge order, used by every edge list that leaves the store: nodes in
// index order, each node's successor row in row order.
//
// The node map, both row lists and the edge map are each shared with the
// store's copies until one side writes to it (CopyOnWrite): a copy costs no
// more than its counts until then. Every write takes ownership of each part
// it changes after its refusal checks and before its first change, so a
// failed copy (std::bad_alloc) leaves the store as it was.
//
// Removing nodes is deferred. `remove_node` takes the node's arcs out of the
// edge map (the same swap removals, in the same order, as an immediate
// removal) and out of its neighbours' rows at once, empties its own rows and
// marks it (RemovalMarks); the node map, the rows and the edge-map keys keep
// the unsettled numbering (removed nodes still in the map) until the next
// operation that needs dense indices renumbers them, in one pass for every
// node marked since the last one. Every reader therefore sees exactly the
// store that removing the nodes one by one gives. The readers that answer
// without renumbering are node_index, has_node, node_count, edge_count,
// successors and predecessors, so a loop that reads a node's neighbours through
// these store readers and removes it costs the node's arcs and their rows, not
// the graph. (The Python-facing neighbour views and degrees read renumbered
// rows, so they settle first.) A reader may
// renumber under shared access (it holds the marks' mutex meanwhile): the
// node map is then built anew, and the old one, when a reader handed out
// names of the unsettled store (successors, predecessors), kept until the
// next mutation so those views stay valid until then.
//
// A store made by with_int_arcs names its nodes "0".."n-1" when first needed:
// until the first reader of a name or a node's map (node_key, node_map, the
// row readers that settle, any mutation) it holds the nodes as rows alone,
// the node map empty; node_index and has_node read an index off the decimal
// text meanwhile. The arcs of with_int_arcs and add_distinct_arcs_unrecorded
// wait the same way: their rows are laid out at once, their keys (in storage
// order, every map empty) go into the edge map at the first reader of the
// edge map or of an arc's map (settle(), any mutation); the node readers
// (node_key, node_map, succ_rows, pred_rows, the degrees) leave them waiting.
// A removal files both first, so no node is marked while either waits.
//
// Mutations need exclusive access; const members may run on several threads
// at once. The compressed-row cache and the attribute-scan cache are filled by
// readers under their own read-write locks and keyed by the revision counter,
// which every content change raises (saturating).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/copy_on_write.hpp"
#include "classes/copy_walk_rows.hpp"
#include "classes/digraph/di_csr.hpp"
#include "classes/flat_rows.hpp"
#include "classes/graph.hpp"
#include "classes/position_map.hpp"
#include "classes/removal_marks.hpp"
#include "classes/store_common.hpp"
#include "runtime/attr_value.hpp"
#include "runtime/policy.hpp"

namespace vko_classes::digraph {

using vko_runtime::AttrMap;

// Node indices and index pairs are the 32-bit ones of the undirected store:
// the node map holds at most 2^32 - 2 entries (a larger store throws
// std::length_error on insertion). Edge attribute maps are held out of line
// (EdgeAttrs), and batch elements, borrowed edges and row orders share their
// types with the undirected store; in a directed store `left` is the source
// and `right` the target. A row read from the store is a RowView into its
// FlatRows; IndexRow is a row held on its own.
using IndexRow = std::vector<NodeIndex>;
using IndexRows = FlatRows;

// Result of add_node_with_attrs_unrecorded.
struct NodeInsertOutcome {
  bool changed = false;         // node created or an attribute value changed
  bool existed = false;         // node was present before the call
  std::size_t attr_count = 0;   // attributes the node holds afterwards
  friend bool operator==(const NodeInsertOutcome&, const NodeInsertOutcome&) = default;
};

class DiGraph;

// Walks one successor row and yields the key of each successor, lazily.
// Borrows the store: valid while the store is neither changed nor destroyed.
class SuccessorNameIter {
 public:
  SuccessorNameIter(const DiGraph& graph, std::size_t node) noexcept
      : graph_(&graph), node_(node) {}

  // Entries not yet produced.
  std::size_t remaining() const noexcept;
  // The next successor key, or none at the end of the row.
  std::optional<std::string_view> next();
  // Passes over up to n entries without producing keys; returns how many.
  std::size_t skip(std::size_t n) noexcept;
  // Passes over n entries and returns the one after them (none past the end).
  std::optional<std::string_view> nth(std::size_t n);
  // Copies of the remaining keys; the iterator ends up exhausted.
  std::vector<std::string> collect();

 private:
  const DiGraph* graph_;
  std::size_t node_;  // whose successor row
  std::size_t pos_ = 0;
};

class DiGraph {
 public:
  // Insertion-ordered as the undirected store's maps: a batch asks for the
  // slot of a key some keys ahead of filing it (prefetch, try_emplace_hashed).
  using NodeMap = PositionMap<std::string, AttrMap, NameHash, NameEqual>;
  using EdgeMap = PositionMap<IndexPair, EdgeAttrs, IndexPairHash>;

  // ---- construction and the policy frame --------------------------------

  explicit DiGraph(vko_runtime::CompatibilityMode mode);
  explicit DiGraph(vko_runtime::RuntimePolicy policy);
  static DiGraph with_runtime_policy(vko_runtime::RuntimePolicy policy) {
    return DiGraph(std::move(policy));
  }

  DiGraph(DiGraph&&) noexcept = default;
  DiGraph& operator=(DiGraph&&) noexcept = default;
  DiGraph& operator=(const DiGraph&) = delete;
  ~DiGraph() = default;

  // Copies nodes, rows, edges, revision and mode; the copy gets the default
  // policy of the mode and caches of its own (and a settled numbering).
  DiGraph clone_with_fresh_policy() const;
  // Room for `nodes` more nodes and `edges` more edges (a size hint only:
  // nothing else changes).
  void reserve_capacity(std::size_t nodes, std::size_t edges);
  // A new store for `mode` on the nodes "0".."n-1" and the arcs `arcs`
  // (distinct, every index below n) in that storage order: the store, rows,
  // revision and record that extend_index_edges_unrecorded of those names
  // and arcs gives a new store, the names and the arc keys filed when first
  // needed (see the top). Past what the maps hold: std::length_error.
  static DiGraph with_int_arcs(vko_runtime::CompatibilityMode mode, std::size_t n, std::vector<IndexPair> arcs);
  // For a store without arcs: extend_index_edges_unrecorded({}, arcs) for
  // distinct arcs between its nodes (every index below node_count()), the
  // keys filed when first needed. False, and nothing changed, when the store
  // holds an arc.
  bool add_distinct_arcs_unrecorded(std::vector<IndexPair> arcs);
  // For tests and diagnostics: whether int nodes wait for their names, and
  // whether arc keys wait for the edge map.
  bool names_waiting() const;
  bool arc_keys_waiting() const noexcept { return arcs_due(); }

  // Whether any of the node map, row lists and edge map is still shared with
  // a copy (reads never end the sharing; the first write to a part does).
  bool shares_parts() const {
    settle();
    return nodes_.shared() || succ_.shared() || pred_.shared() || edges_.shared();
  }
  // clone_with_fresh_policy with the predecessor rows in copy-walk order
  // (as reorder_pred_rows_for_pz_copy_walk leaves them), built once.
  DiGraph clone_for_copy_walk() const;

  // Replaces the policy (and the mode with it). Nothing else changes.
  void set_runtime_policy(vko_runtime::RuntimePolicy policy);
  const vko_runtime::RuntimePolicy& runtime_policy() const noexcept {
    return frame_.runtime_policy();
  }
  // For draining the ledger; replace the policy through set_runtime_policy.
  vko_runtime::RuntimePolicy& runtime_policy_mut() noexcept { return frame_.runtime_policy_mut(); }
  vko_runtime::CompatibilityMode mode() const noexcept { return frame_.mode(); }
  std::uint64_t revision() const noexcept { return frame_.revision(); }
  // Raises the revision (saturating); for owners that change content in
  // batch paths of their own.
  void advance_revision(std::uint64_t by = 1) noexcept { frame_.advance_revision(by); }

  // The decision step on this store's policy: decides, records, returns.
  vko_runtime::DecisionAction record_decision(vko_runtime::PolicyText operation,
                                              bool unknown_incompatible_feature,
                                              std::vector<vko_runtime::EvidenceTerm> evidence,
                                              double incompatibility_probability);

  // ---- plain access -----------------------------------------------------

  // node_count, edge_count, has_node, node_index, successors and
  // predecessors answer without renumbering (see the top); the other readers
  // renumber first.
  // Completes the deferred renumbering, if any; callable under shared access.
  // A failure (std::bad_alloc) leaves the store as it was. For a caller about
  // to hand the store to code that cannot report one: settled, no reader
  // renumbers (nor allocates for it) until the next removal.
  void settle() const {
    if (deferral_due()) settle_slow();
    if (arcs_due()) file_arc_keys_slow();
  }
  std::size_t node_count() const noexcept {
    return deferral_due() ? pending_count(false) : nodes_->size();
  }
  std::size_t edge_count() const noexcept {
    return deferral_due() || arcs_due() ? pending_count(true) : edges_->size();
  }
  bool has_node(std::string_view key) const;
  std::optional<std::size_t> node_index(std::string_view key) const;
  // Key of the node at index i; empty for an index past the last node.
  std::string_view node_key(std::size_t i) const {
    settle_nodes();
    return i < nodes_->size() ? std::string_view(nodes_->values_container()[i].first)
                             : std::string_view{};
  }
  const NodeMap& node_map() const {
    settle_nodes();
    return *nodes_;
  }
  const EdgeMap& edge_map() const {
    settle();
    return *edges_;
  }
  // The attribute map of the arc at storage position `position` (its place
  // in edge_map()); as the undirected store has it.
  const AttrMap& edge_attrs_at(std::size_t position) const {
    settle();
    return edges_->values_container()[position].second.get();
  }
  const IndexRows& succ_rows() const {
    settle_nodes();
    return *succ_;
  }
  const IndexRows& pred_rows() const {
    settle_nodes();
    return *pred_;
  }

  // ---- single insertion -------------------------------------------------

  // Creates the node or merges `attrs` into its map. Records nothing.
  NodeInsertOutcome add_node_with_attrs_unrecorded(std::string_view key, AttrMap attrs);
  // The same, then one "add_node" decision record.
  void add_node_with_attrs(std::string_view key, AttrMap attrs);
  // Takes back the last `count` nodes, appended by
  // add_node_with_attrs_unrecorded with nothing joined since: an owner whose
  // records of them could not be filed. Their revision steps stay.
  void take_back_new_nodes(std::size_t count) noexcept;
  // Adds the edge source -> target (creating missing endpoints, source first)
  // or merges `attrs` into it, after the policy admits it; one "add_edge"
  // record either way. Refused: nothing in the store changes.
  StoreResult<void> add_edge_with_attrs(std::string_view source, std::string_view target,
                                        AttrMap attrs);
  // The same between the existing nodes `source` and `target` (by index):
  // the same placement, revision steps and record, without looking names up.
  // False, with nothing changed or recorded, when an index names no node or
  // the policy would refuse the edge (the caller then takes the named path).
  bool add_index_edge_with_attrs(std::size_t source, std::size_t target, AttrMap& attrs);
  // The same for a caller that has just looked the endpoints up (node_index,
  // no mutation since): a given index is taken as the node's, an absent one
  // means the node is new. Saves the key lookups; records exactly the same.
  // With both indices given the names are not read and may be empty.
  // True when the edge is new, false when it was there (its data merged).
  StoreResult<bool> add_edge_with_attrs_at(std::string_view source, std::optional<std::size_t> si,
                                           std::string_view target, std::optional<std::size_t> ti,
                                           AttrMap attrs);
  // add_edge_with_attrs_at with the map {name: value}, without its record,
  // for an owner that files the records of its rows as one run
  // (file_edge_run): the row is placed as that call places it (endpoints,
  // arc, map, revision steps) and what its add_edge record would tell goes
  // to `facts`. False, and nothing changed or recorded, for a row the policy
  // would refuse (the recorded call records the refusal).
  bool add_edge_with_attr_unrecorded(std::string_view source, std::optional<std::size_t> si,
                                     std::string_view target, std::optional<std::size_t> ti,
                                     std::string_view name, vko_runtime::RoveVazir value, NewEdgeFacts& facts);
  // Files the add_edge records of rows add_edge_with_attr_unrecorded placed,
  // in order, as one run. The rows must have made every arc from storage
  // position `edges` on and every node from index `nodes` on, and changed
  // no arc before those: should filing fail, those arcs and nodes are taken
  // back (the store holds what it held before the rows; their revision
  // steps stay) and the failure is passed on.
  void file_edge_run(std::span<const NewEdgeFacts> rows, std::size_t edges, std::size_t nodes);
  // For a store without nodes: what add_edge_with_attrs_at of each arc k of
  // `edges` in order leaves, its map the map of position k of `staged`, the
  // nodes named `names` (distinct; node i is names[i]) made by the arcs as
  // those calls make them (the first arc naming a node not yet made names
  // the next one, its source first); the add_edge records filed as one run,
  // the rows laid out once. False, and nothing changed, when the store has a
  // node, there is no arc, the arcs do not make the nodes in that order, an
  // arc comes twice, a map holds a name the recorded insertion refuses or
  // the policy would refuse an arc. Should filing the records fail, nothing
  // changes.
  bool add_fresh_named_edges(std::span<const std::string_view> names, std::vector<IndexPair> edges,
                             EdgeAttrColumn staged);

  // ---- bulk insertion (at most one summary record per batch) -------------
  // Each goes in whole or not at all: running out of memory part way puts
  // the store back as it was (its revision moved on) and files no record.

  void extend_nodes_unrecorded(std::span<const std::string_view> keys);
  void extend_nodes_unrecorded(std::span<const std::string> keys);
  void extend_nodes_with_attrs_unrecorded(std::vector<std::pair<std::string, AttrMap>> nodes);
  void extend_nodes_with_attrs_unrecorded(std::vector<std::pair<std::string_view, AttrMap>> nodes);
  void extend_edges_unrecorded(
      std::span<const std::pair<std::string_view, std::string_view>> edges);
  void extend_edges_unrecorded(std::span<const std::pair<std::string, std::string>> edges);
  // extend_edges_unrecorded for a caller that numbered the batch's nodes
  // itself: `new_keys` (distinct, none in the store) become the nodes
  // node_count().. in order, then the edges are placed by index. Gives the
  // store, revision and record that naming the same edges gives when the new
  // keys stand in order of first appearance; an index not below the new node
  // count is skipped.
  void extend_index_edges_unrecorded(std::span<const std::string_view> new_keys,
                                     std::span<const IndexEdge> edges);
  void extend_index_edges_unrecorded(std::span<const std::string_view> new_keys,
                                     std::span<const IndexPair> edges);
  void extend_edges_with_attrs_unrecorded(std::vector<NamedEdgeAttrs<std::string>> edges);
  void extend_edges_with_attrs_unrecorded(std::vector<NamedEdgeAttrs<std::string_view>> edges);
  // Fills an empty store: `keys` become nodes 0..n-1 in order, then the index
  // edges are placed; elements with an index not below n are skipped. Does
  // nothing on a store that holds anything.
  void extend_fresh_index_edges_with_attrs_unrecorded(std::vector<std::string> keys,
                                                      std::vector<IndexEdgeAttrs> edges);
  // Edges between existing nodes by index; writes no record. An element that
  // names a new edge with an index not below the node count is skipped.
  void extend_existing_index_edges_with_attrs_unrecorded(std::vector<IndexEdgeAttrs> edges);

  // ---- queries ----------------------------------------------------------

  const AttrMap* node_attrs(std::string_view key) const;
  const AttrMap* edge_attrs(std::string_view source, std::string_view target) const;
  bool has_edge(std::string_view source, std::string_view target) const;
  std::optional<std::vector<std::string_view>> successors(std::string_view key) const;
  std::optional<std::vector<std::string_view>> predecessors(std::string_view key) const;
  std::optional<SuccessorNameIter> successors_iter(std::string_view key) const;
  std::size_t out_degree(std::string_view key) const;
  std::size_t in_degree(std::string_view key) const;
  // In-degree plus out-degree: a self-loop counts twice.
  std::size_t degree(std::string_view key) const;

  // All edges in out-edge order.
  std::vector<EdgeSnapshot> edges_ordered() const;
  std::vector<BorrowedEdge> edges_ordered_borrowed() const;
  // The same, with each edge's position in the edge map at positions[i].
  std::vector<BorrowedEdge> edges_ordered_borrowed(std::vector<std::uint32_t>& positions) const;
  std::vector<IndexPair> edges_ordered_indices() const;

  // ---- attribute maps ---------------------------------------------------

  // Put a new map in place; true when the node (edge) exists. An equal map
  // leaves the revision.
  bool replace_node_attrs(std::string_view key, AttrMap attrs);
  bool replace_edge_attrs(std::string_view source, std::string_view target, AttrMap attrs);
  // Sets the attribute `name` of the edge at positions[i] (read off this
  // store at this revision) to the Float values[i]; an edge whose value
  // already equals that Float is left as it is. Whether some edge changed,
  // the revision then rising by 1.
  bool set_float_attr_at_positions(std::string_view name, std::span<const std::uint32_t> positions,
                                   std::span<const double> values);
  // Add each default under keys a map lacks; true when a value was added
  // (then the revision rises by 1 and one decision is recorded).
  bool apply_node_defaults(const AttrMap& defaults);
  bool apply_edge_defaults(const AttrMap& defaults);
  // True when every edge carrying `attr` holds an Int there (cached per
  // revision and name).
  bool edge_weights_all_int(std::string_view attr) const;
  // True when every edge attribute value is a Bool, Int or Float.
  bool all_edge_attr_values_scalar() const;
  // True when some edge's map holds an entry (one walk per revision).
  bool edges_carry_attrs() const;
  // True when node i exists and is named by the decimal text of i.
  bool node_index_matches_int(std::size_t i) const;

  // ---- removal (records nothing) ----------------------------------------
  // remove_node is deferred (see the top): it costs the node's arcs and the
  // rows they stand in. A failure (std::bad_alloc) changes nothing.

  bool remove_edge(std::string_view source, std::string_view target);
  bool remove_node(std::string_view key);
  void clear_edges();

  // ---- derived structures and row orders -------------------------------

  // Compressed rows at the current revision, shared and cached; an error when
  // the store has more nodes than 32-bit indices can name.
  DiCsrResult csr() const;
  // Every edge turned around; copy of the policy, revision 0, fresh caches.
  DiGraph reversed() const;
  // The undirected graph of the same nodes and edges (u->v and v->u merge,
  // the later one in out-edge order winning key by key).
  Graph to_undirected() const;
  // Rearranges the named successor rows (or predecessor rows when
  // `predecessor_rows`): each row lists the nodes of its order first (keys
  // not in the row and repeats passed over), then the rest in their previous
  // order. Revision unchanged, nothing recorded.
  void apply_row_orders(std::span<const RowOrder> orders, bool predecessor_rows);
  // The same by node index (indices past the last node are passed over).
  void apply_row_orders(std::span<const IndexRowOrder> orders, bool predecessor_rows);
  // Rebuilds every predecessor row to list its sources in ascending index.
  void reorder_pred_rows_for_pz_copy_walk();
  // The subgraph induced by `order` (parent indices; the i-th becomes node i),
  // with the given policy. Out-of-range and repeated indices are skipped.
  DiGraph induced_subgraph_ordered(std::span<const std::size_t> order,
                                   vko_runtime::RuntimePolicy policy) const;

 private:
  struct CsrEntry {
    std::uint64_t revision = 0;
    std::shared_ptr<const DiCsr> csr;
  };
  struct ScanEntry {
    std::uint64_t revision = 0;
    std::string attr;
    bool answer = false;
  };

  DiGraph(const DiGraph&) = delete;  // copies go through clone_with_fresh_policy
  // Copies the content of `src` (nodes, rows, edges) under the given frame;
  // the caches start empty.
  DiGraph(const DiGraph& src, StoreFrame frame);
  explicit DiGraph(StoreFrame frame);

  // Ownership (see CopyOnWrite) of the parts a node append changes (node map,
  // both row lists) and of those an edge placement or removal changes (edge
  // map, both row lists); a failure changes nothing.
  void own_node_parts();
  void own_edge_parts();
  // Lets the rows kept for copies go once the store changes: past their
  // revision they serve no copy.
  void drop_walk_rows() const { walk_rows_.drop(); }
  // Node creation without lookup bookkeeping: appends key and two empty rows.
  NodeIndex append_node(std::string_view key, AttrMap attrs);
  // The same for a caller that has the key's hash (NameHash) already.
  NodeIndex append_node(std::string_view key, AttrMap attrs, std::uint64_t hash);
  // Index of `key`, creating it (empty map, two rows) when absent.
  std::pair<NodeIndex, bool> resolve_or_create(std::string_view key);
  // Places the edge (s, t) when absent; merges `attrs` when present (if
  // `merge`). Returns {added, changed}; `attr_count`, when given, receives
  // the number of the edge's attributes afterwards.
  std::pair<bool, bool> place_edge(NodeIndex s, NodeIndex t, AttrMap&& attrs, bool merge,
                                   std::size_t* attr_count = nullptr);
  // add_edge_with_attrs_at after its admission test: the placement and
  // revision steps; the record's facts go to `facts`.
  bool place_admitted_edge(std::string_view source, std::optional<std::size_t> si, std::string_view target,
                           std::optional<std::size_t> ti, bool self_loop, AttrMap&& attrs, NewEdgeFacts& facts);
  bool apply_defaults_to(bool nodes, const AttrMap& defaults);
  // Whether every predecessor row lists its sources in ascending index (the
  // copy-walk order).
  bool pred_rows_ascending() const noexcept;
  // Drops what is cached about row order (a change of row order leaves the
  // revision as it was).
  void drop_row_caches() const;

  // Deferred removal (see the top): the marks, and the node map the last
  // settling replaced while names of the unsettled one were lent.
  // With `int_names`, the count of nodes not yet in the node map (all of
  // them, named by their indices, with empty maps; `due` set, no node
  // marked); in `arc_keys` the keys of the arcs not yet in the edge map (all
  // of them, in storage order, their rows in place; `arcs_due` set).
  struct Deferred : RemovalMarks {
    std::optional<CopyOnWrite<NodeMap>> retired;
    std::size_t int_names = 0;
    std::vector<IndexPair> arc_keys;
    std::atomic<bool> arcs_due{false};
  };
  bool deferral_due() const noexcept {
    return deferred_ && deferred_->due.load(std::memory_order_acquire);
  }
  bool arcs_due() const noexcept {
    return deferred_ && deferred_->arcs_due.load(std::memory_order_acquire);
  }
  // settle() but for the waiting arc keys: for readers of nodes and rows.
  void settle_nodes() const {
    if (deferral_due()) settle_slow();
  }
  void settle_slow() const;
  // Files the waiting arc keys (under the marks' mutex).
  void file_arc_keys_slow() const;
  // settle() for a mutation, which also ends the life of the retired node map.
  void settle_for_write() {
    if (deferred_ && (deferral_due() || arcs_due() || deferred_->retired)) settle_for_write_slow();
  }
  void settle_for_write_slow();
  // Names the int nodes and files the arc keys (exclusive access, or under
  // the marks' mutex); a failure leaves the store as it was, or with one of
  // them done.
  void name_int_nodes() const;
  void file_arc_keys() const;
  // Under the marks' mutex while `due`: names the waiting int nodes, ending
  // what is due; false when none wait (the marks are due).
  bool name_waiting_nodes() const;
  // Renumbers away the marked nodes: node map, rows and edge-map keys (the
  // orders kept). All allocation comes first, so a failure leaves the store
  // as it was. With `keep_old_names`, returns the holder of the replaced node
  // map, whose names stay readable (its attribute maps may have moved out);
  // without, possibly an empty holder (the map was changed in place).
  CopyOnWrite<NodeMap> renumber(bool keep_old_names) const;
  // Node (or edge) count while the renumbering may be due.
  std::size_t pending_count(bool edges) const noexcept;
  // The position of `key` in the node map as it stands (unsettled while the
  // renumbering is due: then read under the marks' mutex).
  std::optional<std::size_t> map_position(std::string_view key) const;
  // While the renumbering is due: sets `out` to the keys of `key`'s
  // successors (its predecessors when `pred`) read from the unsettled store,
  // names lent (none when `key` is absent or removed), and returns true.
  // False, `out` untouched, when another reader settled the store meanwhile.
  bool unsettled_row_keys(std::string_view key, bool pred,
                          std::optional<std::vector<std::string_view>>& out) const;

  template <class Keys>
  void extend_nodes_impl(const Keys& keys);
  template <class Edge>
  void extend_index_edges_impl(std::span<const std::string_view> new_keys, std::span<const Edge> edges);
  template <class Pairs>
  void extend_edges_impl(const Pairs& edges);
  template <class Name>
  void extend_nodes_attrs_impl(std::vector<std::pair<Name, AttrMap>>& nodes);
  template <class Name>
  void extend_edges_attrs_impl(std::vector<NamedEdgeAttrs<Name>>& edges);
  // Takes back the last `count` arcs, placed by place_edge with nothing
  // placed or removed since (each is the last of its two rows).
  void take_back_new_arcs(std::size_t count) noexcept;
  // Puts the store back to `mark`: the arcs and nodes appended since go, and
  // the marked maps return to their places.
  void take_back_to(StepMark& mark) noexcept;

  friend class SuccessorNameIter;

  // Shared with the store's copies until one side writes (see CopyOnWrite):
  // reads go through `*` and `->`, every change through own(). Mutable only
  // for the deferred renumbering, which a reader may complete (under the
  // marks' mutex); nothing else changes them in a const member.
  mutable CopyOnWrite<NodeMap> nodes_;
  mutable CopyOnWrite<IndexRows> succ_;
  mutable CopyOnWrite<IndexRows> pred_;
  mutable CopyOnWrite<EdgeMap> edges_;
  StoreFrame frame_;
  RevisionCache<CsrEntry> csr_cache_;
  RevisionCache<ScanEntry> scan_cache_;
  RevisionAnswer edges_carry_attrs_;
  RevisionAnswer pred_rows_ascending_;
  KeptWalkRows<IndexRows> walk_rows_;  // predecessor rows in copy-walk order
  std::unique_ptr<Deferred> deferred_;  // made by the first deferred removal
};

}  // namespace vko_classes::digraph
