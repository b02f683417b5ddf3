// vko_classes::Graph: the core store of an undirected simple graph.
//
// Layout
//   node map        name -> AttrMap, insertion-ordered; an entry's position is
//                   the node's index (dense 0..n-1; removal shifts later nodes
//                   down, indices are never reused).
//   adjacency rows  one row of neighbour indices per node, in the order the
//                   edges at that node were added (a self-loop once); all
//                   rows in one array (FlatRows, flat_rows.hpp).
//   self-loop flags one byte per node, parallel to the rows: 1 while the node
//                   carries a self-loop (its degree is its row length plus
//                   this flag).
//   endpoint pairs  parallel to the edge map: per edge, its two endpoint
//                   indices, the endpoint with the byte-smaller name first;
//                   held as one bit per edge (set when that endpoint is the
//                   key's higher index) and listed by endpoint_pairs().
//   edge map        the (lower index, higher index) keys alone, in storage
//                   order (insertion order; removing an edge moves the last
//                   edge into the freed place).
//   edge attributes EdgeAttrColumn: the edges' attribute maps by storage
//                   position; no room at all while no edge has attributes.
//   Both maps are PositionMaps (position_map.hpp): entries in one vector
//   beside a table of positions.
//   frame           runtime policy + mode, revision counter (store_common.hpp).
//   int-weight cache  memo of edge_weights_all_int, keyed by revision.
//
// Removing nodes is deferred: `remove_node` and `remove_nodes_from` mark the
// nodes and take their edges out of the counts, and the renumbering of rows,
// edge map and endpoint pairs runs once, in one pass for every node marked
// since the last one, before the next operation that needs dense indices.
// Every reader therefore sees exactly the store that removing the nodes one
// by one gives. The readers that answer without renumbering are node_index,
// has_node, node_count, edge_count and neighbors, so a loop that looks nodes
// and their neighbours up and removes them stays linear in the graph size. A
// reader may do the pending renumbering under shared access (it holds the
// deferred state's mutex meanwhile). Both maps are renumbered in place, unless a
// reader handed out names of the unsettled store (neighbors): then the node
// map is copied and the old one kept until the next mutation, so those views
// stay valid until then.
//
// Naming int nodes is deferred the same way: a store made by with_int_nodes
// holds its nodes "0".."n-1" as rows and flags alone, the node map empty,
// until the first operation that reads or writes a name or a node's map
// (every reader that settles, the name lookups, any mutation but the index
// edge batches) names them all at once, as with_int_nodes would have. Index
// edge batches link edges without the names (the byte order of two decimal
// texts follows from their values), and so does complete_graph, which files
// every pair lower index first whatever the names' byte order. A store made
// by with_int_edges (or with_int_rows, complete_graph) files its edge keys the same way:
// its rows, flags and endpoint pairs are in place from the start, the keys
// wait in storage order beside the edge map, empty meanwhile, and go in when
// the names do, or before an index edge batch. The fresh-store batches of
// named nodes (extend_fresh_index_pairs_unrecorded, add_fresh_named_edges)
// leave their keys waiting the same way, until the first reader that
// settles, looks a name up or writes; a large attributed one
// (extend_fresh_index_edges_with_attrs_unrecorded) files them on a second
// processor while its rows are laid out, and the caller of the fresh-batch
// steps may file them beside its own work (file_fresh_edge_keys).
//
// Indices are stored as 32 bits; the containers cap a store at 3 * 2^30 nodes
// and edges (beyond that an insertion throws std::length_error).
//
// Thread safety: mutating members need exclusive access; const members may run
// concurrently from many threads (the cache and the deferred renumbering have
// their own locks).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/flat_rows.hpp"
#include "classes/position_map.hpp"
#include "classes/removal_marks.hpp"
#include "classes/store_common.hpp"

namespace vko_classes {

using NodeIndex = std::uint32_t;
using IndexPair = std::pair<NodeIndex, NodeIndex>;
// One row's entries held apart from the store (a copy, a scratch row).
using AdjRow = std::vector<NodeIndex>;

// The attribute map of one edge of the directed store. An empty AttrMap is
// one null word, so an edge without attributes costs no allocation; the
// wrapper keeps the edge stores' interface (a read view and a write view of
// the map).
class EdgeAttrs {
 public:
  EdgeAttrs() noexcept = default;
  explicit EdgeAttrs(vko_runtime::AttrMap attrs) noexcept : map_(std::move(attrs)) {}

  const vko_runtime::AttrMap& get() const noexcept { return map_; }
  vko_runtime::AttrMap& mut() noexcept { return map_; }
  void assign(vko_runtime::AttrMap attrs) noexcept { map_ = std::move(attrs); }
  bool empty() const noexcept { return map_.empty(); }
  std::size_t size() const noexcept { return map_.size(); }

 private:
  vko_runtime::AttrMap map_;
};

using GraphNodeMap = PositionMap<std::string, vko_runtime::AttrMap, NameHash, NameEqual>;
using GraphEdgeMap = PositionMap<IndexPair, KeyOnly, IndexPairHash>;

// The attribute maps of the undirected store's edges by storage position.
// The column may be shorter than the edge map: the positions past its end
// hold empty maps. So a store whose edges carry no attributes holds no column
// at all, and an edge appended without attributes lengthens it only once a
// later edge has some. The store moves a map with its edge (swap removal,
// renumbering); a failed write changes nothing.
//
// Three forms. While every map is empty or holds one entry, always under the
// same name, whose value is a bool, an int or a float (a weighted graph),
// the column is compact: the name once, and per position a kind byte and the
// value's eight bytes; at() then makes each map in the view it hands out.
// Maps that also hold a string under a second name (an edge with an id and
// a weight) keep the same cells with the string beside them (the texted
// form: both names once, every map a subset of the two entries). The first
// map that fits neither turns the column full: one AttrMap per position.
// Trailing empty maps are dropped, so a column whose maps were all emptied
// holds no position; a column that loses all its positions starts compact
// again, under any name.
namespace digraph {
class ArcWeightColumn;
}

class EdgeAttrColumn {
  // Writes the Float cells of its two columns in bulk (one store per arc).
  friend class digraph::ArcWeightColumn;

