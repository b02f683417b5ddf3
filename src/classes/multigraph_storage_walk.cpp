// The reference edge order of the slab storage as a list of pairs, made
// without a pair lookup per row entry.
//
// The walk over nodes in node order and rows in row order emits a pair at the
// row entry of its endpoint earlier in node order (a self-loop at its own
// entry). So one pass over the buckets in storage order counts the pairs
// each position emits, a second files each pair under its emitting
// endpoint's position, a pass over the nodes in node order puts each node's
// pairs in the order of its row (left out while the rows are known to follow
// the buckets' order), and a last pass writes the pairs out in that order.
// The filing and ordering move 12 bytes a pair (the bucket's place, the other
// endpoint's slot and a single key's id), so their scattered writes stay in a
// table a third the size of the list; the list is written front to back. The
// first three passes make the places an owner keeps per revision
// (ReferencePairPlaces); the last reads them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classes/multigraph_storage.hpp"
#include "classes/prefetch_lines.hpp"
#include "runtime/huge_pages.hpp"

namespace vko_classes::multigraph_storage {

namespace {

// Groups longer than this are matched to their row through a sorted copy.
constexpr std::size_t kScanLimit = 16;

// A pair filed under its emitting position: the other endpoint's slot (once
// the pair is placed in its row's order, that endpoint's position), the
// bucket's place in storage order and a single key's id.
using Filed = ReferencePairPlaces::Pair;

// A position that no node has: told apart from every live one.
constexpr std::uint32_t kDead = std::numeric_limits<std::uint32_t>::max();

}  // namespace

std::optional<ReferencePairPlaces> MgSlabStorage::reference_pair_places() const {
  const std::size_t slots = slot_names_->size();
  const std::size_t nodes = node_count();
  const auto& entries = buckets_->values_container();
  if (entries.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  // A slot is a node's exactly when it has a position. While every node
  // sits in the slot of its position a slot is its own position; else the
  // positions are told by a small table (32 bits each: the filing passes
  // read it at random, and at half the size it stays in a core's cache on
  // far larger graphs).
  const bool same = slots_are_positions_;
  std::vector<std::uint32_t> pos;
  if (!same) {
    const std::vector<std::uint64_t> wide = slot_positions();
    pos.resize(wide.size());
    for (std::size_t s = 0; s < wide.size(); ++s) pos[s] = wide[s] < nodes ? static_cast<std::uint32_t>(wide[s]) : kDead;
  }
  const auto position = [&](std::uint64_t s) -> std::uint32_t {
    if (same) return s < nodes ? static_cast<std::uint32_t>(s) : kDead;
    return s < pos.size() ? pos[s] : kDead;
  };
  // The position that emits the pair at `at` (the end earlier in node
  // order) and its other end's slot; false for a pair with a dead end.
  const auto ends = [&](std::size_t at, std::uint32_t& emitter, SlotIndex& other) {
    const auto [lo, hi] = MgSlabStorage::pair_ends(entries[at].first);
    const std::uint32_t plo = position(lo);
    const std::uint32_t phi = position(hi);
    if (plo == kDead || phi == kDead) return false;
    emitter = plo <= phi ? plo : phi;
    other = plo <= phi ? hi : lo;
    return true;
  };

  // Pass 1: how many pairs each position emits, counted at start[p + 2] and
  // summed so that start[p + 1] is where the pairs of p begin. Pass 2 then
  // files each pair there, moving start[p + 1] on: once every pair is filed
  // start[p] is where those of p begin, with no second table of fills and
  // no table of what pass 1 found (the buckets are read again, front to
  // back, which costs less than fresh pages for such a table).
  std::vector<std::uint32_t> start(nodes + 2, 0);
  for (std::size_t at = 0; at < entries.size(); ++at) {
    std::uint32_t emitter;
    SlotIndex other;
    if (!ends(at, emitter, other)) return std::nullopt;
    ++start[std::size_t{emitter} + 2];
  }
  for (std::size_t p = 0; p < nodes; ++p) start[p + 2] += start[p + 1];

  // The places, written through at once: on huge pages where the system
  // gives them, a few page faults instead of one per small page.
  std::vector<Filed> filed;
  filed.reserve(entries.size());
  vko_runtime::advise_huge_pages(filed.data(), entries.size() * sizeof(Filed));
  filed.resize(entries.size());

  // Pass 2: each pair under its emitting position. The places written lie
  // at random in a table larger than a core's cache: each is asked for
  // some pairs ahead (the fill it is asked at may move on by then, but
  // stays on or next to that line). The ends of the pairs between are kept
  // from there, each pair's read once (pass 1 found every end live).
  {
    constexpr std::size_t kAhead = 16;
    struct Ends {
      std::uint32_t emitter = 0;
      SlotIndex other = 0;
    };
    std::array<Ends, kAhead> ahead;
    for (std::size_t at = 0; at < std::min(kAhead, entries.size()); ++at)
      ends(at, ahead[at].emitter, ahead[at].other);
    for (std::size_t at = 0; at < entries.size(); ++at) {
      Ends& kept = ahead[at % kAhead];
      const Ends here = kept;
      if (at + kAhead < entries.size()) {
        ends(at + kAhead, kept.emitter, kept.other);
        __builtin_prefetch(&filed[start[std::size_t{kept.emitter} + 1]], 1);
      }
      const CompactBucket& bucket = entries[at].second;
      filed[start[std::size_t{here.emitter} + 1]++] =
          Filed{here.other, static_cast<std::uint32_t>(at), bucket.is_inline() ? bucket.id_at(0) : ReferencePairPlaces::kSeveralKeys};
    }
  }
  start.pop_back();

  // Rows known to follow the pair table's order: each node's pairs, filed in
  // that order, are in the order of its row already, and only the other
  // endpoint's slot is told as its position.
  if (rows_in_bucket_order_) {
    if (!same)
      for (Filed& f : filed) f.other = pos[f.other];
    ReferencePairPlaces places;
    places.start = std::move(start);
    places.pairs = std::move(filed);
    return places;
  }

  // Pass 3: each node's pairs in the order of its row entries, each with the
  // other endpoint's position in place of its slot.
  std::vector<Filed> sorted;
  std::uint64_t p = 0;
  const auto& node_entries = this->nodes().values_container();
  // The rows lie apart in the entry table: a row is asked for some nodes
  // before its pairs are placed and, where positions are read from the
  // table, the positions the next node's row entries are tested by.
  constexpr std::size_t kRowsAhead = 4;
  for (const auto& [name, s] : node_entries) {
    if (p + kRowsAhead < node_entries.size()) {
      const RowView ahead = row(node_entries[p + kRowsAhead].second);
      prefetch_leading_lines(ahead.data(), ahead.size_bytes());
    }
    if (!same && p + 1 < node_entries.size())
      for (const SlotIndex t : row(node_entries[p + 1].second))
        if (t < slots) __builtin_prefetch(&pos[t]);
    Filed* group = filed.data() + start[p];
    const std::size_t size = start[p + 1] - start[p];
    const bool by_search = size > kScanLimit;
    if (by_search) {
      sorted.assign(group, group + size);
      std::sort(sorted.begin(), sorted.end(), [](const Filed& a, const Filed& b) { return a.other < b.other; });
    }
    std::size_t placed = 0;
    for (const SlotIndex t : row(s)) {
      const std::uint32_t pt = position(t);
      if (pt == kDead) dead_row_entry();
      if (t != s && pt < p) continue;
      if (placed == size) return std::nullopt;
      if (by_search) {
        const auto it = std::lower_bound(sorted.begin(), sorted.end(), t,
                                         [](const Filed& a, SlotIndex v) { return a.other < v; });
        if (it == sorted.end() || it->other != t) return std::nullopt;
        group[placed] = *it;
      } else {
        std::size_t j = placed;
        while (j < size && group[j].other != t) ++j;
        if (j == size) return std::nullopt;
        std::swap(group[placed], group[j]);
      }
      // Placed pairs are matched no more (the search reads `sorted`, the scan
      // only what lies past `placed`): keep the position the walk emits.
      group[placed].other = pt;
      ++placed;
    }
    if (placed != size) return std::nullopt;
    ++p;
  }

  ReferencePairPlaces places;
  places.start = std::move(start);
  places.pairs = std::move(filed);
  return places;
}

// A bounds guard, not a staleness check: places made for another state of
// the store with the same counts pass it (their owner tells them apart by
// revision and drops them when the store changes). Sizes suffice: only
// reference_pair_places makes places, and they are never changed after, so
// every place within them lies below their own pair count and every
// position below their own node count, with `start` rising from 0 to the
// pair count; places whose counts are the store's are read within it.
bool MgSlabStorage::places_fit(const ReferencePairPlaces& places) const noexcept {
  const std::size_t buckets = buckets_->size();
  const std::vector<std::uint32_t>& start = places.start;
  return start.size() == node_count() + 1 && places.pairs.size() == buckets && start.front() == 0 &&
         start.back() == buckets;
}

MgSlabStorage::RowPlaces MgSlabStorage::pairs_by_row_places(const ReferencePairPlaces& places,
                                                            std::vector<MgPairRef>& out,
                                                            const PairRunSink* take) const {
  std::optional<PlaceWalk> walk = PlaceWalk::of(*this, places);
  if (!walk) return RowPlaces::disagree;

  // The pairs in that order, their buckets read a few places ahead; to
  // `take` in runs small enough to stay in a core's cache.
  constexpr std::size_t kAhead = 32;
  constexpr std::size_t kRun = 1024;
  const std::size_t count = walk->size();
  out.clear();
  out.reserve(take ? std::min(kRun, count) : count);
  for (std::size_t i = 0; i < count; ++i) {
    if (take && out.size() == kRun) {
      if (!(*take)(out.data(), out.size())) return RowPlaces::stopped;
      out.clear();
    }
    if (i + kAhead < count) walk->prefetch_bucket(i + kAhead);
    out.push_back(MgPairRef::of(walk->first(i), walk->pair(i).other, walk->bucket(i)));
  }
  if (take && !out.empty() && !(*take)(out.data(), out.size())) return RowPlaces::stopped;
  return RowPlaces::done;
}

}  // namespace vko_classes::multigraph_storage
