// How the readers fill their stores. A reader's store leaves with a copy of
// the engine's policy (EdgeListEngine::finish_read), so the decision records
// its own insertions would file are dropped unread: into an undirected store
// the readers insert without them, with the store's refusal rule kept (a
// refused edge goes through the recorded insertion, which gives the refusal
// its text). The directed store takes its nodes without records and its
// edges through the recorded insertion.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"
#include "readwrite/engine.hpp"
#include "readwrite/token_table.hpp"
#include "runtime/attr_value.hpp"

namespace vko_readwrite {

// What add_node_with_attrs does (a new node with its map and revision step;
// a present one takes the map's entries), without its record.
inline void add_read_node(vko_classes::Graph& g, std::string_view name, vko_runtime::AttrMap attrs) {
  const bool has_attrs = !attrs.empty();
  const auto [index, created] = g.insert_node_unrecorded(name, std::move(attrs));
  (void)index;
  if (created || has_attrs) g.advance_revision();
}
inline void add_read_node(vko_classes::digraph::DiGraph& g, std::string_view name, vko_runtime::AttrMap attrs) {
  (void)g.add_node_with_attrs_unrecorded(name, std::move(attrs));
}

// has_edge for two endpoints already looked up (node_index): no name lookup.
inline bool has_read_edge(const vko_classes::Graph& g, std::size_t li, std::size_t ri) {
  const auto u = static_cast<vko_classes::NodeIndex>(li);
  const auto v = static_cast<vko_classes::NodeIndex>(ri);
  const auto& edges = g.edge_map();
  return edges.find(u <= v ? vko_classes::IndexPair{u, v} : vko_classes::IndexPair{v, u}) != edges.end();
}
inline bool has_read_edge(const vko_classes::digraph::DiGraph& g, std::size_t li, std::size_t ri) {
  const auto& edges = g.edge_map();
  return edges.find(vko_classes::IndexPair{static_cast<vko_classes::NodeIndex>(li),
                                           static_cast<vko_classes::NodeIndex>(ri)}) != edges.end();
}

// What add_edge_with_attrs does (endpoints made as needed, the edge added or
// its map merged, the revision steps), without its record for an edge the
// store admits. `li` / `ri`, when given, are the endpoints' indices (no
// mutation since they were looked up); an absent one is looked up by name.
inline vko_classes::StoreResult<void> add_read_edge(vko_classes::Graph& g, std::string_view left,
                                                    std::optional<std::size_t> li, std::string_view right,
                                                    std::optional<std::size_t> ri, vko_runtime::AttrMap attrs) {
  const bool self_loop = li && ri ? *li == *ri : left == right;
  if (g.refuses_edge(self_loop, attrs)) {
    if (li && ri) return g.add_edge_with_attrs_at(left, li, right, ri, std::move(attrs));
    return g.add_edge_with_attrs(left, right, std::move(attrs));
  }
  const std::size_t l = li ? *li : g.resolve_empty_node_for_edge_unrecorded(left).first;
  const std::size_t r = self_loop ? l : ri ? *ri : g.resolve_empty_node_for_edge_unrecorded(right).first;
  const auto step = g.insert_index_edge_unrecorded(l, r, std::move(attrs), true);
  if (step == vko_classes::Graph::EdgeStep::added || step == vko_classes::Graph::EdgeStep::changed)
    g.advance_revision();
  return {};
}
inline vko_classes::StoreResult<void> add_read_edge(vko_classes::digraph::DiGraph& g, std::string_view left,
                                                    std::optional<std::size_t> li, std::string_view right,
                                                    std::optional<std::size_t> ri, vko_runtime::AttrMap attrs) {
  if (!li || !ri) return g.add_edge_with_attrs(left, right, std::move(attrs));
  auto added = g.add_edge_with_attrs_at(left, li, right, ri, std::move(attrs));
  if (!added) return added.error();
  return {};
}

// Entries of an edge's map that a reader holds apart from the map itself:
// its `id` (EdgeRows::kEdgeIdName) and one value under `name`, each when
// given. No entry of the map has their names.
struct EdgeParts {
  std::optional<vko_runtime::RoveVazir> id;
  std::string_view name;
  std::optional<vko_runtime::RoveVazir> value;

