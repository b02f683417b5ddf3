#include "classes/multigraph_storage.hpp"
#include "classes/copy_walk_rows.hpp"
#include "classes/multigraph_row_order.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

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
    if (it == stored.end() || !(it->second == value)) return true;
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
  auto index = std::make_unique<Index>();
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

EdgeKey CompactBucket::key_at(std::size_t i) const noexcept {
  return many_ ? many_[i].first : key_;
}

const AttrMap& CompactBucket::attrs_at(std::size_t i) const noexcept {
  return many_ ? many_[i].second.get() : attrs_.get();
}

EdgeId CompactBucket::id_at(std::size_t i) const noexcept { return many_ ? many_[i].second.id() : attrs_.id(); }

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
  const auto found = node_slots_.find(std::string_view(name));
  if (found != node_slots_.end()) return found->second;
  return add_absent_node(std::forward<Name>(name));
}

template <class Name>
Slot MgSlabStorage::add_absent_node(Name&& name) {
  SlotIndex s;
  if (!free_slots_.empty()) {
    slots_are_positions_ = false;
    s = free_slots_.back();
    std::string owned(std::forward<Name>(name));
    slot_names_[s] = owned;
    slot_attrs_[s] = AttrMap();
    try {
      node_slots_.emplace(std::move(owned), s);
    } catch (...) {
      slot_names_[s].reset();
      throw;
    }
    free_slots_.pop_back();
    return s;
  }
  // Slots are 32-bit inside; running out of them is reported like running
  // out of memory.
  if (slot_names_.size() >= std::numeric_limits<SlotIndex>::max()) throw std::bad_alloc();
  s = static_cast<SlotIndex>(slot_names_.size());
  std::string owned(std::forward<Name>(name));
  // Grow every per-slot array before publishing the node, so an allocation
  // failure leaves the arrays in step.
  room_for_one(slot_names_);
  room_for_one(slot_attrs_);
  rows_.reserve_rows(rows_.size() + 1);
  room_for_one(slot_degrees_);
  node_slots_.emplace(owned, s);
  slot_names_.emplace_back(std::move(owned));
  slot_attrs_.emplace_back();
  rows_.push_row();
  slot_degrees_.push_back(0);
  return s;
}

Slot MgSlabStorage::ensure_node(std::string_view name) { return ensure_node_impl(name); }
Slot MgSlabStorage::ensure_node(std::string&& name) { return ensure_node_impl(std::move(name)); }

template <class Name>
SetNodeAttrsResult MgSlabStorage::set_node_attrs_impl(Name&& name, AttrMap&& attrs) {
  // One lookup: a new node is added as found absent.
  const auto found = node_slots_.find(std::string_view(name));
  if (found != node_slots_.end()) {
    AttrMap& stored = slot_attrs_[found->second];
    const bool changed = vko_classes::merge_attrs(stored, std::move(attrs));
    return {true, changed, stored.size()};
  }
  const Slot s = add_absent_node(std::forward<Name>(name));
  slot_attrs_[s] = std::move(attrs);
  return {false, true, slot_attrs_[s].size()};
}

SetNodeAttrsResult MgSlabStorage::set_node_attrs(std::string_view name, AttrMap attrs) {
  return set_node_attrs_impl(name, std::move(attrs));
}

SetNodeAttrsResult MgSlabStorage::set_node_attrs(std::string&& name, AttrMap attrs) {
  return set_node_attrs_impl(std::move(name), std::move(attrs));
}

std::optional<Slot> MgSlabStorage::find_slot(std::string_view name) const {
  const auto it = node_slots_.find(name);
  if (it == node_slots_.end()) return std::nullopt;
  return it->second;
}

std::optional<NodeFound> MgSlabStorage::find_node(std::string_view name) const {
  const auto it = node_slots_.find(name);
  if (it == node_slots_.end()) return std::nullopt;
  return NodeFound{it->second, static_cast<std::size_t>(it - node_slots_.begin())};
}

std::optional<std::size_t> MgSlabStorage::position_of(std::string_view name) const {
  const auto it = node_slots_.find(name);
  if (it == node_slots_.end()) return std::nullopt;
  return static_cast<std::size_t>(it - node_slots_.begin());
}

const AttrMap* MgSlabStorage::node_attrs(std::string_view name) const {
  const auto it = node_slots_.find(name);
  return it == node_slots_.end() ? nullptr : &slot_attrs_[it->second];
}

