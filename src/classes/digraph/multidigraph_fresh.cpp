// Directed multigraph store: an empty store filled at once with the nodes
// "0".."n-1" and arcs given by node positions, keys chosen as single
// insertions choose them.
//
// Each map is filed in one pass with its final sizes known. The pair map
// takes the ordered pairs in order of first appearance (the order single
// insertions append pairs in), a pair met c times holding the keys
// 0 .. c-1; the table that groups the arcs by pair becomes the store's
// edge-pair index. Each row takes its node's arcs grouped by the other end,
// in order of the first arc between the two (the order single insertions
// append row entries in), so the row maps read the arcs alone.
//
// The maps are independent of each other: a large batch files the two row
// maps (the node map with the predecessor rows) and the pairs' key maps on
// threads of their own while the calling thread groups the pairs and files
// the pair map. Each map is filled by one thread, in the same order, so the
// store is the same either way.
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "classes/digraph/digraph_detail.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/graph_detail.hpp"
#include "runtime/worker_threads.hpp"

namespace vko_classes::digraph {

namespace {

// How many entries ahead a pass over scattered reads asks for them.
constexpr std::size_t kAhead = 8;

struct FreshPair {
  std::uint32_t source;
  std::uint32_t target;
  std::uint32_t keys;  // arcs of the pair
};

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

using IntArcs = std::span<const std::pair<std::uint32_t, std::uint32_t>>;

// Files the rows of one side from the arcs: node i's row holds the other
// end of each of its arcs once, in order of the first arc between the two
// (the pairs' order), with the keys 0 .. c-1 for c arcs between them.
template <class RowMap>
void file_rows(RowMap& rows, const std::vector<std::string>& names, IntArcs arcs, bool by_source) {
  const KeySetsOfFew few;
  const std::size_t n = names.size();
  const auto end_of = [&](std::size_t a) { return by_source ? arcs[a].first : arcs[a].second; };
  const auto other = [&](std::size_t a) { return by_source ? arcs[a].second : arcs[a].first; };
  // The arcs' positions grouped by the row's end, in arc order.
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> grouped;
  detail::group_by_row(n, arcs.size(), end_of, start, grouped);
  // The current row's other ends with their arc counts; `stamp[o]` is
  // 1 + the row that last met `o`, `slot[o]` its place among them.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
  std::vector<std::uint32_t> stamp(n, 0);
  std::vector<std::uint32_t> slot(n);
  rows.reserve(n);
  const std::size_t m = grouped.size();
  for (std::size_t i = 0; i < n; ++i) {
    auto& row = rows.try_emplace(names[i]).first.value();
    const std::uint32_t begin = start[i], end = start[i + 1];
    if (begin == end) continue;
    entries.clear();
    const auto mark = static_cast<std::uint32_t>(i + 1);
    for (std::uint32_t g = begin; g < end; ++g) {
      if (g + kAhead < m) __builtin_prefetch(&arcs[grouped[g + kAhead]]);
      const std::uint32_t o = other(grouped[g]);
      if (stamp[o] != mark) {
        stamp[o] = mark;
        slot[o] = static_cast<std::uint32_t>(entries.size());
        entries.emplace_back(o, 1);
      } else {
        ++entries[slot[o]].second;
      }
    }
    row.reserve(entries.size());
    // The other ends' names are read at random: each is asked for some
    // entries ahead (short names keep their bytes inside the object).
    for (std::size_t e = 0; e < entries.size(); ++e) {
      if (e + kAhead < entries.size()) __builtin_prefetch(&names[entries[e + kAhead].first]);
      const auto [o, count] = entries[e];
      if (count == 1) {
        row.try_emplace(names[o], few.one);
      } else if (count == 2) {
        row.try_emplace(names[o], few.two);
      } else {
        auto& keys = row.try_emplace(names[o]).first.value();
        for (std::uint64_t k = 0; k < count; ++k) keys.insert(k);
      }
    }
  }
}

// From this many arcs the row maps are filed on threads of their own.
constexpr std::size_t kThreadedArcs = 4096;

// Runs `body` on a thread of its own when `threaded`, the machine has a
// second core, allocations are not refused and a thread can be had, else at
// once. What it throws is kept for finish(), which waits for it; the thread
// is joined at the latest when the part goes. `body` must outlive the part.
template <class Body>
class ScopedPart {
 public:
  ScopedPart(bool threaded, Body& body) noexcept : body_(body) {
    if (threaded && start()) return;
    run();
  }
  ScopedPart(const ScopedPart&) = delete;
  ScopedPart& operator=(const ScopedPart&) = delete;
  ~ScopedPart() {
    if (thread_.joinable()) thread_.join();
  }
  // Waits for the body; what it threw, if anything.
  std::exception_ptr finish() {
    if (thread_.joinable()) thread_.join();
    return failed_;
  }

 private:
  void run() noexcept {
    try {
      body_();
    } catch (...) {
      failed_ = std::current_exception();
    }
  }
  bool start() noexcept {
    static const bool cores = std::thread::hardware_concurrency() > 1;
    if (!cores || !vko_runtime::allocations_are_not_refused()) return false;
    try {
      thread_ = std::thread([this] { run(); });
      return true;
    } catch (...) {
      return false;  // no thread to be had: the body runs here
    }
  }