  // `attrs` with the parts put in.
  vko_runtime::AttrMap joined(vko_runtime::AttrMap attrs) && {
    if (id) attrs.insert_or_assign(EdgeRows::kEdgeIdName, std::move(*id));
    if (value) attrs.insert_or_assign(name, std::move(*value));
    return attrs;
  }
};

// add_read_edge of the map `attrs` joined with `parts`.
template <class Store>
vko_classes::StoreResult<void> add_read_edge(Store& g, std::string_view left, std::optional<std::size_t> li,
                                             std::string_view right, std::optional<std::size_t> ri,
                                             vko_runtime::AttrMap attrs, EdgeParts&& parts) {
  return add_read_edge(g, left, li, right, ri, std::move(parts).joined(std::move(attrs)));
}

// The reference order of an undirected store holding the distinct edges
// `stored` (by storage position, over nodes below `nodes`) that has only
// gained edges, so that each row lists its edges in storage order: node
// after node, the edges of its row whose other end is not an earlier node
// (a self-loop once). Appends each edge's (row node, other end), which is
// (lower end, higher end), to `pairs` and its storage position to
// `positions`.
void reference_walk(std::size_t nodes, std::span<const vko_classes::IndexPair> stored,
                    std::vector<vko_classes::IndexPair>& pairs, std::vector<std::uint32_t>& positions);

// reference_walk of the edges `edges` (over nodes below `nodes`) into the
// empty `rows`, when no two of them join the same ends: they are then the
// distinct edges, each at its own storage position. Otherwise false, with
// `rows` left empty.
bool walk_if_distinct(std::size_t nodes, std::span<const vko_classes::IndexPair> edges, EdgeRows& rows);

// The maps of `count` edges staged by their order (`staged`, spent) as a
// store's column holds them once the edges are filed: edge i's map goes to
// storage position position_of[i] of the empty `out`, merged into what an
// earlier edge of that place put there (`distinct` places in all).
void merge_staged_maps(vko_classes::EdgeAttrColumn& staged, std::size_t count, std::size_t distinct,
                       std::span<const std::uint32_t> position_of, vko_classes::EdgeAttrColumn& out);

// The distinct undirected edges among `count` edges, edge i being
// `edge_at(i)` (an IndexPair), in order of first appearance: each as
// (lower end, higher end) in `stored`, and for each edge the place of its
// distinct edge there (its storage position in a store filled with the
// edges in order) in `position_of`.
template <class EdgeAt>
void distinct_edges(std::size_t count, EdgeAt edge_at, std::vector<vko_classes::IndexPair>& stored,
                    std::vector<std::uint32_t>& position_of) {
  using vko_classes::IndexPair;
  // An open-addressed table; a slot holds its key beside the position, so a
  // probe reads one place, and the slots of the edges some steps ahead are
  // asked for meanwhile.
  struct Slot {
    IndexPair key;
    std::uint32_t position;  // + 1; 0 for an empty slot
  };
  std::size_t cap = 16;
  while (cap < count + count / 2) cap *= 2;
  std::vector<Slot> slots(cap, Slot{{0, 0}, 0});
  stored.reserve(stored.size() + count);
  position_of.resize(count);
  const auto key_of = [&](std::size_t i) {
    const auto [l, r] = edge_at(i);
    return l <= r ? IndexPair{l, r} : IndexPair{r, l};
  };
  constexpr std::size_t kAhead = 16;
  std::array<std::size_t, kAhead> home{};
  for (std::size_t i = 0; i < std::min(count, kAhead); ++i) {
    home[i] = vko_classes::IndexPairHash{}(key_of(i)) & (cap - 1);
    __builtin_prefetch(&slots[home[i]], 1);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const IndexPair key = key_of(i);
    std::size_t at = home[i % kAhead];
    if (i + kAhead < count) {
      home[i % kAhead] = vko_classes::IndexPairHash{}(key_of(i + kAhead)) & (cap - 1);
      __builtin_prefetch(&slots[home[i % kAhead]], 1);
    }
    while (slots[at].position != 0 && slots[at].key != key) at = (at + 1) & (cap - 1);
    if (slots[at].position == 0) {
      stored.push_back(key);
      slots[at] = Slot{key, static_cast<std::uint32_t>(stored.size())};
    }
    position_of[i] = slots[at].position - 1;
  }
}

// The number of a read's node `name` (look-up key `k`) in `table`, appended
// to `names` at first sight.
inline std::size_t read_name_id(TokenTable& table, std::string_view name, TokenTable::Key k,
                                std::vector<std::string_view>& names) {
  const std::uint32_t id = table.intern(name, k, names);
  // More names than any store holds.
  if (id == kNoTokenId) throw std::length_error("read: too many node names");
  return id;
}

// The edges of a read gathered for a new undirected store: endpoint names
// numbered by first appearance (views of the read's text, which outlives
// the batch), edges in order, their maps staged in a column (a cell a line
// while the maps are one scalar attribute under one name). `into` hands them
// to the empty store as one fresh batch, which gives the nodes, edges, rows
// and merged maps that add_read_edge line by line gives. An edge the store
// refuses (Graph::refuses_edge) goes in no batch: the reader hands the batch
// over before it and inserts from there on line by line.
class EdgeBatch {
 public:
  // A line of an edge and its weight takes some 32 bytes: the edges get that
  // room at once (pages never written cost nothing), so the batch seldom
  // moves while it grows.
  // Names that are plain decimals are numbered by value (most edge lists
  // name their nodes 0, 1, 2, ...).
  // A reader whose edges take fewer bytes of text (an adjacency list's name
  // and blank) gives its own `bytes_per_edge`.
  explicit EdgeBatch(std::size_t text_size, std::size_t bytes_per_edge = 32)
      : table_(std::min<std::size_t>(text_size / 64, std::size_t{1} << 16)) {
    table_.number_decimals_below(TokenTable::decimal_limit_for(text_size));
    edges_.reserve(text_size / bytes_per_edge);
  }