 public:
  // The map of position `pos` (an empty map past the column).
  vko_runtime::AttrMapRef at(std::size_t pos) const;
  bool empty_at(std::size_t pos) const noexcept {
    if (full_) return pos >= maps_.size() || maps_[pos].empty();
    return pos >= cells_.size() || cells_[pos].kind == kEmpty;
  }
  std::size_t size_at(std::size_t pos) const noexcept {
    if (full_) return pos < maps_.size() ? maps_[pos].size() : 0;
    if (pos >= cells_.size()) return 0;
    const std::uint8_t kind = cells_[pos].kind;
    return ((kind & kScalarBits) != 0 ? 1 : 0) + ((kind & kText) != 0 ? 1 : 0);
  }
  // Inlined always, as every prefetching member: g++ 12 otherwise finds a
  // function made only of prefetches free of effects and drops its calls.
  [[gnu::always_inline]] void prefetch(std::size_t pos, bool entries) const noexcept {
    if (!full_) {
      if (pos < cells_.size()) __builtin_prefetch(&cells_[pos]);
      if (entries && pos < texts_.size()) __builtin_prefetch(&texts_[pos]);
    } else if (pos < maps_.size()) {
      if (entries)
        __builtin_prefetch(maps_[pos].begin());
      else
        __builtin_prefetch(&maps_[pos]);
    }
  }
  // The value of `name` in the map of `pos`, held in `scratch` when the
  // column keeps it compact; null when absent. Copying a kept text may throw
  // std::bad_alloc.
  const vko_runtime::RoveVazir* find(std::size_t pos, std::string_view name,
                                     vko_runtime::RoveVazir& scratch) const;
  // The compact column's value at `pos` as a number (a bool as 1.0 or 0.0,
  // an int as the nearest float), for a reader that has compared the name
  // once; none for an empty map, and always none in the other forms (read
  // those through find).
  std::optional<double> number_at(std::size_t pos) const noexcept {
    if (full_ || texted_ || pos >= cells_.size()) return std::nullopt;
    const Cell& cell = cells_[pos];
    switch (cell.kind) {
      case kFloat: {
        double f;
        __builtin_memcpy(&f, cell.bits, sizeof f);
        return f;
      }
      case kInt: {
        std::int64_t i;
        __builtin_memcpy(&i, cell.bits, sizeof i);
        return static_cast<double>(i);
      }
      case kBool:
        return cell.bits[0] != 0 ? 1.0 : 0.0;
      default:
        return std::nullopt;
    }
  }
  // Sets the map of `pos`; an empty map past the column costs nothing.
  void assign(std::size_t pos, vko_runtime::AttrMap&& attrs);
  // Sets the map of `pos` to a copy of the map of `from` in `src`.
  void assign_copy(std::size_t pos, const EdgeAttrColumn& src, std::size_t from);
  // The entries of `given` put into the map of `pos` by the change test
  // (merge_attrs); whether the map changed. An empty map writes nothing.
  bool merge(std::size_t pos, vko_runtime::AttrMap&& given);
  // The same without the change test.
  void overwrite(std::size_t pos, vko_runtime::AttrMap&& given);
  // Adds each entry of `defaults` missing from the maps of positions below
  // `count`; returns how many were added.
  std::uint64_t fill_defaults(std::size_t count, const vko_runtime::AttrMap& defaults);
  // Room for the maps of positions below `edges` when some of them will be
  // `attributed` (an empty map past the column is never written), in the
  // column's present form.
  void reserve(std::size_t edges, bool attributed);
  // Room for the maps of positions below `edges`, the last of which will be
  // `next`, in the form `next` needs: writing it cannot fail.
  void reserve(std::size_t edges, const vko_runtime::AttrMap& next);
  // Whether the map {name: value} is written to the column's compact form
  // (a bool, int or float under the column's name, or into a column holding
  // no value yet): reserve_value, assign_value and merge_value then write its
  // cell without making the map.
  bool keeps_compact(std::string_view name, const vko_runtime::RoveVazir& value) const noexcept;
  // Room for the cells of positions below `edges`, the last of which will be
  // {name: value} (keeps_compact): writing it cannot fail.
  void reserve_value(std::size_t edges, std::string_view name);
  // assign and merge of the map {name: value} (keeps_compact).
  void assign_value(std::size_t pos, const vko_runtime::RoveVazir& value);
  bool merge_value(std::size_t pos, const vko_runtime::RoveVazir& value);
  // Whether every map of `src` is copied here by its cell (assign_copy
  // without making the map): neither column is full, and this one holds
  // no position or has the names of `src`.
  bool takes_cells_of(const EdgeAttrColumn& src) const noexcept;
  // Whether a name the compact or texted column's values are under starts
  // with `prefix` (false for a full column and one without values).
  bool names_start_with(std::string_view prefix) const noexcept {
    if (full_ || cells_.empty()) return false;
    return name_.starts_with(prefix) || (texted_ && text_name_.starts_with(prefix));
  }
  // Room for the cells of positions below `edges` copied from `src`
  // (takes_cells_of): copying a cell then cannot fail (a texted cell's
  // string still takes an allocation when it is long).
  void reserve_cells_of(std::size_t edges, const EdgeAttrColumn& src);
  // The strings texts[p] (none past its end, or none held) put under `name`
  // into the maps of positions p, which lack that name: the column becomes
  // texted and true, the strings moved out. False, and nothing changed, when
  // the column is full, holds no value, or has `name` already, or when some
  // value is not a string.
  bool take_texts(std::string_view name, std::vector<std::optional<vko_runtime::RoveVazir>>& texts);
  // The edge at `last` (the last position) moved into `pos`, its own place
  // gone.
  void move_last(std::size_t last, std::size_t pos) noexcept;
  // The map of `from` moved to `to` (at most `from`), for a pass that closes
  // up the positions in order; truncate() ends it.
  void move_down(std::size_t from, std::size_t to) noexcept;
  // Drops every position from `count` on; left with less than a quarter of
  // its room, the column moves into an allocation that fits (when one can be
  // had).
  void truncate(std::size_t count) noexcept;
  void clear() noexcept;
  // Whether some map is not empty.
  bool any() const noexcept;
  // Positions held (for tests and diagnostics).
  std::size_t size() const noexcept { return full_ ? maps_.size() : cells_.size(); }
  // Whether the column is in its compact form, every map at most one scalar
  // (for tests and diagnostics, and for readers of number_at).
  bool compact() const noexcept { return !full_ && !texted_; }
  // Whether the column is in its texted form (for tests and diagnostics).
  bool texted() const noexcept { return texted_; }
  // Whether the maps are made from cells when read (compact or texted).
  bool in_cells() const noexcept { return !full_; }

 private:
  // Kind bytes of the compact and texted forms: the value's variant (kEmpty
  // for none), and kText when the map holds a string under text_name_.
  static constexpr std::uint8_t kEmpty = 0, kBool = 1, kInt = 2, kFloat = 3, kScalarBits = 3, kText = 4;
  struct Cell {
    std::uint8_t kind;
    unsigned char bits[8];  // the bool, int64 or binary64, as stored in memory
  };
  static_assert(sizeof(Cell) == 9);

  static Cell cell_of(const vko_runtime::RoveVazir& value) noexcept;
  static vko_runtime::RoveVazir value_of(const Cell& cell) noexcept;
  // The entries of a map that the compact and texted forms can hold: at
  // most one scalar and one string. `fitting` is false for any other map.
  struct Split {
    const vko_runtime::AttrMap::value_type* scalar = nullptr;
    const vko_runtime::AttrMap::value_type* text = nullptr;
    bool fitting = true;
  };
  static Split split(const vko_runtime::AttrMap& attrs) noexcept;
  // Whether `attrs` can be a map of this column without turning it full
  // (under any names while it holds no position).
  bool fits(const vko_runtime::AttrMap& attrs) const noexcept;
  // The names of a fitting map taken (the column named, or turned texted);
  // nothing changes when that fails.
  void name_for(const Split& parts);
  // The names and form of `src`, for a column without cells.
  void take_names_of(const EdgeAttrColumn& src);
  // The compact or texted column turned full, keeping its room for `room`
  // positions; nothing changes when that fails.
  void to_full(std::size_t room);
  // Names the compact column `name` (a fitting map's name).
  void name_as(std::string_view name);
  // Compact or texted: the cell of `pos`, the column lengthened to reach it.
  Cell& cell_mut(std::size_t pos);
  vko_runtime::AttrMap& map_mut(std::size_t pos);
  // The entries of a fitting map written into the cell of `pos` (present);
  // whether a value changed or came in.
  bool put(std::size_t pos, const Split& parts, vko_runtime::AttrMap& from);
  // Trailing empty maps go, so a column whose maps all went holds none; an
  // empty column is compact and nameless again.
  void trim() noexcept;

