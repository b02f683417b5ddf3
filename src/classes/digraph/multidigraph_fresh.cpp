// Directed multigraph store: an empty store filled at once with the nodes
// "0".."n-1" and arcs given by node positions, keys chosen as single
// insertions choose them.
//
// The arcs are grouped by ordered pair first (in order of first appearance,
// which is the order single insertions append pairs and row entries in);
// a pair met c times holds the keys 0 .. c-1. The table that groups the
// pairs becomes the store's edge-pair index. The node map and the arc counts
// are filed at once (the node map beside the grouping over many arcs). The
// pairs are kept as a list: the successor rows (pairs grouped by source),
// the predecessor rows (by target) and the pair map are filed from it, with
// their final sizes known, each when first reached, on the reader's
// thread; a reader of both, as a copy, files the three together (one name
// list; the pair map on a second thread over many pairs) and the part it
// has not reached yet is kept beside the list until it is.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "classes/beside_thread.hpp"
#include "classes/digraph/digraph_detail.hpp"
#include "classes/digraph/fresh_arc_feed.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/graph_detail.hpp"
#include "runtime/kept_blocks.hpp"

namespace vko_classes::digraph {

// The pairs of a fresh fill over the nodes "0" .. "n-1", in pair order, and
// the maps filed from them before their store reached them.
struct FreshPairs {
  struct Pair {
    std::uint32_t source;  // node positions
    std::uint32_t target;
    std::uint32_t keys;  // arcs of the pair: keys 0 .. keys-1
  };
  // The list's block is kept for the next fill once freed (a graph made
  // again and again: see KeptBlockAllocator).
  using List = std::vector<Pair, vko_runtime::KeptBlockAllocator<Pair>>;
  std::size_t nodes = 0;
  List pairs;
  // Under `mutex`: whether the store still waits for its pair map, and the
  // map while a reader of the rows filed it beside them and the store has
  // not taken it yet.
  mutable std::mutex mutex;
  mutable bool pairs_wait = false;
  mutable bool pairs_kept = false;
  mutable CopyOnWrite<MultiDiGraph::EdgeMap> edges;
};

namespace {

// How many entries ahead a pass over scattered reads asks for them.
constexpr std::size_t kAhead = 8;

// Arcs from which a second thread takes part in the fill, and pairs from
// which a copy files the pair map on a second thread beside the rows (fewer
// are filed about as fast as a thread starts).
constexpr std::size_t kThreadedArcs = std::size_t{1} << 13;

using FreshPair = FreshPairs::Pair;
using Arc = std::pair<std::uint32_t, std::uint32_t>;
// The store's arc counts (MultiDiGraph::KeyCounts).
using KeyCounts = std::vector<std::uint64_t, vko_runtime::KeptBlockAllocator<std::uint64_t>>;

// Files the names [named, to) into `nodes` (room made), `counter` holding
// the name of node `named`.
void file_names(MultiDiGraph::NodeMap& nodes, graph_detail::DecimalCounter& counter, std::size_t& named,
                std::size_t to) {
  for (; named < to; ++named, counter.advance()) nodes.try_emplace(std::string(counter.text()));
}

// Groups the arcs [begin, end) after those before them into `table` and
// `pairs` and counts their keys; room for every arc being a pair of its own
// is reserved in both. Each arc's home slot is computed once, kAhead arcs
// ahead, and fetched then; the arc probes from it once, new pair or met one.
void group_arcs(PairPositionTable& table, FreshPairs::List& pairs, KeyCounts& out_keys, KeyCounts& in_keys,
                const Arc* arcs, std::size_t begin, std::size_t end) noexcept {
  std::size_t homes[kAhead];
  const auto fetch = [&](std::size_t a) {
    std::size_t& home = homes[a % kAhead];
    home = table.home_of(arcs[a].first, arcs[a].second);
    table.prefetch_home(home);
  };
  for (std::size_t a = begin; a < begin + kAhead && a < end; ++a) fetch(a);
  for (std::size_t a = begin; a < end; ++a) {
    const auto [s, t] = arcs[a];
    const std::size_t home = homes[a % kAhead];
    if (a + kAhead < end) fetch(a + kAhead);
    const auto [slot, placed] = table.find_or_place_at(s, t, home, pairs.size());
    if (placed)
      pairs.push_back(FreshPair{s, t, 1});
    else
      ++pairs[slot->position()].keys;
    ++out_keys[s];
    ++in_keys[t];
  }
}

// The names "0" .. "n-1".
std::vector<std::string> decimal_names(std::size_t n) {
  std::vector<std::string> names(n);
  graph_detail::DecimalCounter counter;
  for (std::string& name : names) {
    name.assign(counter.text());
    counter.advance();
  }
  return names;
}

// The key sets of pairs met once or twice, made once and copied into each
// row entry (a set of up to two keys copies inline, without a call).
struct KeySetsOfFew {
  EdgeKeySet one;
  EdgeKeySet two;
  KeySetsOfFew() {
    one.insert(0);
    two.insert(0);
    two.insert(1);
  }
};

// Files the rows of one side: node i's row holds, in pair order, the other
// end of each pair of its group with the keys 0 .. c-1.
template <class RowMap>
void file_rows(RowMap& rows, const std::vector<std::string>& names, const FreshPairs::List& pairs,
               bool by_source) {
  const KeySetsOfFew few;
  const std::size_t n = names.size();
  // The pairs' positions grouped by the row's end.
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> grouped;
  detail::group_by_row(
      n, pairs.size(), [&](std::size_t k) { return by_source ? pairs[k].source : pairs[k].target; }, start, grouped);
  rows.reserve(n);
  // The pairs and the other ends' names are read at random: each is asked
  // for some entries ahead, the pair first and its name once the pair is in.
  const std::size_t m = grouped.size();
  const auto other = [&](const FreshPair& p) { return by_source ? p.target : p.source; };
  for (std::size_t i = 0; i < n; ++i) {
    auto& row = rows.try_emplace(names[i]).first.value();
    const std::uint32_t begin = start[i], end = start[i + 1];
    if (begin == end) continue;
    row.reserve(end - begin);
    for (std::uint32_t g = begin; g < end; ++g) {
      if (g + 2 * kAhead < m) __builtin_prefetch(&pairs[grouped[g + 2 * kAhead]]);
      // The name object itself: short names keep their bytes inside it.
      if (g + kAhead < m) __builtin_prefetch(&names[other(pairs[grouped[g + kAhead]])]);
      const FreshPair& p = pairs[grouped[g]];
      if (p.keys == 1) {
        row.try_emplace(names[other(p)], few.one);
      } else if (p.keys == 2) {
        row.try_emplace(names[other(p)], few.two);
      } else {
        auto& keys = row.try_emplace(names[other(p)]).first.value();
        for (std::uint64_t k = 0; k < p.keys; ++k) keys.insert(k);
      }
    }
  }
}

// Files the pair map: a pair met c times holds the keys 0 .. c-1, each with
// an empty map.
void file_pair_map(MultiDiGraph::EdgeMap& made, const std::vector<std::string>& names,
                   const FreshPairs::List& pairs) {
  made.reserve(pairs.size());
  // A pair met once holds a copy of one map made as a single insertion
  // makes it (same keys, same room).
  MultiDiGraph::PairKeyMap single;
  single.try_emplace(0);
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    if (k + kAhead < pairs.size()) {
      __builtin_prefetch(&names[pairs[k + kAhead].source]);
      __builtin_prefetch(&names[pairs[k + kAhead].target]);
    }
    const FreshPair& p = pairs[k];
    if (p.keys == 1) {
      made.try_emplace(DirectedEdgeKey{names[p.source], names[p.target]}, single);
      continue;
    }
    MultiDiGraph::PairKeyMap& keys = made.try_emplace(DirectedEdgeKey{names[p.source], names[p.target]}).first.value();
    keys.reserve(p.keys);
    for (std::uint64_t key = 0; key < p.keys; ++key) keys.try_emplace(key);
  }
}

// Files the rows of `fresh` into `succ` and `pred` (a pair-map reader
// passes null for them), or its pair map into `edges`: the one a reader of
// the rows filed beside them, else filed now. A reader of the rows `with_pairs`
// (a copy) also files the pair map while its store waits for it (one name
// list) and keeps it for then; a reader of one part alone (a walk of the
// rows) files that one. Throws std::bad_alloc, moving nothing, when they
// cannot be made.
void take_fresh_part(const FreshPairs& fresh, bool with_pairs, CopyOnWrite<MultiDiGraph::RowMap>* succ,
                     CopyOnWrite<MultiDiGraph::RowMap>* pred, CopyOnWrite<MultiDiGraph::EdgeMap>* edges) {
  std::lock_guard lock(fresh.mutex);
  const bool rows = succ != nullptr;
  if (!rows && fresh.pairs_kept) {
    *edges = std::move(fresh.edges);
    fresh.pairs_kept = fresh.pairs_wait = false;
    return;
  }
  const bool file_pairs = !rows || (with_pairs && fresh.pairs_wait && !fresh.pairs_kept);
  const std::vector<std::string> names = decimal_names(fresh.nodes);
  // The parts read only the names and the pairs. A part filed alone is
  // filed on the reader's thread: a second thread would file into an
  // allocator arena of its own, which hands the pages of a freed store back
  // and faults them in again at the next filing. A copy over many pairs
  // files the pair map on a second thread beside the rows all the same:
  // that pays for the faults.
  CopyOnWrite<MultiDiGraph::RowMap> made_rows[2];
  CopyOnWrite<MultiDiGraph::EdgeMap> made_pairs;
  const auto pair_part = [&] {
    if (file_pairs) file_pair_map(made_pairs.own(), names, fresh.pairs);
  };
  const auto row_parts = [&] {
    if (!rows) return;
    file_rows(made_rows[0].own(), names, fresh.pairs, true);
    file_rows(made_rows[1].own(), names, fresh.pairs, false);
  };
  run_beside(file_pairs && rows && fresh.pairs.size() >= kThreadedArcs, pair_part, row_parts);
  if (!rows) {
    *edges = std::move(made_pairs);
    fresh.pairs_wait = false;
    return;
  }
  *succ = std::move(made_rows[0]);
  *pred = std::move(made_rows[1]);
  if (file_pairs) {
    fresh.edges = std::move(made_pairs);
    fresh.pairs_kept = true;
  }
}

}  // namespace

