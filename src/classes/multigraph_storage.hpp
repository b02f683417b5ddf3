// Slab storage of the undirected multigraph store.
//
// A node has a position (its place in insertion order, shifting down when an
// earlier node goes) and a slot (its index in the per-slot arrays, fixed for
// the node's life and recycled LIFO after removal). Rows and pair buckets are
// keyed by slots, so removing a node renumbers nothing.
//
// Layout choices that keep the store compact:
//   * the rows are one FlatRows (every row's neighbour slots, 32-bit, in one
//     array, so a store holds no allocation per row); the keys of a row
//     entry are by construction exactly the keys of the pair's bucket, in the
//     same order, so they are read from the bucket instead of being stored
//     twice;
//   * a bucket holds one key inline and switches to an insertion-ordered map
//     only when a second distinct key arrives;
//   * an edge's attribute map is allocated only once it holds something.
//
// A copy of the storage shares its parts (node map, names, node attribute
// maps, rows, degrees, pair buckets) with the source until one side writes
// to a part: every write takes its own copy of each part it will change
// (CopyOnWrite::own) after its refusal checks and before its first change,
// so a failed allocation leaves both stores as they were.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "classes/copy_on_write.hpp"
#include "classes/flat_rows.hpp"
#include "classes/index_mix.hpp"
#include "classes/key_text_row.hpp"
#include "classes/pending_close_up.hpp"
#include "classes/prefetch_lines.hpp"
#include "classes/store_common.hpp"
#include "runtime/attr_value.hpp"

namespace vko_classes {
struct IndexRowOrder;
}  // namespace vko_classes

namespace vko_classes::multigraph_storage {

using vko_runtime::AttrMap;

using EdgeKey = std::uint64_t;
// A keyed edge's id: fixed for the edge's life, unique among the store's
// edges, handed out again once the edge is gone (see MgSlabStorage).
using EdgeId = std::uint32_t;
// Slots cross the interface as 64-bit values; inside, they are 32-bit.
using Slot = std::uint64_t;
using SlotIndex = std::uint32_t;

// Position reported by `slot_positions` for a free slot.
inline constexpr std::uint64_t kNoPosition = std::numeric_limits<std::uint64_t>::max();

// Integer adjacency: for each node in node order, its distinct neighbours'
// positions in row order (a self-loop lists the node once).
using IntAdjRows = std::vector<std::vector<std::uint64_t>>;

// True when merging `given` into `stored` would change it (as merge_attrs
// judges): `given` is not empty and some key is missing from `stored` or
// holds a value not identical to the given one.
bool merge_would_change(const AttrMap& stored, const AttrMap& given);

// The empty map returned for edges that hold no attributes.
const AttrMap& empty_attr_map() noexcept;

// Pair keys: one inline word mix (the pair table is probed once per edge a
// batch places; its order is insertion order, whatever the hash).
struct U64Hash {
  std::size_t operator()(std::uint64_t v) const noexcept { return static_cast<std::size_t>(mix_index_bits(v)); }
};

namespace detail {

// The attribute map of one keyed edge and the edge's id: an empty AttrMap is
// one null word, so an edge without attributes allocates nothing. Copies are
// deep and keep the id.
class AttrBox {
 public:
  AttrBox() noexcept = default;
  AttrBox(AttrMap&& attrs, EdgeId id) noexcept : map_(std::move(attrs)), id_(id) {}

  const AttrMap& get() const noexcept { return map_; }
  EdgeId id() const noexcept { return id_; }
  void set_id(EdgeId id) noexcept { id_ = id; }
  // True when the merge changed the map.
  bool merge(AttrMap&& attrs);
  void replace(AttrMap&& attrs);

 private:
  AttrMap map_;
  EdgeId id_ = 0;
};

// Keyed edges of a pair in map form: (key, attributes) in key order, shift
// removal. The list is one pointer to one allocation, a small header followed
// by the entries, so a bucket in map form costs one allocation; a list that
// holds nothing allocated is no list at all (false). A copy shares the block
// (a count of holders in the header) and allocates nothing: the first change
// through a holder of a shared block gives that holder a block of its own,
// so copies stay apart as deep ones would (a change that cannot get one
// throws std::bad_alloc with nothing changed). Small lists are searched
// linearly; from kIndexFrom keys on, a hash index key -> position keeps
// lookups constant-time (its hash seeded per list: the int-keyed batches
// take keys as callers give them).
class KeyList {
 public:
  using Entry = std::pair<EdgeKey, AttrBox>;
  static constexpr std::size_t kIndexFrom = 16;