  static const vko_runtime::AttrMap kNone;
  std::vector<vko_runtime::AttrMap> maps_;  // full form
  std::vector<Cell> cells_;                 // compact and texted forms
  std::vector<std::string> texts_;          // texted form, beside cells_
  // Compact form: the one name, the name of every value while a position
  // is held (the last position held always has a value). Texted form: the
  // name of the scalars, and text_name_ that of the strings.
  std::string name_;
  std::string text_name_;
  bool full_ = false;
  bool texted_ = false;
};

// One edge copied out of a store.
struct EdgeSnapshot {
  std::string left;
  std::string right;
  vko_runtime::AttrMap attrs;

  friend bool operator==(const EdgeSnapshot& a, const EdgeSnapshot& b) {
    return a.left == b.left && a.right == b.right && vko_runtime::attr_maps_equal(a.attrs, b.attrs);
  }
};

// The whole graph copied out of a store.
struct GraphSnapshot {
  std::vector<std::string> nodes;                            // node order
  std::vector<EdgeSnapshot> edges;                           // reference edge order
  std::map<std::string, vko_runtime::AttrMap> node_attrs;    // non-empty maps, by name
  vko_runtime::CompatibilityMode mode = vko_runtime::CompatibilityMode::strict;
};

// Compact JSON form of a snapshot: {"nodes":[..],"edges":[{"left":..,
// "right":..,"attrs":{..}},..],"node_attrs":{name:{..},..},"mode":"strict"}.
std::string snapshot_to_json(const GraphSnapshot& snapshot);
// Reads that form (an object, or an array of the fields in order, for the
// snapshot and for each edge). "node_attrs" may be missing; any other missing
// field fails with "missing field `{}`", a repeated one with "duplicate field
// `{}`". On failure returns nullopt and, when `error` is given, the message
// followed by " at line {} column {}".
std::optional<GraphSnapshot> snapshot_from_json(std::string_view text, std::string* error = nullptr);

// One edge borrowed from a store; valid while the store is not mutated.
struct BorrowedEdge {
  std::string_view left;
  std::string_view right;
  const vko_runtime::AttrMap* attrs;
};
// The same for the undirected store, whose maps may be made in a view: the
// edge's storage position, where Graph::edge_attrs_at reads its map.
struct BorrowedAttrEdge {
  std::string_view left;
  std::string_view right;
  std::size_t position;
};

// Element types of the attributed batches.
template <class Name>
struct NamedEdgeAttrs {
  Name left;
  Name right;
  vko_runtime::AttrMap attrs;
};
struct IndexEdgeAttrs {
  std::size_t left;
  std::size_t right;
  vko_runtime::AttrMap attrs;
};
using IndexEdge = std::pair<std::size_t, std::size_t>;

// Rearrangement request for one adjacency row.
struct RowOrder {
  std::string node;
  std::vector<std::string> order;
};
// The same request by node index.
struct IndexRowOrder {
  std::size_t node;
  std::vector<std::size_t> order;
};

// Walks one adjacency row, yielding neighbour names.
class NeighborNameIter {
 public:
  NeighborNameIter(const GraphNodeMap* nodes, const NodeIndex* pos, const NodeIndex* end)
      : nodes_(nodes), pos_(pos), end_(end) {}

  std::optional<std::string_view> next();
  std::size_t remaining() const noexcept { return static_cast<std::size_t>(end_ - pos_); }
  // Skips up to n entries.
  void skip(std::size_t n) noexcept;
  std::vector<std::string_view> collect();
  OrderedSet<std::string_view, NameHash, NameEqual> collect_set();

 private:
  const GraphNodeMap* nodes_;
  const NodeIndex* pos_;
  const NodeIndex* end_;
};

class Graph {
 public:
  // --- construction and copies --------------------------------------------
  explicit Graph(vko_runtime::CompatibilityMode mode);
  static Graph with_runtime_policy(vko_runtime::RuntimePolicy policy);

  // A new store for `mode` holding the nodes "0", "1", ..., "n-1" (index i
  // named by the decimal text of i), each with an empty map and row; rows,
  // flags and edge containers sized once for the n nodes and for `edges` edges
  // to come, the node map when the names are first filed (see above); the
  // revision is n and, for n > 0, one "extend_nodes_unrecorded" record of the
  // count is written (as extend_nodes_unrecorded of those names writes).
  static Graph with_int_nodes(vko_runtime::CompatibilityMode mode, std::size_t n, std::size_t edges);
  // The complete graph on the nodes of with_int_nodes(mode, n): edges (u, v)
  // for u < v in lexicographic order, each pair lower index first whatever
  // the names' byte order, every row all other nodes ascending; every
  // container sized once. Revision n + n(n-1)/2; its only record is
  // "complete_graph_bulk" with the evidence ("nodes", n).
  static Graph complete_graph(vko_runtime::CompatibilityMode mode, std::size_t n);
  // with_int_nodes(mode, n, 0) followed by
  // extend_existing_index_pairs_unrecorded(edges), for a batch that holds no
  // edge twice (in either order) and only indices below n: the same nodes,
  // rows, storage order, endpoint pairs, revision and records, the rows laid
  // out once, the edge keys filed when first needed (see above).
  static Graph with_int_edges(vko_runtime::CompatibilityMode mode, std::size_t n, std::vector<IndexPair> edges);
  // The same store, for a caller that has laid out its rows already: `rows`
  // (one per node, taken whole) must be the rows `edges` lay out, row u
  // listing the other end of each pair at u in the order of `edges`.
  static Graph with_int_edges(vko_runtime::CompatibilityMode mode, FlatRows rows, std::vector<IndexPair> edges);
  // The same store for a caller that has made the edge keys and their flags
  // too: `keys` the edges lower index first, none a self-loop, `flipped[i]`
  // set where the decimal text of keys[i].second comes byte-wise before that
  // of keys[i].first; all three taken whole.
  static Graph with_int_edges(vko_runtime::CompatibilityMode mode, FlatRows rows, std::vector<IndexPair> keys,
                              std::vector<bool> flipped);
  // The store with_int_edges(mode, rows.size(), edges) makes of the edges
  // (u, x), u ascending, x >= u in the order row u lists them, with every
  // row then put in its order in `rows` (apply_row_orders): the same nodes,
  // rows, storage order, endpoint pairs, records and revision (n + m, one
  // more when some row is not in the order the edges lay it out). The
  // rows are taken as they lie (rooms and all), not copied. They must be an
  // undirected store's: row u lists v exactly when row v lists u, a
  // self-loop once in its own row, no entry twice.
  static Graph with_int_rows(vko_runtime::CompatibilityMode mode, FlatRows rows);
  // Filling a new store in one pass (graph_fill.hpp), for a generator that
  // names its nodes in order and lays its edges out apart from the store
  // (place_laid_out_edges), the two side by side. For a store without
  // nodes: the `n` distinct names `writer` spells in turn (writer.text() the
  // present one, at most 48 bytes; writer.advance() to the next), each a
  // node with an empty map and row, one revision step each.
  template <class Writer>
  void fill_written_nodes(std::size_t n, Writer& writer);
  // The same for the names name_of(i), i = 0 .. n-1 in order (each valid
  // until the next call), whose hashes (node_name_hash) hash_of(i) gives, i
  // in order too, some names ahead.
  template <class HashOf, class NameOf>
  void fill_hashed_nodes(std::size_t n, HashOf&& hash_of, NameOf&& name_of);