// ---- arcs grouped while they are made ---------------------------------------

// Each helper makes its part's room first (the blocks of the store's pair
// table, pair list and counts come as a rule from the kept ones, not from
// the helper's allocator arena; the node map is filed beside as ever) and
// then fills it a chunk at a time under the part's mutex. The fill takes
// each part over where its helper left it (a helper not yet started never
// holds it up; one behind, for its chunk or, just started, for its part's
// room): once taken, a helper touches nothing but its own reference to the
// work and returns.
struct FreshArcFeed::Work {
  static constexpr std::uint64_t kDone = std::uint64_t{1} << 63;
  // Arcs grouped, and names filed, per hold of a part's mutex.
  static constexpr std::size_t kChunk = 1024;

  std::size_t n = 0;
  const Arc* arcs = nullptr;
  // Arcs the grouping reads at most: within the room, and as many as the
  // table reserved for the expected count holds.
  std::size_t limit = 0;
  // Arcs published between wakes of the grouping helper.
  static constexpr std::size_t kWakeAfter = 4 * kChunk;

  // The arcs published, with kDone once no more come.
  std::atomic<std::uint64_t> state{0};
  std::size_t woken_at = 0;  // the maker's: the count at its last wake
  bool given = false;        // the taker's: a fill took the parts

  // Under group_mutex.
  std::mutex group_mutex;
  bool group_taken = false;
  bool group_ready = false;   // the room made
  bool group_failed = false;  // an arc outside the nodes, or no room
  std::size_t grouped = 0;
  PairPositionTable table;
  std::shared_ptr<FreshPairs> fresh = std::make_shared<FreshPairs>();
  CopyOnWrite<KeyCounts> out_counts;
  CopyOnWrite<KeyCounts> in_counts;