  KeyList() noexcept = default;
  KeyList(const KeyList& other) noexcept : block_(other.block_) {
    if (block_) block_->holders.fetch_add(1, std::memory_order_relaxed);
  }
  KeyList(KeyList&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  KeyList& operator=(KeyList&& other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  KeyList& operator=(const KeyList&) = delete;
  ~KeyList();

  explicit operator bool() const noexcept { return block_ != nullptr; }
  std::size_t size() const noexcept { return block_ ? block_->size : 0; }
  // Brings the block's header and first entries into the cache.
  [[gnu::always_inline]] void prefetch() const noexcept {
    if (!block_) return;
    __builtin_prefetch(block_);
    __builtin_prefetch(reinterpret_cast<const char*>(block_) + 64);
  }
  bool empty() const noexcept { return size() == 0; }
  // Position of `key`, or size() when absent.
  std::size_t find(EdgeKey key) const;
  // Appends `key`, which must be absent.
  void push(EdgeKey key, AttrBox&& attrs);
  // Shift-removes `key`; true when it was there.
  bool erase(EdgeKey key);
  const Entry& operator[](std::size_t i) const noexcept { return block_->entries()[i]; }
  // Entry i, to be changed (the list's block made its own first).
  Entry& mut(std::size_t i) {
    own();
    return block_->entries()[i];
  }

 private:
  using Index = OrderedMap<EdgeKey, std::uint32_t, SeededIndexHash>;
  // The header; the entries follow it in the same allocation.
  struct Block {
    std::uint32_t size;
    std::uint32_t capacity;
    Index* index;  // owned; null below kIndexFrom keys
    std::atomic<std::size_t> holders;  // lists sharing the block
    Entry* entries() noexcept { return reinterpret_cast<Entry*>(this + 1); }
    const Entry* entries() const noexcept { return reinterpret_cast<const Entry*>(this + 1); }
  };
  static_assert(sizeof(Block) % alignof(Entry) == 0);
  // A block with room for `capacity` entries and none in it, one holder.
  static Block* allocate(std::size_t capacity);
  // Drops one holder; the last destroys the entries and the index and frees
  // the block.
  static void release(Block* b) noexcept;
  // Gives this list a block of its own when it shares one: a copy of the
  // entries and the index, with the same room or `min_capacity` when more (a
  // list about to grow copies once). Changes nothing on failure.
  void own(std::size_t min_capacity = 0);
  void build_index();
  Block* block_ = nullptr;
};

}  // namespace detail

// Keys of one adjacency entry: one key inline, or an insertion-ordered set.
// Once in set form it stays there.
class CompactKeys {
 public:
  explicit CompactKeys(EdgeKey key) noexcept : key_(key) {}
  CompactKeys(const CompactKeys& other);
  CompactKeys(CompactKeys&&) noexcept = default;
  CompactKeys& operator=(const CompactKeys& other);
  CompactKeys& operator=(CompactKeys&&) noexcept = default;
  ~CompactKeys() = default;

  // True when `key` was not yet there.
  bool insert(EdgeKey key);
  bool contains(EdgeKey key) const;
  // Shift-removes `key`; true when it was there.
  bool erase(EdgeKey key);
  std::size_t size() const noexcept { return set_ ? set_->size() : 1; }
  bool is_inline() const noexcept { return !set_; }
  std::vector<EdgeKey> key_order() const;

 private:
  using KeySet = OrderedSet<EdgeKey, U64Hash>;
  EdgeKey key_;
  std::unique_ptr<KeySet> set_;
};

// Keyed edges of one node pair: one key and its map inline, or an
// insertion-ordered map key -> attributes. Once in map form it stays there.
class CompactBucket {
 public:
  CompactBucket(EdgeKey key, AttrMap&& attrs, EdgeId id) : key_(key), attrs_(std::move(attrs), id) {}
  // An inline bucket copies without a call (the pair table is copied whole
  // when a store is cloned).
  CompactBucket(const CompactBucket& other) : key_(other.key_), attrs_(other.attrs_) {
    if (other.many_) many_ = detail::KeyList(other.many_);
  }
  CompactBucket(CompactBucket&&) noexcept = default;
  CompactBucket& operator=(const CompactBucket& other);
  CompactBucket& operator=(CompactBucket&&) noexcept = default;
  ~CompactBucket() = default;

  // Adds `key` with `attrs` as edge `id`, or merges `attrs` into an existing
  // key's map (its id kept). True when the key was new.
  bool merge(EdgeKey key, AttrMap&& attrs, EdgeId id);
  std::vector<EdgeKey> key_order() const;

  std::size_t size() const noexcept { return many_ ? many_.size() : 1; }
  bool is_inline() const noexcept { return !many_; }
  // For a walk that reads the keys of a bucket met a few steps on: brings the
  // map form's first keys into the cache (the bucket itself must be there).
  [[gnu::always_inline]] void prefetch_keys() const noexcept { many_.prefetch(); }
  // For the same walk a step earlier: brings in the part of the bucket that
  // prefetch_keys reads.
  [[gnu::always_inline]] void prefetch_self() const noexcept { __builtin_prefetch(&many_); }
  bool contains(EdgeKey key) const;
  // The key a new edge given none takes: the key count, stepped up while taken.
  EdgeKey automatic_key() const {
    EdgeKey k = size();
    while (contains(k)) ++k;
    return k;
  }
  // Attributes of `key`, or nullptr.
  const AttrMap* find(EdgeKey key) const;
  // Key and attributes at index `i` of key order; `i` below size().
  EdgeKey key_at(std::size_t i) const noexcept { return many_ ? many_[i].first : key_; }
  const AttrMap& attrs_at(std::size_t i) const noexcept { return many_ ? many_[i].second.get() : attrs_.get(); }
  EdgeId id_at(std::size_t i) const noexcept { return many_ ? many_[i].second.id() : attrs_.id(); }
  // Id of `key`, or none.
  std::optional<EdgeId> id_of(EdgeKey key) const;
  // Replaces the whole map of an existing key; false when absent.
  bool replace(EdgeKey key, AttrMap&& attrs);
  EdgeKey last_key() const noexcept { return key_at(size() - 1); }

