#include "classes/multigraph_storage.hpp"
#include "classes/copy_walk_rows.hpp"
#include "classes/multigraph_row_order.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <type_traits>

namespace vko_classes::multigraph_storage {

namespace {

// Makes room for one more element with geometric growth, so a later
// push_back cannot throw.
template <class V>
void room_for_one(V& v) {
  // Four to start with: the smallest allocation holds four slots anyway, and
  // a row that grows one neighbour at a time skips two reallocations.
  if (v.size() == v.capacity()) v.reserve(v.capacity() < 4 ? 4 : v.capacity() * 2);
}

}  // namespace

// ---------------------------------------------------------------------------
// Attribute helpers and hashes

bool merge_would_change(const AttrMap& stored, const AttrMap& given) {
  for (const auto& [name, value] : given) {
    const auto it = stored.find(name);
    if (it == stored.end() || !vko_runtime::attr_values_identical(it->second, value)) return true;
  }
  return false;
}

const AttrMap& empty_attr_map() noexcept {
  static const AttrMap empty;
  return empty;
}

namespace detail {

bool AttrBox::merge(AttrMap&& attrs) {
  if (attrs.empty()) return false;
  if (map_.empty()) {
    map_ = std::move(attrs);
    return true;
  }
  return vko_classes::merge_attrs(map_, std::move(attrs));
}

void AttrBox::replace(AttrMap&& attrs) { map_ = std::move(attrs); }

KeyList::Block* KeyList::allocate(std::size_t capacity) {
  if (capacity > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  void* raw = ::operator new(sizeof(Block) + capacity * sizeof(Entry));
  return ::new (raw) Block{0, static_cast<std::uint32_t>(capacity), nullptr, 1};
}

void KeyList::release(Block* b) noexcept {
  if (!b) return;
  // The last holder sees every other holder's reads done.
  if (b->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  std::destroy_n(b->entries(), b->size);
  delete b->index;
  b->~Block();
  ::operator delete(b);
}

KeyList::~KeyList() { release(block_); }

void KeyList::own(std::size_t min_capacity) {
  // A block held once stays held once while this list changes: another
  // holder comes only by copying this list, which a change excludes.
  if (!block_ || block_->holders.load(std::memory_order_acquire) == 1) return;
  const Block& from = *block_;
  Block* b = allocate(std::max<std::size_t>(from.capacity, min_capacity));
  try {
    // The entries are copied in a loop the compiler keeps tight (an empty
    // map copies without a call).
    for (; b->size < from.size; ++b->size) ::new (b->entries() + b->size) Entry(from.entries()[b->size]);
    if (from.index) b->index = new Index(*from.index);
  } catch (...) {
    release(b);
    throw;
  }
  release(std::exchange(block_, b));
}

std::size_t KeyList::find(EdgeKey key) const {
  const std::size_t n = size();
  if (n == 0) return 0;
  if (block_->index) {
    const auto it = block_->index->find(key);
    return it == block_->index->end() ? n : it->second;
  }
  const Entry* e = block_->entries();
  for (std::size_t i = 0; i < n; ++i) {
    if (e[i].first == key) return i;
  }
  return n;
}

void KeyList::build_index() {
  auto index = std::make_unique<Index>(0, SeededIndexHash{draw_map_seed()});
  index->reserve(block_->size * 2);
  for (std::size_t i = 0; i < block_->size; ++i) {
    index->emplace(block_->entries()[i].first, static_cast<std::uint32_t>(i));
  }
  block_->index = index.release();
}

// The room a full list of `n` entries grows to.
static std::size_t grown_capacity(std::size_t n) noexcept { return n == 0 ? 2 : n * 2; }

void KeyList::push(EdgeKey key, AttrBox&& attrs) {
  const std::size_t n = size();
  // A shared full block is copied once, with the room the push needs.
  own(block_ && n == block_->capacity ? grown_capacity(n) : 0);
  if (!block_ || block_->size == block_->capacity) {
    Block* grown = allocate(grown_capacity(n));
    // Entries move without throwing: nothing can fail past the allocation.
    if (block_) {
      std::uninitialized_move_n(block_->entries(), n, grown->entries());
      grown->size = block_->size;
      grown->index = std::exchange(block_->index, nullptr);
      release(block_);
    }
    block_ = grown;
  }
  if (block_->index) {
    if (block_->size >= std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    block_->index->emplace(key, block_->size);
  }
  ::new (block_->entries() + block_->size) Entry(key, std::move(attrs));
  ++block_->size;
  if (!block_->index && block_->size >= kIndexFrom) {
    try {
      build_index();
    } catch (...) {
      --block_->size;
      std::destroy_at(block_->entries() + block_->size);
      throw;
    }
  }
}

bool KeyList::erase(EdgeKey key) {
  const std::size_t i = find(key);
  const std::size_t n = size();
  if (i == n) return false;
  own();
  Entry* e = block_->entries();
  std::move(e + i + 1, e + n, e + i);
  std::destroy_at(e + n - 1);
  --block_->size;
  if (Index* index = block_->index) {
    index->erase(key);
    for (auto it = index->begin(); it != index->end(); ++it) {
      if (it->second > i) --it.value();
    }
  }
  return true;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// CompactKeys

CompactKeys::CompactKeys(const CompactKeys& other) : key_(other.key_) {
  if (other.set_) set_ = std::make_unique<KeySet>(*other.set_);
}

CompactKeys& CompactKeys::operator=(const CompactKeys& other) {
  if (this != &other) {
    CompactKeys tmp(other);
    *this = std::move(tmp);
  }
  return *this;
}

bool CompactKeys::insert(EdgeKey key) {
  if (set_) return set_->insert(key).second;
  if (key == key_) return false;
  auto set = std::make_unique<KeySet>();
  set->reserve(4);
  set->insert(key_);
  set->insert(key);
  set_ = std::move(set);
  return true;
}

bool CompactKeys::contains(EdgeKey key) const {
  return set_ ? set_->find(key) != set_->end() : key == key_;
}

bool CompactKeys::erase(EdgeKey key) {
  if (!set_) return false;  // the inline form never drops its only key
  return set_->erase(key) != 0;
}

std::vector<EdgeKey> CompactKeys::key_order() const {
  if (!set_) return {key_};
  return {set_->begin(), set_->end()};
}

// ---------------------------------------------------------------------------
// CompactBucket

CompactBucket& CompactBucket::operator=(const CompactBucket& other) {
  if (this != &other) {
    CompactBucket tmp(other);
    *this = std::move(tmp);
  }
  return *this;
}

bool CompactBucket::merge(EdgeKey key, AttrMap&& attrs, EdgeId id) {
  if (!many_) {
    if (key == key_) {
      attrs_.merge(std::move(attrs));
      return false;
    }
    detail::AttrBox added(std::move(attrs), id);
    detail::KeyList list;
    list.push(key_, detail::AttrBox());
    list.push(key, std::move(added));
    list.mut(0).second = std::move(attrs_);
    many_ = std::move(list);
    return true;
  }
  const std::size_t i = many_.find(key);
  if (i != many_.size()) {
    many_.mut(i).second.merge(std::move(attrs));
    return false;
  }
  many_.push(key, detail::AttrBox(std::move(attrs), id));
  return true;
}

std::vector<EdgeKey> CompactBucket::key_order() const {
  if (!many_) return {key_};
  std::vector<EdgeKey> out;
  out.reserve(many_.size());
  for (std::size_t i = 0; i < many_.size(); ++i) out.push_back(many_[i].first);
  return out;
}

bool CompactBucket::contains(EdgeKey key) const {
  return many_ ? many_.find(key) != many_.size() : key == key_;
}

const AttrMap* CompactBucket::find(EdgeKey key) const {
  if (!many_) return key == key_ ? &attrs_.get() : nullptr;
  const std::size_t i = many_.find(key);
  return i == many_.size() ? nullptr : &many_[i].second.get();
}

std::optional<EdgeId> CompactBucket::id_of(EdgeKey key) const {
  if (!many_) return key == key_ ? std::optional<EdgeId>(attrs_.id()) : std::nullopt;
  const std::size_t i = many_.find(key);
  return i == many_.size() ? std::nullopt : std::optional<EdgeId>(many_[i].second.id());
}

bool CompactBucket::replace(EdgeKey key, AttrMap&& attrs) {
  if (!many_) {
    if (key != key_) return false;
    attrs_.replace(std::move(attrs));
    return true;
  }
  const std::size_t i = many_.find(key);
  if (i == many_.size()) return false;
  many_.mut(i).second.replace(std::move(attrs));
  return true;
}

bool CompactBucket::erase(EdgeKey key, bool* now_empty) {
  if (!many_) {
    *now_empty = key == key_;
    return key == key_;
  }
  const bool removed = many_.erase(key);
  *now_empty = many_.empty();
  return removed;
}

// ---------------------------------------------------------------------------
// MgSlabStorage: nodes

void MgSlabStorage::dead_row_entry() {
  std::fputs("fatal internal error: row references a live slot\n", stderr);
  std::abort();
}

const std::optional<std::string>& MgSlabStorage::no_name() noexcept {
  static const std::optional<std::string> none;
  return none;
}

template <class Name>
Slot MgSlabStorage::ensure_node_impl(Name&& name) {
  if (const auto s = live_slot(std::string_view(name))) return *s;
  return add_absent_node(std::forward<Name>(name));
}

template <class Name>
Slot MgSlabStorage::add_absent_node(Name&& name) {
  // A node bearing a removed node's name comes after that node's entry went;
  // any other is appended after the marked entries, its place counted.
  if (filed_.gone != 0) {
    if (node_slots_->find(std::string_view(name)) != node_slots_->end()) {
      close_up_nodes();
    } else {
      room_for_places(node_slots_->size() + 1, false);
      filed_.reset();  // the closed-up map lacks the node
    }
  }
  SlotIndex s;
  if (!free_slots_.empty()) {
    // A freed slot's row is empty and its degree 0: those parts stay as they are.
    NodeSlotMap& node_slots = node_slots_.own();
    auto& slot_names = slot_names_.own();
    auto& slot_attrs = slot_attrs_.own();
    slots_are_positions_ = false;
    s = free_slots_.back();
    std::string owned(std::forward<Name>(name));
    slot_names[s] = owned;
    slot_attrs[s] = AttrMap();
    try {
      node_slots.emplace(std::move(owned), s);
    } catch (...) {
      slot_names[s].reset();
      throw;
    }
    free_slots_.pop_back();
    return s;
  }
  check_slot_room(1);
  s = static_cast<SlotIndex>(slot_names_->size());
  std::string owned(std::forward<Name>(name));
  NodeSlotMap& node_slots = node_slots_.own();
  auto& slot_names = slot_names_.own();
  auto& slot_attrs = slot_attrs_.own();
  const bool in_order = rows_in_bucket_order_ || buckets_->empty();
  FlatRows& rows = own_rows();
  rows_in_bucket_order_ = in_order;  // a new slot's row is empty
  auto& slot_degrees = slot_degrees_.own();
  // Grow every per-slot array before publishing the node, so an allocation
  // failure leaves the arrays in step.
  room_for_one(slot_names);
  room_for_one(slot_attrs);
  rows.reserve_rows(rows.size() + 1);
  room_for_one(slot_degrees);
  node_slots.emplace(owned, s);
  slot_names.emplace_back(std::move(owned));
  append_slot_parts(slot_attrs, rows, slot_degrees);
  return s;
}

void MgSlabStorage::check_slot_room(std::size_t n) const {
  // Slots are 32-bit inside; running out of them is reported like running
  // out of memory.
  if (n > std::numeric_limits<SlotIndex>::max() - slot_names_->size()) throw std::bad_alloc();
}

void MgSlabStorage::append_slot_parts(std::vector<AttrMap>& slot_attrs, FlatRows& rows,
                                      std::vector<std::uint64_t>& slot_degrees) noexcept {
  slot_attrs.emplace_back();
  rows.push_row();
  slot_degrees.push_back(0);
}

Slot MgSlabStorage::ensure_node(std::string_view name) { return ensure_node_impl(name); }
Slot MgSlabStorage::ensure_node(std::string&& name) { return ensure_node_impl(std::move(name)); }

template <class Name>
SetNodeAttrsResult MgSlabStorage::set_node_attrs_impl(Name&& name, AttrMap&& attrs) {
  // One lookup: a new node is added as found absent.
  if (const auto found = live_slot(std::string_view(name))) {
    // Merging nothing changes nothing: the map stays shared.
    if (attrs.empty()) return {true, false, (*slot_attrs_)[*found].size()};
    AttrMap& stored = slot_attrs_.own()[*found];
    const bool changed = vko_classes::merge_attrs(stored, std::move(attrs));
    return {true, changed, stored.size()};
  }
  const Slot s = add_absent_node(std::forward<Name>(name));
  AttrMap& stored = slot_attrs_.own()[s];  // owned by the node's addition
  stored = std::move(attrs);
  return {false, true, stored.size()};
}

SetNodeAttrsResult MgSlabStorage::set_node_attrs(std::string_view name, AttrMap attrs) {
  return set_node_attrs_impl(name, std::move(attrs));
}

SetNodeAttrsResult MgSlabStorage::set_node_attrs(std::string&& name, AttrMap attrs) {
  return set_node_attrs_impl(std::move(name), std::move(attrs));
}

std::optional<Slot> MgSlabStorage::find_slot(std::string_view name) const {
  if (const auto s = live_slot(name)) return *s;
  return std::nullopt;
}

std::optional<std::size_t> MgSlabStorage::position_of(std::string_view name) const noexcept {
  const NodeSlotMap& map = *node_slots_;
  const auto it = map.find(name);
  if (it == map.end() || it->second == kGoneSlot) return std::nullopt;
  const auto place = static_cast<std::size_t>(it - map.begin());
  return filed_.gone == 0 ? place : place - filed_.places.marked_before(place);
}

void MgSlabStorage::room_for_places(std::size_t size, bool new_mark) {
  if (new_mark ? filed_.places.covers_new_mark(size) : filed_.places.covers(size)) return;
  const auto& entries = node_slots_->values_container();
  filed_.places.rebuild(size, [&](std::size_t i) { return i < entries.size() && entries[i].second == kGoneSlot; });
}

const AttrMap* MgSlabStorage::node_attrs(std::string_view name) const {
  const auto s = live_slot(name);
  return s ? &(*slot_attrs_)[*s] : nullptr;
}

bool MgSlabStorage::replace_node_attrs(std::string_view name, AttrMap&& attrs, bool* changed) {
  const auto s = live_slot(name);
  *changed = false;
  if (!s) return false;
  if (vko_runtime::attr_maps_identical((*slot_attrs_)[*s], attrs)) return true;
  slot_attrs_.own()[*s] = std::move(attrs);
  *changed = true;
  return true;
}

std::vector<std::uint64_t> MgSlabStorage::slot_positions() const {
  std::vector<std::uint64_t> pos(slot_names_->size(), kNoPosition);
  std::uint64_t i = 0;
  for (const auto& [name, slot] : nodes().values_container()) pos[slot] = i++;
  return pos;
}

bool MgSlabStorage::remove_node(std::string_view name) {
  if (!mark_node_removed(name)) return false;
  // Once removed entries are half the map it closes up: one pass for as
  // many removals as entries stay.
  if (filed_.gone * 2 > node_slots_->size()) close_up_nodes_if_room();
  return true;
}

bool MgSlabStorage::mark_node_removed(std::string_view name) {
  const auto found = node_slots_->find(name);
  if (found == node_slots_->end() || found->second == kGoneSlot) return false;
  const auto at = found - node_slots_->begin();
  const bool last = filed_.gone == 0 && static_cast<std::size_t>(at) + 1 == node_slots_->size();
  // The marks' places are counted from the first mark on (room made before
  // the store changes).
  if (!last) {
    if (filed_.gone == 0) filed_.places.clear();
    room_for_places(node_slots_->size(), true);
  }
  // The map may be copied on the way (made this store's own): `found` is
  // not read again.
  NodeSlotMap& node_slots = take_node_out(found->second);
  filed_.reset();
  if (last) {
    node_slots.erase(node_slots.begin() + at);  // the last entry: nothing else moves
    return true;
  }
  (node_slots.begin() + at).value() = kGoneSlot;
  filed_.places.mark(static_cast<std::size_t>(at));
  ++filed_.gone;
  return true;
}

MgSlabStorage::NodeSlotMap& MgSlabStorage::take_node_out(SlotIndex s) {
  // Every part changes: each is made this store's own before the first
  // change, and the other allocations are done first too.
  EdgeParts w = own_edge_parts();
  NodeSlotMap& node_slots = node_slots_.own();
  auto& slot_names = slot_names_.own();
  auto& slot_attrs = slot_attrs_.own();
  room_for_one(free_slots_);
  room_to_free_edge_ids(w, w.degrees[s]);  // a self-loop counts twice: room to spare
  // Erasing from the other rows leaves row s where it lies; it is emptied
  // last (its room stays for the slot's next node).
  for (const SlotIndex t : w.rows[s]) {
    if (t != s) w.rows.erase_value(t, s);
    const auto b = w.buckets.find(pair_key(s, t));
    if (b != w.buckets.end()) {
      edge_count_ -= b->second.size();
      if (t != s) w.degrees[t] -= b->second.size();
      free_bucket_ids(w, b->second);
      swap_erase(w.buckets, b);
    }
  }
  w.rows.clear_row(s);
  w.degrees[s] = 0;
  slots_are_positions_ = false;
  slot_names[s].reset();
  slot_attrs[s] = AttrMap();
  free_slots_.push_back(s);
  return node_slots;
}

namespace {

// The entries of `map` not marked removed, in order, in a map of their own.
MgSlabStorage::NodeSlotMap closed_up(const MgSlabStorage::NodeSlotMap& map, std::size_t gone, SlotIndex gone_slot) {
  MgSlabStorage::NodeSlotMap kept(0, map.hash_function(), map.key_eq());
  kept.reserve(map.size() - gone);
  for (const auto& entry : map.values_container())
    if (entry.second != gone_slot) kept.insert(entry);
  return kept;
}

}  // namespace

const MgSlabStorage::NodeSlotMap& MgSlabStorage::FiledNodes::make(const NodeSlotMap& unfiled) const {
  std::lock_guard lock(mutex_);
  if (!map_) {
    map_ = std::make_shared<const NodeSlotMap>(closed_up(unfiled, gone, kGoneSlot));
    ready_.store(map_.get(), std::memory_order_release);
  }
  return *map_;
}

void MgSlabStorage::close_up_nodes() {
  if (filed_.gone == 0) return;
  if (filed_.gone <= kShiftedMarks) {
    // A few marked entries go in place, each moving the later ones down (no
    // name is copied); from the last, so the earlier ones stay where found.
    NodeSlotMap& map = node_slots_.own();
    std::size_t left = filed_.gone;
    for (std::size_t i = map.size(); left > 0 && i-- > 0;) {
      if ((map.begin() + i)->second != kGoneSlot) continue;
      shift_erase(map, map.begin() + i);
      --left;
    }
  } else {
    // Everything is allocated before the store changes.
    CopyOnWrite<NodeSlotMap> kept(closed_up(*node_slots_, filed_.gone, kGoneSlot));
    node_slots_ = std::move(kept);
  }
  filed_.gone = 0;
  filed_.places.clear();
  filed_.reset();
}

void MgSlabStorage::close_up_nodes_if_room() noexcept {
  try {
    close_up_nodes();
  } catch (...) {  // the entries stay marked: the store is whole as it is
  }
}

void MgSlabStorage::take_back_new_nodes(std::size_t count) noexcept {
  // The nodes were added by this store, which owns its parts since: own()
  // copies nothing.
  if (count > 0) filed_.reset();  // a closed-up map made since holds them
  for (; count > 0 && !node_slots_->empty(); --count) {
    NodeSlotMap& node_slots = node_slots_.own();
    const SlotIndex s = node_slots.back().second;
    node_slots.pop_back();
    auto& slot_names = slot_names_.own();
    auto& slot_attrs = slot_attrs_.own();
    if (s + 1 == slot_names.size()) {
      slot_names.pop_back();
      slot_attrs.pop_back();
      own_rows().pop_row();
      slot_degrees_.own().pop_back();
    } else {
      slot_names[s].reset();
      slot_attrs[s] = AttrMap();
      free_slots_.push_back(s);  // into the room its taking left
    }
  }
}

// ---------------------------------------------------------------------------
// MgSlabStorage: edges

EdgeKey MgSlabStorage::next_edge_key_by_pair(Slot a, Slot b) const {
  if (!slot_is_live(a) || !slot_is_live(b)) return 0;
  const auto it = buckets_->find(pair_key(a, b));
  if (it == buckets_->end()) return 0;
  return it->second.automatic_key();
}

bool MgSlabStorage::add_keyed_edge_by_pair(Slot a, Slot b, EdgeKey key, AttrMap attrs) {
  if (!slot_is_live(a) || !slot_is_live(b)) return false;
  return add_keyed_edge_live(static_cast<SlotIndex>(a), static_cast<SlotIndex>(b), key, std::move(attrs));
}

void MgSlabStorage::reserve_row(SlotIndex s, std::size_t extra) { rows_.own().reserve_row_entries(s, extra); }

namespace {

// The map keeps its bucket array to itself and names no key's bucket before
// probing it. The members leading there are read through the rule that
// access is not checked in the arguments of an explicit instantiation; the
// bucket of a hash is hash & (bucket count - 1), as the map finds it. The
// bound is the array's own length, so a bucket read ahead is always one of its
// entries whatever the map does with its count. A new key's insertion is
// finished the same way (append_absent_pair): the values, the step that
// files a value's index among the buckets (robin hood, from the bucket where
// the probe for an equal key stopped), the mark that the map grows before
// its next insertion, and the size at which it grows.
template <class Tag, auto Member>
struct Reach {
  friend auto member_of(Tag) { return Member; }
};
struct TableTag { friend auto member_of(TableTag); };
struct BucketsTag { friend auto member_of(BucketsTag); };
struct ValuesTag { friend auto member_of(ValuesTag); };
struct FileIndexTag { friend auto member_of(FileIndexTag); };
struct GrowTag { friend auto member_of(GrowTag); };
struct ThresholdTag { friend auto member_of(ThresholdTag); };
template struct Reach<TableTag, &MgSlabStorage::BucketMap::m_ht>;
using BucketTable = std::remove_cvref_t<decltype(std::declval<const MgSlabStorage::BucketMap&>().*
                                                 member_of(TableTag{}))>;
template struct Reach<BucketsTag, &BucketTable::m_buckets_data>;
template struct Reach<ValuesTag, &BucketTable::m_values>;
template struct Reach<FileIndexTag, &BucketTable::insert_index>;
template struct Reach<GrowTag, &BucketTable::m_grow_on_next_insert>;
template struct Reach<ThresholdTag, &BucketTable::m_load_threshold>;

}  // namespace

void MgSlabStorage::append_absent_pair(BucketMap& map, std::uint64_t key, EdgeId id) {
  BucketTable& table = map.*member_of(TableTag{});
  const auto& buckets = table.*member_of(BucketsTag{});
  const std::size_t count = buckets.size();
  // The map's own road where it grows first (or has no buckets yet).
  if (count == 0 || table.*member_of(GrowTag{}) || map.size() >= table.*member_of(ThresholdTag{}) ||
      map.size() >= map.max_size()) {
    map.try_emplace(key, EdgeKey{0}, AttrMap(), id);
    return;
  }
  // The probe for an equal key without the comparisons: it stops at the
  // first empty bucket or the first one nearer its own start than the probe.
  const std::size_t hash = map.hash_function()(key);
  const std::size_t mask = count - 1;
  std::size_t at = hash & mask;
  std::size_t dist = 0;
  while (!buckets[at].empty() && dist <= ((at - (buckets[at].truncated_hash() & mask)) & mask)) {
    at = (at + 1) & mask;
    ++dist;
  }
  auto& values = table.*member_of(ValuesTag{});
  values.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                      std::forward_as_tuple(EdgeKey{0}, AttrMap(), id));
  using Entry = typename std::remove_cvref_t<decltype(buckets)>::value_type;
  (table.*member_of(FileIndexTag{}))(at, dist, static_cast<typename Entry::index_type>(values.size() - 1),
                                      Entry::truncate_hash(hash));
}

void MgSlabStorage::prefetch_pair_probe(const BucketMap& map, std::uint64_t key) noexcept {
  const auto& buckets = (map.*member_of(TableTag{})).*member_of(BucketsTag{});
  if (const std::size_t count = buckets.size(); count != 0) {
    __builtin_prefetch(buckets.data() + (map.hash_function()(key) & (count - 1)));
  }
}

void MgSlabStorage::prefetch_edge(SlotIndex a, SlotIndex b) const noexcept {
  prefetch_pair_probe(*buckets_, pair_key(a, b));
  prefetch_row_ends(row(a), row(b));
}

bool MgSlabStorage::add_keyed_edge_live(SlotIndex a, SlotIndex b, EdgeKey key, AttrMap&& attrs) {
  return place_edge_live(a, b, key, std::move(attrs)).added;
}

EdgePlaced MgSlabStorage::place_edge_live(SlotIndex a, SlotIndex b, std::optional<EdgeKey> key, AttrMap&& attrs) {
  // A stored key given again with nothing to merge changes nothing: shared
  // parts stay shared.
  if (key && attrs.empty() && buckets_.shared()) {
    const auto it = buckets_->find(pair_key(a, b));
    if (it != buckets_->end()) {
      if (const std::optional<EdgeId> id = it->second.id_of(*key))
        return {*key, *id, false, false, false, it->second.size()};
    }
  }
  room_for_edge_id();
  const bool in_order = rows_in_bucket_order_ || buckets_->empty();
  EdgeParts w = own_edge_parts();
  rows_in_bucket_order_ = in_order;  // placing only appends: a new pair last in the table and its rows
  // One probe: the bucket is built only when the pair is new (attrs is then
  // consumed; otherwise it is still ours to merge).
  const EdgeKey first = key.value_or(0);
  auto [it, inserted] = w.buckets.try_emplace(pair_key(a, b), first, std::move(attrs), next_edge_id(w));
  if (inserted) {
    link_new_pair(w, it, a, b);
    return {first, take_edge_id(w), true, true, true, 1};
  }
  // Row entries exist already and read their keys from the bucket.
  CompactBucket& bucket = it.value();
  EdgeKey k = 0;
  bool changed = true;
  if (key) {
    k = *key;
    if (const AttrMap* existing = bucket.find(k)) changed = merge_would_change(*existing, attrs);
  } else {
    k = bucket.automatic_key();
  }
  const bool added = bucket.merge(k, std::move(attrs), next_edge_id(w));
  if (added) {
    count_added_key(w, a, b);
    return {k, take_edge_id(w), true, false, changed, bucket.size()};
  }
  return {k, *bucket.id_of(k), false, false, changed, bucket.size()};
}

void MgSlabStorage::link_new_pair(EdgeParts& w, BucketMap::iterator it, SlotIndex a, SlotIndex b) {
  // A failed push leaves the rows as they were; the new bucket is last, so
  // taking it out again moves nothing else.
  try {
    w.rows.push(a, b);
  } catch (...) {
    swap_erase(w.buckets, it);
    throw;
  }
  if (a != b) {
    try {
      w.rows.push(b, a);
    } catch (...) {
      w.rows.pop(a);
      swap_erase(w.buckets, it);
      throw;
    }
  }
  count_added_key(w, a, b);
}

std::size_t MgSlabStorage::place_next_key_live(SlotIndex a, SlotIndex b, EdgeKey key, AttrMap&& attrs) {
  room_for_edge_id();
  // Used to fill a store that holds no edges yet: its parts are its own, or
  // made so at once.
  const bool in_order = rows_in_bucket_order_ || buckets_->empty();
  EdgeParts w = own_edge_parts();
  rows_in_bucket_order_ = in_order;  // placing only appends: a new pair last in the table and its rows
  if (key == 0) {
    // The bucket is built (and attrs taken) only when the pair is new.
    auto [it, inserted] = w.buckets.try_emplace(pair_key(a, b), EdgeKey{0}, std::move(attrs), next_edge_id(w));
    if (!inserted) return 0;
    link_new_pair(w, it, a, b);
    take_edge_id(w);
    return 1;
  }
  auto it = w.buckets.find(pair_key(a, b));
  if (it == w.buckets.end()) return 0;
  CompactBucket& bucket = it.value();
  // The pair's keys are 0 .. size - 1 (placed in order): the next one is absent.
  if (bucket.size() != key) return 0;
  bucket.merge(key, std::move(attrs), next_edge_id(w));
  take_edge_id(w);
  count_added_key(w, a, b);
  return bucket.size();
}

EdgeKey MgSlabStorage::add_auto_key_edge_live(SlotIndex a, SlotIndex b, AttrMap&& attrs) {
  return place_edge_live(a, b, std::nullopt, std::move(attrs)).key;
}

const CompactBucket* MgSlabStorage::bucket(Slot a, Slot b) const {
  if (a > std::numeric_limits<SlotIndex>::max() || b > std::numeric_limits<SlotIndex>::max()) {
    return nullptr;
  }
  const auto it = buckets_->find(pair_key(a, b));
  return it == buckets_->end() ? nullptr : &it->second;
}

const CompactBucket* MgSlabStorage::bucket(std::string_view u, std::string_view v) const {
  const auto a = live_slot(u);
  if (!a) return nullptr;
  const auto b = live_slot(v);
  if (!b) return nullptr;
  return bucket(*a, *b);
}

const AttrMap* MgSlabStorage::edge_attrs(std::string_view u, std::string_view v, EdgeKey key) const {
  const CompactBucket* b = bucket(u, v);
  return b ? b->find(key) : nullptr;
}

std::optional<BucketKeys> MgSlabStorage::edge_keys_iter(std::string_view u, std::string_view v) const {
  const CompactBucket* b = bucket(u, v);
  if (!b) return std::nullopt;
  return BucketKeys(*b);
}

bool MgSlabStorage::remove_edge(std::string_view u, std::string_view v, EdgeKey key) {
  const auto ia = live_slot(u);
  if (!ia) return false;
  const auto ib = live_slot(v);
  if (!ib) return false;
  const SlotIndex a = *ia;
  const SlotIndex b = *ib;
  const auto found = buckets_->find(pair_key(a, b));
  if (found == buckets_->end()) return false;
  const std::optional<EdgeId> id = found->second.id_of(key);
  if (!id) return false;
  EdgeParts w = own_edge_parts();
  room_to_free_edge_ids(w, 1);
  auto it = w.buckets.find(pair_key(a, b));
  bool now_empty = false;
  it.value().erase(key, &now_empty);
  w.free_ids.push_back(*id);
  --edge_count_;
  --w.degrees[a];
  --w.degrees[b];
  if (now_empty) {
    swap_erase(w.buckets, it);
    w.rows.erase_value(a, b);
    if (a != b) w.rows.erase_value(b, a);
  }
  return true;
}

bool MgSlabStorage::replace_edge_attrs(std::string_view u, std::string_view v, EdgeKey key,
                                       AttrMap&& attrs, bool* changed) {
  *changed = false;
  const auto ia = live_slot(u);
  if (!ia) return false;
  const auto ib = live_slot(v);
  if (!ib) return false;
  const std::uint64_t pk = pair_key(*ia, *ib);
  const auto it = buckets_->find(pk);
  if (it == buckets_->end()) return false;
  const AttrMap* stored = it->second.find(key);
  if (!stored) return false;
  if (vko_runtime::attr_maps_identical(*stored, attrs)) return true;
  own_buckets().find(pk).value().replace(key, std::move(attrs));
  *changed = true;
  return true;
}

void MgSlabStorage::clear_edges() {
  // A part still shared is not copied to be emptied: empty ones take its
  // place, made before anything changes. A part of this store's own is
  // emptied where it lies.
  EmptiedPart<FlatRows> rows(rows_, [](const FlatRows& shared) {
    FlatRows made;
    made.add_rows(shared.size());
    return made;
  });
  EmptiedPart<std::vector<std::uint64_t>> degrees(
      slot_degrees_, [](const std::vector<std::uint64_t>& shared) { return std::vector<std::uint64_t>(shared.size(), 0); });
  // Nothing below allocates.
  rows_in_bucket_order_ = false;
  if (buckets_.shared()) {
    buckets_ = CopyOnWrite<BucketMap>();  // reads as empty; made on the next write
  } else {
    BucketMap& buckets = buckets_.own();
    buckets.clear();
    buckets.shrink_to_fit();
  }
  // Every row keeps its record, the array of entries is let go.
  rows.settle([](FlatRows& own) {
    own.clear_entries();
    own.compact();
  });
  degrees.settle([](std::vector<std::uint64_t>& d) { std::fill(d.begin(), d.end(), 0); });
  // The free list goes as the buckets do (its room kept when emptied where it lies).
  let_go_or_empty(free_edge_ids_, [](std::vector<EdgeId>& ids) { ids.clear(); });
  edge_count_ = 0;
  edge_id_bound_ = 0;
}

std::optional<EdgeId> MgSlabStorage::edge_id(std::string_view u, std::string_view v, EdgeKey key) const {
  const CompactBucket* b = bucket(u, v);
  return b ? b->id_of(key) : std::nullopt;
}

void MgSlabStorage::room_to_free_edge_ids(EdgeParts& w, std::size_t extra) const {
  // Growing at least twofold keeps alternating adds and removals linear; a
  // list just made this store's own grows by what the removal frees, not to
  // the id bound.
  const std::size_t size = w.free_ids.size();
  const std::size_t room = w.free_ids.capacity();
  if (room - size < extra) w.free_ids.reserve(std::max(size + extra, room * 2));
}

void MgSlabStorage::free_bucket_ids(EdgeParts& w, const CompactBucket& b) noexcept {
  for (std::size_t i = 0; i < b.size(); ++i) w.free_ids.push_back(b.id_at(i));
}

std::uint64_t MgSlabStorage::number_of_selfloops() const {
  std::uint64_t n = 0;
  for (const auto& [pk, b] : buckets_->values_container()) {
    if (const auto [lo, hi] = pair_ends(pk); lo == hi) n += b.size();
  }
  return n;
}

namespace {

// Room for `n` more entries of an ordered hash map. Reserving rehashes every
// time, so only reserve when the batch could outgrow the table, and then at
// least double it: many small batches stay linear overall. True when it
// reserved.
template <class Map>
bool reserve_map(Map& map, std::size_t n) {
  const std::size_t size = map.size();
  if (n > map.max_size() - size) return false;
  const std::size_t want = size + n;
  const auto fits = static_cast<std::size_t>(static_cast<float>(map.bucket_count()) * map.max_load_factor());
  if (want <= map.values_container().capacity() && want <= fits) return false;
  map.reserve(std::max(want, size * 2));
  return true;
}

}  // namespace

void MgSlabStorage::reserve_buckets(std::size_t n) { reserve_map(buckets_.own(), n); }

void MgSlabStorage::reserve_nodes(std::size_t n) {
  // Closing up later would drop the reservation with the old map.
  close_up_nodes();
  // Freed slots are taken first; the per-slot arrays grow past them only.
  if (!reserve_map(node_slots_.own(), n)) return;
  const std::size_t fresh = n > free_slots_.size() ? n - free_slots_.size() : 0;
  if (fresh == 0) return;
  const std::size_t want = slot_names_->size() + fresh;
  slot_names_.own().reserve(want);
  slot_attrs_.own().reserve(want);
  rows_.own().reserve_rows(want);
  slot_degrees_.own().reserve(want);
}

// ---------------------------------------------------------------------------
// Reference edge order
//
// A pair is emitted in full (keys in key order) at its first encounter in the
// walk over nodes in node order and rows in row order. That first encounter
// is at the endpoint that comes earlier in node order (a self-loop: at its
// own row entry), so comparing positions replaces a set of emitted pairs.

template <class F>
void MgSlabStorage::walk_reference_order(F&& emit) const {
  const std::vector<std::uint64_t> pos = slot_positions();
  std::uint64_t p = 0;
  const auto& names = *slot_names_;
  for (const auto& [name, s] : nodes().values_container()) {
    for (const SlotIndex t : row(s)) {
      if (!names[t]) dead_row_entry();
      if (t != s && pos[t] < p) continue;
      const auto it = buckets_->find(pair_key(s, t));
      if (it == buckets_->end()) dead_row_entry();
      emit(name, s, p, t, pos[t], it->second);
    }
    ++p;
  }
}

std::vector<MgEdgeRef> MgSlabStorage::edges_ordered_borrowed() const {
  std::vector<MgEdgeRef> out;
  out.reserve(edge_count_);
  walk_reference_order([&](const std::string& name, SlotIndex, std::uint64_t, SlotIndex t,
                           std::uint64_t, const CompactBucket& b) {
    std::string_view lo = name;
    std::string_view hi = *slot_name(t);
    if (hi < lo) std::swap(lo, hi);
    const std::size_t n = b.size();
    for (std::size_t i = 0; i < n; ++i) out.push_back({lo, hi, b.key_at(i), &b.attrs_at(i)});
  });
  return out;
}

std::vector<MgEdgeIndexRef> MgSlabStorage::edges_ordered_indices_borrowed() const {
  std::vector<MgEdgeIndexRef> out;
  out.reserve(edge_count_);
  walk_reference_order([&](const std::string& name, SlotIndex, std::uint64_t p, SlotIndex t,
                           std::uint64_t pt, const CompactBucket& b) {
    std::uint64_t lo = p;
    std::uint64_t hi = pt;
    if (std::string_view(*slot_name(t)) < std::string_view(name)) std::swap(lo, hi);
    const std::size_t n = b.size();
    for (std::size_t i = 0; i < n; ++i) out.push_back({lo, hi, b.key_at(i), &b.attrs_at(i)});
  });
  return out;
}

std::vector<MgPairRef> MgSlabStorage::pairs_by_lookups() const {
  std::vector<MgPairRef> out;
  out.reserve(buckets_->size());
  walk_reference_order([&](const std::string&, SlotIndex, std::uint64_t p, SlotIndex, std::uint64_t pt,
                           const CompactBucket& b) {
    out.push_back(MgPairRef::of(p, pt, b));
  });
  return out;
}

std::vector<MgPairRef> MgSlabStorage::pairs_in_reference_order() const {
  const std::optional<ReferencePairPlaces> places = reference_pair_places();
  return pairs_in_reference_order(places ? &*places : nullptr);
}

std::vector<MgPairRef> MgSlabStorage::pairs_in_reference_order(const ReferencePairPlaces* places) const {
  std::vector<MgPairRef> out;
  if (places && pairs_by_row_places(*places, out, nullptr) == RowPlaces::done) return out;
  // Rows and buckets disagree: the walk with a lookup per row entry.
  return pairs_by_lookups();
}

bool MgSlabStorage::pairs_in_reference_order_runs(const PairRunSink& take) const {
  const std::optional<ReferencePairPlaces> places = reference_pair_places();
  return pairs_in_reference_order_runs(take, places ? &*places : nullptr);
}

bool MgSlabStorage::pairs_in_reference_order_runs(const PairRunSink& take, const ReferencePairPlaces* places) const {
  if (places) {
    std::vector<MgPairRef> run;
    switch (pairs_by_row_places(*places, run, &take)) {
      case RowPlaces::done: return true;
      case RowPlaces::stopped: return false;
      case RowPlaces::disagree: break;
    }
  }
  const std::vector<MgPairRef> pairs = pairs_by_lookups();
  return pairs.empty() || take(pairs.data(), pairs.size());
}

IntAdjRows MgSlabStorage::build_int_adjacency() const {
  const std::vector<std::uint64_t> pos = slot_positions();
  IntAdjRows rows;
  rows.reserve(node_count());
  for (const auto& [name, s] : nodes().values_container()) {
    const RowView r = row(s);
    std::vector<std::uint64_t> out;
    out.reserve(r.size());
    for (const SlotIndex t : r) {
      if (!slot_is_live(t)) dead_row_entry();
      out.push_back(pos[t]);
    }
    rows.push_back(std::move(out));
  }
  return rows;
}

// ---------------------------------------------------------------------------
// Row orders

void MgSlabStorage::apply_row_orders(std::span<const MgRowOrder> orders) {
  // mark[t] = 1 + index of t in the row being rearranged, 0 otherwise.
  std::vector<std::uint32_t> mark(slot_names_->size(), 0);
  Row scratch;
  const NodeSlotMap& node_slots = nodes();
  FlatRows& rows = own_rows();
  for (const MgRowOrder& request : orders) {
    const std::string& node = request.node;
    const std::vector<std::string>& wanted = request.order;
    const auto it = node_slots.find(node);
    if (it == node_slots.end()) continue;
    reorder_row_by_marks(
        rows.row_mut(it->second),
        [&](auto take) {
          for (const std::string& nb : wanted) {
            const auto jt = node_slots.find(nb);
            if (jt != node_slots.end()) take(jt->second);
          }
        },
        mark, scratch);
  }
}

template <class Rank>
void MgSlabStorage::order_rows_for_copy_walk(Rank rank) {
  Row earlier;
  std::uint64_t p = 0;
  FlatRows& rows = own_rows();
  for (const auto& [name, s] : nodes().values_container()) {
    order_row_for_copy_walk(rows.row_mut(s), p++, rank, earlier);
  }
}

void MgSlabStorage::reorder_rows_for_pz_copy_walk() {
  // While every node sits in the slot of its position, a slot is its rank.
  if (slots_are_positions_) return order_rows_for_copy_walk([](SlotIndex t) { return std::uint64_t{t}; });
  const std::vector<std::uint64_t> pos = slot_positions();
  order_rows_for_copy_walk([&](SlotIndex t) { return pos[t]; });
}

template <class Rank>
bool MgSlabStorage::rows_in_copy_walk_order(Rank rank) const {
  std::uint64_t p = 0;
  for (const auto& [name, s] : nodes().values_container())
    if (!row_in_copy_walk_order(row(s), p++, rank)) return false;
  return true;
}

MgSlabStorage MgSlabStorage::clone_with_rows(const CopyOnWrite<FlatRows>& walk_rows) const {
  MgSlabStorage out(*this);
  out.rows_ = walk_rows;
  out.rows_in_bucket_order_ = false;
  return out;
}

MgSlabStorage MgSlabStorage::clone_in_copy_walk_order() const {
  // The copy shares every part; rows in walk order already (the store is a
  // copy, or was built in that order) stay shared, others are copied to be
  // put in order: while every node sits in the slot of its position,
  // transposed in one pass, no row sorted; else row by row (a pass in
  // position order measured slower: its reads of the positions cost more
  // than the sorts it saves).
  MgSlabStorage out(*this);
  if (!slots_are_positions_) {
    const std::vector<std::uint64_t> pos = slot_positions();
    const auto rank = [&](SlotIndex t) { return pos[t]; };
    if (!rows_in_copy_walk_order(rank)) out.order_rows_for_copy_walk(rank);
    return out;
  }
  if (rows_in_copy_walk_order([](SlotIndex t) { return std::uint64_t{t}; })) return out;
  out.rows_ = CopyOnWrite<FlatRows>(rows_->in_copy_walk_order());
  out.rows_in_bucket_order_ = false;
  return out;
}

// ---------------------------------------------------------------------------
// Bulk build of an integer-named store

std::pair<MgSlabStorage, std::uint64_t> MgSlabStorage::fresh_int_prefix(
    std::uint64_t n, const std::vector<std::tuple<std::uint64_t, std::uint64_t, EdgeKey>>& triples) {
  if (n >= std::numeric_limits<SlotIndex>::max()) throw std::bad_alloc();
  MgSlabStorage st;
  NodeSlotMap& node_slots = st.node_slots_.own();
  auto& slot_names = st.slot_names_.own();
  node_slots.reserve(n);
  slot_names.reserve(n);
  st.slot_attrs_.own().resize(n);
  st.own_rows().add_rows(n);
  st.slot_degrees_.own().resize(n, 0);
  for (std::uint64_t i = 0; i < n; ++i) {
    std::string name = std::to_string(i);
    node_slots.emplace(name, static_cast<SlotIndex>(i));
    slot_names.emplace_back(std::move(name));
  }
  st.own_buckets().reserve(triples.size());
  std::uint64_t added = 0;
  for (const auto& [l, r, key] : triples) {
    if (l >= n || r >= n) continue;
    if (st.add_keyed_edge_by_pair(l, r, key, AttrMap())) ++added;
  }
  return {std::move(st), added};
}

}  // namespace vko_classes::multigraph_storage