  // Under name_mutex.
  std::mutex name_mutex;
  bool name_taken = false;
  bool name_failed = false;
  std::size_t named = 0;
  graph_detail::DecimalCounter counter;  // the name of node `named`
  MultiDiGraph::NodeMap nodes;

  // Room for `limit` arcs, each a pair of its own (under group_mutex).
  void make_group_room() {
    table.reserve(limit);
    fresh->pairs.reserve(limit);
    out_counts = CopyOnWrite<KeyCounts>(KeyCounts(n, 0));
    in_counts = CopyOnWrite<KeyCounts>(KeyCounts(n, 0));
    out_counts.own();
    in_counts.own();
    group_ready = true;
  }

  // Groups arcs [grouped, to) (under group_mutex, the room made).
  void group_to(std::size_t to) noexcept {
    for (std::size_t a = grouped; a < to; ++a)
      if (arcs[a].first >= n || arcs[a].second >= n) {
        group_failed = true;
        return;
      }
    group_arcs(table, fresh->pairs, out_counts.own(), in_counts.own(), arcs, grouped, to);
    grouped = to;
  }

  // The grouping helper: groups what is published a chunk at a time, and
  // sleeps (after a short spin) while nothing new is.
  static void group_beside(const std::shared_ptr<Work>& w) noexcept {
    for (;;) {
      const std::uint64_t seen = w->state.load(std::memory_order_acquire);
      const auto count = static_cast<std::size_t>(seen & ~kDone);
      {
        std::lock_guard lock(w->group_mutex);
        if (w->group_taken || w->group_failed) return;
        if (!w->group_ready) {
          try {
            w->make_group_room();
          } catch (...) {
            w->group_failed = true;  // the fill groups every arc
            return;
          }
        }
        if (count > w->grouped) {
          w->group_to(std::min(count, w->grouped + kChunk));
          continue;
        }
      }
      if (seen & kDone) return;
      w->state.wait(seen, std::memory_order_acquire);
    }
  }