 private:
  friend class MgSlabStorage;
  // Shift-removes `key`; true when it was there. *now_empty tells that no key
  // is left: an inline bucket is then left as it was and must be dropped.
  bool erase(EdgeKey key, bool* now_empty);

  EdgeKey key_;
  detail::AttrBox attrs_;
  detail::KeyList many_;  // map form (key_ and attrs_ then unused)
};

// Keys of one bucket in key order, as a forward range.
class BucketKeys {
 public:
  class iterator {
   public:
    using value_type = EdgeKey;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const CompactBucket* b, std::size_t i) : b_(b), i_(i) {}
    EdgeKey operator*() const noexcept { return b_->key_at(i_); }
    iterator& operator++() noexcept { ++i_; return *this; }
    iterator operator++(int) noexcept { auto t = *this; ++i_; return t; }
    bool operator==(const iterator& o) const noexcept { return i_ == o.i_; }
   private:
    const CompactBucket* b_ = nullptr;
    std::size_t i_ = 0;
  };
  explicit BucketKeys(const CompactBucket& b) : b_(&b) {}
  iterator begin() const { return {b_, 0}; }
  iterator end() const { return {b_, b_->size()}; }
  std::size_t size() const noexcept { return b_->size(); }
  const CompactBucket& bucket() const noexcept { return *b_; }
 private:
  const CompactBucket* b_;
};

// One keyed edge borrowed from the storage, in the reference edge order.
// `left` is the byte-smaller endpoint name (equal to `right` for a self-loop).
struct MgEdgeRef {
  std::string_view left;
  std::string_view right;
  EdgeKey key;
  const AttrMap* attrs;
};

// Positions instead of names; otherwise as MgEdgeRef.
struct MgEdgeIndexRef {
  std::uint64_t left;
  std::uint64_t right;
  EdgeKey key;
  const AttrMap* attrs;
};

// One node pair in the reference edge order: the position of the endpoint
// the walk reaches it from (`first`, the one earlier in node order), of the
// other endpoint (`second`, equal for a self-loop), and its bucket, whose keys
// follow in key order. A pair with one key has it (with its edge id) copied
// out, so that reading it needs no visit to the bucket; the keys of a pair
// with more are read from the bucket (the walk does not visit them).
struct MgPairRef {
  std::uint32_t first;
  std::uint32_t second;
  bool single;                  // one key, copied below
  EdgeId id;                    // single: the key's edge id
  EdgeKey key;                  // single: the key
  const AttrMap* attrs;         // single: its attributes, null when it has none
  const CompactBucket* bucket;

  static MgPairRef of(std::uint64_t first, std::uint64_t second, const CompactBucket& b) {
    MgPairRef out{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(second), b.is_inline(), 0, 0, nullptr, &b};
    if (out.single) {
      const AttrMap& a = b.attrs_at(0);
      out.id = b.id_at(0);
      out.key = b.key_at(0);
      out.attrs = a.empty() ? nullptr : &a;
    }
    return out;
  }
  // The edge id of the pair's key at `i` of key order.
  EdgeId id_at(std::size_t i) const noexcept { return single ? id : bucket->id_at(i); }
};
static_assert(sizeof(MgPairRef) <= 40, "a pair of the walk stays five words");

// The reference edge order by places: the pairs each node position emits
// (`pairs[start[p]]` up to `pairs[start[p + 1]]`, in the order of the node's
// row), each as the other endpoint's position, the place of the pair's
// bucket in storage order and, for a pair of one key, that key's edge id (a
// walk that needs only ids visits the buckets of pairs of several keys
// alone). It holds no pointer into the store, so it serves for as long as
// the store's nodes, rows and buckets stand as they were when it was made:
// an owner keeps it per revision.
struct ReferencePairPlaces {
  // The id of a pair of several keys (the largest id is never handed out).
  static constexpr EdgeId kSeveralKeys = std::numeric_limits<EdgeId>::max();
  struct Pair {
    std::uint32_t other;
    std::uint32_t bucket;
    EdgeId id;
  };
  std::vector<std::uint32_t> start;
  std::vector<Pair> pairs;
};

// What placing one keyed edge did: the key (given, or chosen as the
// automatic key) and the edge's id, whether the key is new on the pair,
// whether the pair is new, whether the edge changed (a new key, or a merge
// that altered its map) and how many keys the pair holds now.
struct EdgePlaced {
  EdgeKey key;
  EdgeId id;
  bool added;
  bool pair_new;
  bool changed;
  std::size_t pair_size;
};

// One row of a batch placed by place_fresh_keyed_batch: the id of the edge the row
// made, or of the edge an earlier row made that it repeats, and the row that
// made that edge (the row itself when it made one).
struct FreshRowPlace {
  EdgeId id;
  std::uint32_t first;
};

struct SetNodeAttrsResult {
  bool existed;
  bool changed;
  std::size_t attr_count;
};

// Rearrangement request for one adjacency row: the node and the wanted order
// of its neighbours.
struct MgRowOrder {
  std::string node;
  std::vector<std::string> order;
};

// Defined by the core tests only: reaches append_absent_pair.
struct PairTableTestAccess;

class MgSlabStorage {
 public:
  using NodeSlotMap = NameMap<SlotIndex>;
  // A row held on its own (rows in the store are read as RowViews).
  using Row = std::vector<SlotIndex>;
  using BucketMap = OrderedMap<std::uint64_t, CompactBucket, U64Hash>;