bool MgSlabStorage::replace_node_attrs(std::string_view name, AttrMap&& attrs, bool* changed) {
  const auto it = node_slots_.find(name);
  *changed = false;
  if (it == node_slots_.end()) return false;
  AttrMap& stored = slot_attrs_[it->second];
  if (vko_runtime::attr_maps_equal(stored, attrs)) return true;
  stored = std::move(attrs);
  *changed = true;
  return true;
}

std::vector<std::uint64_t> MgSlabStorage::slot_positions() const {
  std::vector<std::uint64_t> pos(slot_names_.size(), kNoPosition);
  std::uint64_t i = 0;
  for (const auto& [name, slot] : node_slots_.values_container()) pos[slot] = i++;
  return pos;
}

bool MgSlabStorage::remove_node(std::string_view name) {
  const auto it = node_slots_.find(name);
  if (it == node_slots_.end()) return false;
  const SlotIndex s = it->second;
  // The only allocations; done first.
  room_for_one(free_slots_);
  room_to_free_edge_ids();
  // Erasing from the other rows leaves row s where it lies; it is emptied
  // last (its room stays for the slot's next node).
  for (const SlotIndex t : rows_[s]) {
    if (t != s) rows_.erase_value(t, s);
    const auto b = buckets_.find(pair_key(s, t));
    if (b != buckets_.end()) {
      edge_count_ -= b->second.size();
      if (t != s) slot_degrees_[t] -= b->second.size();
      free_bucket_ids(b->second);
      swap_erase(buckets_, b);
    }
  }
  rows_.clear_row(s);
  slot_degrees_[s] = 0;
  shift_erase(node_slots_, it);
  slots_are_positions_ = false;
  slot_names_[s].reset();
  slot_attrs_[s] = AttrMap();
  free_slots_.push_back(s);
  return true;
}

// ---------------------------------------------------------------------------
// MgSlabStorage: edges

EdgeKey MgSlabStorage::next_edge_key_by_pair(Slot a, Slot b) const {
  if (!slot_is_live(a) || !slot_is_live(b)) return 0;
  const auto it = buckets_.find(pair_key(a, b));
  if (it == buckets_.end()) return 0;
  const CompactBucket& bucket = it->second;
  EdgeKey k = bucket.size();
  while (bucket.contains(k)) ++k;
  return k;
}

bool MgSlabStorage::add_keyed_edge_by_pair(Slot a, Slot b, EdgeKey key, AttrMap attrs) {
  if (!slot_is_live(a) || !slot_is_live(b)) return false;
  return add_keyed_edge_live(static_cast<SlotIndex>(a), static_cast<SlotIndex>(b), key, std::move(attrs));
}

void MgSlabStorage::reserve_row(SlotIndex s, std::size_t extra) { rows_.reserve_row_entries(s, extra); }

bool MgSlabStorage::add_keyed_edge_live(SlotIndex a, SlotIndex b, EdgeKey key, AttrMap&& attrs) {
  return place_edge_live(a, b, key, std::move(attrs)).added;
}

EdgePlaced MgSlabStorage::place_edge_live(SlotIndex a, SlotIndex b, std::optional<EdgeKey> key, AttrMap&& attrs) {
  // One probe: the bucket is built only when the pair is new (attrs is then
  // consumed; otherwise it is still ours to merge).
  room_for_edge_id();
  const EdgeKey first = key.value_or(0);
  auto [it, inserted] = buckets_.try_emplace(pair_key(a, b), first, std::move(attrs), next_edge_id());
  if (inserted) {
    link_new_pair(it, a, b);
    return {first, take_edge_id(), true, true, true, 1};
  }
  // Row entries exist already and read their keys from the bucket.
  CompactBucket& bucket = it.value();
  EdgeKey k = 0;
  bool changed = true;
  if (key) {
    k = *key;
    if (const AttrMap* existing = bucket.find(k)) changed = merge_would_change(*existing, attrs);
  } else {
    k = bucket.size();
    while (bucket.contains(k)) ++k;
  }
  const bool added = bucket.merge(k, std::move(attrs), next_edge_id());
  if (added) {
    count_added_key(a, b);
    return {k, take_edge_id(), true, false, changed, bucket.size()};
  }
  return {k, *bucket.id_of(k), false, false, changed, bucket.size()};
}