  // The naming helper: the node map a chunk at a time.
  static void name_beside(const std::shared_ptr<Work>& w) noexcept {
    for (;;) {
      std::lock_guard lock(w->name_mutex);
      if (w->name_taken || w->name_failed || w->named == w->n) return;
      try {
        if (w->named == 0) w->nodes.reserve(w->n);
        file_names(w->nodes, w->counter, w->named, std::min(w->n, w->named + kChunk));
      } catch (...) {
        w->name_failed = true;  // filed again by the fill
      }
    }
  }

  // No more arcs come; the helpers stop at their next chunk, and the parts
  // are the taker's.
  void take() noexcept {
    state.fetch_or(kDone, std::memory_order_release);
    state.notify_one();
    std::lock_guard group_lock(group_mutex);
    std::lock_guard name_lock(name_mutex);
    group_taken = name_taken = true;
  }
};

FreshArcFeed::FreshArcFeed(std::size_t n, const Arc* arcs, std::size_t room, std::size_t expected) {
  if (expected < kThreadedArcs || n >= std::numeric_limits<std::uint32_t>::max() ||
      vko_runtime::processors_allowed() < 2 || !vko_runtime::allocations_are_not_refused())
    return;
  auto work = std::make_shared<Work>();
  const std::size_t slots = PairPositionTable::slots_for(expected);
  work->n = n;
  work->arcs = arcs;
  work->limit = std::min({room, (slots * 7 - 10) / 10, std::size_t{std::numeric_limits<std::uint32_t>::max() - 1}});
  work->fresh->nodes = n;
  // The helpers hold the work until they return: the fill never waits for
  // one to start.
  try {
    std::thread([w = work] { Work::group_beside(w); }).detach();
  } catch (...) {
    return;  // no thread: the fill groups every arc
  }
  work_ = std::move(work);
  try {
    std::thread([w = work_] { Work::name_beside(w); }).detach();
  } catch (...) {
    // The fill files the nodes.
  }
}