  MgSlabStorage() = default;

  // Builds the storage of nodes "0".."n-1" (slot i = position i) joined by
  // the given (left position, right position, key) triples, each merged with
  // an empty map. Triples with a position not below n are skipped. Returns the
  // storage and the number of keys actually added (repeats are not counted).
  static std::pair<MgSlabStorage, std::uint64_t> fresh_int_prefix(
      std::uint64_t n, const std::vector<std::tuple<std::uint64_t, std::uint64_t, EdgeKey>>& triples);

  // ---- nodes ----
  std::size_t node_count() const noexcept { return node_slots_->size() - filed_.gone; }
  std::size_t slot_count() const noexcept { return slot_names_->size(); }
  std::uint64_t edge_count() const noexcept { return edge_count_; }

  Slot ensure_node(std::string_view name);
  Slot ensure_node(std::string&& name);
  Slot ensure_node(const char* name) { return ensure_node(std::string_view(name)); }
  SetNodeAttrsResult set_node_attrs(std::string_view name, AttrMap attrs);
  SetNodeAttrsResult set_node_attrs(std::string&& name, AttrMap attrs);
  SetNodeAttrsResult set_node_attrs(const char* name, AttrMap attrs) {
    return set_node_attrs(std::string_view(name), std::move(attrs));
  }
  std::optional<Slot> find_slot(std::string_view name) const;
  std::optional<std::size_t> position_of(std::string_view name) const noexcept;
  bool contains(std::string_view name) const { return live_slot(name).has_value(); }
  const AttrMap* node_attrs(std::string_view name) const;
  bool replace_node_attrs(std::string_view name, AttrMap&& attrs, bool* changed);
  // Name and slot at a position; none when the position is not below
  // node_count().
  std::optional<std::string_view> name_at(std::size_t pos) const {
    if (pos >= node_count()) return std::nullopt;
    return std::string_view(node_slots_->values_container()[place_of_position(pos)].first);
  }
  std::optional<Slot> slot_at(std::size_t pos) const {
    if (pos >= node_count()) return std::nullopt;
    // No entry read while every node sits in the slot of its position.
    if (slots_are_positions_) return pos;
    return node_slots_->values_container()[place_of_position(pos)].second;
  }
  // Every node's name and slot in node order (the map closed up first when
  // removed nodes' entries await it).
  const NodeSlotMap& node_slots() const { return nodes(); }
  // Whether every node sits in the slot of its position (a row's slots are
  // then node positions).
  bool slots_are_positions() const noexcept { return slots_are_positions_; }
  // Whether every row is known to list its pairs in the pair table's order
  // (see rows_in_bucket_order_).
  bool rows_in_bucket_order() const noexcept { return rows_in_bucket_order_; }
  bool slot_is_live(Slot s) const noexcept { return s < slot_names_->size() && (*slot_names_)[s].has_value(); }
  // Name held by a slot; none for a free slot or one never handed out.
  const std::optional<std::string>& slot_name(Slot s) const noexcept {
    return s < slot_names_->size() ? (*slot_names_)[s] : no_name();
  }
  const std::vector<SlotIndex>& free_slots() const noexcept { return free_slots_; }
  // Row of a slot; empty for a free slot or one never handed out. The view
  // lasts until an edge or node is added (any row may then move).
  RowView row(Slot s) const noexcept { return s < rows_->size() ? (*rows_)[s] : RowView(); }
  // Keyed edges at a slot's node (a self-loop twice); 0 for a free slot or
  // one never handed out. Kept by every change, so one array read.
  std::uint64_t slot_degree(Slot s) const noexcept {
    return s < slot_degrees_->size() ? (*slot_degrees_)[s] : 0;
  }

  std::vector<std::uint64_t> slot_positions() const;

  // Removes the node with all its edges; false when absent. The node's
  // entry in the node map is marked removed and stays until the map closes
  // up: when removed entries are half the map, when a node bearing a
  // removed node's name is added, or at close_up_nodes_if_room (other new
  // nodes are appended after the marked entries). Readers of one position
  // meanwhile count the marked entries before it (see FiledNodes), readers
  // of every position read the map closed up, made once for them. A run of
  // removals, also one with nodes and edges added between them, thus moves
  // the entries that stay once, not once per node.
  bool remove_node(std::string_view name);
  // Takes back the last `count` nodes, each added by ensure_node with no
  // edge since: its slot is freed again as it was (a reused one goes back
  // to the free slots, a new one off the end).
  void take_back_new_nodes(std::size_t count) noexcept;