  // Copies are explicit; use clone() or clone_with_fresh_policy().
  Graph(Graph&&) noexcept = default;
  Graph& operator=(Graph&&) = default;
  Graph& operator=(const Graph&) = delete;

  // Same content, revision and mode; the policy copied whole; empty cache.
  Graph clone() const;
  // Same content, revision and mode; the mode's default policy; empty cache.
  Graph clone_with_fresh_policy() const;
  // clone_with_fresh_policy followed by reorder_rows_for_pz_copy_walk, the
  // rows copied once, straight into that order.
  Graph clone_for_copy_walk() const;

  void set_runtime_policy(vko_runtime::RuntimePolicy policy);
  const vko_runtime::RuntimePolicy& runtime_policy() const noexcept {
    return frame_.runtime_policy();
  }
  vko_runtime::RuntimePolicy& runtime_policy_mut() noexcept { return frame_.runtime_policy_mut(); }
  vko_runtime::CompatibilityMode mode() const noexcept { return frame_.mode(); }

  // Literal names are referenced; runtime std::string names are owned.
  vko_runtime::DecisionAction record_decision(vko_runtime::PolicyText operation,
                                              bool unknown_incompatible_feature,
                                              std::vector<vko_runtime::EvidenceTerm> evidence,
                                              double incompatibility_probability);

  std::uint64_t revision() const noexcept { return frame_.revision(); }
  // For owners that mutate in their own batch paths; saturating.
  void advance_revision(std::uint64_t by = 1) noexcept { frame_.advance_revision(by); }

  // --- raw read access ----------------------------------------------------
  // Completes the deferred renumbering, if any; callable under shared access.
  // A failure (std::bad_alloc) leaves the store as it was. For a caller about
  // to hand the store to code that cannot report one: settled, no reader
  // renumbers (nor allocates for it) until the next removal.
  void settle() const {
    if (deferral_due()) settle_slow();
  }
  std::size_t node_count() const noexcept {
    return deferral_due() ? pending_count(false) : nodes_.size();
  }
  std::size_t edge_count() const noexcept {
    return deferral_due() ? pending_count(true) : edges_.size();
  }
  const GraphNodeMap& node_map() const {
    settle();
    return nodes_;
  }
  const FlatRows& adjacency() const {
    settle();
    return adj_;
  }
  // The same rows, leaving edge keys that wait beside named nodes waiting
  // (their rows are in place meanwhile), as node_name does.
  const FlatRows& adjacency_keys_waiting() const {
    if (deferral_due() && !deferred_->keys_only.load(std::memory_order_acquire)) settle_slow();
    return adj_;
  }
  // One flag per node index: 1 when the node has a self-loop.
  const std::vector<std::uint8_t>& self_loop_flags() const {
    settle();
    return self_loops_;
  }
  // Per edge in storage order: its endpoints, the byte-smaller name first.
  std::vector<IndexPair> endpoint_pairs() const;
  // The edge keys in storage order (an edge's place there is its storage
  // position).
  const GraphEdgeMap& edge_map() const {
    settle();
    return edges_;
  }
  // The attribute map of the edge at storage position `position`; an empty
  // map for a position past the last edge.
  // (A view: see vko_runtime::AttrMapRef.)
  vko_runtime::AttrMapRef edge_attrs_at(std::size_t position) const {
    settle();
    return edge_attrs_.at(position);
  }
  // Every edge's attribute map by storage position (edge_attrs_at reads one),
  // for a caller that copies maps into another store by position
  // (add_new_index_edges over a column).
  const EdgeAttrColumn& edge_attr_column() const {
    settle();
    return edge_attrs_;
  }
  // Brings what edge_attrs_at(position) reads into the cache: the column's
  // place, and with `entries` what it points at.
  [[gnu::always_inline]] void prefetch_edge_attrs_at(std::size_t position, bool entries) const noexcept {
    edge_attrs_.prefetch(position, entries);
  }
  // Whether the edge at storage position `position` has no attributes (no
  // view made).
  bool edge_attrs_empty_at(std::size_t position) const {
    settle();
    return edge_attrs_.empty_at(position);
  }
  // The value of the attribute `name` of the edge at storage position
  // `position`, null when it has none; a value the store keeps in compact
  // form is made in `scratch`.
  const vko_runtime::RoveVazir* edge_attr_at(std::size_t position, std::string_view name,
                                             vko_runtime::RoveVazir& scratch) const {
    settle();
    return edge_attrs_.find(position, name, scratch);
  }
  // Whether some edge has attributes (answered at once while no edge has
  // had any).
  bool any_edge_attrs() const {
    settle();
    return edge_attrs_.any();
  }
  // The attribute map of the edge between the nodes of indices `u` and `v`
  // (either order); null when there is none.
  vko_runtime::AttrMapRef edge_attrs_between(NodeIndex u, NodeIndex v) const {
    settle();
    auto it = edges_.find(u <= v ? IndexPair{u, v} : IndexPair{v, u});
    return it == edges_.end() ? vko_runtime::AttrMapRef() : edge_attrs_.at(static_cast<std::size_t>(it - edges_.begin()));
  }
  // The value of the attribute `name` of the edge between the nodes of
  // indices `u` and `v` (either order), null when there is no such edge or
  // it has no such value; as edge_attr_at, a value the store keeps in compact
  // form is made in `scratch`.
  const vko_runtime::RoveVazir* edge_attr_between(NodeIndex u, NodeIndex v, std::string_view name,
                                                  vko_runtime::RoveVazir& scratch) const {
    settle();
    auto it = edges_.find(u <= v ? IndexPair{u, v} : IndexPair{v, u});
    return it == edges_.end() ? nullptr
                              : edge_attrs_.find(static_cast<std::size_t>(it - edges_.begin()), name, scratch);
  }
  // For tests and diagnostics: whether the edge attribute column is in its
  // compact form.
  bool edge_attrs_compact() const noexcept { return edge_attrs_.compact(); }
  // Whether the edges' maps are made from cells when read (prefetch those).
  bool edge_attrs_in_cells() const noexcept { return edge_attrs_.in_cells(); }
  std::optional<std::size_t> node_index(std::string_view name) const;
  // node_index of every name in order, into `out` (as long as `names`): one
  // pass whose map misses overlap.
  void node_indices(std::span<const std::string_view> names, std::span<std::optional<std::size_t>> out) const;
  // Whether `name` is a node (no renumbering needed).
  bool has_node(std::string_view name) const;
  // Name of the node at `index`; empty for an index past the last node.
  std::string_view node_name(std::size_t index) const {
    // Edge keys waiting beside named nodes leave every name in its place.
    if (deferral_due() && !deferred_->keys_only.load(std::memory_order_acquire)) settle_slow();
    return index < nodes_.size() ? std::string_view(nodes_.values_container()[index].first)
                                 : std::string_view{};
  }