  // Every name added from here on lies within `text` (lets the look-up keys
  // of short names read eight bytes at once).
  void reads_from(std::string_view text) noexcept { text_end_ = text.data() + text.size(); }

  // The names' look-up keys are taken and their table places asked for as
  // the edge comes; they are numbered (in order) a few edges later, so that
  // the table reads of those edges overlap.
  void add(std::string_view left, std::string_view right, vko_runtime::AttrMap attrs) {
    add(left, right, left == right, std::move(attrs));
  }
  // The same with `loop` (left == right) at hand.
  void add(std::string_view left, std::string_view right, bool loop, vko_runtime::AttrMap attrs) {
    if (!attrs.empty()) staged_.assign(edges_.size(), std::move(attrs));
    add_keyed(left, key(left), right, loop);
  }
  // An edge without a map whose left name's look-up key is at hand
  // (name_key): a name that starts many edges is keyed once.
  void add_keyed(std::string_view left, TokenTable::Key kl, std::string_view right, bool loop) {
    // Field by field: a whole Pending built aside and copied in would be
    // read back in wide pieces from narrower stores.
    Pending& p = pending_[waiting_];
    p.left = left;
    p.right = right;
    p.kl = kl;
    p.kr = loop ? TokenTable::Key{} : key(right);
    p.at = edges_.size();
    p.loop = loop;
    table_.prefetch(p.kl);
    if (!loop) table_.prefetch(p.kr);
    edges_.emplace_back(0, 0);
    if (++waiting_ == kAhead) number_pending();
  }
  // The look-up key add_keyed takes for `name`.
  TokenTable::Key name_key(std::string_view name) const noexcept { return key(name); }
  // A node named before any edge, numbered at once (a name met again keeps
  // its number).
  void add_node(std::string_view name) {
    number_pending();
    (void)id_of(name, table_.key(name));
  }
  // add() of the map {name: value} when the staged column keeps it as a cell
  // (no map is made); false, and nothing added, when it would not.
  bool add_value(std::string_view left, std::string_view right, bool loop, std::string_view name,
                 const vko_runtime::RoveVazir& value) {
    if (!staged_.keeps_compact(name, value)) return false;
    // Cells for the room the edges have, asked for again only once the
    // edges outgrow what was asked last (a value written since keeps the
    // column's name, and its cells only grow).
    const std::size_t room = std::max(edges_.size() + 1, edges_.capacity());
    if (room > value_room_) {
      staged_.reserve_value(room, name);
      value_room_ = room;
    }
    staged_.assign_value(edges_.size(), value);
    add(left, right, loop, {});
    return true;
  }
  // What `into` an empty store would make, without the store: the batch's
  // distinct edges in reference order with their merged maps. The batch is
  // spent.
  void into(EdgeRows& rows);
  // `g` must be empty; the batch is spent.
  void into(vko_classes::Graph& g) {
    number_pending();
    std::vector<std::string> names(names_.begin(), names_.end());
    std::vector<std::string_view>().swap(names_);
    std::vector<vko_classes::IndexEdgeAttrs> edges;
    edges.reserve(edges_.size());
    for (const auto& [l, r] : edges_) edges.push_back({l, r, {}});
    std::vector<vko_classes::IndexPair>().swap(edges_);
    g.extend_fresh_index_edges_with_attrs_unrecorded(std::move(names), std::move(edges),
                                                     staged_.any() ? &staged_ : nullptr);
  }