  // Closes up the node map now, dropping the entries marked removed; a
  // failure to allocate leaves them marked (the store is whole either way).
  // A caller removing many nodes calls it once at the end.
  void close_up_nodes_if_room() noexcept;

  // ---- edges ----
  // Both slots must be live; otherwise 0 / false and nothing changes.
  EdgeKey next_edge_key_by_pair(Slot a, Slot b) const;
  bool add_keyed_edge_by_pair(Slot a, Slot b, EdgeKey key, AttrMap attrs);
  // As add_keyed_edge_by_pair for slots the caller knows to be live (bulk
  // paths that just resolved them): no liveness probe.
  bool add_keyed_edge_live(SlotIndex a, SlotIndex b, EdgeKey key, AttrMap&& attrs);
  // Adds a new keyed edge between live slots with the automatic key (0 for a
  // pair without edges, else the pair's key count, stepped up by 1 while
  // taken) and returns that key.
  EdgeKey add_auto_key_edge_live(SlotIndex a, SlotIndex b, AttrMap&& attrs);
  // Both in one probe of the pair table: the edge with `key`, or with the
  // automatic key when none is given, merged into the pair between live slots.
  EdgePlaced place_edge_live(SlotIndex a, SlotIndex b, std::optional<EdgeKey> key, AttrMap&& attrs);
  // A saved key placed between live slots of a store whose every key came
  // this way (each pair's keys are 0, 1, ...): `key` goes in when it is the
  // pair's next key, its key count (0 for a new pair), which is also the key
  // add_auto_key_edge_live would choose; `attrs` is then taken. Answers the
  // pair's key count with it, or 0 when nothing was done.
  std::size_t place_next_key_live(SlotIndex a, SlotIndex b, EdgeKey key, AttrMap&& attrs);
  // A batch of new edges between live slots, given in row order as (a, b),
  // placed at once into a store that holds no edge and no freed edge id
  // (nodes may be present): the store ends up exactly as placing each edge
  // in turn with place_edge_live(a, b, none, {}) leaves it, so edge i gets
  // id i. Answers the number of edges made, or none (and nothing happens)
  // when the store holds an edge or a freed id or a slot is not below
  // slot_count(). An allocation failure leaves the store as it was.
  std::optional<std::uint64_t> place_fresh_batch(std::span<const std::pair<SlotIndex, SlotIndex>> ends);
  // The same for rows (slots a, b) that may carry a key text: a row whose
  // text an earlier row of the same pair gave makes no edge (it repeats that
  // row's), every other row makes one, in row order. `places` receives one
  // FreshRowPlace per row. `before_commit(made)`, when given, runs once
  // everything is laid out and before the store changes: when it throws,
  // the store stays as it was.
  std::optional<std::uint64_t> place_fresh_keyed_batch(std::span<const KeyTextRow> rows,
                                                       std::vector<FreshRowPlace>& places,
                                                       const std::function<void(std::uint64_t)>& before_commit = {});
  // Makes room for `extra` more entries in the row of a live slot.
  void reserve_row(SlotIndex s, std::size_t extra);
  // Brings into the cache what placing an edge between live slots a and b
  // reads first: the bucket where the pair table's probe starts and the
  // ends of both rows. A batch asks for an edge a few edges ahead of the one
  // it places (the table and the rows are larger than the cache, and edges
  // meet them at random).
  void prefetch_edge(SlotIndex a, SlotIndex b) const noexcept;

  const CompactBucket* bucket(Slot a, Slot b) const;
  const CompactBucket* bucket(std::string_view u, std::string_view v) const;
  const AttrMap* edge_attrs(std::string_view u, std::string_view v, EdgeKey key) const;
  std::optional<BucketKeys> edge_keys_iter(std::string_view u, std::string_view v) const;
  bool has_edge(std::string_view u, std::string_view v) const { return bucket(u, v) != nullptr; }
  bool remove_edge(std::string_view u, std::string_view v, EdgeKey key);

  // ---- edge ids ----
  // Every keyed edge has an id below edge_id_bound(), fixed while the edge
  // lives; copies of the store keep them. An id freed by a removal is handed
  // out again (the last freed first); clear_edges starts again from 0. An
  // owner that keeps something per edge in a vector by id is thus told by
  // the adding calls which id an edge got.
  std::uint64_t edge_id_bound() const noexcept { return edge_id_bound_; }
  std::optional<EdgeId> edge_id(std::string_view u, std::string_view v, EdgeKey key) const;
  // Replaces the whole map of an existing keyed edge. Returns false when the
  // edge is absent; *changed tells whether the maps differed.
  bool replace_edge_attrs(std::string_view u, std::string_view v, EdgeKey key, AttrMap&& attrs,
                          bool* changed);
  void clear_edges();
  std::uint64_t number_of_selfloops() const;
  const BucketMap& buckets() const noexcept { return *buckets_; }
  // Whether a copy of the store (or the store it was copied from) still
  // shares some part with it.
  bool shares_parts() const noexcept {
    return node_slots_.shared() || slot_names_.shared() || slot_attrs_.shared() || rows_.shared() ||
           slot_degrees_.shared() || buckets_.shared() || free_edge_ids_.shared();
  }