  // --- recorded single insertions -----------------------------------------
  void add_node_with_attrs(std::string_view name, vko_runtime::AttrMap attrs);
  StoreResult<void> add_edge_with_attrs(std::string_view left, std::string_view right,
                                        vko_runtime::AttrMap attrs);
  // The same for a caller that has just looked the endpoints up (node_index,
  // no mutation since): a given index is taken as the node's, an absent one
  // means the node is new. Saves the name lookups; records exactly the same.
  // With both indices given the names are not read and may be empty.
  StoreResult<void> add_edge_with_attrs_at(std::string_view left, std::optional<std::size_t> li,
                                           std::string_view right, std::optional<std::size_t> ri,
                                           vko_runtime::AttrMap attrs);
  // Whether add_edge_with_attrs would refuse an edge carrying `attrs` (a
  // self-loop when `self_loop`): the same decision rule, nothing recorded.
  bool refuses_edge(bool self_loop, const vko_runtime::AttrMap& attrs) const noexcept;
  // add_edge_with_attrs_at with the map {name: value}, made only when the
  // edge attribute column cannot keep the value as a cell of its own.
  StoreResult<void> add_edge_with_attr_at(std::string_view left, std::optional<std::size_t> li,
                                          std::string_view right, std::optional<std::size_t> ri,
                                          std::string_view name, vko_runtime::RoveVazir value);
  // add_edge_with_attr_at without its record, for an owner that files the
  // records of its rows as one run (file_edge_run): the row is placed as
  // that call places it (endpoints, edge, value, revision steps) and what its
  // add_edge record would tell goes to `facts`. False, and nothing changed or
  // recorded, for a row the policy would refuse (the recorded call records
  // the refusal).
  bool add_edge_with_attr_unrecorded(std::string_view left, std::optional<std::size_t> li,
                                     std::string_view right, std::optional<std::size_t> ri,
                                     std::string_view name, vko_runtime::RoveVazir value, NewEdgeFacts& facts);
  // Files the add_edge records of rows add_edge_with_attr_unrecorded placed,
  // in order, as one run. The rows must have made every edge from storage
  // position `edges` on and every node from index `nodes` on, and changed
  // no edge before those: should filing fail, those edges and nodes are
  // taken back (the store holds what it held before the rows; their
  // revision steps stay) and the failure is passed on.
  void file_edge_run(std::span<const NewEdgeFacts> rows, std::size_t edges, std::size_t nodes);
  // What add_edge_with_attrs does for a new edge between the existing nodes
  // `left` and `right` (by index): the edge, its revision step and the same
  // decision record, without looking names up. Nothing changes and nothing is
  // recorded when an index names no node, the edge exists already or the
  // policy would refuse it (false): the caller then takes the named path.
  bool add_new_index_edge_with_attrs(std::size_t left, std::size_t right,
                                     vko_runtime::AttrMap& attrs);
  // What add_node_with_attrs does for a new node without attributes (the
  // node and its revision step) but the record, which the owner files with
  // the rest of its run (NewNodeRecords). False, and nothing changed, when
  // `name` is a node already.
  bool add_new_node_unrecorded(std::string_view name);
  // The same for a name whose node_name_hash the caller has; a walk that
  // knows its names some steps ahead asks for their map slots meanwhile
  // (prefetch_node_name).
  bool add_new_node_unrecorded(std::string_view name, std::uint64_t hash);
  // add_new_node_unrecorded(names[i], hashes[i]) for each i in turn (as
  // many hashes as names), with the room for them all made first and each
  // name's map slot asked for some names ahead; how many went in. Should a
  // name fail to go in, the nodes before it stay (with their revision
  // steps) and the failure is passed on.
  std::size_t add_new_nodes_unrecorded(std::span<const std::string_view> names,
                                       std::span<const std::uint64_t> hashes);
  static std::uint64_t node_name_hash(std::string_view name) noexcept { return NameHash{}(name); }
  [[gnu::always_inline]] void prefetch_node_name(std::uint64_t hash) const noexcept { nodes_.prefetch(hash); }
  // Takes back the last `count` nodes, appended with nothing joined to them
  // since: new nodes whose records an owner could not file (their revision
  // steps, taken by add_new_node_unrecorded, stay: the revision only moves
  // on), or the new endpoints of an edge add_edge could not insert (which
  // takes their steps only once the edge is in).
  void take_back_new_nodes(std::size_t count) noexcept;
  // The steps of add_new_index_edge_with_attrs for a run of a restore, with
  // the records filed at once (RuntimePolicy::record_decision_run): each edge
  // of `edges` in order (its map moved out of `attrs`) while that takes it.
  // Returns how many were taken; the rest is left to the single insertions.
  // Should placing an edge fail, the edges placed before it are finished
  // (maps, revision steps, records) and the failure is passed on.
  std::size_t add_new_index_edges(std::span<const IndexPair> edges, std::span<vko_runtime::AttrMap> attrs);
  // The same run with the map of edge k at position positions[k] of `staged`
  // (as long as `edges`): while both columns are compact under one name the
  // cells go across, no map made per edge.
  std::size_t add_new_index_edges(std::span<const IndexPair> edges, const EdgeAttrColumn& staged,
                                  std::span<const std::uint32_t> positions);
  // The same run of edges without attributes (no map made per edge).
  std::size_t add_new_index_pairs(std::span<const IndexPair> edges);