 private:
  static constexpr std::size_t kAhead = 16;
  struct Pending {
    std::string_view left, right;
    TokenTable::Key kl, kr;
    std::size_t at = 0;  // the edge's place in edges_
    bool loop = false;   // left == right
  };

  void number_pending() {
    for (std::size_t k = 0; k < waiting_; ++k) {
      const Pending& p = pending_[k];
      vko_classes::IndexPair& e = edges_[p.at];
      // Ids stay below 2^32 (read_name_id).
      e.first = static_cast<vko_classes::NodeIndex>(id_of(p.left, p.kl));
      e.second = p.loop ? e.first : static_cast<vko_classes::NodeIndex>(id_of(p.right, p.kr));
    }
    waiting_ = 0;
  }

  std::size_t id_of(std::string_view name, TokenTable::Key k) { return read_name_id(table_, name, k, names_); }
  TokenTable::Key key(std::string_view name) const noexcept {
    return text_end_ ? table_.key(name, text_end_) : table_.key(name);
  }

  TokenTable table_;
  std::vector<std::string_view> names_;
  std::vector<vko_classes::IndexPair> edges_;  // by their order; maps in staged_
  vko_classes::EdgeAttrColumn staged_;
  std::array<Pending, kAhead> pending_{};
  std::size_t waiting_ = 0;
  std::size_t value_room_ = 0;  // the edges add_value last reserved cells for
  const char* text_end_ = nullptr;  // of the text every name lies in (reads_from)
};

// A new undirected store's nodes and edges gathered as a read adds them,
// apart from any store: node names numbered by first appearance, their maps,
// the distinct edges in storage order with their maps by storage position.
// Each step gives what the store's step would give (node_index, node_count,
// the insertions of add_read_node / add_read_edge, has_read_edge, the
// defaults filled in), so a reader runs the same on either. `into` hands
// the result over as rows (EdgeRows), the store filled step by step listing
// the same. An edge the store refuses moves what was gathered into the store
// (`store()`), which takes that step, gives its refusal, and every later
// step.
class StagedGraph {
 public:
  // `text_size`, the size of the read's text, sizes the tables.
  StagedGraph(vko_runtime::CompatibilityMode mode, std::size_t text_size);