  // Reserves room for `n` more pair buckets.
  void reserve_buckets(std::size_t n);
  // Reserves room for `n` more nodes (their slots, names, maps and rows).
  void reserve_nodes(std::size_t n);
  // Adds the nodes named in `names` that are not in the store, without
  // attributes, in the order given (a name given twice is added once); the
  // number added. Each name is hashed and looked up once.
  std::size_t add_bare_nodes(std::span<const std::string_view> names);

  std::vector<MgEdgeRef> edges_ordered_borrowed() const;
  std::vector<MgEdgeIndexRef> edges_ordered_indices_borrowed() const;
  // The pairs of the reference edge order, found without a pair lookup per
  // row entry: two passes over the buckets in storage order file each pair
  // under the node that emits it, a pass over the nodes puts each node's
  // pairs in the order of its row, and a last pass writes them out.
  std::vector<MgPairRef> pairs_in_reference_order() const;
  // The same pairs handed to `take(first, count)` in runs of consecutive
  // pairs, the memory of a run reused for the next (no list of them all is
  // made while rows and buckets agree). take answers false to stop the walk;
  // the call then answers false.
  using PairRunSink = std::function<bool(const MgPairRef*, std::size_t)>;
  bool pairs_in_reference_order_runs(const PairRunSink& take) const;
  // The places those pairs come from (the costly part of the walk); none
  // when rows and buckets disagree.
  std::optional<ReferencePairPlaces> reference_pair_places() const;
  // Both walks from places made for the store as it stands (null: the rows
  // and buckets disagreed); places that do not fit it are not read.
  std::vector<MgPairRef> pairs_in_reference_order(const ReferencePairPlaces* places) const;
  bool pairs_in_reference_order_runs(const PairRunSink& take, const ReferencePairPlaces* places) const;
  // Whether `places` can be read within the store as it stands: counts that
  // match its nodes and buckets (a bounds guard; stale places may pass).
  bool places_fit(const ReferencePairPlaces& places) const noexcept;
  IntAdjRows build_int_adjacency() const;

  // ---- row orders ----
  void apply_row_orders(std::span<const MgRowOrder> orders);
  // The same with nodes named by position (positions past the last node are
  // passed over).
  void apply_row_orders_at(std::span<const IndexRowOrder> orders);
  void reorder_rows_for_pz_copy_walk();
  // A copy whose rows are in the order reorder_rows_for_pz_copy_walk gives.
  MgSlabStorage clone_in_copy_walk_order() const;
  // The same with `walk_rows` for rows: rows in that order made for an
  // earlier copy of this store as it stands now.
  MgSlabStorage clone_with_rows(const CopyOnWrite<FlatRows>& walk_rows) const;
  // The rows, as a part that a copy may share.
  const CopyOnWrite<FlatRows>& rows_part() const noexcept { return rows_; }

  static std::uint64_t pair_key(Slot a, Slot b) noexcept {
    const auto lo = a < b ? a : b;
    const auto hi = a < b ? b : a;
    return (lo << 32) | hi;
  }
  // The two slots of a pair key, the smaller first.
  static std::pair<SlotIndex, SlotIndex> pair_ends(std::uint64_t key) noexcept {
    return {static_cast<SlotIndex>(key >> 32), static_cast<SlotIndex>(key & 0xffffffffu)};
  }

 private:
  template <class Name>
  Slot ensure_node_impl(Name&& name);
  // The slot of a new node named `name`, which no node has.
  template <class Name>
  Slot add_absent_node(Name&& name);
  // Throws std::bad_alloc when `n` more slots would pass the 32-bit slot range.
  void check_slot_room(std::size_t n) const;
  // Appends a new slot's attribute map, row and degree to the parts given
  // (this store's own, each with room made for it).
  static void append_slot_parts(std::vector<AttrMap>& slot_attrs, FlatRows& rows,
                                std::vector<std::uint64_t>& slot_degrees) noexcept;
  template <class Name>
  SetNodeAttrsResult set_node_attrs_impl(Name&& name, AttrMap&& attrs);
  template <class F>
  void walk_reference_order(F&& emit) const;
  // Every row in copy-walk order, `rank(slot)` giving the slot's node position.
  template <class Rank>
  void order_rows_for_copy_walk(Rank rank);
  // Whether every row is in copy-walk order already.
  template <class Rank>
  bool rows_in_copy_walk_order(Rank rank) const;
  // The two place_fresh_*batch calls (multigraph_storage_batch.cpp).
  template <class BatchRow>
  std::optional<std::uint64_t> place_fresh_rows(std::span<const BatchRow> rows, std::vector<FreshRowPlace>* places,
                                                const std::function<void(std::uint64_t)>& before_commit);
  // Brings into the cache the bucket of `map` where a probe for `key` starts.
  static void prefetch_pair_probe(const BucketMap& map, std::uint64_t key) noexcept;
  // Brings into the cache the ends of two rows, where a new pair's entries
  // are written.
  static void prefetch_row_ends(RowView a, RowView b) noexcept {
    __builtin_prefetch(a.data() + a.size(), 1);
    __builtin_prefetch(b.data() + b.size(), 1);
  }
  // Adds the pair `key`, which `map` lacks, with one key 0 as edge `id` and
  // no attributes: the map ends up as try_emplace leaves it (the same
  // buckets too), without the probe's key comparisons.
  static void append_absent_pair(BucketMap& map, std::uint64_t key, EdgeId id);
  friend struct PairTableTestAccess;
  // pairs_in_reference_order's passes, the pairs written to `out` (take
  // null) or handed to `take` in runs.
  enum class RowPlaces { disagree, done, stopped };
  // The same pairs by the walk with a lookup per row entry.
  std::vector<MgPairRef> pairs_by_lookups() const;
  // The last pass: the pairs written out from their places.
  RowPlaces pairs_by_row_places(const ReferencePairPlaces& places, std::vector<MgPairRef>& out,
                                const PairRunSink* take) const;
  [[noreturn]] static void dead_row_entry();
  // Takes the node at slot `s` out of every part but the node map (made
  // this store's own, returned for the caller to drop the node's entry).
  NodeSlotMap& take_node_out(SlotIndex s);