  // --- bulk insertion (at most one summary record per batch) ---------------
  void extend_nodes_unrecorded(std::span<const std::string> names);
  void extend_nodes_unrecorded(std::span<const std::string_view> names);
  void extend_nodes_with_attrs_unrecorded(
      std::vector<std::pair<std::string, vko_runtime::AttrMap>> nodes);
  void extend_nodes_with_attrs_unrecorded(
      std::vector<std::pair<std::string_view, vko_runtime::AttrMap>> nodes);
  void extend_edges_unrecorded(std::span<const std::pair<std::string, std::string>> edges);
  void extend_edges_unrecorded(
      std::span<const std::pair<std::string_view, std::string_view>> edges);
  void extend_edges_with_attrs_unrecorded(std::vector<NamedEdgeAttrs<std::string>> edges);
  void extend_edges_with_attrs_unrecorded(std::vector<NamedEdgeAttrs<std::string_view>> edges);
  // Elements naming a node index >= node_count() are skipped.
  void extend_existing_index_edges_unrecorded(std::span<const IndexEdge> edges);
  // The same for batches staged as 32-bit index pairs (half the staging
  // memory of a large batch).
  void extend_existing_index_pairs_unrecorded(std::span<const IndexPair> edges);
  // The same, emptying `edges` as soon as the store no longer reads it (a
  // lower peak for a large batch).
  void extend_existing_index_pairs_unrecorded(std::vector<IndexPair>&& edges);
  void extend_existing_index_edges_with_attrs_unrecorded(std::vector<IndexEdgeAttrs> edges);
  // The same for index pairs whose maps wait in `staged` (the map of element
  // i is the map of position i there): a batch of weights goes across cell by
  // cell, with no map made per edge, while both columns keep the compact form
  // under one name.
  void extend_existing_index_pairs_with_attrs_unrecorded(std::span<const IndexPair> edges,
                                                         const EdgeAttrColumn& staged);
  // For a store without edges whose nodes are settled (or int nodes not yet
  // named): extend_existing_index_pairs_unrecorded(edges) for a batch of
  // distinct pairs (in either order) of indices below node_count(): the same
  // rows, storage order, endpoint pairs, revision and record, the rows laid
  // out once and the edge keys filed when first needed (see above). False,
  // and nothing changed in the store, for a store with an edge, an index
  // past the last node or a pair met twice (the caller then takes the batch
  // path with `edges`, whose pairs may have been turned lower index first).
  bool extend_fresh_index_pairs_unrecorded(std::vector<IndexPair>&& edges);
  // Its placement without its revision steps and record (the owner files
  // them, as for place_existing_index_pairs).
  bool place_fresh_index_pairs(std::vector<IndexPair>&& edges);
  // The same placement for a caller that lays its edges out itself, in an
  // order it knows (a lattice's), names not read: `rows` one row per node,
  // listing each node's neighbours in the edges' storage order; `keys` the
  // distinct (lower, higher) index keys in storage order, a self-loop (u, u)
  // only `with_loops` (each then flagged on its node); `flipped` set for
  // each key whose higher index has the byte-smaller name (never a
  // self-loop's). The parts are taken as they are. False, and nothing taken,
  // for a store with an edge or parts that do not fit its nodes.
  bool place_laid_out_edges(FlatRows&& rows, std::vector<IndexPair>&& keys, std::vector<bool>&& flipped,
                            bool with_loops = false);
  // For a store without nodes: what add_edge_with_attrs_at of each edge k of
  // `edges` in order leaves, its map the map of position k of `staged`, the
  // nodes named `names` (distinct; node i is names[i]) made by the edges as
  // those calls make them (the first edge naming a node not yet made names
  // the next one, its left end first); the add_edge records filed as one run
  // (file_edge_run), the rows laid out once, the column taken whole, the edge
  // keys filed when first needed. False, and nothing changed, when the store
  // has a node, there is no edge, the edges do not make the nodes in that
  // order, a pair comes twice or the policy would refuse an edge. Should filing the records
  // fail, nothing changes.
  bool add_fresh_named_edges(std::span<const std::string_view> names, std::vector<IndexPair> edges,
                             EdgeAttrColumn staged);

 private:
  struct WaitingEdges;  // see lay_out_waiting_edges

 public:
  // add_fresh_named_edges in three steps, for a caller that makes the node
  // map and the rows side by side: lay_out_fresh_named_edges (the checks,
  // the records' facts and the rows; it reads the store and writes `parts`
  // only) and name_fresh_nodes (the node map; it reads neither the store nor
  // what the other step writes) may run at once on two threads, the names
  // outliving both; take_fresh_named_edges then files the records and puts
  // everything in. Each answers false, the store unchanged, where
  // add_fresh_named_edges would refuse; after a false the parts are spent.
  // The int forms name node i by the decimal text of values[i] (distinct).
  class FreshNamedEdges {
   public:
    FreshNamedEdges();
    FreshNamedEdges(FreshNamedEdges&&) noexcept;
    FreshNamedEdges& operator=(FreshNamedEdges&&) noexcept;
    ~FreshNamedEdges();

   private:
    friend class Graph;
    std::vector<NewEdgeFacts> facts_;  // by edge, for the add_edge records
    std::unique_ptr<WaitingEdges> laid_;
    EdgeAttrColumn staged_;
    GraphNodeMap named_;
  };
  bool lay_out_fresh_named_edges(std::span<const std::string_view> names, std::vector<IndexPair> edges,
                                 EdgeAttrColumn staged, FreshNamedEdges& parts);
  bool lay_out_fresh_int_named_edges(std::span<const NodeIndex> values, std::vector<IndexPair> edges,
                                     EdgeAttrColumn staged, FreshNamedEdges& parts);
  // Files the edge keys of laid-out parts now (they would wait for the
  // store's first reader otherwise): for a layout run beside other work. It
  // reads and writes `parts` only; a failure (std::bad_alloc) leaves them as
  // they were.
  static void file_fresh_edge_keys(FreshNamedEdges& parts);
  static bool name_fresh_nodes(std::span<const std::string_view> names, FreshNamedEdges& parts);
  static bool name_fresh_int_nodes(std::span<const NodeIndex> values, FreshNamedEdges& parts);
  bool take_fresh_named_edges(FreshNamedEdges&& parts);
  // Fills an empty store; a name repeated in `names` refers to its first
  // occurrence. Elements with an index >= names.size() are skipped. With
  // `staged`, the map of element i is the map of position i there (the
  // elements' own maps are empty): a large batch of weights then waits in
  // nine bytes an edge rather than in a map allocated per edge.
  void extend_fresh_index_edges_with_attrs_unrecorded(std::vector<std::string> names,
                                                      std::vector<IndexEdgeAttrs> edges,
                                                      const EdgeAttrColumn* staged = nullptr);
  void record_bulk_edge_summary(std::uint64_t added, bool force);
  // (index, created); creating a node raises the revision by 1, records nothing.
  std::pair<std::size_t, bool> resolve_empty_node_for_edge_unrecorded(std::string_view name);

  // --- single steps for owners that run their own batch commits -------------
  // These change no revision and write no record; the owner settles both
  // (advance_revision, record_bulk_edge_summary, record_decision).
  enum class EdgeStep : std::uint8_t { added, changed, unchanged, skipped };
  // Room for `nodes` more nodes (and rows) and `edges` more edges.
  void reserve_capacity(std::size_t nodes, std::size_t edges);
  // For a store without nodes: the nodes "0".."n-1" as with_int_nodes makes
  // them (named when first needed), each with its revision step; nothing
  // recorded. False, and nothing changed, when the store has a node.
  bool append_int_nodes_unrecorded(std::size_t n);
  // Appends each name not yet a node, with an empty map and row, in order
  // (one lookup per name); returns how many.
  std::size_t append_absent_nodes_unrecorded(std::span<const std::string_view> names);
  // Appends an absent node with `attrs` and an empty row -> (index, true);
  // for a present node overwrites its map key by key -> (index, false).
  std::pair<std::size_t, bool> insert_node_unrecorded(std::string_view name,
                                                      vko_runtime::AttrMap attrs);
  // Edge placement between existing nodes: a new pair becomes an edge with
  // `attrs` (added); an existing one takes the entries of `attrs`, compared
  // first by the change test when `track_changes` (changed / unchanged), else
  // overwritten (unchanged). An index past the node count is skipped.
  EdgeStep insert_index_edge_unrecorded(std::size_t left, std::size_t right,
                                        vko_runtime::AttrMap attrs, bool track_changes);
  // The mark of a run of these steps, with a copy of the map of each edge
  // named by `named` (endpoint names) that is there now.
  StepMark mark_steps(std::span<const std::pair<std::string_view, std::string_view>> named);
  // Takes back the nodes and edges the run appended and puts the marked maps
  // back: the store is as it was when `mark` was taken.
  void take_back_steps(StepMark& mark) noexcept;
  // Makes the next `records` (at most two) summary records file without
  // allocating: an owner whose change is told by two of them makes room for
  // both before it changes anything.
  void make_records_ready(std::size_t records) { frame_.make_record_ready(records); }
  // The revision steps and the summary record (operation `operation`) of
  // `added` new nodes.
  void record_bulk_node_summary(vko_runtime::PolicyText operation, std::uint64_t added);
  // The placement of extend_existing_index_pairs_unrecorded without its
  // revision steps and record (the owner files them with
  // record_bulk_edge_summary): the new edges go in whole or not at all.
  // Returns how many are new.
  std::uint64_t place_existing_index_pairs(std::vector<IndexPair>&& edges);