  std::optional<std::size_t> node_index(std::string_view name) const;
  std::size_t node_count() const noexcept { return staged_ ? names_.size() : g_.node_count(); }
  // The new node with `attrs`, or a present node taking their entries.
  void add_node(std::string_view name, vko_runtime::AttrMap attrs);
  bool has_edge(std::size_t li, std::size_t ri) const;
  // Asks for the table places of the endpoint names of an edge added a few
  // steps on, so that its lookups overlap the steps before it.
  [[gnu::always_inline]] void prefetch_names(std::string_view left, std::string_view right) const noexcept {
    if (!staged_) return;
    table_.prefetch(table_.hash(left));
    table_.prefetch(table_.hash(right));
  }
  // The same for the name of a node added a few steps on.
  [[gnu::always_inline]] void prefetch_name(std::string_view name) const noexcept {
    if (staged_) table_.prefetch(table_.hash(name));
  }
  // While staged: the number of `name`, a new node when absent, as
  // add_edge numbers an endpoint; and a request for the table place of the
  // edge of two such numbers, added a few steps on.
  std::size_t endpoint(std::string_view name) { return node_of(name); }
  [[gnu::always_inline]] void prefetch_edge(std::size_t li, std::size_t ri) const noexcept {
    const auto u = static_cast<vko_classes::NodeIndex>(li);
    const auto v = static_cast<vko_classes::NodeIndex>(ri);
    __builtin_prefetch(&edge_slots_[edge_home(u <= v ? vko_classes::IndexPair{u, v} : vko_classes::IndexPair{v, u})]);
  }
  // As add_read_edge on the store, of the map `attrs` joined with `parts`:
  // while staged, the parts go to their places with no map made for them.
  vko_classes::StoreResult<void> add_edge(std::string_view left, std::optional<std::size_t> li,
                                          std::string_view right, std::optional<std::size_t> ri,
                                          vko_runtime::AttrMap attrs, EdgeParts&& parts = {});
  // Each entry of `defaults` a node's (an edge's) map lacks goes in.
  void apply_node_defaults(const vko_runtime::AttrMap& defaults);
  void apply_edge_defaults(const vko_runtime::AttrMap& defaults);

  // Called at an edge's start tag (`at` inside it, `end` the text's end):
  // the endpoint names of the edges some steps ahead, as the text writes
  // them, have their name-table slots asked for, and once their numbers are
  // known the edge-table slot of their pair, so that the table reads of the
  // steps to come overlap. A guess only: nothing is added or changed.
  void look_ahead(const char* at, const char* end) noexcept;
  // The same for a reader that reads its edges ahead itself: clear_ahead()
  // empties the queue, queue_ahead() puts in the ends of the next edge read
  // ahead, and next_queued(), called at each edge read in turn, takes its
  // entry from the queue (every edge read ahead is queued and taken, in
  // order).
  void clear_ahead() noexcept;
  void queue_ahead(std::string_view left, std::string_view right) noexcept;
  void next_queued() noexcept;

  // The edges looked ahead, at most (queue_ahead's room).
  static constexpr std::size_t kAhead = 16;

  // Still gathering (no step went to the store).
  bool staged() const noexcept { return staged_; }
  // The store: empty while staged.
  vko_classes::Graph& store() noexcept { return g_; }
  // The gathered graph as rows when staged (the staging is spent); nothing
  // otherwise.
  void into(EdgeRows& rows);
  // What was gathered into the store; from here on the store takes every
  // step.
  void unstage();

 private:
  struct EdgeSlot {
    vko_classes::IndexPair key;
    std::uint32_t position;  // + 1; 0 for an empty slot
  };
  // The number of `name`, a new node (empty map) when absent.
  std::size_t node_of(std::string_view name);
  std::size_t edge_home(vko_classes::IndexPair key) const noexcept;
  // The slot of `key`, or the free slot where it would go.
  std::size_t edge_slot(vko_classes::IndexPair key) const noexcept;
  void grow_edges();