  // A removed node's entry awaiting the map's closing up holds this slot.
  static constexpr SlotIndex kGoneSlot = std::numeric_limits<SlotIndex>::max();
  // How many entries of the node map are marked removed, where they lie (for
  // readers of one position: see name_at, slot_at, position_of), and the map
  // closed up for readers of every position: made at the first such read
  // (under its mutex: readers may run on many threads at once), then read
  // without the mutex, and dropped by the next change of the node map. A move
  // hands them over (the moved-from store's map reads as empty).
  class FiledNodes {
   public:
    std::size_t gone = 0;
    MarkedPositions places;  // filled while gone is not 0

    FiledNodes() noexcept = default;
    // Marks' places are copied only while there are marks.
    FiledNodes(const FiledNodes& o) : gone(o.gone), places(o.gone != 0 ? o.places : MarkedPositions()) {
      hold(o.shared());
    }
    FiledNodes(FiledNodes&& o) noexcept : gone(std::exchange(o.gone, 0)), places(std::move(o.places)) {
      hold(o.shared());
    }
    FiledNodes& operator=(const FiledNodes& o) {
      if (this != &o) {
        if (o.gone != 0) {
          places = o.places;
        } else {
          places.clear();
        }
        gone = o.gone;
        hold(o.shared());
      }
      return *this;
    }
    FiledNodes& operator=(FiledNodes&& o) noexcept {
      if (this != &o) {
        gone = std::exchange(o.gone, 0);
        places = std::move(o.places);
        hold(o.shared());
      }
      return *this;
    }
    const NodeSlotMap& get(const NodeSlotMap& unfiled) const {
      if (const NodeSlotMap* ready = ready_.load(std::memory_order_acquire)) return *ready;
      return make(unfiled);
    }
    void reset() noexcept { hold(nullptr); }  // exclusive access

   private:
    const NodeSlotMap& make(const NodeSlotMap& unfiled) const;
    std::shared_ptr<const NodeSlotMap> shared() const noexcept {
      std::lock_guard lock(mutex_);
      return map_;
    }
    // Exclusive access.
    void hold(std::shared_ptr<const NodeSlotMap> map) noexcept {
      ready_.store(map.get(), std::memory_order_release);
      map_ = std::move(map);
    }
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const NodeSlotMap> map_;
    mutable std::atomic<const NodeSlotMap*> ready_{nullptr};
  };
  // The place in the node map of the node at `pos` (below node_count()).
  std::size_t place_of_position(std::size_t pos) const noexcept {
    return filed_.gone == 0 ? pos : filed_.places.nth_unmarked(pos);
  }
  // Room in the marks' places for the node map grown to `size` entries
  // (while entries are marked), and for one more mark with `new_mark`; may
  // throw, changing nothing.
  void room_for_places(std::size_t size, bool new_mark);
  // The node map as readers by position see it.
  const NodeSlotMap& nodes() const { return filed_.gone == 0 ? *node_slots_ : filed_.get(*node_slots_); }
  // The slot of the present node `name` (not one whose entry is marked removed).
  std::optional<SlotIndex> live_slot(std::string_view name) const noexcept {
    const auto it = node_slots_->find(name);
    if (it == node_slots_->end() || it->second == kGoneSlot) return std::nullopt;
    return it->second;
  }
  // Takes the node `name` out as remove_node does, its entry marked removed.
  bool mark_node_removed(std::string_view name);
  // Closes up the node map, dropping the entries marked removed (a failure
  // to allocate the new map leaves them marked).
  void close_up_nodes();
  static const std::optional<std::string>& no_name() noexcept;
  // The parts an edge write changes, made this store's own.
  struct EdgeParts {
    BucketMap& buckets;
    FlatRows& rows;
    std::vector<std::uint64_t>& degrees;
    std::vector<EdgeId>& free_ids;
  };
  EdgeParts own_edge_parts() {
    return {own_buckets(), own_rows(), slot_degrees_.own(), free_edge_ids_.own()};
  }
  // The rows and the pair table made this store's own to be changed: each
  // change may put a row out of bucket order. Room made for either goes
  // through rows_.own() and buckets_.own(), which change no order.
  FlatRows& own_rows() {
    rows_in_bucket_order_ = false;
    return rows_.own();
  }
  BucketMap& own_buckets() {
    rows_in_bucket_order_ = false;
    return buckets_.own();
  }
  // Enters a pair whose bucket `it` was just added into both rows and counts
  // its key; on failure the bucket is taken out again.
  void link_new_pair(EdgeParts& w, BucketMap::iterator it, SlotIndex a, SlotIndex b);
  // Whether one more id can be taken, before anything changes: the last id
  // is never handed out, so that the bound stays representable.
  void room_for_edge_id() const {
    if (free_edge_ids_->empty() && edge_id_bound_ == std::numeric_limits<EdgeId>::max()) throw std::bad_alloc();
  }
  // The id the next new edge gets, and taking it (from the owned free list:
  // nothing is allocated).
  EdgeId next_edge_id(const EdgeParts& w) const noexcept {
    return w.free_ids.empty() ? edge_id_bound_ : w.free_ids.back();
  }
  EdgeId take_edge_id(EdgeParts& w) noexcept {
    if (w.free_ids.empty()) return edge_id_bound_++;
    const EdgeId id = w.free_ids.back();
    w.free_ids.pop_back();
    return id;
  }
  // Room in the owned free list for `extra` more ids: made before a removal
  // changes anything, so that freeing never allocates.
  void room_to_free_edge_ids(EdgeParts& w, std::size_t extra) const;
  static void free_bucket_ids(EdgeParts& w, const CompactBucket& b) noexcept;
  // Counts a key just added between a and b (a self-loop twice).
  void count_added_key(EdgeParts& w, SlotIndex a, SlotIndex b) noexcept {
    ++edge_count_;
    ++w.degrees[a];
    ++w.degrees[b];
  }

