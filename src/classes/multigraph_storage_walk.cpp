// The reference edge order of the slab storage as a list of pairs, made
// without a pair lookup per row entry.
//
// The walk over nodes in node order and rows in row order emits a pair at the
// row entry of its endpoint earlier in node order (a self-loop at its own
// entry). So one pass over the buckets in storage order notes each pair's
// emitting endpoint and a pass over the notes files the pair under that
// endpoint's position, a pass over the nodes in node order puts each node's
// pairs in the order of its row, and a last pass writes the pairs out in
// that order. The filing and ordering move 12 bytes a pair (the bucket's
// place, the other endpoint's slot and a single key's id), so their
// scattered writes stay in a table a third the size of the list; the list
// is written front to back. The first three passes make the places an owner
// keeps per revision (ReferencePairPlaces); the last reads them.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classes/multigraph_storage.hpp"
#include "classes/prefetch_lines.hpp"

namespace vko_classes::multigraph_storage {

namespace {

// Groups longer than this are matched to their row through a sorted copy.
constexpr std::size_t kScanLimit = 16;

// A pair filed under its emitting position: the other endpoint's slot (once
// the pair is placed in its row's order, that endpoint's position), the
// bucket's place in storage order and a single key's id.
using Filed = ReferencePairPlaces::Pair;

// A pair as the counting pass finds it: the position it is emitted at, the
// other endpoint's slot and a single key's id.
struct Emitted {
  std::uint32_t position;
  SlotIndex other;
  EdgeId id;
};

}  // namespace

std::optional<ReferencePairPlaces> MgSlabStorage::reference_pair_places() const {
  const std::size_t slots = slot_names_->size();
  const std::size_t nodes = node_count();
  const auto& entries = buckets_->values_container();
  if (entries.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  // A slot is a node's exactly when it has a position: the live slots are
  // told by this small array, which the walk reads anyway, not by the names.
  // Positions fit 32 bits (a dead slot's is told by the largest): the two
  // filing passes read this table and `start` at random, and at half the
  // size both stay in a core's cache on far larger graphs.
  const std::vector<std::uint64_t> wide = slot_positions();
  std::vector<std::uint32_t> pos(wide.size());
  for (std::size_t s = 0; s < wide.size(); ++s)
    pos[s] = wide[s] < nodes ? static_cast<std::uint32_t>(wide[s]) : std::numeric_limits<std::uint32_t>::max();
  auto live = [&](std::uint64_t s) { return s < pos.size() && pos[s] < nodes; };

  // Pass 1: how many pairs each position emits, and each pair's emitting
  // position, other endpoint's slot and single key's id by its place (so
  // that the filing reads the buckets no more).
  std::vector<std::uint32_t> start(nodes + 1, 0);
  std::vector<Filed> filed(entries.size());
  {
    std::vector<Emitted> emitted(entries.size());
    for (std::size_t at = 0; at < entries.size(); ++at) {
      const auto [lo, hi] = MgSlabStorage::pair_ends(entries[at].first);
      if (!live(lo) || !live(hi)) return std::nullopt;
      const bool lo_first = pos[lo] <= pos[hi];
      const CompactBucket& bucket = entries[at].second;
      emitted[at] = Emitted{lo_first ? pos[lo] : pos[hi], lo_first ? hi : lo,
                            bucket.is_inline() ? bucket.id_at(0) : ReferencePairPlaces::kSeveralKeys};
      ++start[emitted[at].position + 1];
    }
    for (std::size_t p = 0; p < nodes; ++p) start[p + 1] += start[p];

    // Pass 2: each pair under its emitting position. The places written lie
    // at random in a table larger than a core's cache: each is asked for
    // some pairs ahead (the fill it is asked at may move on by then, but
    // stays on or next to that line).
    constexpr std::size_t kAhead = 16;
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t at = 0; at < entries.size(); ++at) {
      if (at + kAhead < entries.size()) __builtin_prefetch(&filed[fill[emitted[at + kAhead].position]], 1);
      filed[fill[emitted[at].position]++] = Filed{emitted[at].other, static_cast<std::uint32_t>(at), emitted[at].id};
    }
  }

  // Pass 3: each node's pairs in the order of its row entries, each with the
  // other endpoint's position in place of its slot.
  std::vector<Filed> sorted;
  std::uint64_t p = 0;
  const auto& node_entries = this->nodes().values_container();
  for (const auto& [name, s] : node_entries) {
    // The rows lie apart in the entry table: the row of the node after next
    // is asked for while this node's are placed, and the positions the next
    // node's row entries are tested by.
    if (p + 2 < node_entries.size()) {
      const RowView ahead = row(node_entries[p + 2].second);
      prefetch_leading_lines(ahead.data(), ahead.size_bytes());
    }
    if (p + 1 < node_entries.size())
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
      if (!live(t)) dead_row_entry();
      if (t != s && pos[t] < p) continue;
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
      group[placed].other = static_cast<std::uint32_t>(pos[t]);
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
  const auto& entries = buckets_->values_container();
  const std::vector<std::uint32_t>& start = places.start;
  const std::vector<Filed>& filed = places.pairs;
  // Places whose counts are not the store's are not read.
  if (!places_fit(places)) return RowPlaces::disagree;

  // The pairs in that order, their buckets read a few places ahead; to
  // `take` in runs small enough to stay in a core's cache.
  constexpr std::size_t kAhead = 32;
  constexpr std::size_t kRun = 1024;
  out.clear();
  out.reserve(take ? std::min(kRun, filed.size()) : filed.size());
  std::uint64_t p = 0;
  for (std::size_t i = 0; i < filed.size(); ++i) {
    if (take && out.size() == kRun) {
      if (!(*take)(out.data(), out.size())) return RowPlaces::stopped;
      out.clear();
    }
    if (i + kAhead < filed.size()) {
      // A record is not aligned to a cache line: its last byte may lie on the next.
      const auto* ahead = &entries[filed[i + kAhead].bucket];
      __builtin_prefetch(ahead);
      __builtin_prefetch(reinterpret_cast<const char*>(ahead + 1) - 1);
    }
    while (start[p + 1] <= i) ++p;
    out.push_back(MgPairRef::of(p, filed[i].other, entries[filed[i].bucket].second));
  }
  if (take && !out.empty() && !(*take)(out.data(), out.size())) return RowPlaces::stopped;
  return RowPlaces::done;
}

}  // namespace vko_classes::multigraph_storage