  vko_classes::Graph g_;
  bool staged_ = true;
  TokenTable table_;
  std::vector<std::string_view> names_;  // views of owned_
  std::deque<std::string> owned_;
  std::vector<vko_runtime::AttrMap> node_attrs_;
  std::vector<EdgeSlot, TableAllocator<EdgeSlot>> edge_slots_;  // a power of two of them
  // The slot has_edge found for a pair, which add_edge of that pair reuses
  // while no edge came in between.
  mutable vko_classes::IndexPair probed_key_{0, 0};
  mutable std::size_t probed_at_ = SIZE_MAX;
  // look_ahead: the edges met ahead in the text, oldest first.
  struct Ahead {
    std::string_view left, right;
    std::uint64_t left_hash = 0, right_hash = 0;  // in table_
    // Their numbers once found ahead (names are never dropped while
    // staged, so a number found stays good); kNoTokenId before.
    std::uint32_t left_id = kNoTokenId, right_id = kNoTokenId;
  };
  // The entry of the edge whose start tag look_ahead was last called at
  // (none: empty views), whose hashes node_index takes for its ends.
  Ahead current_;
  // Finds the next edge tag from skim_ and queues its names; false at the
  // end of the text.
  bool skim_edge(const char* end) noexcept;
  // The queue's next entry made current, and the pair of the entry half way
  // on asked for.
  void take_ahead() noexcept;
  void ask_half_way() noexcept;
  std::array<Ahead, kAhead> ahead_{};
  std::size_t ahead_first_ = 0, ahead_count_ = 0;
  const char* skim_ = nullptr;
  std::uint64_t edge_seed_;
  // The store's refusal of an edge without attributes, not a loop and a
  // loop: while staged the store stays empty and files nothing, so its rule
  // gives the same answer all along (Graph::refuses_edge adds a map's
  // incompatible names).
  bool refuses_bare_[2];
  std::vector<vko_classes::IndexPair> stored_;  // (lower end, higher end) by storage position
  // The edges' maps by storage position, their `id` entries held apart in
  // edge_ids_ (none past its end), as EdgeRows hands them over.
  vko_classes::EdgeAttrColumn edge_attrs_;
  std::vector<std::optional<vko_runtime::RoveVazir>> edge_ids_;
  // The map `attrs` joined with `parts` of the edge at `position`, new to
  // the column (`fresh`) or merged into its map there: its id to edge_ids_,
  // the rest to edge_attrs_ (a value alone as a cell where the column keeps
  // it so).
  void file_edge_map(std::size_t position, bool fresh, vko_runtime::AttrMap&& attrs, EdgeParts&& parts);
};

// StagedGraph::look_ahead; nothing for a store.
inline void look_ahead(StagedGraph& g, const char* at, const char* end) noexcept { g.look_ahead(at, end); }
template <class Store>
void look_ahead(Store&, const char*, const char*) noexcept {}
inline void prefetch_name(const StagedGraph& g, std::string_view name) noexcept { g.prefetch_name(name); }
template <class Store>
void prefetch_name(const Store&, std::string_view) noexcept {}
inline void clear_ahead(StagedGraph& g) noexcept { g.clear_ahead(); }
template <class Store>
void clear_ahead(Store&) noexcept {}
inline void queue_ahead(StagedGraph& g, std::string_view left, std::string_view right) noexcept {
  g.queue_ahead(left, right);
}
template <class Store>
void queue_ahead(Store&, std::string_view, std::string_view) noexcept {}
inline void next_queued(StagedGraph& g) noexcept { g.next_queued(); }
template <class Store>
void next_queued(Store&) noexcept {}

inline void add_read_node(StagedGraph& g, std::string_view name, vko_runtime::AttrMap attrs) {
  g.add_node(name, std::move(attrs));
}
inline bool has_read_edge(const StagedGraph& g, std::size_t li, std::size_t ri) { return g.has_edge(li, ri); }
inline vko_classes::StoreResult<void> add_read_edge(StagedGraph& g, std::string_view left,
                                                    std::optional<std::size_t> li, std::string_view right,
                                                    std::optional<std::size_t> ri, vko_runtime::AttrMap attrs) {
  return g.add_edge(left, li, right, ri, std::move(attrs));
}
inline vko_classes::StoreResult<void> add_read_edge(StagedGraph& g, std::string_view left,
                                                    std::optional<std::size_t> li, std::string_view right,
                                                    std::optional<std::size_t> ri, vko_runtime::AttrMap attrs,
                                                    EdgeParts&& parts) {
  return g.add_edge(left, li, right, ri, std::move(attrs), std::move(parts));
}

// A reader's new store for a text of `text_size` bytes.
template <class Store>
Store new_read_store(vko_runtime::CompatibilityMode mode, std::size_t text_size) {
  if constexpr (std::is_same_v<Store, StagedGraph>) {
    return StagedGraph(mode, text_size);
  } else {
    return Store(mode);
  }
}

// The store a reader filled, for its report. A staged one leaves its rows in
// `rows` when given (the store stays empty) and goes into the store
// otherwise.
inline vko_classes::Graph take_read_store(vko_classes::Graph& g, EdgeRows*) { return std::move(g); }
inline vko_classes::Graph take_read_store(StagedGraph& g, EdgeRows* rows) {
  if (rows)
    g.into(*rows);
  else
    g.unstage();
  return std::move(g.store());
}

}  // namespace vko_readwrite