  CopyOnWrite<NodeSlotMap> node_slots_;
  FiledNodes filed_;  // entries of node_slots_ marked removed
  CopyOnWrite<std::vector<std::optional<std::string>>> slot_names_;
  CopyOnWrite<std::vector<AttrMap>> slot_attrs_;
  std::vector<SlotIndex> free_slots_;
  CopyOnWrite<FlatRows> rows_;
  // Per slot: the keyed edges at its node, a self-loop counting twice
  // (slot_degree's answer); 0 for a free slot.
  CopyOnWrite<std::vector<std::uint64_t>> slot_degrees_;
  CopyOnWrite<BucketMap> buckets_;
  std::uint64_t edge_count_ = 0;
  // Ids freed by removals, the last freed taken first; every id handed out
  // is below edge_id_bound_ and is either an edge's or here. Shared by
  // copies like the buckets that hold the ids in use.
  CopyOnWrite<std::vector<EdgeId>> free_edge_ids_;
  EdgeId edge_id_bound_ = 0;
  // Every node's slot equals its position: true while nodes have only been
  // appended into new slots (a removal, or a node put into a freed slot,
  // clears it; it is not set again).
  bool slots_are_positions_ = true;
  // Every row lists its pairs in the order their buckets lie in the pair
  // table: set by the whole-batch fill, kept by placing edges and adding
  // nodes (appends only; a store without pairs has it too), cleared by every
  // other change of the rows or the pair table (own_rows, own_buckets,
  // clear_edges, a copy given other rows). While it holds, the pair places
  // skip the pass over the rows (each node's pairs are filed in row order).
  bool rows_in_bucket_order_ = false;
};

// Kept places read front to back against the store they were made for: the
// pair at place k with its bucket and, for k rising one by one, the position
// that emits it; a walk asks for the buckets it will read some places ahead.
// `of` takes the bounds guard (MgSlabStorage::places_fit) once, so every
// place read within it lies within the store.
class PlaceWalk {
 public:
  using Pair = ReferencePairPlaces::Pair;

  // None when `places` do not fit `store`.
  static std::optional<PlaceWalk> of(const MgSlabStorage& store, const ReferencePairPlaces& places) noexcept {
    if (!store.places_fit(places)) return std::nullopt;
    return PlaceWalk(store.buckets().values_container(), places);
  }
  std::size_t size() const noexcept { return pairs_.size(); }
  const Pair& pair(std::size_t k) const noexcept { return pairs_[k]; }
  const CompactBucket& bucket(std::size_t k) const noexcept { return (*entries_)[pairs_[k].bucket].second; }
  // The position emitting the pair at k, for k rising from 0 (never falling).
  std::uint64_t first(std::size_t k) noexcept {
    while (start_[at_ + 1] <= k) ++at_;
    return at_;
  }
  // Brings the bucket of the pair at k into the cache.
  [[gnu::always_inline]] void prefetch_bucket(std::size_t k) const noexcept {
    prefetch_record(&(*entries_)[pairs_[k].bucket]);
  }

 private:
  using Entries = MgSlabStorage::BucketMap::values_container_type;
  PlaceWalk(const Entries& entries, const ReferencePairPlaces& places) noexcept
      : entries_(&entries), start_(places.start), pairs_(places.pairs) {}
  const Entries* entries_;
  std::span<const std::uint32_t> start_;
  std::span<const Pair> pairs_;
  std::uint64_t at_ = 0;
};

}  // namespace vko_classes::multigraph_storage