FreshArcFeed::~FreshArcFeed() {
  if (!work_) return;
  work_->take();
  // What the fill did not take goes now, not when the last helper returns
  // (once taken, the helpers touch no part).
  work_->table = PairPositionTable();
  work_->fresh.reset();
  work_->out_counts = CopyOnWrite<KeyCounts>();
  work_->in_counts = CopyOnWrite<KeyCounts>();
  work_->nodes = MultiDiGraph::NodeMap();
}

bool FreshArcFeed::caught_up() const noexcept {
  if (!work_) return true;
  const auto count = static_cast<std::size_t>(work_->state.load(std::memory_order_acquire) & ~Work::kDone);
  work_->state.notify_one();
  std::lock_guard lock(work_->group_mutex);
  return work_->group_taken || work_->group_failed || (work_->group_ready && work_->grouped >= count);
}

void FreshArcFeed::publish(std::size_t count) noexcept {
  if (!work_) return;
  count = std::min(count, work_->limit);
  work_->state.store(count, std::memory_order_release);
  // A grouping helper that caught up sleeps until a few chunks are in (a
  // wake is a system call on the maker's thread).
  if (count - work_->woken_at >= Work::kWakeAfter) {
    work_->woken_at = count;
    work_->state.notify_one();
  }
}

bool MultiDiGraph::fill_fresh_int_arcs(std::size_t n,
                                       std::span<const std::pair<std::uint32_t, std::uint32_t>> arcs,
                                       FreshArcFeed* feed) {
  NodeParts& side = parts();
  if (!side.nodes->empty() || !side.succ->empty() || !side.pred->empty() || !edges_.raw().empty()) return false;
  // Positions, pair positions and key counts are held in 32 bits (the pair
  // table's range): a larger batch goes the general way.
  if (n >= std::numeric_limits<std::uint32_t>::max() || arcs.size() >= std::numeric_limits<std::uint32_t>::max())
    return false;
  for (const auto& [s, t] : arcs)
    if (s >= n || t >= n) return false;
  frame_.make_record_ready();

  // Everything is made first and then moved in: a failed allocation leaves
  // the store as it was. A feed's parts hold the arcs it grouped (it read
  // the same arcs as they were made): the rest are grouped here.
  std::shared_ptr<FreshPairs> fresh;
  PairPositionTable table;
  CopyOnWrite<KeyCounts> out_counts;
  CopyOnWrite<KeyCounts> in_counts;
  NodeMap made_nodes;
  std::size_t grouped = 0;
  std::size_t table_room = 0;  // the arcs a feed's table was reserved for
  std::size_t named = 0;
  graph_detail::DecimalCounter counter;  // the name of node `named`
  if (FreshArcFeed::Work* work = feed ? feed->work_.get() : nullptr) {
    work->take();
    // Each part is taken once: a later fill through the feed makes its own.
    const bool given = std::exchange(work->given, true);
    if (!given && work->group_ready && !work->group_failed && work->n == n && work->grouped <= arcs.size()) {
      fresh = std::move(work->fresh);
      table = std::move(work->table);
      out_counts = std::move(work->out_counts);
      in_counts = std::move(work->in_counts);
      grouped = work->grouped;
      table_room = work->limit;
    }
    if (!given && !work->name_failed && work->n == n) {
      made_nodes = std::move(work->nodes);
      named = work->named;
      counter = work->counter;
    }
  }
  if (!fresh) {
    fresh = std::make_shared<FreshPairs>();
    fresh->nodes = n;
    out_counts = CopyOnWrite<KeyCounts>(KeyCounts(n, 0));
    in_counts = CopyOnWrite<KeyCounts>(KeyCounts(n, 0));
  }
  FreshPairs::List& pairs = fresh->pairs;
  KeyCounts& out_keys = out_counts.own();
  KeyCounts& in_keys = in_counts.own();
  const auto group = [&] {
    // Room for every arc being a pair of its own, so the grouping never
    // rehashes. The table becomes the store's: where the arcs are more than
    // twice the pairs it is at least twice the room they need, and is filed
    // again at their size. A feed's table reserved for other than the arcs
    // made is filed again at their room (its slots are the store's layout):
    // the pairs grouped so far placed again, in order, into a table with
    // room for `count` leave the slots grouping them there would have left.
    const auto file_table_again = [&](std::size_t count) {
      PairPositionTable again;
      again.reserve(count);
      for (std::size_t k = 0; k < pairs.size(); ++k) again.emplace({pairs[k].source, pairs[k].target}, k, 0);
      table = std::move(again);
    };
    if (table_room != 0 && PairPositionTable::slots_for(arcs.size()) != PairPositionTable::slots_for(table_room))
      file_table_again(arcs.size());
    table.reserve(arcs.size());
    pairs.reserve(arcs.size());
    group_arcs(table, pairs, out_keys, in_keys, arcs.data(), grouped, arcs.size());
    if (pairs.size() * 2 < arcs.size()) {
      // The list lives as long as a part of the store waits for it.
      pairs.shrink_to_fit();
      file_table_again(pairs.size());
    }
  };
  // The node map reads nothing the grouping writes: over many arcs it is
  // filed on a second thread meanwhile.
  const auto file_nodes = [&] {
    made_nodes.reserve(n);
    file_names(made_nodes, counter, named, n);
  };
  // After a feed, only where its helpers left much of both undone.
  const bool beside = !(feed && feed->running()) ? arcs.size() >= kThreadedArcs
                                                  : n - named >= kThreadedArcs && arcs.size() - grouped >= kThreadedArcs;
  run_beside(beside, file_nodes, group);
  side.nodes.own() = std::move(made_nodes);
  side.out_keys = std::move(out_counts);
  side.in_keys = std::move(in_counts);
  edge_count_ = arcs.size();
  // Every node has its two rows, empty or not.
  fresh->pairs_wait = !pairs.empty();
  if (n != 0) {
    // The empty rows of a copy awaiting walk order are replaced: the copy
    // stops waiting (left so, its first read would put its source's rows
    // over the filled ones).
    stop_waiting();
    unfiled_rows_ = fresh;
    rows_gate_.set(true);
  }
  if (!pairs.empty()) edges_.leave_unfiled(std::move(fresh));
  if (n == 0 && arcs.empty()) return true;
  bump_revision(saturating_add(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(arcs.size())));
  try {
    // The successor rows are filed in pair order.
    edge_pair_index_.store(EdgePairIndex{frame_.revision(), CopyOnWrite<PairPositionTable>(std::move(table)), true});
  } catch (...) {
    edge_pair_index_.clear();  // lookups go by name
  }
  frame_.record_batch("extend_keyed_edges_with_attrs_unrecorded", "batch_edge_count", arcs.size());
  return true;
}

void MultiDiGraph::file_fresh_rows(bool with_pairs) const {
  rows_gate_.settle_for_readers([&] {
    if (!unfiled_rows_) return;  // moved away
    take_fresh_part(*unfiled_rows_, with_pairs, &side_.succ, &side_.pred, nullptr);
    unfiled_rows_.reset();
  });
}

// ---- the pair map ---------------------------------------------------------

std::size_t MultiDiGraph::PairStore::unfiled_pair_count() const noexcept {
  // A reader on another thread may be filing them meanwhile.
  return filing_.read_as_they_lie([this] {
    return filing_.pending() && unfiled_ ? unfiled_->pairs.size() : map_->size();
  });
}

void MultiDiGraph::PairStore::leave_unfiled(std::shared_ptr<const FreshPairs> pairs) noexcept {
  unfiled_ = std::move(pairs);
  filing_.set(true);
}

void MultiDiGraph::PairStore::file_for_readers() const {
  filing_.settle_for_readers([this] {
    if (!unfiled_) return;  // moved away
    take_fresh_part(*unfiled_, false, nullptr, nullptr, &map_);
    unfiled_.reset();
  });
}

}  // namespace vko_classes::digraph