  // --- removal ------------------------------------------------------------
  // Deferred (see the top of this header): each removed node costs its row,
  // not the graph.
  bool remove_node(std::string_view name);
  // The same, telling how many edges went with the node (none when absent).
  std::optional<std::size_t> remove_node_with_edges(std::string_view name);
  std::size_t remove_nodes_from(std::span<const std::string> names);
  std::size_t remove_nodes_from(std::span<const std::string_view> names);
  bool remove_edge(std::string_view left, std::string_view right);
  void clear_edges();

  // --- attributes ---------------------------------------------------------
  const vko_runtime::AttrMap* node_attrs(std::string_view name) const;
  vko_runtime::AttrMapRef edge_attrs(std::string_view left, std::string_view right) const;
  bool replace_node_attrs(std::string_view name, vko_runtime::AttrMap attrs);
  bool replace_edge_attrs(std::string_view left, std::string_view right,
                          vko_runtime::AttrMap attrs);
  // replace_edge_attrs for the edge at storage position `position` (its
  // place in edge_map()): the same write and revision step, no name lookup.
  // False for a position past the last edge.
  bool replace_edge_attrs_at(std::size_t position, vko_runtime::AttrMap attrs);
  bool apply_node_defaults(const vko_runtime::AttrMap& defaults);
  bool apply_edge_defaults(const vko_runtime::AttrMap& defaults);
  bool edge_weights_all_int(std::string_view attribute) const;
  bool all_edge_attr_values_scalar() const;

  // --- queries ------------------------------------------------------------
  bool has_edge(std::string_view left, std::string_view right) const;
  std::optional<std::vector<std::string_view>> neighbors(std::string_view name) const;
  std::optional<NeighborNameIter> neighbors_iter(std::string_view name) const;
  std::size_t neighbor_count(std::string_view name) const;
  std::size_t degree(std::string_view name) const;
  // 0 for an index that is not below node_count().
  std::size_t degree_by_index(std::size_t index) const;
  std::vector<EdgeSnapshot> edges_ordered() const;
  std::vector<BorrowedAttrEdge> edges_ordered_borrowed() const;
  std::vector<IndexPair> edges_ordered_indices() const;
  std::vector<BorrowedAttrEdge> edges_storage_order_borrowed() const;
  GraphSnapshot snapshot() const;
  bool node_index_matches_int(std::size_t index) const;
  bool nodes_are_contiguous_int_prefix() const;

  // --- row orders and induced subgraphs -----------------------------------
  void apply_row_orders(std::span<const RowOrder> orders);
  // The same by node index (indices past the last node are passed over).
  void apply_row_orders(std::span<const IndexRowOrder> orders);
  void reorder_rows_for_pz_copy_walk();
  // Indices outside the node range and repeats are skipped; the remaining
  // entries are numbered densely in order.
  Graph induced_subgraph_ordered(std::span<const std::size_t> order,
                                 vko_runtime::RuntimePolicy policy) const;

  // For tests and diagnostics: the integer-weight cache's state.
  bool int_weight_cache_filled() const { return int_weight_cache_.has_entry(); }

 private:
  struct IntWeightEntry {
    std::uint64_t revision;
    std::string attribute;
    bool answer;
  };

  explicit Graph(StoreFrame frame);
  // Content copy with another frame (and `rows` in place of the source's).
  Graph(const Graph& src, StoreFrame frame, std::optional<FlatRows> rows = std::nullopt);
  // Whether every row is in copy-walk order (settled rows).
  bool rows_in_copy_walk_order() const noexcept;

  // Nodes removed by remove_node whose renumbering is still due, and the
  // node map the last settling replaced.
  // With `int_names`, the count of nodes not yet in the node map (all of
  // them, named by their indices, with empty maps); in `edge_keys` the keys
  // of the edges not yet in the edge map (all of them, in storage order;
  // their rows, flags and endpoint pairs in place). No node is marked while
  // either waits.
  // `keys_only` while edge keys wait beside named nodes (nothing else
  // waits: readers of names need not settle).
  struct Deferred : RemovalMarks {
    GraphNodeMap retired;
    std::size_t int_names = 0;
    std::vector<IndexPair> edge_keys;
    std::atomic<bool> keys_only{false};
  };
  bool deferral_due() const noexcept {
    return deferred_ && deferred_->due.load(std::memory_order_acquire);
  }
  void settle_slow() const;
  // Node (or edge) count while the renumbering may be due.
  std::size_t pending_count(bool edges) const noexcept;
  // settle() for a mutation, which also ends the life of the retired node map.
  void settle_for_write();
  // The same for a mutation that reads no name (index edge batches): the
  // int nodes stay unnamed.
  void settle_for_index_write();
  // Names the int nodes now, for a reader that looks names up in the
  // unsettled store (node_index, has_node, neighbors, removal).
  void settle_names() const;
  // Files the names of the int nodes (deferred_->mutex held, or exclusive
  // access), the waiting edge keys first; a failure leaves the store as it
  // was, or with the keys filed.
  void name_int_nodes() const;
  // Files the waiting edge keys (as name_int_nodes); a failure leaves them
  // waiting.
  void file_edge_keys() const;
  // with_int_edges over the keys `keys` (lower index first), each endpoint
  // pair lower index first when `lower_first`, else by the names' byte order;
  // with `rows`, the rows those keys lay out in some row order, taken whole;
  // with `flipped`, the keys' flags (no key a self-loop), taken whole.
  static Graph int_edge_store(vko_runtime::CompatibilityMode mode, std::size_t n, std::vector<IndexPair> keys,
                              bool lower_first, FlatRows* rows = nullptr, std::vector<bool>* flipped = nullptr);
  // How the endpoint pairs of laid-out keys are ordered: lower index first,
  // by the byte order of the unnamed int nodes' decimal texts, or by the
  // names in the node map given (else by `name_views`, node i's name the
  // i-th); `decimal_values`, when given, are the ints whose decimal texts
  // the decimal order compares (node i's the i-th), instead of the indices.
  enum class PairOrder : std::uint8_t { lower_first, decimal, names };
  // The rows, self-loop flags and endpoint pairs of a store without edges
  // over `n` nodes whose edges are `keys` (distinct, lower index first,
  // indices below n), made apart from the store (graph.cpp); the keys move
  // into it. With `check_repeats`, none when a pair comes twice (the keys
  // then stay where they were). With `rows`, those rows (of these keys, in
  // any row order) are moved in instead of laid out. With `flipped`, the
  // keys' endpoint flags made by the caller (no key a self-loop) are moved
  // in instead of made as `order` says.
  static std::optional<WaitingEdges> lay_out_waiting_edges(std::size_t n, std::vector<IndexPair>& keys,
                                                           PairOrder order, const GraphNodeMap* names,
                                                           bool check_repeats, FlatRows* rows = nullptr,
                                                           std::span<const std::string_view> name_views = {},
                                                           std::span<const NodeIndex> decimal_values = {},
                                                           std::vector<bool>* flipped = nullptr);
  // lay_out_fresh_named_edges over `n` nodes whose pairs are ordered as
  // `order` with those names or values says.
  bool lay_out_fresh_edges(std::size_t n, PairOrder order, std::span<const std::string_view> names,
                           std::span<const NodeIndex> values, std::vector<IndexPair> edges, EdgeAttrColumn staged,
                           FreshNamedEdges& parts);
  // Puts them in: the keys wait beside the empty edge map until first needed.
  void take_waiting_edges(WaitingEdges&& laid) noexcept;
  // Leaves `keys` (of the edges in place, in storage order) waiting in
  // deferred_ (present) until first needed; none wait when they are empty.
  void leave_edge_keys_waiting(std::vector<IndexPair>&& keys) noexcept;
  // How many int nodes are still unnamed (exclusive access, or under
  // deferred_->mutex).
  std::size_t unnamed_int_nodes() const noexcept { return deferred_ ? deferred_->int_names : 0; }
  // Renumbers away the nodes the removal marks hold, in place. With
  // `keep_old_names` the node map is copied instead and the old one returned
  // (its names still readable; empty otherwise). All allocation comes first,
  // so a failure leaves the store as it was.
  GraphNodeMap compact(bool keep_old_names) const;
  // Marks the node at `pos` (present, not yet marked) removed, the
  // renumbering due; returns how many edges went with it.
  std::size_t defer_removal(std::size_t pos);
  // While the renumbering is due (deferred_->mutex held, or exclusive
  // access): the position of `name` in the unsettled node map; none when it
  // is absent or removed.
  std::optional<std::size_t> unsettled_position(std::string_view name) const;
  // Index of `name` in the settled store.
  std::optional<std::size_t> dense_index(std::string_view name) const;