  Body& body_;
  std::exception_ptr failed_;
  std::thread thread_;
};

}  // namespace

bool MultiDiGraph::fill_fresh_int_arcs(std::size_t n, IntArcs arcs) {
  NodeParts& side = parts();
  if (!side.nodes->empty() || !side.succ->empty() || !side.pred->empty() || !edges_.raw().empty()) return false;
  // Positions, pair positions and key counts are held in 32 bits (the pair
  // table's range): a larger batch goes the general way.
  if (n >= std::numeric_limits<std::uint32_t>::max() || arcs.size() >= std::numeric_limits<std::uint32_t>::max())
    return false;
  for (const auto& [s, t] : arcs)
    if (s >= n || t >= n) return false;
  frame_.make_record_ready();

  std::vector<std::string> names(n);
  {
    graph_detail::DecimalCounter counter;
    for (std::string& name : names) {
      name.assign(counter.text());
      counter.advance();
    }
  }

  NodeMap& nodes = side.nodes.own();
  RowMap& succ = side.succ.own();
  RowMap& pred = side.pred.own();
  EdgeMap& edges = edges_.raw_own();
  // The row maps read the arcs alone: they are filed (on threads of their
  // own for a large batch) while this thread groups the arcs by pair.
  auto fill_succ = [&] { file_rows(succ, names, arcs, true); };
  auto fill_nodes_and_pred = [&] {
    nodes.reserve(n);
    for (const std::string& name : names) nodes.try_emplace(name);
    file_rows(pred, names, arcs, false);
  };
  // Each pair's key map, made apart from the pair map so that a thread of
  // its own can make them: a pair met once holds a copy of one map made as a
  // single insertion makes it (same keys, same room).
  PairPositionTable table;
  std::vector<FreshPair> pairs;
  std::vector<PairKeyMap> key_maps;
  auto make_key_maps = [&] {
    key_maps.reserve(pairs.size());
    PairKeyMap single;
    single.try_emplace(0);
    for (const FreshPair& p : pairs) {
      if (p.keys == 1) {
        key_maps.push_back(single);
        continue;
      }
      PairKeyMap& keys = key_maps.emplace_back();
      keys.reserve(p.keys);
      for (std::uint64_t k = 0; k < p.keys; ++k) keys.try_emplace(k);
    }
  };
  const bool threaded = arcs.size() >= kThreadedArcs;
  std::exception_ptr failed;
  {
    ScopedPart succ_part(threaded, fill_succ);
    ScopedPart pred_part(threaded, fill_nodes_and_pred);
    // The pairs in order of first appearance, with their arc counts. Room
    // for every arc being a pair of its own, so the grouping never
    // rehashes. The table becomes the store's: where the arcs are more than
    // twice the pairs it is at least twice the room they need, and is filed
    // again at their size.
    try {
      table.reserve(arcs.size());
      pairs.reserve(arcs.size());
      for (std::size_t a = 0; a < arcs.size(); ++a) {
        if (a + kAhead < arcs.size()) table.prefetch({arcs[a + kAhead].first, arcs[a + kAhead].second});
        const auto [s, t] = arcs[a];
        if (const auto* slot = table.find({s, t})) {
          ++pairs[slot->position()].keys;
          continue;
        }
        table.emplace({s, t}, pairs.size(), 0);
        pairs.push_back(FreshPair{s, t, 1});
      }
      if (pairs.size() * 2 < arcs.size()) {
        PairPositionTable kept;
        kept.reserve(pairs.size());
        for (std::size_t k = 0; k < pairs.size(); ++k) kept.emplace({pairs[k].source, pairs[k].target}, k, 0);
        table = std::move(kept);
      }
    } catch (...) {
      failed = std::current_exception();
    }
    if (!failed) {
      ScopedPart key_part(threaded, make_key_maps);
      // The pair map, here, meanwhile: each pair entered with an empty map,
      // which its own map then replaces.
      try {
        edges.reserve(pairs.size());
        side.out_keys.assign(n, 0);
        side.in_keys.assign(n, 0);
        for (std::size_t k = 0; k < pairs.size(); ++k) {
          if (k + kAhead < pairs.size()) {
            __builtin_prefetch(&names[pairs[k + kAhead].source]);
            __builtin_prefetch(&names[pairs[k + kAhead].target]);
          }
          const FreshPair& p = pairs[k];
          edges.try_emplace(DirectedEdgeKey{names[p.source], names[p.target]});
        }
      } catch (...) {
        failed = std::current_exception();
      }
      if (auto e = key_part.finish(); e && !failed) failed = e;
      if (!failed) {
        auto it = edges.begin();
        for (std::size_t k = 0; k < pairs.size(); ++k, ++it) it.value() = std::move(key_maps[k]);
      }
    }
    // Every part ends before anything is read or undone.
    if (auto e = succ_part.finish(); e && !failed) failed = e;
    if (auto e = pred_part.finish(); e && !failed) failed = e;
  }
  if (failed) {
    nodes.clear();
    succ.clear();
    pred.clear();
    edges.clear();
    side.out_keys.clear();
    side.in_keys.clear();
    std::rethrow_exception(failed);
  }
  for (const FreshPair& p : pairs) {
    side.out_keys[p.source] += p.keys;
    side.in_keys[p.target] += p.keys;
  }
  edge_count_ = arcs.size();
  if (n == 0 && arcs.empty()) return true;
  bump_revision(saturating_add(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(arcs.size())));
  try {
    // The successor rows were filed in pair order.
    edge_pair_index_.store(EdgePairIndex{frame_.revision(), CopyOnWrite<PairPositionTable>(std::move(table)), true});
  } catch (...) {
    edge_pair_index_.clear();  // lookups go by name
  }
  frame_.record_batch("extend_keyed_edges_with_attrs_unrecorded", "batch_edge_count", arcs.size());
  return true;
}

}  // namespace vko_classes::digraph