void MgSlabStorage::link_new_pair(BucketMap::iterator it, SlotIndex a, SlotIndex b) {
  // A failed push leaves the rows as they were; the new bucket is last, so
  // taking it out again moves nothing else.
  try {
    rows_.push(a, b);
  } catch (...) {
    swap_erase(buckets_, it);
    throw;
  }
  if (a != b) {
    try {
      rows_.push(b, a);
    } catch (...) {
      rows_.pop(a);
      swap_erase(buckets_, it);
      throw;
    }
  }
  count_added_key(a, b);
}

std::size_t MgSlabStorage::place_next_key_live(SlotIndex a, SlotIndex b, EdgeKey key, AttrMap&& attrs) {
  room_for_edge_id();
  if (key == 0) {
    // The bucket is built (and attrs taken) only when the pair is new.
    auto [it, inserted] = buckets_.try_emplace(pair_key(a, b), EdgeKey{0}, std::move(attrs), next_edge_id());
    if (!inserted) return 0;
    link_new_pair(it, a, b);
    take_edge_id();
    return 1;
  }
  auto it = buckets_.find(pair_key(a, b));
  if (it == buckets_.end()) return 0;
  CompactBucket& bucket = it.value();
  // The pair's keys are 0 .. size - 1 (placed in order): the next one is absent.
  if (bucket.size() != key) return 0;
  bucket.merge(key, std::move(attrs), next_edge_id());
  take_edge_id();
  count_added_key(a, b);
  return bucket.size();
}

EdgeKey MgSlabStorage::add_auto_key_edge_live(SlotIndex a, SlotIndex b, AttrMap&& attrs) {
  return place_edge_live(a, b, std::nullopt, std::move(attrs)).key;
}

const CompactBucket* MgSlabStorage::bucket(Slot a, Slot b) const {
  if (a > std::numeric_limits<SlotIndex>::max() || b > std::numeric_limits<SlotIndex>::max()) {
    return nullptr;
  }
  const auto it = buckets_.find(pair_key(a, b));
  return it == buckets_.end() ? nullptr : &it->second;
}

const CompactBucket* MgSlabStorage::bucket(std::string_view u, std::string_view v) const {
  const auto a = node_slots_.find(u);
  if (a == node_slots_.end()) return nullptr;
  const auto b = node_slots_.find(v);
  if (b == node_slots_.end()) return nullptr;
  return bucket(a->second, b->second);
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
  const auto ia = node_slots_.find(u);
  if (ia == node_slots_.end()) return false;
  const auto ib = node_slots_.find(v);
  if (ib == node_slots_.end()) return false;
  const SlotIndex a = ia->second;
  const SlotIndex b = ib->second;
  auto it = buckets_.find(pair_key(a, b));
  if (it == buckets_.end()) return false;
  const std::optional<EdgeId> id = it->second.id_of(key);
  if (!id) return false;
  room_to_free_edge_ids();
  bool now_empty = false;
  it.value().erase(key, &now_empty);
  free_edge_ids_.push_back(*id);
  --edge_count_;
  --slot_degrees_[a];
  --slot_degrees_[b];
  if (now_empty) {
    swap_erase(buckets_, it);
    rows_.erase_value(a, b);
    if (a != b) rows_.erase_value(b, a);
  }
  return true;
}

bool MgSlabStorage::replace_edge_attrs(std::string_view u, std::string_view v, EdgeKey key,
                                       AttrMap&& attrs, bool* changed) {
  *changed = false;
  const auto ia = node_slots_.find(u);
  if (ia == node_slots_.end()) return false;
  const auto ib = node_slots_.find(v);
  if (ib == node_slots_.end()) return false;
  auto it = buckets_.find(pair_key(ia->second, ib->second));
  if (it == buckets_.end()) return false;
  const AttrMap* stored = it->second.find(key);
  if (!stored) return false;
  if (vko_runtime::attr_maps_equal(*stored, attrs)) return true;
  it.value().replace(key, std::move(attrs));
  *changed = true;
  return true;
}

void MgSlabStorage::clear_edges() {
  buckets_.clear();
  buckets_.shrink_to_fit();
  // Every row keeps its record, the array of entries is let go.
  rows_.clear_entries();
  rows_.compact();
  std::fill(slot_degrees_.begin(), slot_degrees_.end(), 0);
  edge_count_ = 0;
  free_edge_ids_.clear();
  edge_id_bound_ = 0;
}

