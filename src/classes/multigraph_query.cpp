// MultiGraph: queries, edge orders, integer adjacency and row orders.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "classes/multigraph.hpp"

namespace vko_classes {

using multigraph_storage::CompactBucket;
using multigraph_storage::SlotIndex;
using multigraph_storage::MgSlabStorage;
using multigraph_storage::Slot;
using vko_runtime::AttrMap;

namespace {

[[noreturn]] void dead_row_entry() {
  std::fputs("fatal internal error: row references a live slot\n", stderr);
  std::abort();
}

}  // namespace

// Steps a pointer through the row's slot numbers and looks each one up in the slot table. The
// returned view points into the stored name, so it holds only as long as that name stays in place.
std::optional<std::string_view> MgNeighborNames::next() {
  if (pos_ == end_) return std::nullopt;
  const SlotIndex t = *pos_++;
  const auto& name = st_->slot_name(t);
  // A row entry whose slot has no name means rows and slot table disagree. Stopping here keeps the
  // dereference below from reading an empty optional.
  if (!name) dead_row_entry();
  return std::string_view(*name);
}

// The views borrow the node table's keys instead of copying them, so a caller must not keep them
// past a change to the nodes.
std::vector<std::string_view> MultiGraph::nodes_ordered() const {
  std::vector<std::string_view> out;
  out.reserve(storage_.node_count());
  for (const auto& entry : storage_.node_slots().values_container()) out.emplace_back(entry.first);
  return out;
}

// An empty optional means the name is unknown, while a known node with an empty row gives an
// iterator that ends at once. The iterator holds raw pointers into the row, so the rows must not
// change during the walk.
std::optional<MgNeighborNames> MultiGraph::neighbors_iter(std::string_view name) const {
  const auto s = storage_.find_slot(name);
  if (!s) return std::nullopt;
  const RowView row = storage_.row(*s);
  return MgNeighborNames(&storage_, row.data(), row.data() + row.size());
}

std::optional<std::vector<std::string_view>> MultiGraph::neighbors(std::string_view name) const {
  auto it = neighbors_iter(name);
  if (!it) return std::nullopt;
  std::vector<std::string_view> out;
  out.reserve(it->remaining());
  while (auto n = it->next()) out.push_back(*n);
  return out;
}

// An unknown name gives false, not true: only a node that exists and has an empty row counts.
bool MultiGraph::is_isolate(std::string_view name) const {
  const auto s = storage_.find_slot(name);
  return s && storage_.row(*s).empty();
}

std::vector<std::string> MultiGraph::isolates() const {
  std::vector<std::string> out;
  for (const auto& [name, slot] : storage_.node_slots().values_container()) {
    if (storage_.row(slot).empty()) out.push_back(name);
  }
  return out;
}

std::optional<std::vector<EdgeKey>> MultiGraph::edge_keys(std::string_view left,
                                                          std::string_view right) const {
  const CompactBucket* b = storage_.bucket(left, right);
  if (!b) return std::nullopt;
  return b->key_order();
}

// A pair with no bucket yet starts at key 0; otherwise the bucket picks the key from those it
// holds.
EdgeKey MultiGraph::automatic_key(std::string_view left, std::string_view right) const {
  const CompactBucket* b = storage_.bucket(left, right);
  return b ? b->automatic_key() : 0;
}

// Unlike edge_keys, this folds a missing pair into an empty list, so callers can't tell the two
// apart.
std::vector<EdgeKey> MultiGraph::edge_keys_vec(std::string_view left, std::string_view right) const {
  const CompactBucket* b = storage_.bucket(left, right);
  return b ? b->key_order() : std::vector<EdgeKey>{};
}

std::optional<MgEdgeAttrValues> MultiGraph::edge_attr_values(std::string_view left,
                                                             std::string_view right) const {
  const CompactBucket* b = storage_.bucket(left, right);
  if (!b) return std::nullopt;
  return MgEdgeAttrValues(*b);
}

// Walks borrowed references first, then copies the names into strings of their own, so the
// result's names don't depend on the storage afterwards.
std::vector<MultiEdgeSnapshot> MultiGraph::edges_ordered() const {
  const auto refs = storage_.edges_ordered_borrowed();
  std::vector<MultiEdgeSnapshot> out;
  out.reserve(refs.size());
  for (const auto& e : refs) {
    out.push_back(MultiEdgeSnapshot{std::string(e.left), std::string(e.right), e.key, *e.attrs});
  }
  return out;
}

// Positions have to go through slot_at first, since buckets are looked up by slot. A position
// without a slot gives false.
bool MultiGraph::has_edge_by_indices(std::size_t left, std::size_t right) const {
  const auto a = storage_.slot_at(left);
  const auto b = storage_.slot_at(right);
  return a && b && storage_.bucket(*a, *b) != nullptr;
}

// A position without a slot reads as degree 0, the same as a node with no edges. Use degree when
// the difference matters.
std::uint64_t MultiGraph::degree_at_position(std::size_t position) const {
  const auto slot = storage_.slot_at(position);
  return slot ? storage_.slot_degree(*slot) : 0;
}

std::optional<std::uint64_t> MultiGraph::degree(std::string_view name) const {
  const auto slot = storage_.find_slot(name);
  if (!slot) return std::nullopt;
  return storage_.slot_degree(*slot);
}

// Null covers three cases: a position without a slot, a pair without a bucket, and a key the
// bucket lacks.
const AttrMap* MultiGraph::edge_attrs_by_indices(std::size_t left, std::size_t right,
                                                 EdgeKey key) const {
  const auto a = storage_.slot_at(left);
  const auto b = storage_.slot_at(right);
  if (!a || !b) return nullptr;
  const CompactBucket* bucket = storage_.bucket(*a, *b);
  return bucket ? bucket->find(key) : nullptr;
}

// Sums the attribute over every keyed edge, counting an edge without it as 1: values 3, absent and
// 5 give 3 + 1 + 5 = 9. A single non-integer value voids the whole sum, and a graph without edges
// gives 0.
std::optional<__int128> MultiGraph::weighted_size_int(std::string_view attribute) const {
  __int128 sum = 0;
  for (const auto& entry : storage_.buckets().values_container()) {
    const CompactBucket& b = entry.second;
    const std::size_t n = b.size();
    for (std::size_t i = 0; i < n; ++i) {
      const AttrMap& attrs = b.attrs_at(i);
      __int128 term = 1;
      const auto it = attrs.find(attribute);
      if (it != attrs.end()) {
        const std::int64_t* v = it->second.if_int();
        if (!v) return std::nullopt;
        term = *v;
      }
      // Signed overflow would be undefined behaviour, so the checked add reports it and the caller
      // gets no result instead of a wrapped one.
      if (__builtin_add_overflow(sum, term, &sum)) return std::nullopt;
    }
  }
  return sum;
}

// True when the name is exactly the decimal text of the position: at position 7, "7" matches but
// "07" does not.
bool MultiGraph::node_index_matches_int(std::size_t position) const {
  const auto name = storage_.name_at(position);
  if (!name) return false;
  // A 64-bit unsigned value has at most 20 digits, so the conversion always fits and its error
  // code needs no check. No terminator is written, hence the length taken from res.ptr.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint64_t>(position));
  return *name == std::string_view(buf, static_cast<std::size_t>(res.ptr - buf));
}

// ---------------------------------------------------------------------------
// Integer adjacency cache

namespace {

// A saturated revision no longer tells versions apart, so nothing is cached
// under it.
constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

}  // namespace

// Returns the cached rows if they carry the current revision, otherwise builds and stores new
// ones. Shared ownership keeps rows already handed out alive after the cache entry is replaced.
std::shared_ptr<const IntAdjRows> MultiGraph::int_adjacency() const {
  const std::uint64_t rev = frame_.revision();
  if (rev == kSaturated) return std::make_shared<IntAdjRows>(storage_.build_int_adjacency());
  std::shared_ptr<const IntAdjRows> rows =
      int_adj_cache_.read([&](const IntAdjEntry& e) -> std::shared_ptr<const IntAdjRows> {
        // An entry from another revision comes back as null, which the test below treats as a
        // miss.
        return e.revision == rev ? e.rows : nullptr;
      });
  if (rows) return rows;
  auto built = std::make_shared<IntAdjRows>(storage_.build_int_adjacency());
  // Several readers may rebuild at once; the rows are equal for one
  // revision, so whichever store lands last is as good as any.
  int_adj_cache_.store(IntAdjEntry{rev, built});
  return built;
}

// Kept for the revision by any walk in reference order (the edges view,
// pickling, Euler circuits, the COO and CSR exports): 12 bytes a pair and 4 a
// node, some 12 MB at a million pairs, held until the store changes (every
// change drops them, an attribute-only one too) or the next walk replaces
// them.
std::shared_ptr<const ReferencePairPlaces> MultiGraph::reference_pair_places() const {
  const auto make = [&]() -> std::shared_ptr<const ReferencePairPlaces> {
    std::optional<ReferencePairPlaces> places = storage_.reference_pair_places();
    // Null is a real answer here, meaning the storage offers no places, and it is cached like any
    // other.
    if (!places) return nullptr;
    return std::make_shared<const ReferencePairPlaces>(std::move(*places));
  };
  const std::uint64_t rev = frame_.revision();
  if (rev == kSaturated) return make();
  // The outer optional separates "nothing kept for this revision" from "kept, and the answer is
  // null". With the bare pointer, a null answer would be worked out again on every call.
  std::optional<std::shared_ptr<const ReferencePairPlaces>> kept =
      pair_places_.read([&](const PairPlacesEntry& e) -> std::optional<std::shared_ptr<const ReferencePairPlaces>> {
        if (e.revision != rev) return std::nullopt;
        return e.places;
      });
  if (kept) return *kept;
  std::shared_ptr<const ReferencePairPlaces> made = make();
  // Readers on several threads may make them at once: equal for one revision.
  pair_places_.store(PairPlacesEntry{rev, made});
  return made;
}

// The temporary shared pointer lives until the full expression ends, so the raw pointer stays
// valid throughout the call. It may be null.
std::vector<MgPairRef> MultiGraph::pairs_in_reference_order() const {
  return storage_.pairs_in_reference_order(reference_pair_places().get());
}

// Only looks and never builds. At a saturated revision it is false, matching int_adjacency, which
// stores nothing then.
bool MultiGraph::int_adj_cache_valid() const {
  const std::uint64_t rev = frame_.revision();
  if (rev == kSaturated) return false;
  return int_adj_cache_.read([&](const IntAdjEntry& e) -> std::optional<bool> {
    return e.rows && e.revision == rev;
  }).value_or(false);
}

// ---------------------------------------------------------------------------
// Row orders. Both leave buckets, key orders and the revision alone and drop
// the cached rows, whose order they change.

void MultiGraph::apply_row_orders(std::span<const MgRowOrder> orders) {
  storage_.apply_row_orders(orders);
  // The revision does not move on a reorder, so the revision test in int_adjacency would still
  // accept the old rows. Only this explicit drop forces a rebuild.
  drop_int_adj_cache();
}

void MultiGraph::reorder_rows_for_pz_copy_walk() {
  storage_.reorder_rows_for_pz_copy_walk();
  drop_int_adj_cache();
}

}  // namespace vko_classes