  template <class Name>
  void extend_nodes_impl(std::span<const Name> names);
  template <class Name>
  void extend_nodes_attrs_impl(std::vector<std::pair<Name, vko_runtime::AttrMap>>& nodes);
  template <class Name>
  void extend_edges_impl(std::span<const std::pair<Name, Name>> edges);
  template <class Name>
  void extend_edges_attrs_impl(std::vector<NamedEdgeAttrs<Name>>& edges);
  template <class Name>
  std::size_t remove_nodes_impl(std::span<const Name> names);
  // add_new_index_edges over the maps `maps` gives (graph_restore.cpp).
  template <class Maps>
  std::size_t add_new_index_edges_impl(std::span<const IndexPair> edges, Maps& maps);
  template <class Edge>
  void extend_existing_index_impl(std::span<const Edge> edges, std::vector<Edge>* release = nullptr);
  // Its placement: the new edges whole or none of them; how many are new.
  template <class Edge>
  std::uint64_t place_existing_index_impl(std::span<const Edge> edges, std::vector<Edge>* release);
  // Inserts the keys of `edges` whose rows and endpoint pairs have room
  // (reserve_rows), skipping an index past the node count, and stopping at
  // the first key already there when `stop_at_existing`; the caller links
  // them (link_new_edges_from). Should an insertion fail, the keys in so far
  // are linked before the failure is passed on.
  template <class Edge>
  void insert_reserved_edge_keys(std::span<const Edge> edges, bool stop_at_existing);

  // Appends a node with the given map and an empty row; no revision step.
  NodeIndex push_node(std::string_view name, vko_runtime::AttrMap attrs);
  NodeIndex resolve_or_create(std::string_view name, bool& created);
  struct LastName;
  // Endpoint pair and row entries of an edge whose key was just inserted.
  void link_new_edge(NodeIndex l, NodeIndex r);
  void link_edge_entries(NodeIndex l, NodeIndex r, bool flipped);
  // Links the edges from storage position `first` on, put in without links
  // while their rows and endpoint pairs had room.
  void link_new_edges_from(std::size_t first) noexcept;
  // (storage position, inserted); given the map the new edge will get, the
  // attribute column has room for it before the edge goes in.
  std::pair<std::size_t, bool> emplace_edge(NodeIndex l, NodeIndex r,
                                            const vko_runtime::AttrMap* attrs = nullptr);
  // The recorded insertion of add_edge_with_attrs_at, its attributes given
  // by `attrs`: incompatible(), reserve() (room for them once the record has
  // room, before anything changes), map() (the map emplace_edge makes room
  // for, or null) and write(pos, inserted) (whether the edge's map changed).
  // With `unrecorded` the record is not filed (nor made room for): its facts
  // go there.
  template <class Attrs>
  StoreResult<void> add_edge_at_impl(std::string_view left, std::optional<std::size_t> li,
                                     std::string_view right, std::optional<std::size_t> ri, Attrs& attrs,
                                     NewEdgeFacts* unrecorded = nullptr);
  // add_edge_with_attrs_at and add_edge_with_attr_at, with add_edge_at_impl's
  // `unrecorded`.
  StoreResult<void> add_edge_map_at(std::string_view left, std::optional<std::size_t> li, std::string_view right,
                                    std::optional<std::size_t> ri, vko_runtime::AttrMap attrs,
                                    NewEdgeFacts* unrecorded);
  StoreResult<void> add_edge_value_at(std::string_view left, std::optional<std::size_t> li, std::string_view right,
                                      std::optional<std::size_t> ri, std::string_view name,
                                      vko_runtime::RoveVazir value, NewEdgeFacts* unrecorded);
  // Takes back the last `count` edges, appended with their rows' entries
  // last (nothing linked after them).
  void take_back_new_edges(std::size_t count) noexcept;
  IndexPair oriented_pair(NodeIndex l, NodeIndex r) const;
  // The endpoint pair of the edge at storage position `i`.
  IndexPair endpoint_pair(std::size_t i) const {
    const IndexPair key = edges_.values_container()[i].first;
    return flipped_[i] ? IndexPair{key.second, key.first} : key;
  }
  bool apply_defaults_to(bool edges, const vko_runtime::AttrMap& defaults);
  template <class Emit>
  void walk_reference_order(Emit&& emit) const;

  // The content is mutable only for the deferred renumbering, which a reader
  // may complete (under deferred_->mutex); nothing else changes it in a const
  // member.
  mutable GraphNodeMap nodes_;
  mutable FlatRows adj_;
  mutable std::vector<std::uint8_t> self_loops_;
  RevisionCache<IntWeightEntry> int_weight_cache_;
  mutable std::vector<bool> flipped_;  // endpoint pairs (see the top)
  mutable GraphEdgeMap edges_;
  mutable EdgeAttrColumn edge_attrs_;  // by edge storage position
  StoreFrame frame_;
  std::unique_ptr<Deferred> deferred_;
};

}  // namespace vko_classes