std::optional<EdgeId> MgSlabStorage::edge_id(std::string_view u, std::string_view v, EdgeKey key) const {
  const CompactBucket* b = bucket(u, v);
  return b ? b->id_of(key) : std::nullopt;
}


void MgSlabStorage::room_to_free_edge_ids() {
  // Growing at least twofold keeps alternating adds and removals linear.
  const std::size_t room = free_edge_ids_.capacity();
  if (room < edge_id_bound_) free_edge_ids_.reserve(std::max<std::size_t>(edge_id_bound_, room * 2));
}

void MgSlabStorage::free_bucket_ids(const CompactBucket& b) noexcept {
  for (std::size_t i = 0; i < b.size(); ++i) free_edge_ids_.push_back(b.id_at(i));
}

std::uint64_t MgSlabStorage::number_of_selfloops() const {
  std::uint64_t n = 0;
  for (const auto& [pk, b] : buckets_.values_container()) {
    if ((pk >> 32) == (pk & 0xffffffffu)) n += b.size();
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

void MgSlabStorage::reserve_buckets(std::size_t n) { reserve_map(buckets_, n); }

void MgSlabStorage::reserve_nodes(std::size_t n) {
  // Freed slots are taken first; the per-slot arrays grow past them only.
  if (!reserve_map(node_slots_, n)) return;
  const std::size_t fresh = n > free_slots_.size() ? n - free_slots_.size() : 0;
  if (fresh == 0) return;
  const std::size_t want = slot_names_.size() + fresh;
  slot_names_.reserve(want);
  slot_attrs_.reserve(want);
  rows_.reserve_rows(want);
  slot_degrees_.reserve(want);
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
  for (const auto& [name, s] : node_slots_.values_container()) {
    for (const SlotIndex t : rows_[s]) {
      if (!slot_names_[t]) dead_row_entry();
      if (t != s && pos[t] < p) continue;
      const auto it = buckets_.find(pair_key(s, t));
      if (it == buckets_.end()) dead_row_entry();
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
    std::string_view hi = *slot_names_[t];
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
    if (std::string_view(*slot_names_[t]) < std::string_view(name)) std::swap(lo, hi);
    const std::size_t n = b.size();
    for (std::size_t i = 0; i < n; ++i) out.push_back({lo, hi, b.key_at(i), &b.attrs_at(i)});
  });
  return out;
}

std::vector<MgPairRef> MgSlabStorage::pairs_in_reference_order() const {
  std::vector<MgPairRef> out;
  if (pairs_by_row_places(out)) return out;
  // Rows and buckets disagree: the walk with a lookup per row entry.
  out.clear();
  out.reserve(buckets_.size());
  walk_reference_order([&](const std::string&, SlotIndex, std::uint64_t p, SlotIndex, std::uint64_t pt,
                           const CompactBucket& b) {
    out.push_back(MgPairRef::of(p, pt, b));
  });
  return out;
}

IntAdjRows MgSlabStorage::build_int_adjacency() const {
  const std::vector<std::uint64_t> pos = slot_positions();
  IntAdjRows rows;
  rows.reserve(node_slots_.size());
  for (const auto& [name, s] : node_slots_.values_container()) {
    const RowView r = rows_[s];
    std::vector<std::uint64_t> out;
    out.reserve(r.size());
    for (const SlotIndex t : r) {
      if (!slot_names_[t]) dead_row_entry();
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
  std::vector<std::uint32_t> mark(slot_names_.size(), 0);
  Row scratch;
  for (const MgRowOrder& request : orders) {
    const std::string& node = request.node;
    const std::vector<std::string>& wanted = request.order;
    const auto it = node_slots_.find(node);
    if (it == node_slots_.end()) continue;
    reorder_row_by_marks(
        rows_.row_mut(it->second),
        [&](auto take) {
          for (const std::string& nb : wanted) {
            const auto jt = node_slots_.find(nb);
            if (jt != node_slots_.end()) take(jt->second);
          }
        },
        mark, scratch);
  }
}

template <class Rank>
void MgSlabStorage::order_rows_for_copy_walk(Rank rank) {
  Row earlier;
  std::uint64_t p = 0;
  for (const auto& [name, s] : node_slots_.values_container()) {
    order_row_for_copy_walk(rows_.row_mut(s), p++, rank, earlier);
  }
}

void MgSlabStorage::reorder_rows_for_pz_copy_walk() {
  // While every node sits in the slot of its position, a slot is its rank.
  if (slots_are_positions_) return order_rows_for_copy_walk([](SlotIndex t) { return std::uint64_t{t}; });
  const std::vector<std::uint64_t> pos = slot_positions();
  order_rows_for_copy_walk([&](SlotIndex t) { return pos[t]; });
}

MgSlabStorage MgSlabStorage::clone_in_copy_walk_order() const {
  if (!slots_are_positions_) {
    MgSlabStorage out(*this);
    out.reorder_rows_for_pz_copy_walk();
    return out;
  }
  MgSlabStorage out;
  out.node_slots_ = node_slots_;
  out.slot_names_ = slot_names_;
  out.slot_attrs_ = slot_attrs_;
  out.free_slots_ = free_slots_;
  out.slot_degrees_ = slot_degrees_;
  out.buckets_ = buckets_;
  out.edge_count_ = edge_count_;
  out.free_edge_ids_ = free_edge_ids_;
  out.edge_id_bound_ = edge_id_bound_;
  out.slots_are_positions_ = true;
  // Slots are positions, so a row in walk order lists its earlier
  // neighbours in ascending slot order, then its other entries as they
  // stand. One pass in node order writes both parts: each node's later
  // neighbours receive it as their next earlier neighbour (rows list each
  // neighbour once, on both sides), no row is sorted.
  // The rows are copied as they lie (each row keeps its place and size) and
  // every entry is written over.
  const std::size_t n = rows_.size();
  out.rows_ = rows_;
  // Rows in walk order already (the store is a copy, or was built in that
  // order) stay as they are copied.
  bool in_order = true;
  for (std::size_t s = 0; s < n && in_order; ++s)
    in_order = row_in_copy_walk_order(rows_[s], s, [](SlotIndex t) { return std::uint64_t{t}; });
  if (in_order) return out;
  // Where each row's next entry goes and where it ends, side by side: the
  // writes into later rows land at random, one cache line each (fetching
  // them ahead of the pass measured slower: the extra reads of the rows cost
  // more than the waits they save).
  struct Fill {
    SlotIndex* next;
    SlotIndex* end;
  };
  std::vector<Fill> fill(n);
  for (std::size_t s = 0; s < n; ++s) {
    const std::span<SlotIndex> to = out.rows_.row_mut(s);
    fill[s] = {to.data(), to.data() + to.size()};
  }
  for (std::size_t s = 0; s < n; ++s) {
    for (const SlotIndex t : rows_[s]) {
      if (t < s) continue;
      // A row that does not list its neighbour back overflows one of the
      // two rows here or leaves one short (checked after the pass).
      if (t >= n || fill[s].next == fill[s].end) dead_row_entry();
      *fill[s].next++ = t;
      if (t == s) continue;
      if (fill[t].next == fill[t].end) dead_row_entry();
      *fill[t].next++ = static_cast<SlotIndex>(s);
    }
  }
  // Every row filled to its size: no row left an entry without its partner.
  for (std::size_t s = 0; s < n; ++s)
    if (fill[s].next != fill[s].end) dead_row_entry();
  return out;
}

// ---------------------------------------------------------------------------
// Bulk build of an integer-named store

std::pair<MgSlabStorage, std::uint64_t> MgSlabStorage::fresh_int_prefix(
    std::uint64_t n, const std::vector<std::tuple<std::uint64_t, std::uint64_t, EdgeKey>>& triples) {
  if (n >= std::numeric_limits<SlotIndex>::max()) throw std::bad_alloc();
  MgSlabStorage st;
  st.node_slots_.reserve(n);
  st.slot_names_.reserve(n);
  st.slot_attrs_.resize(n);
  st.rows_.add_rows(n);
  st.slot_degrees_.resize(n, 0);
  for (std::uint64_t i = 0; i < n; ++i) {
    std::string name = std::to_string(i);
    st.node_slots_.emplace(name, static_cast<SlotIndex>(i));
    st.slot_names_.emplace_back(std::move(name));
  }
  st.buckets_.reserve(triples.size());
  std::uint64_t added = 0;
  for (const auto& [l, r, key] : triples) {
    if (l >= n || r >= n) continue;
    if (st.add_keyed_edge_by_pair(l, r, key, AttrMap())) ++added;
  }
  return {std::move(st), added};
}

}  // namespace vko_classes::multigraph_storage
